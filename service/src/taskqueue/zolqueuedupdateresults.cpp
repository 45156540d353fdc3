// Who applies an item, what its result says, the wait for an item the
// controller applies, and the completion of the agent's own update.
#include "taskqueue/zolqueuedupdateexecutor.h"

#include "dataservice/pevrametadatainterface.h"
#include "dataservice/zoltaskqueueaccessor.h"
#include "platform/clock.h"
#include "platform/processsignals.h"
#include "state/zoltaskqueuens.h"
#include "taskqueue/zolqueuedupdatesupport.h"

using namespace queuedupdate;

namespace {

constexpr int kControllerPollMs = 30000;
constexpr qint64 kControllerDeadlineMs = 3600000;
constexpr qint64 kDeletedItemGraceMs = 300000;
constexpr int kProgressEveryPauses = 20;
const char *const kNonFailureMessageIds[] = {"Success",        "SuccessFeedback", "SystemResetRequired",
                                             "DeviceResetRequired", "AlreadyUpToDate", "ResetRequired",
                                             "FWFlashTPMOverrideEnabled"};

// The single entry of the item's updatableby list equals name.
bool onlyUpdatableBy(const HSharedPtr &item, const char *name)
{
    if (!item)
        return false;
    const QStringList by = item->getStringList(QStringLiteral("updatableby"));
    return by.size() == 1 && CCommandExecutor::sameText(by.first(), name);
}

bool isFinished(int state)
{
    return state == Complete || state == Expired || state == Exception;
}

} // namespace

bool CZOLQueuedUpdateExecutor::isUpdatableByUefi(const HSharedPtr &item)
{
    return onlyUpdatableBy(item, "Uefi");
}

bool CZOLQueuedUpdateExecutor::isUpdatableByBmc(const HSharedPtr &item)
{
    return onlyUpdatableBy(item, "Bmc");
}

// The item's Result MessageId, after the contents line both result tests
// write; false in present when the item has no Result record.
static QString resultMessageId(const HSharedPtr &item, bool &present)
{
    present = false;
    if (!item)
        return QString();
    QUEUED_UPDATE_LOG(CLogger::Info, QStringLiteral("Task Queue Item Contents : [%1]").arg(CGlobal::maskedUriText(CHIntent::toJson(*item))));
    const HSharedPtr result = item->getHIntent(QStringLiteral("result"));
    if (!result)
        return QString();
    present = true;
    return result->getString(kMessageId);
}

bool CZOLQueuedUpdateExecutor::isFailedTaskResult(const HSharedPtr &item)
{
    bool present = false;
    const QString messageId = resultMessageId(item, present);
    if (!present)
        return false;
    for (const char *success : kNonFailureMessageIds)
        if (messageId.contains(QLatin1String(success), Qt::CaseInsensitive))
            return false;
    return true;
}

bool CZOLQueuedUpdateExecutor::isSystemResetRequired(const HSharedPtr &item)
{
    bool present = false;
    const QString messageId = resultMessageId(item, present);
    return present && messageId.contains(QLatin1String("SystemResetRequired"), Qt::CaseInsensitive);
}

int CZOLQueuedUpdateExecutor::waitForControllerUpdate(const QString &uri)
{
    const qint64 started = CClock::nowMs();
    qint64 deadline = kControllerDeadlineMs;
    bool seenNotFound = false;
    int pauses = 1;
    int lastCode = 0;
    QString filename;
    for (;;) {
        HSharedPtr item;
        lastCode = m_accessor->readTaskQueueItem(uri, item);
        if (lastCode == 0 && item) {
            filename = item->getString(QStringLiteral("Filename"));
            const int state = item->getInt(QStringLiteral("state"));
            if (isFinished(state)) {
                display(QStringLiteral("Component [%1] deployment completed").arg(filename), 1);
                if (m_cumulativeFailure)
                    return 0;
                if (state != Complete)
                    m_cumulativeFailure = isFailedTaskResult(item);
                QUEUED_UPDATE_RUN_LOG(
                    QStringLiteral("Non type D Component state is %1.").arg(CZOLTaskQueueNS::stateToString(state)));
                if (m_cumulativeFailure)
                    m_cumulativeReboot = false;
                else if (!m_cumulativeReboot)
                    m_cumulativeReboot = isSystemResetRequired(item);
                return 0;
            }
            deadline = kControllerDeadlineMs;
        } else if (lastCode == 72 && !seenNotFound) {
            // An item deleted from the queue gets a few minutes to come
            // back, not the whole hour.
            seenNotFound = true;
            deadline = CClock::nowMs() - started + kDeletedItemGraceMs;
        }
        CGlobal::sleepMilliseconds(kControllerPollMs);
        // The controller's own update goes on without us; a stopping run
        // does not keep asking for it.
        if (CProcessSignals::stopSignalled()) {
            QUEUED_UPDATE_LOG(CLogger::Info,
                              QStringLiteral("Stopped waiting for %1 to complete: the run is stopping").arg(uri));
            return 1;
        }
        ++pauses;
        if (pauses % kProgressEveryPauses == 0)
            display(QStringLiteral("Waited for the Zol task queue for %1 minutes").arg(pauses * 30 / 60), 0,
                    CLogger::RunAudit);
        if (CClock::nowMs() - started > deadline)
            break;
    }
    if (lastCode == 72)
        display(QStringLiteral("GET command for %1 failed with return code 404, Task queue URI might have deleted. "
                               "Please retry the operation to update other pending task queue items.")
                    .arg(uri),
                1);
    else
        display(QStringLiteral("Component %1 not completed within one hour timeout period").arg(filename), 1);
    return 1;
}

QString CZOLQueuedUpdateExecutor::truncateResultLog(const QString &text)
{
    QByteArray bytes = text.toLatin1().right(RESULT_LOG_MAX_BYTES);
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromLatin1(bytes);
}

int CZOLQueuedUpdateExecutor::updateTaskQueueItem(const HSharedPtr &item)
{
    m_itemUpdate->clear();
    bool ok = false;
    int code = m_returnCode.trimmed().toInt(&ok, 10);
    if (!ok)
        code = 0;
    QString state;
    finalStateText(code, state);
    const QString log = readInstallLog();
    QUEUED_UPDATE_RUN_LOG(QStringLiteral("Updating taskqueue state to %1").arg(state));
    m_itemUpdate->setString(kPatchState, state);
    m_itemUpdate->setString(kPatchResultLog, truncateResultLog(log));
    // An update that ended in Exception is no success, whatever its log says.
    setResultMessageId(code == ITEM_EXCEPTION ? QStringLiteral("UpdateFailed") : QStringLiteral("Success"));
    metadataInterface->setBool(PROVIDER_NAME, kIsSelfUpdate, false);
    metadataInterface->setInt(PROVIDER_NAME, kTrelmPid, 0);
    const QString filename = item ? item->getString(QStringLiteral("Filename")) : QString();
    if (writeComponentLog(filename, log) == 1)
        QUEUED_UPDATE_LOG(CLogger::Warn, QStringLiteral("Writing compont log failed for component %1").arg(filename));
    m_rebootAllowed = metadataInterface->getBool(SETTINGS_NS, kRebootAllowed);
    return 0;
}
