#pragma once
#include "commands/commandexecutor.h"
#include "engine/securityutility.h"
#include "hintent/hintent.h"

class CNORVAInterface;

// IMPORTKEYS: imports package-signing keys for the package checks.
// Until its own work is built, execute does nothing and answers 1.
class CImportKeysCommandExecutor : public CCommandExecutor
{
public:
    CImportKeysCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                               CNORVAInterface *dataService, const CSecurityUtilitySharedPtr &securityUtility,
                               const HIntentList &parameters);
    ~CImportKeysCommandExecutor() override;

    int execute() override;

    CNORVAInterface *dataService() const { return m_dataService; }
    const CSecurityUtilitySharedPtr &securityUtility() const { return m_securityUtility; }
    const HIntentList &parameters() const { return m_parameters; }

private:
    CNORVAInterface *m_dataService;
    CSecurityUtilitySharedPtr m_securityUtility;
    HIntentList m_parameters;
};
