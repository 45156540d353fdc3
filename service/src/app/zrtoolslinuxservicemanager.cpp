#include "app/zrtoolslinuxservicemanager.h"

#include "logger/logger.h"
#include "platform/global.h"
#include "platform/hostreportparser.h"
#include "platform/servicepidfile.h"
#include "platform/systempath.h"

#include <QFileInfo>

#define SERVICE_MANAGER_LOG(message)                                                                                   \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), CLogger::Info,                                  \
                 "service/src/zrtoolslinuxservicemanager", __LINE__, (message), CLogger::NoAudit)

namespace {

const QString kDaemonControlProgram = QStringLiteral("esxcli");
const QString kDaemonName = QStringLiteral("pevra");
// The control program runs where the program is installed, as the host's
// own daemon tools expect.
const QString kInstallBinDirectory = QStringLiteral("/opt/pevra/bin/");
const QString kSystemScriptDirectory = QStringLiteral("/usr/lib/systemd/scripts/");
const QString kControlScript = QStringLiteral("pevrad.sh");

bool systemFileExists(const QString &systemPath)
{
    return QFileInfo::exists(CSystemPath::resolve(systemPath));
}

} // namespace

CZRToolsLinuxServiceManager::CZRToolsLinuxServiceManager(CNORVAInterface *dataService)
    : CZRToolsServiceManager(dataService)
{
}

CZRToolsLinuxServiceManager::~CZRToolsLinuxServiceManager() = default;

QString CZRToolsLinuxServiceManager::controlScriptPath(bool supportedDistribution)
{
    return (supportedDistribution ? kSystemScriptDirectory : kInstallBinDirectory) + kControlScript;
}

int CZRToolsLinuxServiceManager::getServiceStatus()
{
    if (!systemFileExists(controlScriptPath(isSupportedLinuxDistribution())))
        return NotRegistered;
    // The pid file counts only while it names the process holding the
    // root's service lock: after a service killed outright it is left
    // behind, naming a process that is gone or, once the pid is reused, any
    // other; the control script judges it the same way. A service that has
    // marked its end is no running one: a start request made beside it is
    // pending (the control script waits for that end, then starts), a stop
    // request too, until it has ended.
    const CServicePidFile::State now = CServicePidFile::state();
    if (now == CServicePidFile::Stopping && !m_startRequested) {
        if (!m_stopRequested)
            return Stopping;
        SERVICE_MANAGER_LOG(QStringLiteral("PEVRA Stop service request pending"));
        return StopRequested;
    }
    if (!CServicePidFile::serviceRuns(now)) {
        if (!m_startRequested)
            return NotRunning;
        SERVICE_MANAGER_LOG(QStringLiteral("PEVRA Start service request pending"));
        return StartRequested;
    }
    if (!m_stopRequested)
        return Running;
    SERVICE_MANAGER_LOG(QStringLiteral("PEVRA Stop service request pending"));
    return StopRequested;
}

bool CZRToolsLinuxServiceManager::requestDaemonControl(const QString &action)
{
    qint64 processId = 0;
    return CGlobal::startDetachedProcess(CSystemPath::resolve(kInstallBinDirectory), kDaemonControlProgram,
                                         {QStringLiteral("daemon"), QStringLiteral("control"), action,
                                          QStringLiteral("-s"), kDaemonName},
                                         processId);
}

int CZRToolsLinuxServiceManager::startService()
{
    if (!requestDaemonControl(QStringLiteral("start"))) {
        SERVICE_MANAGER_LOG(QStringLiteral("Starting PEVRA service failed"));
        return 1;
    }
    m_startRequested = true;
    SERVICE_MANAGER_LOG(QStringLiteral("Starting PEVRA service Succeeded"));
    return 0;
}

int CZRToolsLinuxServiceManager::stopService()
{
    if (!requestDaemonControl(QStringLiteral("stop"))) {
        SERVICE_MANAGER_LOG(QStringLiteral("Stopping PEVRA service failed \n"));
        return 1;
    }
    m_stopRequested = true;
    return 0;
}

int CZRToolsLinuxServiceManager::installService(const QString &)
{
    return 0;
}

int CZRToolsLinuxServiceManager::uninstallService()
{
    return 0;
}

bool CZRToolsLinuxServiceManager::isSupportedLinuxDistribution()
{
    QString name, version;
    if (!CGlobal::getOSVersion(name, version))
        return false;
    return isSupportedDistribution(name, version);
}

bool CZRToolsLinuxServiceManager::isSupportedDistribution(const QString &osName, const QString &osVersion)
{
    // A text that is no number (or none an int holds) reads as 0.
    const int major = CHostReportParser::integerPart(osVersion);
    if (osName == QLatin1String("Red Hat Linux"))
        return major >= 7;
    if (osName == QLatin1String("SUSE Linux"))
        return major >= 15;
    return osName == QLatin1String("Ubuntu");
}
