#include "app/deregistercommandexecutor.h"

#include "app/daemoncontrolmessages.h"
#include "constants/dataservice.h"
#include "dataservice/pevrametadatainterface.h"
#include "platform/hostconstants.h"
#include "platform/systempath.h"
#include "zol/norvaadapter.h"

#include <QDir>
#include <QFile>

using namespace daemoncontrol;

#define DEREGISTER_LOG(message)                                                                                        \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), CLogger::Info,                                  \
                 "service/src/deregistercommandexecutor", __LINE__, (message), CLogger::NoAudit)

namespace {

// A daemon that was asked to stop is given a minute before it is
// unregistered.
const int kStopWaitMs = 60000;
// Where the program is installed; its lock files sit one level above.
const QString kInstallBinDirectory = QStringLiteral("/opt/pevra/bin");

} // namespace

CDeregisterCommandExecutor::CDeregisterCommandExecutor(bool isAutoMode, bool isSilent,
                                                       const CZRToolsServiceManagerSharedPtr &serviceManager,
                                                       const CCommandExecutorSharedPtr &stopExecutor,
                                                       CNORVAAdapter *adapter,
                                                       CPEVRAMetadataInterface *metadataInterface, bool removeProvider,
                                                       bool removeLockFiles)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_serviceManager(serviceManager),
      m_stopExecutor(stopExecutor), m_adapter(adapter), m_removeProvider(removeProvider),
      m_removeLockFiles(removeLockFiles)
{
    CZRToolsServiceManager::requireServiceManager(m_serviceManager);
}

CDeregisterCommandExecutor::~CDeregisterCommandExecutor() = default;

bool CDeregisterCommandExecutor::isCommandAllowed()
{
    return true;
}

int CDeregisterCommandExecutor::unregisterDaemon()
{
    // One ending is stopped too: the request waits for its end.
    const int status = m_serviceManager->getServiceStatus();
    if (status == CZRToolsServiceManager::Running || status == CZRToolsServiceManager::Stopping) {
        const int stopped = m_serviceManager->stopService();
        if (stopped != 0) {
            // Nothing is unregistered while the daemon may still run.
            displayMessage(QStringLiteral("Failed to stop service. Service deregistration failed"), true, true,
                           ShowInformation, CLogger::RunAudit);
            writeAuditEntry(QStringLiteral("PEVRA failed to stop its service. Service deregistration failed"));
            return stopped;
        }
    } else {
        displayMessage(QStringLiteral("PEVRA is not running as a service"), true, true, ShowInformation,
                       CLogger::NoAudit);
    }
    CGlobal::sleepMilliseconds(kStopWaitMs);
    const int result = m_serviceManager->uninstallService();
    displayMessage(result == 0 ? QStringLiteral("Service deregistration successful")
                               : QStringLiteral("Service deregistration failed"),
                   true, true, ShowInformation, CLogger::RunAudit);
    writeAuditEntry(result == 0 ? QStringLiteral("PEVRA service deregistration successful")
                                : QStringLiteral("PEVRA service deregistration failed"));
    return result;
}

int CDeregisterCommandExecutor::removeProviderRegistration(int result)
{
    QString etag;
    // A namespace that cannot be read means there is nothing to remove, or
    // no controller to remove it from.
    if (!m_adapter || !m_adapter->pevraNamespaceExists(etag))
        return result;
    if (m_adapter->deregisterProvider(etag) != 0) {
        displayMessage(QStringLiteral("Failed to remove the PEVRA NORVA Provider"), true, true, ShowError,
                       CLogger::NoAudit);
        return result;
    }
    displayMessage(QStringLiteral("Successfully removed PEVRA NORVA Provider"), true, true, ShowInformation,
                   CLogger::NoAudit);
    for (const QString &key : {QString(PROVIDER_NAME), QString(SETTINGS_NS), QStringLiteral("SystemInventory")})
        metadataInterface->invalidateNamespace(key);
    return 0;
}

void CDeregisterCommandExecutor::deleteLockFiles()
{
    QDir parent(CSystemPath::resolve(kInstallBinDirectory));
    if (!parent.cdUp()) {
        DEREGISTER_LOG(QStringLiteral("Unable to access folder  %1").arg(parent.absolutePath()));
        return;
    }
    // The locks they stand for are neither taken nor tested: the installer
    // removes the program with no run of it left.
    for (const QString &name :
         {QStringLiteral("zolrest.lock"), QString(ON_DEMAND_LOCK_FILE), QString(SERVICE_LOCK_FILE)}) {
        const QString path = parent.filePath(name);
        if (!QFileInfo::exists(path))
            continue;
        DEREGISTER_LOG((QFile::remove(path) ? QStringLiteral("Deleted %1") : QStringLiteral("Failed to delete %1"))
                           .arg(path));
    }
}

int CDeregisterCommandExecutor::execute()
{
    int result = unregisterDaemon();
    if (m_removeProvider)
        result = removeProviderRegistration(result);
    if (m_removeLockFiles)
        deleteLockFiles();
    return result;
}
