#include "app/startcommandexecutor.h"

#include "app/daemoncontrolmessages.h"
#include "app/zrtoolsapplication.h"
#include "constants/dataservice.h"
#include "dataservice/pevrametadatainterface.h"
#include "zol/norvaadapter.h"

using namespace daemoncontrol;

namespace {

const QString kFailedToStart = QStringLiteral("Failed to start PEVRA Service");
const QString kFailedToStartAudit = QStringLiteral("PEVRA failed to start its service");
// The host starts the daemon on its own time; this is how long a start
// waits before it looks again.
const int kStartWaitMs = 20000;

} // namespace

CStartCommandExecutor::CStartCommandExecutor(bool isAutoMode, bool isSilent,
                                             const CZRToolsServiceManagerSharedPtr &serviceManager,
                                             CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter,
                                             bool queueSync)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_serviceManager(serviceManager), m_adapter(adapter),
      m_queueSync(queueSync)
{
    CZRToolsServiceManager::requireServiceManager(m_serviceManager);
}

CStartCommandExecutor::~CStartCommandExecutor() = default;

void CStartCommandExecutor::show(const QString &message, int auditChannel)
{
    displayMessage(message, true, true, ShowInformation, auditChannel);
}

bool CStartCommandExecutor::isCommandAllowed()
{
    if (!m_minimumFirmwareMet)
        return true;
    const QString requestStatus = metadataInterface->getString(SETTINGS_NS, QStringLiteral("RequestStatus"));
    const bool isSelfUpdate = metadataInterface->getBool(PROVIDER_NAME, QStringLiteral("IsSelfUpdate"));
    if (sameText(requestStatus, "Pending") || sameText(requestStatus, "Activating") ||
        !namesOperationInProgress(requestStatus))
        return true;
    if ((sameText(requestStatus, "Installing") && isSelfUpdate) || m_queueSync)
        return true;
    show(QStringLiteral("Current deploy status is %1. start command is not allowed").arg(requestStatus),
         CLogger::NoAudit);
    return false;
}

int CStartCommandExecutor::execute()
{
    QString errorText;
    m_minimumFirmwareMet = m_adapter && m_adapter->checkMinimumZolFirmware(errorText) == 0;
    if (!isCommandAllowed())
        return 1;
    if (m_minimumFirmwareMet &&
        !metadataInterface->getString(PROVIDER_NAME, QStringLiteral("Mode")).contains(QLatin1String("auto"),
                                                                                      Qt::CaseInsensitive)) {
        show(QStringLiteral("This operation is not allowed as the mode is onDemand"), CLogger::NoAudit);
        return 1;
    }
    switch (m_serviceManager->getServiceStatus()) {
    case CZRToolsServiceManager::Running:
        show(QStringLiteral("PEVRA Service is already running"), CLogger::NoAudit);
        return 0;
    case CZRToolsServiceManager::NotRegistered:
        show(notRegisteredMessage(), CLogger::NoAudit);
        return 1;
    case CZRToolsServiceManager::NotRunning:
        break;
    case CZRToolsServiceManager::Stopping:
        // Not running for long: the host's daemon control waits for its
        // end, then starts the next one.
        show(QStringLiteral("PEVRA Service is stopping; it is started again once it has ended"), CLogger::NoAudit);
        break;
    default:
        return 1;
    }
    if (m_serviceManager->startService() != 0) {
        displayMessage(kFailedToStart, true, true, ShowError, CLogger::NoAudit);
        writeAuditEntry(kFailedToStartAudit);
        return 1;
    }
    return reportStart(m_serviceManager->awaitStatusChange(CZRToolsServiceManager::StartRequested, kStartWaitMs,
                                                           kStartWaitMs, CZRTOOLSApplication::msleep));
}

int CStartCommandExecutor::reportStart(int status)
{
    QString message = kFailedToStart;
    QString audit = kFailedToStartAudit;
    int result = 1;
    switch (status) {
    case CZRToolsServiceManager::Running: {
        // The daemon logs in with what is stored now, and so does this run
        // from here on.
        metadataInterface->reloadZolCredentials();
        const QString running = QStringLiteral("Running");
        if (!sameText(metadataInterface->getString(PROVIDER_NAME, QStringLiteral("ServiceState")), "Running"))
            metadataInterface->setString(PROVIDER_NAME, QStringLiteral("ServiceState"), running);
        message = audit = QStringLiteral("PEVRA Service started successfully");
        result = 0;
        break;
    }
    case CZRToolsServiceManager::StartRequested:
        // The console and the log see one line (displayMessage folds the
        // line break); the audit entry keeps both sentences apart.
        message = audit = QStringLiteral(
            "PEVRA Service accepted the start request successfully\nCheck the service status after some time");
        result = 0;
        break;
    default:
        break;
    }
    show(message, CLogger::RunAudit);
    writeAuditEntry(audit);
    return result;
}
