#pragma once
#include "commands/commandexecutor.h"
#include "hintent/hintent.h"

class CNORVAAdapter;
class CNORVAInterface;

// CONFIGURE: applies the server settings the manager asks for.
// Until its own work is built, execute does nothing and answers 1.
class CConfigureCommandExecutor : public CCommandExecutor
{
public:
    CConfigureCommandExecutor(bool isAutoMode, bool isSilent, const HIntentList &parameters,
                              CPEVRAMetadataInterface *metadataInterface, CNORVAInterface *dataService,
                              CNORVAAdapter *adapter, bool quessaFlag, bool serverSettingsRequested);
    ~CConfigureCommandExecutor() override;

    int execute() override;

    const HIntentList &parameters() const { return m_parameters; }
    CNORVAInterface *dataService() const { return m_dataService; }
    CNORVAAdapter *adapter() const { return m_adapter; }
    bool quessaFlag() const { return m_quessaFlag; }
    bool serverSettingsRequested() const { return m_serverSettingsRequested; }

private:
    HIntentList m_parameters;
    CNORVAInterface *m_dataService;
    CNORVAAdapter *m_adapter;
    bool m_quessaFlag;
    bool m_serverSettingsRequested;
};
