// The update mode the controller's task queue gives, the scan of the queue
// for a required host reset, and the schedule code of the current request.
#include "dataservice/norvainterface.h"

#include "constants/dataservice.h"
#include "dataservice/jsoninterface.h"
#include "dataservice/norvainterfacesupport.h"
#include "dataservice/schedulederivation.h"
#include "dataservice/zoltaskqueueaccessor.h"

using namespace norvainterface;
using namespace norvaupdatemode;

namespace {

const QString kMemberCount = QStringLiteral("Members@odata.count");
const QString kMembers = QStringLiteral("Members");
const QString kQueuedUpdateCompleted = QStringLiteral("ZolQueuedUpdateCompleted");
const QString kDefaultScheduleOptions = QStringLiteral("StageImmediatelyAndRetryAtDeployTime");
const QString kNoRebootNeeded = QStringLiteral("Reboot not needed for Bmc updateable components in task queue.");
const QString kInvalidItem = QStringLiteral("Invalid task queue link.");

} // namespace

// ---- update mode and task queue ----

int CNORVAInterface::refreshUpdateMode()
{
    m_baselineEmpty = true;
    if (!usesRedfishAddressSet(m_adapter)) {
        m_updateMode = LegacyController;
        return m_updateMode;
    }
    NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("This system generation is Vyr10 or Higher."));
    std::optional<QString> etag;
    // The manager drives the request once it has placed one in its document.
    const HSharedPtr managerState = m_zrServerSettings.getHIntentValue(kInstallState);
    const bool managerDrives =
        m_qnNamespaceRead && managerState && !same(managerState->getStringValue(kState), kUninitialized);
    const QString source = managerDrives ? SERVER_SETTINGS_NS : SETTINGS_NS;
    const bool flag = getBool(source, kEnableQueuedUpdates, etag);
    const QString baseline = getString(source, managerDrives ? kBaselineUri : kUriBaseline, etag);
    const bool baselineEmpty = baseline.isEmpty() || same(baseline, kNone);
    m_baselineEmpty = baselineEmpty;

    int mode = getTaskQueueMode();
    if (mode == TaskQueueUnreadable) {
        m_updateMode = TaskQueueUnreadable;
        return m_updateMode;
    }
    if (mode == QueuedUpdateConcluded) {
        if (managerDrives) {
            const HSharedPtr state = m_zrServerSettings.getHIntentValue(kInstallState);
            if (state && same(state->getStringValue(kState), QStringLiteral("InstalledPendingReboot")))
                mode = QueuedUpdateNotConcluded;
        } else if (!same(getString(SETTINGS_NS, kMessageId, etag), kQueuedUpdateCompleted)) {
            mode = QueuedUpdateNotConcluded;
        }
    }
    const QString entries = QStringLiteral("Zol Task Queue contains %1 number of entries.").arg(m_taskQueueCount);
    NORVA_INTERFACE_LOG(CLogger::Info, entries);
    NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Zol queued update flag is : %1.").arg(flag ? 1 : 0));
    NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Baseline URI empty is : %1.")
                                           .arg(baselineEmpty ? QStringLiteral("true") : QStringLiteral("false")));
    if (!flag) {
        NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Zol queued update flag is : %1 in kavalor mode.").arg(0));
        mode = NoQueuedUpdate;
    } else if (m_taskQueueCount < 1) {
        mode = NoQueuedUpdate;
    } else {
        NORVA_INTERFACE_LOG_AUDIT(CLogger::Info, entries, CLogger::RunAudit);
    }
    m_updateMode = mode;
    return m_updateMode;
}

bool CNORVAInterface::isBaselineEmpty() const
{
    return m_baselineEmpty;
}

int CNORVAInterface::getUpdateMode() const
{
    return m_updateMode;
}

bool CNORVAInterface::isZolQueuedUpdateMode() const
{
    return m_updateMode >= QueuedUpdateWaiting && m_updateMode <= QueuedUpdateConcluded;
}

int CNORVAInterface::getTaskQueueMode()
{
    std::optional<QString> etag;
    m_taskQueueCount = getInt(UPDATE_TASK_QUEUE_NS, kMemberCount, etag);
    if (m_taskQueueCount <= 0)
        return 0;
    if (!m_adapter)
        return TaskQueueUnreadable;
    HSharedPtr listing;
    QString listingEtag;
    const int result = m_adapter->getUri(TASK_QUEUE_EXPAND_URI, listing, listingEtag);
    if (result == 1)
        return TaskQueueUnreadable;
    // Any other failure reads as an empty listing.
    const HIntentList items = listing ? listing->getHIntentListValue(kMembers) : HIntentList();
    for (const HSharedPtr &item : items) {
        const QString state = item ? item->getStringValue(kState) : QString();
        if (same(state, kPending))
            return QueuedUpdateWaiting;
        if (same(state, QStringLiteral("InProgress")))
            return QueuedUpdateRunning;
    }
    return QueuedUpdateConcluded;
}

bool CNORVAInterface::hasTaskQueueEntries() const
{
    return m_taskQueueCount > 0;
}

bool CNORVAInterface::isResetRequiredByTaskQueue()
{
    CZOLTaskQueueAccessor accessor(m_adapter);
    std::optional<QString> etag;
    const HIntentList items = getHIntentList(UPDATE_TASK_QUEUE_NS, kMembers, etag);
    NORVA_INTERFACE_LOG(CLogger::Error, QStringLiteral("No of components in zOl queue %1").arg(items.size()));
    bool resetNoted = false;
    bool walkedToTheEnd = true;
    for (const HSharedPtr &member : items) {
        const QString uri = member ? member->getStringValue(QStringLiteral("@odata.id")) : QString();
        HSharedPtr item;
        const int result = accessor.readTaskQueueItem(uri, item);
        if (result != 0) {
            NORVA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Querying %1 Failed with %2").arg(uri).arg(result));
            walkedToTheEnd = false;
            break;
        }
        if (!isUpdatableOnlyByBmc(item)) {
            walkedToTheEnd = false;
            break;
        }
        if (isSystemResetRequired(item))
            resetNoted = true;
    }
    if (!resetNoted) {
        NORVA_INTERFACE_LOG(CLogger::Info, kNoRebootNeeded);
        return false;
    }
    return walkedToTheEnd;
}

bool CNORVAInterface::isUpdatableOnlyByBmc(const HSharedPtr &item) const
{
    if (!item) {
        NORVA_INTERFACE_LOG(CLogger::Error, kInvalidItem);
        return false;
    }
    const QStringList owners = item->getStringListValue(QStringLiteral("updatableby"));
    return owners.size() == 1 && same(owners.first(), QStringLiteral("Bmc"));
}

bool CNORVAInterface::isSystemResetRequired(const HSharedPtr &item) const
{
    if (!item) {
        NORVA_INTERFACE_LOG(CLogger::Error, kInvalidItem);
        return false;
    }
    const HSharedPtr result = item->getHIntentValue(QStringLiteral("result"));
    return result &&
           result->getStringValue(QStringLiteral("MessageId")).contains(QLatin1String("SystemResetRequired"),
                                                                        Qt::CaseInsensitive);
}

QStringList CNORVAInterface::getMessageIDs(const HIntentList &list) const
{
    return CJsonInterface::collectMessageIDs(list);
}

// ---- schedule code ----

int CNORVAInterface::getScheduleStatus() const
{
    return m_scheduleCode;
}

QString CNORVAInterface::scheduleStatusToString() const
{
    return CJsonInterface::scheduleStatusText(m_scheduleCode);
}

QString CNORVAInterface::scheduleStateToString(int code) const
{
    return CJsonInterface::scheduleStateToString(code);
}

bool CNORVAInterface::isScheduleActive() const
{
    return CScheduleDerivation::isActive(m_scheduleCode);
}

QString CNORVAInterface::getScheduleOptions() const
{
    const HSharedPtr schedule = m_settings.getHIntentValue(kSchedule);
    const QString options = schedule ? schedule->getStringValue(QStringLiteral("ScheduleOptions")) : QString();
    return options.isEmpty() ? kDefaultScheduleOptions : options;
}

QString CNORVAInterface::getScheduledDateTime() const
{
    const HSharedPtr schedule = m_settings.getHIntentValue(kSchedule);
    return schedule ? schedule->getStringValue(QStringLiteral("DateTime")) : QString();
}

int CNORVAInterface::setScheduleStatus(int code, std::optional<QString> &etag)
{
    m_scheduleCode = code;
    const QString text = scheduleStatusToString();
    const HSharedPtr schedule = getHIntent(SETTINGS_NS, kSchedule, etag);
    if (!schedule) {
        NORVA_INTERFACE_LOG(CLogger::Info,
                            QStringLiteral("Schedule is null in PEVRA settings unable to set status = %1.").arg(text));
        return 1;
    }
    schedule->setStringValue(QStringLiteral("ScheduleStatus"), text);
    const int result = setHIntent(SETTINGS_NS, kSchedule, schedule, etag);
    NORVA_INTERFACE_LOG_AUDIT(CLogger::Info, QStringLiteral("Schedule status set = %1. retCode=%2").arg(text).arg(result),
                              CLogger::RunAudit);
    return result;
}

void CNORVAInterface::updateScheduleState(const QString &status, const COperatingSystemSettingsNS &document,
                                          const HSharedPtr &out, std::optional<QString> &etag)
{
    CScheduleDerivation::Request request;
    request.state = status;
    if (const HSharedPtr installState = document.getHIntentValue(kInstallState)) {
        request.messageIds = getMessageIDs(installState->getHIntentListValue(kAdditionalMessageIds));
        request.viaMode = installState->getStringValue(kViaMode);
    }
    QString dateTime;
    QString options;
    const HSharedPtr installSchedule = document.getHIntentValue(kInstallSchedule);
    if (installSchedule && installSchedule->hasMember(QStringLiteral("DateTime"))) {
        dateTime = installSchedule->getStringValue(QStringLiteral("DateTime"));
        options = installSchedule->getStringValue(QStringLiteral("ScheduleOptions"));
        NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Schedule info available with Datetime=%1 and ScheduleOption=%2.")
                                               .arg(dateTime, options));
        request.options = options;
        request.scheduledTimeHasPassed = [this, &dateTime, &etag] {
            return CScheduleDerivation::isWholeMinuteBefore(dateTime, getCurrentZolTime(etag));
        };
        request.isSelfUpdate = [this, &etag] { return getBool(PROVIDER_NAME, QStringLiteral("IsSelfUpdate"), etag); };
        if (const std::optional<int> code = CScheduleDerivation::code(request))
            setScheduleStatus(*code, etag);
    } else {
        m_scheduleCode = CJsonInterface::ScheduleIdle;
        NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Schedule State reset to  Idle"));
    }
    if (out)
        CScheduleDerivation::fillSchedule(*out, dateTime, options, scheduleStatusToString());
}
