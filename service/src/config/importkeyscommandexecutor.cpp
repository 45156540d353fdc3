#include "config/importkeyscommandexecutor.h"

#include "constants/dataservice.h"
#include "dataservice/pevrametadatainterface.h"
#include "logger/logger.h"

namespace {

const int kDisplayInfo = 0;

} // namespace

CImportKeysCommandExecutor::CImportKeysCommandExecutor(bool isAutoMode, bool isSilent,
                                                       CPEVRAMetadataInterface *metadataInterface,
                                                       CNORVAInterface *dataService,
                                                       const CSecurityUtilitySharedPtr &securityUtility,
                                                       const HIntentList &parameters)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_dataService(dataService),
      m_securityUtility(securityUtility), m_parameters(parameters)
{
}

CImportKeysCommandExecutor::~CImportKeysCommandExecutor() = default;

bool CImportKeysCommandExecutor::isCommandAllowed()
{
    bool allowed = false;
    for (const HSharedPtr &parameter : m_parameters) {
        if (!parameter)
            continue;
        bool read = false;
        const QString value = parameter->getString(QStringLiteral("parameter_value"), &read);
        if (read && !value.isEmpty()) {
            m_keyDirectory = value;
            allowed = true;
        }
    }
    // Keys imported while packages are being installed could change what
    // the running install's checks accept.
    if (sameText(metadataInterface->getString(SETTINGS_NS, QStringLiteral("RequestStatus")), "Installing")) {
        displayMessage(QStringLiteral("The Import of public keys has failed since the status is Installing."), false,
                       true, kDisplayInfo, CLogger::NoAudit);
        allowed = false;
    }
    return allowed;
}

int CImportKeysCommandExecutor::execute()
{
    if (!isCommandAllowed() || !m_securityUtility) {
        displayMessage(QStringLiteral("The Import of public keys has failed. The command was not structured correctly."),
                       false, true, kDisplayInfo, CLogger::NoAudit);
        return 1;
    }
    const int result = m_securityUtility->importPublicKeysFromArchive(m_keyDirectory);
    if (result != 0)
        displayMessage(QStringLiteral("The Import of public keys has failed. Check Logs for more details."), false, true,
                       kDisplayInfo, CLogger::NoAudit);
    else
        displayMessage(QStringLiteral("The Import of the public keys has been successfully done."), false, true,
                       kDisplayInfo, CLogger::NoAudit);
    return result;
}
