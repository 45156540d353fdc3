/*
 * Turns a request's state, options, staging or deploying mode and message IDs into one schedule
 * code, and writes the schedule record that goes with it. The state picks the row, then the other
 * inputs choose within it, and the first match wins. The two questions in the request are
 * callbacks, asked just in the rows that need them. The date helpers work on text and hold no
 * state, so a caller can use them to answer the question about the scheduled time.
 */
#include "dataservice/schedulederivation.h"

#include "constants/messagecode.h"
#include "dataservice/jsoninterface.h"
#include "dataservice/recordmembers.h"
#include "dataservice/textmatch.h"
#include "platform/global.h"

namespace {

const QString kStageAlongWithDeploy = QStringLiteral("StageAlongWithDeploy");
const QString kStageImmediately = QStringLiteral("StageImmediately");
const QString kStageImmediatelyAndRetry = QStringLiteral("StageImmediatelyAndRetryAtDeployTime");

using textmatch::same;
using textmatch::sameAsAny;

// Whether the manager's message IDs carry the event: by the full message ID
// the agent forms from it or by its bare name, since the manager may write
// either.
bool carriesEvent(const QStringList &ids, int code)
{
    QString messageId;
    CGlobal::getMessageIdForEvent(code, messageId);
    const QString name = getAuditEventName(code);
    for (const QString &id : ids) {
        if (same(id, messageId) || same(id, name))
            return true;
    }
    return false;
}

// An unset question counts as no; calling an empty std::function would throw.
bool asked(const std::function<bool()> &question)
{
    return question && question();
}

} // namespace

// No value and ScheduleIdle differ: the first tells the caller to keep its present code, the
// second is a code of its own, given for a state that no row names, an empty one included.
std::optional<int> CScheduleDerivation::code(const Request &request)
{
    const QString &state = request.state;
    const bool autoStaged = same(request.viaMode, getAuditEventName(StagedInAutoMode));
    const bool autoDeployed = same(request.viaMode, getAuditEventName(DeployedInAutoMode));
    const bool alongWithDeploy = same(request.options, kStageAlongWithDeploy);
    if (same(state, QStringLiteral("Pending")))
        return alongWithDeploy ? CJsonInterface::ScheduleWaitingForStageAndDeploy : CJsonInterface::SchedulePending;
    // Without automatic staging the options alone decide. With it, StageAlongWithDeploy gives
    // ScheduleDeployInProgress whatever the clock says, while StageImmediatelyAndRetryAtDeployTime
    // gives it only once the scheduled time has passed and ScheduleWaitingForDeploy before that.
    if (sameAsAny(state, {"Staging", "Staged"})) {
        if (!autoStaged)
            return alongWithDeploy ? CJsonInterface::ScheduleWaitingForStageAndDeploy
                                   : CJsonInterface::ScheduleWaitingForDeploy;
        // The controller's clock is read for every auto-staged request.
        const bool passed = asked(request.scheduledTimeHasPassed);
        if (alongWithDeploy || (same(request.options, kStageImmediatelyAndRetry) && passed))
            return CJsonInterface::ScheduleDeployInProgress;
        return CJsonInterface::ScheduleWaitingForDeploy;
    }
    // A failed stage matters to the schedule only when the automatic mode ran it; otherwise the
    // code stays as it was.
    if (same(state, QStringLiteral("StageFailed"))) {
        if (!autoStaged)
            return std::nullopt;
        return same(request.options, kStageImmediately) ? CJsonInterface::ScheduleCouldNotHonor
                                                        : CJsonInterface::ScheduleCompleted;
    }
    // Worked out once here for the rows below; the rows above return without looking at the
    // message IDs.
    const bool missed = carriesEvent(request.messageIds, ScheduleMissed);
    const bool retry = carriesEvent(request.messageIds, RetryStageAtScheduleTime);
    if (same(state, QStringLiteral("Scheduled"))) {
        // A missed schedule outranks a retry: with both events among the IDs the code is
        // ScheduleCouldNotHonor.
        if (missed)
            return CJsonInterface::ScheduleCouldNotHonor;
        return retry ? CJsonInterface::ScheduleWaitingForRetryStageAndDeploy
                     : CJsonInterface::ScheduleWaitingForDeploy;
    }
    if (same(state, QStringLiteral("Installing"))) {
        // The mode is tested first, so the self-update question is skipped for an automatic
        // deployment.
        if (autoDeployed || asked(request.isSelfUpdate))
            return CJsonInterface::ScheduleDeployInProgress;
        return std::nullopt;
    }
    // Same test as for Installing, but the deployment is past that stage, so the code is
    // ScheduleCompleted. A request deployed in another way falls back on its message IDs, then on
    // its options, and always gets a code here.
    if (sameAsAny(state, {"InstallFailed", "InstalledPendingReboot", "Activating", "Activated", "ActivateFailed"})) {
        if (autoDeployed || asked(request.isSelfUpdate))
            return CJsonInterface::ScheduleCompleted;
        if (missed)
            return CJsonInterface::ScheduleCouldNotHonor;
        if (retry)
            return CJsonInterface::ScheduleWaitingForRetryStageAndDeploy;
        return alongWithDeploy ? CJsonInterface::ScheduleWaitingForStageAndDeploy
                               : CJsonInterface::ScheduleWaitingForDeploy;
    }
    if (same(state, QStringLiteral("ScheduleFailed")))
        return CJsonInterface::ScheduleCouldNotHonor;
    return CJsonInterface::ScheduleIdle;
}

bool CScheduleDerivation::isActive(int code)
{
    // The completed, could-not-honor and idle codes fall to the default, as does any number that
    // is no schedule code.
    switch (code) {
    case CJsonInterface::SchedulePending:
    case CJsonInterface::ScheduleWaitingForStageAndDeploy:
    case CJsonInterface::ScheduleWaitingForRetryStageAndDeploy:
    case CJsonInterface::ScheduleWaitingForDeploy:
    case CJsonInterface::ScheduleDeployInProgress:
        return true;
    default:
        return false;
    }
}

QDateTime CScheduleDerivation::parseDateTime(const QString &text)
{
    // The form with milliseconds is tried first, the plain one second; if both fail, the invalid
    // result of the second is returned and callers must test isValid().
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    return time;
}

bool CScheduleDerivation::isWholeMinuteBefore(const QString &scheduled, const QString &controllerTime)
{
    const QDateTime now = parseDateTime(controllerTime);
    const QDateTime when = parseDateTime(scheduled);
    // Negative when the scheduled time is already past; an unreadable text gives 0 and so never
    // counts as past.
    const qint64 seconds = now.isValid() && when.isValid() ? now.secsTo(when) : 0;
    // Integer division drops the fraction toward zero: -59 / 60 is 0 and gives false, -60 / 60 is
    // -1 and gives true, as does -90 / 60. Comparing the seconds with 0 directly would count a
    // delay of one second.
    return seconds / 60 < 0;
}

// Writes all six members on each call, the empty ones too, so that no delayed time or type from an
// earlier schedule stays in a reused record.
void CScheduleDerivation::fillSchedule(CHIntent &schedule, const QString &dateTime, const QString &options,
                                       const QString &statusText)
{
    CRecordMembers::setText(schedule, QStringLiteral("DateTime"), dateTime);
    CRecordMembers::setText(schedule, QStringLiteral("ScheduleOptions"), options);
    CRecordMembers::setText(schedule, QStringLiteral("ScheduleType"), QString());
    CRecordMembers::setInteger(schedule, QStringLiteral("Recurrence"), 1);
    CRecordMembers::setText(schedule, QStringLiteral("ScheduledDelayedDateTime"), QString());
    CRecordMembers::setText(schedule, QStringLiteral("ScheduleStatus"), statusText);
}
