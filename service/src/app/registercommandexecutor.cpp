#include "app/registercommandexecutor.h"

#include "app/daemoncontrolmessages.h"
#include "app/zrtoolsapplication.h"
#include "constants/dataservice.h"
#include "dataservice/pevrametadatainterface.h"
#include "platform/systempath.h"
#include "dataservice/stagingdirectorycheck.h"

#include <QDir>
#include <QFileInfo>

using namespace daemoncontrol;

#define REGISTER_LOG(message, channel)                                                                                 \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), CLogger::Info,                                  \
                 "service/src/registercommandexecutor", __LINE__, (message), (channel))

namespace {

// The host takes a moment to pick up a newly installed daemon.
const int kInstallWaitMs = 5000;

} // namespace

CRegisterCommandExecutor::CRegisterCommandExecutor(bool isAutoMode, bool isSilent,
                                                   const CZRToolsServiceManagerSharedPtr &serviceManager,
                                                   const CCommandExecutorSharedPtr &startExecutor,
                                                   const QString &executablePath,
                                                   CPEVRAMetadataInterface *metadataInterface, bool ignoreMode,
                                                   bool skipStart)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_serviceManager(serviceManager),
      m_startExecutor(startExecutor), m_executablePath(executablePath), m_ignoreMode(ignoreMode), m_skipStart(skipStart)
{
    CZRToolsServiceManager::requireServiceManager(m_serviceManager);
}

CRegisterCommandExecutor::~CRegisterCommandExecutor() = default;

bool CRegisterCommandExecutor::isCommandAllowed()
{
    if (!m_minimumFirmwareMet)
        return true;
    const QString requestStatus = metadataInterface->getString(SETTINGS_NS, QStringLiteral("RequestStatus"));
    const bool isSelfUpdate = metadataInterface->getBool(PROVIDER_NAME, QStringLiteral("IsSelfUpdate"));
    // Unlike START and STOP, an activation under way refuses a registration.
    if ((isSelfUpdate && sameText(requestStatus, "Installing")) || sameText(requestStatus, "Pending") ||
        !namesOperationInProgress(requestStatus))
        return true;
    displayMessage(QStringLiteral("Current deploy status is %1. Register command is not allowed").arg(requestStatus),
                   true, true, ShowInformation, CLogger::NoAudit);
    return false;
}

int CRegisterCommandExecutor::installService()
{
    const int result = m_serviceManager->installService(m_executablePath);
    CZRTOOLSApplication::msleep(kInstallWaitMs);
    REGISTER_LOG(QStringLiteral("installService status = %1").arg(result), CLogger::NoAudit);
    return result;
}

int CRegisterCommandExecutor::runStartExecutor()
{
    const int result = m_startExecutor ? m_startExecutor->execute() : 1;
    REGISTER_LOG(QStringLiteral("start command retCode is = %1").arg(result), CLogger::RunAudit);
    return result;
}

int CRegisterCommandExecutor::registerDaemon()
{
    const int status = m_serviceManager->getServiceStatus();
    if (status == CZRToolsServiceManager::Running || status == CZRToolsServiceManager::NotRunning ||
        status == CZRToolsServiceManager::Stopping) {
        displayMessage(QStringLiteral("Service already registered"), true, true, ShowInformation, CLogger::NoAudit);
        return m_skipStart ? 0 : runStartExecutor();
    }
    const int installed = installService();
    if (m_skipStart || installed != 0)
        return installed;
    return runStartExecutor();
}

void CRegisterCommandExecutor::makeStagingDirectory()
{
    QString directory = metadataInterface->getString(PROVIDER_NAME, QStringLiteral("StagingDirectory"));
    if (directory.isEmpty())
        return;
    // Relative paths are taken below the install directory.
    const QDir installDirectory(QStringLiteral("/opt/pevra/"));
    const QString systemPath =
        CSystemPath::isAbsolute(directory) ? directory : installDirectory.absoluteFilePath(directory);
    if (QFileInfo(CSystemPath::resolve(systemPath)).isDir())
        return;
    // Not where the staging rule refuses it (a link's target counts): no
    // stage could use it, and it would stand in a system tree.
    const QString refusal = stagingDirectoryPathRefusal(systemPath);
    if (!refusal.isEmpty()) {
        CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), CLogger::Error,
                     "service/src/registercommandexecutor", __LINE__,
                     QStringLiteral("Staging directory %1 is not made: %2").arg(systemPath, refusal), CLogger::NoAudit);
        return;
    }
    // The outcome does not change the registration's.
    if (CGlobal::makeDirectoryPath(installDirectory, directory))
        markStagingDirectoryIfEmpty(systemPath);
}

int CRegisterCommandExecutor::execute()
{
    m_minimumFirmwareMet = metadataInterface->checkMinimumZolFirmware() == 0;
    if (!isCommandAllowed())
        return 15;
    REGISTER_LOG(QStringLiteral("Zol Accessibility = %1").arg(m_minimumFirmwareMet ? 1 : 0), CLogger::NoAudit);
    const QString mode =
        m_minimumFirmwareMet ? metadataInterface->getString(PROVIDER_NAME, QStringLiteral("Mode")) : QString();

    int result = 0;
    if (m_ignoreMode || !m_minimumFirmwareMet || mode.contains(QLatin1String("auto"), Qt::CaseInsensitive))
        result = registerDaemon();

    if (result == 0) {
        displayMessage(QStringLiteral("Registration successful"), true, true, ShowInformation, CLogger::RunAudit);
        writeAuditEntry(QStringLiteral("PEVRA service is registered successfully"));
    } else {
        displayMessage(QStringLiteral("Registration failed"), true, true, ShowError, CLogger::RunAudit);
        writeAuditEntry(QStringLiteral("PEVRA service registration failed"));
    }
    if (m_minimumFirmwareMet)
        makeStagingDirectory();
    return result;
}
