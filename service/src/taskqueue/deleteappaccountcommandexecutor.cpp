#include "taskqueue/deleteappaccountcommandexecutor.h"

#include "logger/logger.h"
#include "shared/appaccountcommand.h"
#include "shared/zolseven.h"
#include "zol/norvaadapter.h"

CDeleteAppAccountCommandExecutor::CDeleteAppAccountCommandExecutor(bool isAutoMode, bool isSilent,
                                                                   CPEVRAMetadataInterface *metadataInterface)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_metadataCopy(*metadataInterface)
{
}

CDeleteAppAccountCommandExecutor::~CDeleteAppAccountCommandExecutor() = default;

bool CDeleteAppAccountCommandExecutor::isCommandAllowed()
{
    return appaccountcommand::isAllowed(appaccountcommand::Command::Delete, *this);
}

int CDeleteAppAccountCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return 1;
    const int removed = CZOLSeven().removeAppAccount();
    if (removed != CZOLSeven::Success && removed != CZOLSeven::AppAccountMissing) {
        displayMessage(QStringLiteral("Failed to delete the app account"), true, true, 0, CLogger::NoAudit);
        return 1;
    }
    displayMessage(removed == CZOLSeven::Success ? QStringLiteral("App account has been deleted Successfully")
                                                 : QStringLiteral("App account does not exist"),
                   true, true, 0, CLogger::NoAudit);
    // Either way the program has no account now, and its client stops
    // logging in with one.
    if (CNORVAAdapter *adapter = appaccountcommand::adapterOf(m_metadataCopy))
        adapter->setAppAccountRemoved(true);
    return 0;
}
