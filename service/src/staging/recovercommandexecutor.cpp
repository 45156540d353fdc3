#include "staging/recovercommandexecutor.h"

#include "constants/dataservice.h"
#include "dataservice/pevrametadatainterface.h"
#include "engine/zrtrelmadapter.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "platform/systempath.h"
#include "shared/isomounter.h"

#include <QFileInfo>

#define RECOVER_LOG(level, message)                                                                            \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level),                                \
                 "service/src/recovercommandexecutor", __LINE__, (message), CLogger::NoAudit)
#define RECOVER_INFO(message) RECOVER_LOG(CLogger::Info, message)

namespace {

const int kNothingSettled = 28;

} // namespace

CRecoverCommandExecutor::CRecoverCommandExecutor(bool isAutoMode, bool isSilent,
                                                 CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter,
                                                 const CCommandExecutorSharedPtr &deployFinishExecutor)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_adapter(adapter),
      m_deployFinishExecutor(deployFinishExecutor)
{
}

CRecoverCommandExecutor::~CRecoverCommandExecutor() = default;

bool CRecoverCommandExecutor::isCommandAllowed()
{
    return true;
}

int CRecoverCommandExecutor::execute()
{
    const int result = settle();
    // The run's audit entries reach the audit log before the result.
    if (CLogger *logger = CGlobal::globalLogger())
        CLogger::flushAuditLog(logger);
    return result;
}

int CRecoverCommandExecutor::settle()
{
    if (!isCommandAllowed())
        return 1;
    const QString requestStatus = metadataInterface->getString(SETTINGS_NS, QStringLiteral("RequestStatus"));
    const bool isSelfUpdate = metadataInterface->getBool(PROVIDER_NAME, QStringLiteral("IsSelfUpdate"));
    const QString stagingDirectory = metadataInterface->getString(PROVIDER_NAME, QStringLiteral("StagingDirectory"));
    const bool staging = sameText(requestStatus, "Staging");
    if (!staging && !sameText(requestStatus, "Installing"))
        return kNothingSettled;
    if (isCompetingRunAlive())
        return kNothingSettled;
    return staging ? recoverStaging() : recoverInstalling(isSelfUpdate, stagingDirectory);
}

bool CRecoverCommandExecutor::isCompetingRunAlive() const
{
    // A snapshot: the listing is read once.
    int serviceCount = 0;
    int commandCount = 0;
    CGlobal::countProgramProcesses(serviceCount, commandCount);
    if (isAutoMode)
        return CGlobal::isInstallerRunning() || commandCount > 0;
    return serviceCount > 0 || commandCount > 1;
}

int CRecoverCommandExecutor::recoverStaging()
{
    QString state = QStringLiteral("StageFailed");
    MessageCodeList additional;
    bool ejected = false;
    if (metadataInterface->isScheduleActive()) {
        const QString scheduleStatus = metadataInterface->scheduleStatusToString();
        if (scheduleStatus.compare(QLatin1String("In Progress"), Qt::CaseInsensitive) == 0) {
            // The scheduled stage itself died: it failed like any other.
        } else if (scheduleStatus.compare(QLatin1String("Waiting"), Qt::CaseInsensitive) == 0 &&
                   sameText(metadataInterface->getScheduleOptions(), "StageImmediatelyAndRetryAtDeployTime")) {
            state = QStringLiteral("Scheduled");
            additional << RetryStageAtScheduleTime;
            ejectImage();
            ejected = true;
        } else {
            state = QStringLiteral("ScheduleFailed");
            additional << ScheduleMissed;
        }
    }
    // A dead stage leaves its image inserted whatever its schedule says;
    // offline the stage used the booted image and inserted none.
    if (!ejected && !sameText(metadataInterface->getString(SETTINGS_NS, QStringLiteral("OperationMode")), "Offline"))
        ejectImage();
    const int written = recordOutcome(state, RecoveryStageFailed, additional);
    if (written != 0)
        return written;
    RECOVER_INFO(QStringLiteral("Successfully recovered from staging; state set to StageFailed"));
    return RecoveryStageFailed;
}

void CRecoverCommandExecutor::ejectImage()
{
    CIsoMounter mounter(m_adapter);
    if (mounter.unmount(QStringLiteral("DVD")) == 0)
        RECOVER_INFO(QStringLiteral("Dismounting ISO Success\n"));
    else
        RECOVER_LOG(CLogger::Error, QStringLiteral("Dismounting ISO failed\n"));
}

int CRecoverCommandExecutor::recoverInstalling(bool isSelfUpdate, const QString &stagingDirectory)
{
    if (isSelfUpdate) {
        const bool newLayout = CZRTRELMAdapter::isNewZRTRELMBuild(stagingDirectory);
        if (QFileInfo::exists(CSystemPath::resolve(CZRTRELMAdapter::getInstallDetailsFilePath(newLayout)))) {
            RECOVER_INFO(
                QStringLiteral("TRELM_InstallDetails.xml exists; running deploy finish as part of recovery\n"));
            // The deploy-finish records its own outcome.
            if (m_deployFinishExecutor)
                m_deployFinishExecutor->execute();
            return kNothingSettled;
        }
        if (CGlobal::isZRTRELMServiceRunning()) {
            RECOVER_INFO(QStringLiteral("TRELM is running; no recovery needed\n"));
            return kNothingSettled;
        }
    }
    MessageCodeList none;
    const int written = recordOutcome(QStringLiteral("InstallFailed"), RecoveryDeployFailed, none);
    if (written != 0)
        return written;
    RECOVER_INFO(QStringLiteral("Successfully recovered from installing; state set to InstallFailed"));
    if (isSelfUpdate)
        metadataInterface->setBool(PROVIDER_NAME, QStringLiteral("IsSelfUpdate"), false);
    return RecoveryDeployFailed;
}

int CRecoverCommandExecutor::recordOutcome(const QString &state, int code, MessageCodeList &additional)
{
    MessageArgumentLists arguments;
    const int written = setStatusFromReturnCode(state, code, additional, false, arguments, QString());
    // The writer hands the code itself back when the state could not be
    // written; passed on, it would read as a settled request.
    return written == code ? 1 : written;
}
