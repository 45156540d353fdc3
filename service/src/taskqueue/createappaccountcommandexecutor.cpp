#include "taskqueue/createappaccountcommandexecutor.h"

#include "logger/logger.h"
#include "platform/global.h"
#include "shared/appaccountcommand.h"
#include "shared/zolseven.h"
#include "zol/norvaadapter.h"
#include "zol/redfishlib.h"

CCreateAppAccountCommandExecutor::CCreateAppAccountCommandExecutor(bool isAutoMode, bool isSilent,
                                                                   CPEVRAMetadataInterface *metadataInterface,
                                                                   const QString &userName, const QString &password)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_userName(userName), m_password(password),
      m_metadataCopy(*metadataInterface)
{
}

CCreateAppAccountCommandExecutor::~CCreateAppAccountCommandExecutor()
{
    // A text still shared with another holder is detached first: only the
    // storage this executor alone holds is overwritten.
    if (!m_password.isEmpty())
        m_password.fill(QChar(0));
}

bool CCreateAppAccountCommandExecutor::isCommandAllowed()
{
    return appaccountcommand::isAllowed(appaccountcommand::Command::Create, *this);
}

int CCreateAppAccountCommandExecutor::execute()
{
    const QString marker = CRedfishLib::expiryMarkerPath();
    if (!isCommandAllowed())
        return 1;
    CNORVAAdapter *adapter = appaccountcommand::adapterOf(m_metadataCopy);
    // Asked on every run that may go on: the query also sets up the
    // adapter's client (detection and login) before the account changes.
    if (adapter) {
        QString state;
        adapter->getSecurityState(state);
    }
    bool created = false;
    if (appaccountcommand::expiryMarkerExists()) {
        created = CZOLSeven().reactivateAppAccount(m_userName, m_password) == CZOLSeven::Success;
        if (created && !CGlobal::removeFile(marker))
            CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), CLogger::Info,
                         "service/src/createappaccountcommandexecutor", __LINE__,
                         QStringLiteral("App account expiry file could not be deleted."), CLogger::NoAudit);
    } else {
        const int result = CZOLSeven().createAppAccount(m_userName, m_password);
        if (result == CZOLSeven::AppAccountExists) {
            displayMessage(QStringLiteral("App account already exists"), true, true, 0, CLogger::NoAudit);
            return 0;
        }
        created = result == CZOLSeven::Success;
    }
    if (!created) {
        displayMessage(QStringLiteral("Failed to create the app account"), true, true, 0, CLogger::NoAudit);
        return 1;
    }
    displayMessage(QStringLiteral("App account successfully created in Zol and stored in TPM. Use the command pevra "
                                  "appaccount delete to delete the app account from TPM"),
                   true, true, 0, CLogger::NoAudit);
    if (adapter)
        adapter->setAppAccountCreated(true);
    return 0;
}
