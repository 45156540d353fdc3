#include "shared/appaccountcommand.h"

#include "commands/commandexecutor.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "logger/logger.h"
#include "platform/systempath.h"
#include "shared/zolseven.h"
#include "zol/redfishlib.h"

#include <QFileInfo>

namespace appaccountcommand {

namespace {

const QString kVirtualNic = QStringLiteral(
    "Unable to access Zol using virtual NIC. Please ensure virtual NIC is enabled in Zol. Ensure that virtual NIC in "
    "the host OS is configured properly. Refer to documentation for more information.");
const QString kOlderController = QStringLiteral("App account is supported only on Vyr12 servers with Zol7");
const QString kExpired = QStringLiteral(
    "App account is expired in Zol. Deletion of expired app account is not supported. Please Use pevra appaccount "
    "create -u <username> -p <password> to reactivate app account");

QString detectionMessage(Command command)
{
    return command == Command::Create
               ? QStringLiteral("Zol version detection failed. Failed to create the app account")
               : QStringLiteral("Zol version detection failed. Failed to remove the app account");
}

void show(CCommandExecutor &executor, const QString &message)
{
    executor.displayMessage(message, true, true, 0, CLogger::NoAudit);
}

} // namespace

bool expiryMarkerExists()
{
    // The marker is empty: only its existence counts.
    return QFileInfo::exists(CSystemPath::resolve(CRedfishLib::expiryMarkerPath()));
}

bool isAllowed(Command command, CCommandExecutor &executor)
{
    int32_t type = 0;
    const int detected = CZOLSeven().detectZol(type);
    if (detected == CZOLSeven::VnicUnreachable) {
        show(executor, kVirtualNic);
        return false;
    }
    if (detected != CZOLSeven::Success) {
        show(executor, detectionMessage(command));
        return false;
    }
    if (type > 6) {
        if (command == Command::Delete && expiryMarkerExists()) {
            show(executor, kExpired);
            return false;
        }
        return true;
    }
    show(executor, type == 5 || type == 6 ? kOlderController : detectionMessage(command));
    return false;
}

CNORVAAdapter *adapterOf(const CPEVRAMetadataInterface &metadata)
{
    CNORVAInterface *dataService = metadata.getNORVAInterface();
    return dataService ? dataService->getAdapter() : nullptr;
}

} // namespace appaccountcommand
