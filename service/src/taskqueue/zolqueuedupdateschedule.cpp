// The schedule of a Pending item, the recovery of an item an interrupted
// run left InProgress, and the Expired write.
#include "taskqueue/zolqueuedupdateexecutor.h"

#include "dataservice/pevrametadatainterface.h"
#include "dataservice/zoltaskqueueaccessor.h"
#include "taskqueue/zolqueuedupdatesupport.h"

#include <QRegularExpression>

using namespace queuedupdate;

QDateTime CZOLQueuedUpdateExecutor::parseControllerTime(const QString &text)
{
    // The extended form only: date with hyphens, optionally T and the time
    // with colons, a fraction, and Z or an offset of hours and minutes.
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})(?:T(\\d{2}):(\\d{2}):(\\d{2})(?:[.,](\\d{1,9}))?(Z|[+-]\\d{2}:\\d{2})?)?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return QDateTime();
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    QTime time(0, 0);
    if (!match.captured(4).isEmpty()) {
        const int ms = match.captured(7).isEmpty() ? 0 : match.captured(7).leftJustified(3, QLatin1Char('0')).left(3).toInt();
        time = QTime(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), ms);
    }
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    const QString zone = match.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    if (zone == QLatin1String("Z"))
        return QDateTime(date, time, Qt::UTC);
    const int hours = zone.midRef(1, 2).toInt();
    const int minutes = zone.midRef(4, 2).toInt();
    if (hours > 23 || minutes > 59)
        return QDateTime();
    const int offset = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

int CZOLQueuedUpdateExecutor::checkSchedule(const HSharedPtr &item)
{
    const QString nowText = metadataInterface->getCurrentZolTime();
    const QString startText = item ? item->getString(QStringLiteral("StartAfter")) : QString();
    const QString expireText = item ? item->getString(QStringLiteral("Expire")) : QString();
    // An unreadable time stands for the epoch, so a missing clock holds an
    // item with a start time back and never lets one expire.
    auto instant = [](const QString &text) {
        const QDateTime time = parseControllerTime(text);
        return time.isValid() ? time : epochLocal();
    };
    const QDateTime now = instant(nowText);
    const QDateTime start = instant(startText);
    const QDateTime expire = instant(expireText);
    const bool expired = !expireText.isEmpty() && expire < now;
    if (!startText.isEmpty() && now < start)
        return expired ? SCHEDULE_EXPIRED : SCHEDULE_NOT_YET_DUE;
    return expired ? SCHEDULE_EXPIRED : SCHEDULE_DUE;
}

int CZOLQueuedUpdateExecutor::recoverInterruptedTask(const HSharedPtr &item)
{
    m_itemUpdate->clear();
    const QString resultLog = item ? item->getString(QStringLiteral("resultlog")).trimmed() : QString();
    if (!resultLog.startsWith(kAgentMarker, Qt::CaseInsensitive))
        return 1;
    m_itemUpdate->setString(kPatchState, QStringLiteral("Exception"));
    setResultMessageId(QStringLiteral("UpdateFailed"));
    return ITEM_EXCEPTION;
}

int CZOLQueuedUpdateExecutor::writeExpiredItem(const QueuedItem &item)
{
    m_cumulativeReboot = false;
    m_itemUpdate->clear();
    m_itemUpdate->setString(kPatchState, QStringLiteral("Expired"));
    m_itemUpdate->setString(kPatchResultLog, kAgentMarker);
    display(QStringLiteral("Component schedule expired for component %1, skip polling")
                .arg(item.record ? item.record->getString(QStringLiteral("Filename")) : QString()),
            1, CLogger::RunAudit);
    QUEUED_UPDATE_LOG(CLogger::Error, QStringLiteral("Component state to be set to %1").arg(QStringLiteral("Expired")));
    const int rc = m_accessor->updateTask(item.uri, m_itemUpdate);
    if (rc != 0)
        QUEUED_UPDATE_LOG(CLogger::Error, QStringLiteral("Updating task queue item failed with return code %1").arg(rc));
    return rc;
}
