#pragma once
#include "commands/commandexecutor.h"
#include "engine/securityutility.h"
#include "hintent/hintent.h"

#include <QString>

class CNORVAInterface;

// IMPORTKEYS: imports the package-signing keys of a directory (dir=, the
// last non-empty one given) for the package checks, unless the program is
// installing. The result is the security utility's, or 1 when the command
// may not run; every message is shown at the information level.
class CImportKeysCommandExecutor : public CCommandExecutor
{
public:
    CImportKeysCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                               CNORVAInterface *dataService, const CSecurityUtilitySharedPtr &securityUtility,
                               const HIntentList &parameters);
    ~CImportKeysCommandExecutor() override;

    int execute() override;
    // Also takes the key directory from the parameters, so execute asks it
    // first.
    bool isCommandAllowed() override;

    CNORVAInterface *dataService() const { return m_dataService; }
    const CSecurityUtilitySharedPtr &securityUtility() const { return m_securityUtility; }
    const HIntentList &parameters() const { return m_parameters; }
    const QString &keyDirectory() const { return m_keyDirectory; }

private:
    CNORVAInterface *m_dataService;
    CSecurityUtilitySharedPtr m_securityUtility;
    HIntentList m_parameters;
    QString m_keyDirectory;
};
