#include "staging/schedulecommandexecutor.h"

#include "constants/dataservice.h"
#include "dataservice/jsoninterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "dataservice/schedulederivation.h"
#include "logger/logger.h"
#include "platform/global.h"

#include <QDateTime>

#include <limits>

#define SCHEDULE_LOG(level, message)                                                                            \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level),                                 \
                 "service/src/schedulecommandexecutor", __LINE__, (message), CLogger::NoAudit)
#define SCHEDULE_INFO(message) SCHEDULE_LOG(CLogger::Info, message)
#define SCHEDULE_ERROR(message) SCHEDULE_LOG(CLogger::Error, message)

namespace {

const QString kRequestStatus = QStringLiteral("RequestStatus");

// The window around the scheduled time, in whole minutes: from 15 back to
// less than one ahead the time has come; 16 or more back it was missed.
const int kMissedAfterMinutes = -16;

const QString kNotHonoredAtScheduleTime = QStringLiteral(
    "Unable to honor the schedule request, it can happen if service is not running or the mode is not "
    "AutoDeploy/AutoDeployReboot at the schedule time.");

// A sub-executor's own precondition said no for this time: the schedule
// stays where it is and the next run tries again.
bool isRefusal(int code)
{
    return code == 15 || code == TrelmRunningInstanceFound;
}

MessageCodeList codes(int code)
{
    return MessageCodeList() << static_cast<MessageCode>(code);
}

} // namespace

CScheduleCommandExecutor::CScheduleCommandExecutor(bool isAutoMode, bool isSilent,
                                                   CPEVRAMetadataInterface *metadataInterface,
                                                   const CCommandExecutorSharedPtr &stageExecutor,
                                                   const CCommandExecutorSharedPtr &installExecutor, bool quessaFlag)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_stageExecutor(stageExecutor),
      m_installExecutor(installExecutor), m_quessaFlag(quessaFlag)
{
}

CScheduleCommandExecutor::~CScheduleCommandExecutor() = default;

bool CScheduleCommandExecutor::isCommandAllowed()
{
    const QString requestStatus = metadataInterface->getString(SETTINGS_NS, kRequestStatus);
    if (sameText(requestStatus, "Pending") || sameText(requestStatus, "Scheduled") ||
        sameText(requestStatus, "Staged"))
        return true;
    SCHEDULE_INFO(QStringLiteral("Command is not allowed when the request status is %1.").arg(requestStatus));
    return false;
}

int CScheduleCommandExecutor::execute()
{
    m_controllerTime = metadataInterface->getCurrentZolTime();
    const int state = metadataInterface->getScheduleStatus();
    SCHEDULE_INFO(QStringLiteral("Schedule current State = %1.").arg(metadataInterface->scheduleStateToString(state)));
    SCHEDULE_INFO(QStringLiteral("Schedule Option = %1.").arg(metadataInterface->getScheduleOptions()));
    const QString requestStatus = metadataInterface->getString(SETTINGS_NS, kRequestStatus);
    const QString selfUpdateStatus = metadataInterface->getString(PROVIDER_NAME, QStringLiteral("SelfUpdateStatus"));

    int result = 0;
    if (!isModeSupportedForSchedule()) {
        if (isScheduleMissed()) {
            setScheduleResult(ScheduleMissed, codes(ScheduleMissed), MessageArgumentLists());
            SCHEDULE_ERROR(kNotHonoredAtScheduleTime);
        } else {
            setAdditionalMessageIDs(codes(UnsupportedModeForSchedule));
            SCHEDULE_INFO(QStringLiteral("Cannot process schedule request at this moment as the current mode is not "
                                         "supported for schedule."));
        }
    } else {
        switch (state) {
        case CJsonInterface::SchedulePending:
            result = processPendingSchedule();
            break;
        case CJsonInterface::ScheduleWaitingForStageAndDeploy:
        case CJsonInterface::ScheduleWaitingForRetryStageAndDeploy:
            result = processWaitingForStageAndDeploy();
            break;
        case CJsonInterface::ScheduleWaitingForDeploy:
            result = processWaitingForDeploy();
            break;
        case CJsonInterface::ScheduleDeployInProgress:
            // A self-update of the agent interrupted the scheduled deploy;
            // once the new agent has finished it, the deploy goes on.
            if (sameText(selfUpdateStatus, "Completed") && sameText(requestStatus, "Staged")) {
                SCHEDULE_INFO(QStringLiteral("Self update completed."));
                result = performScheduleDeploy();
                metadataInterface->setScheduleStatus(CJsonInterface::ScheduleCompleted);
            } else {
                SCHEDULE_INFO(QStringLiteral("Scheduled deploy in progress."));
            }
            break;
        default:
            SCHEDULE_INFO(QStringLiteral("Nothing to do... Schedule request completed or discarded."));
            break;
        }
    }
    if (CGlobal::globalLogger())
        CLogger::flushAuditLog(CGlobal::globalLogger());
    return result;
}

// ---- the schedule states ----

int CScheduleCommandExecutor::processPendingSchedule()
{
    const QString scheduled = metadataInterface->getScheduledDateTime();
    if (!CScheduleDerivation::parseDateTime(scheduled).isValid()) {
        SCHEDULE_INFO(QStringLiteral("Schedule time is not valid, can not accept the request."));
        setScheduleResult(InvalidScheduleTime, codes(InvalidScheduleTime),
                          MessageArgumentLists() << (QStringList() << scheduled));
        return 1;
    }
    const QString option = metadataInterface->getScheduleOptions();
    if (isScheduleMissed()) {
        setScheduleResult(ScheduleMissed, codes(ScheduleMissed), MessageArgumentLists());
        SCHEDULE_ERROR(QStringLiteral(
            "Unable to honor the schedule request, it can happen if schedule time selected is already passed."));
        return 1;
    }
    const bool stageImmediately = sameText(option, "StageImmediately");
    if (!stageImmediately && !sameText(option, "StageImmediatelyAndRetryAtDeployTime")) {
        // Stage along with the deploy, at the scheduled time.
        metadataInterface->setScheduleStatus(CJsonInterface::ScheduleWaitingForStageAndDeploy);
        if (!isScheduleTimeArrived())
            return 1;
        return deployAndFinish(0, QString());
    }

    const int stage = performScheduleStage();
    if (stage == Success) {
        if (sameText(metadataInterface->getString(SETTINGS_NS, kRequestStatus), "Activated")) {
            metadataInterface->setScheduleStatus(CJsonInterface::ScheduleCompleted);
            return stage;
        }
        // The stage may have taken long: the deploy follows however far
        // the scheduled time now lies back.
        m_controllerTime = metadataInterface->getCurrentZolTime();
        int minutes = 0;
        if (!getMinutesToScheduledTime(minutes) || minutes > 0) {
            metadataInterface->setScheduleStatus(CJsonInterface::ScheduleWaitingForDeploy);
            return stage;
        }
        return deployAndFinish(0, QString());
    }
    if (isRefusal(stage)) {
        SCHEDULE_INFO(QStringLiteral("Deploy not permitted at this moment."));
    } else if (stageImmediately) {
        setScheduleResult(stage, codes(stage), MessageArgumentLists());
        SCHEDULE_INFO(QStringLiteral("Could not honor the schedule as schedule stage failed."));
    } else {
        metadataInterface->setScheduleStatus(CJsonInterface::ScheduleWaitingForRetryStageAndDeploy);
    }
    return stage;
}

int CScheduleCommandExecutor::processWaitingForDeploy()
{
    if (!isScheduleTimeArrived())
        return processNotArrived();
    if (!isCommandAllowed()) {
        metadataInterface->setScheduleStatus(CJsonInterface::ScheduleCouldNotHonor);
        setAdditionalMessageIDs(codes(ScheduleMissed));
        return 1;
    }
    // The manager may change its own baseline; another requestor's change
    // means the staged baseline is no longer the one asked for.
    if (sameText(metadataInterface->getString(PROVIDER_NAME, QStringLiteral("OperationRequestor")), "ZRQuinsar") ||
        !isBaselineUriChanged())
        return deployAndFinish(CJsonInterface::ScheduleWaitingForDeploy,
                               QStringLiteral("Deploy not permitted at this moment."));
    SCHEDULE_ERROR(QStringLiteral("Unable to honor the schedule request, baseline URI has been changed."));
    setScheduleResult(ScheduleMissed, codes(ScheduleMissed), MessageArgumentLists());
    return 1;
}

int CScheduleCommandExecutor::processWaitingForStageAndDeploy()
{
    if (!isScheduleTimeArrived())
        return processNotArrived();
    if (!isCommandAllowed()) {
        SCHEDULE_ERROR(QStringLiteral("Unable to honor the schedule request as deploy not allowed in the state %1")
                           .arg(metadataInterface->getString(SETTINGS_NS, kRequestStatus)));
        metadataInterface->setScheduleStatus(CJsonInterface::ScheduleCouldNotHonor);
        setAdditionalMessageIDs(codes(ScheduleMissed));
        return 1;
    }
    // A refused retry waits like a first try.
    return deployAndFinish(CJsonInterface::ScheduleWaitingForStageAndDeploy,
                           QStringLiteral("Stage/Deploy not permitted at this moment."));
}

int CScheduleCommandExecutor::processNotArrived()
{
    if (isOnDemandRequestExecuted()) {
        SCHEDULE_ERROR(QStringLiteral("Unable to honor the schedule request as onDemand stage/deploy was executed."));
        metadataInterface->setScheduleStatus(CJsonInterface::ScheduleCouldNotHonor);
        setAdditionalMessageIDs(codes(ScheduleMissed));
        return 1;
    }
    if (isScheduleMissed()) {
        SCHEDULE_ERROR(kNotHonoredAtScheduleTime);
        setScheduleResult(ScheduleMissed, codes(ScheduleMissed), MessageArgumentLists());
    }
    return 1;
}

// stateOnRefusal 0: the deploy's code is not examined (the run from state
// 2); otherwise a refused deploy returns the schedule to that state.
int CScheduleCommandExecutor::deployAndFinish(int stateOnRefusal, const QString &refusalMessage)
{
    metadataInterface->setScheduleStatus(CJsonInterface::ScheduleDeployInProgress);
    const int deploy = performScheduleDeploy();
    if (stateOnRefusal != 0 && isRefusal(deploy)) {
        SCHEDULE_INFO(refusalMessage);
        metadataInterface->setScheduleStatus(stateOnRefusal);
    } else {
        applySelfUpdateRule();
    }
    return deploy;
}

void CScheduleCommandExecutor::applySelfUpdateRule()
{
    if (!metadataInterface->getBool(PROVIDER_NAME, QStringLiteral("IsSelfUpdate"))) {
        // A deploy that failed also ends the schedule; the request state
        // holds the failure.
        metadataInterface->setScheduleStatus(CJsonInterface::ScheduleCompleted);
        return;
    }
    SCHEDULE_INFO(QStringLiteral("This is self update case, deploy is in progress."));
    metadataInterface->setScheduleStatus(CJsonInterface::ScheduleDeployInProgress);
}

int CScheduleCommandExecutor::setScheduleResult(int code, MessageCodeList messageIds,
                                                MessageArgumentLists messageArguments)
{
    metadataInterface->setScheduleStatus(CJsonInterface::ScheduleCouldNotHonor);
    return setStatusFromReturnCode(QStringLiteral("ScheduleFailed"), code, messageIds, false, messageArguments,
                                   QString());
}

// ---- the sub-executors ----

int CScheduleCommandExecutor::performScheduleStage()
{
    SCHEDULE_INFO(QStringLiteral("Performing schedule stage."));
    const int code = m_stageExecutor ? m_stageExecutor->execute() : 1;
    SCHEDULE_INFO(QStringLiteral("Schedule stage completed with return code : %1.").arg(getAuditEventName(code)));
    return code;
}

int CScheduleCommandExecutor::performScheduleDeploy()
{
    SCHEDULE_INFO(QStringLiteral("Performing schedule deploy."));
    const int code = m_installExecutor ? m_installExecutor->execute() : 1;
    SCHEDULE_INFO(QStringLiteral("Schedule deploy completed with return code %1.").arg(getAuditEventName(code)));
    return code;
}

// ---- the tests on time, mode and request ----

bool CScheduleCommandExecutor::getMinutesToScheduledTime(int &minutes)
{
    const QString scheduled = metadataInterface->getScheduledDateTime();
    const QDateTime now = CScheduleDerivation::parseDateTime(m_controllerTime);
    if (!now.isValid()) {
        SCHEDULE_INFO(QStringLiteral("Zol DateTime [%1] is not valid at this moment.").arg(m_controllerTime));
        return false;
    }
    const QDateTime when = CScheduleDerivation::parseDateTime(scheduled);
    const qint64 difference = when.isValid() ? now.msecsTo(when) / 1000 / 60 : 0;
    // A date-time centuries away must not wrap round into the past.
    minutes = static_cast<int>(qBound<qint64>(std::numeric_limits<int>::min(), difference,
                                              std::numeric_limits<int>::max()));
    return true;
}

bool CScheduleCommandExecutor::isScheduleMissed()
{
    int minutes = 0;
    if (!getMinutesToScheduledTime(minutes) || minutes > kMissedAfterMinutes)
        return false;
    SCHEDULE_INFO(QStringLiteral("Scheduled time passed by %1 minutes.").arg(-static_cast<qint64>(minutes)));
    return true;
}

bool CScheduleCommandExecutor::isScheduleTimeArrived()
{
    int minutes = 0;
    if (!getMinutesToScheduledTime(minutes))
        return false;
    if (minutes >= 1) {
        SCHEDULE_INFO(QStringLiteral("Waiting .... %1 minutes left for schedule time.").arg(minutes));
        return false;
    }
    if (minutes <= kMissedAfterMinutes)
        return false;
    SCHEDULE_INFO(QStringLiteral("Schedule time arrived with %1 minutes difference in scheduled time.").arg(minutes));
    return true;
}

bool CScheduleCommandExecutor::isBaselineUriChanged()
{
    const QString local = metadataInterface->getString(SETTINGS_NS, QStringLiteral("UriBaseline"));
    const QString manager = metadataInterface->getString(SERVER_SETTINGS_NS, QStringLiteral("BaselineUri"));
    if (local.compare(manager, Qt::CaseInsensitive) == 0)
        return false;
    QString maskedManager = manager;
    QString maskedLocal = local;
    CGlobal::maskUriCredentials(maskedManager);
    CGlobal::maskUriCredentials(maskedLocal);
    SCHEDULE_INFO(QStringLiteral("Baseline URI has been changed from %1 to %2 in onDemand command/mode.")
                      .arg(maskedManager, maskedLocal));
    return true;
}

bool CScheduleCommandExecutor::isModeSupportedForSchedule()
{
    const QString mode = metadataInterface->getString(PROVIDER_NAME, QStringLiteral("Mode"));
    return sameText(mode, "autodeploy") || sameText(mode, "autodeployreboot");
}

// The comparisons here keep the case: they compare the manager's own state
// words as it writes them.
bool CScheduleCommandExecutor::isOnDemandRequestExecuted()
{
    const COperatingSystemSettingsNS manager = metadataInterface->getQNNamespace();
    bool present = false;
    const HSharedPtr installState = manager.getHIntent(QStringLiteral("InstallState"), &present);
    if (!present || !installState)
        return true;
    bool read = false;
    QString state = installState->getString(QStringLiteral("State"), &read);
    if (!read)
        state.clear();
    if (state == QLatin1String("Pending"))
        return false;
    if (isBaselineUriChanged())
        return true;
    return !(state == QLatin1String("Scheduled") || state == QLatin1String("Staged") ||
             state == QLatin1String("Staging") || state == QLatin1String("StageFailed"));
}
