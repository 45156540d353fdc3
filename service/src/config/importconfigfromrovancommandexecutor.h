#pragma once
#include "commands/commandexecutor.h"
#include "dataservice/pevrametadatainterface.h"
#include "hintent/hintent.h"

class CNORVAAdapter;
class CNORVAInterface;

// IMPORTCONFIGFROMROVAN: applies the settings the manager left, silently.
// Until its own work is built, execute does nothing and answers 1.
class CImportConfigFromROVANCommandExecutor : public CCommandExecutor
{
public:
    // Takes a copy of the metadata interface with its namespace records as
    // they are now.
    CImportConfigFromROVANCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                                          CNORVAAdapter *adapter, CNORVAInterface *dataService,
                                          const HIntentList &parameters, const CCommandExecutorSharedPtr &setExecutor);
    ~CImportConfigFromROVANCommandExecutor() override;

    int execute() override;

    CNORVAAdapter *adapter() const { return m_adapter; }
    CNORVAInterface *dataService() const { return m_dataService; }
    const HIntentList &parameters() const { return m_parameters; }
    const CCommandExecutorSharedPtr &setExecutor() const { return m_setExecutor; }
    const CPEVRAMetadataInterface &metadataCopy() const { return m_metadataCopy; }

private:
    CNORVAAdapter *m_adapter;
    CNORVAInterface *m_dataService;
    HIntentList m_parameters;
    CCommandExecutorSharedPtr m_setExecutor;
    CPEVRAMetadataInterface m_metadataCopy;
};
