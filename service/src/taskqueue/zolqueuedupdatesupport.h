#pragma once
// What the units of the queued-update executor share: their one log
// location, the keys and texts they read and write, and the date-time
// rules of the queue.
#include "constants/dataservice.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "shared/boottime.h"

#include <QDateTime>
#include <QString>

#define QUEUED_UPDATE_LOG_AUDIT(level, message, channel)                                                         \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level),                                   \
                 "service/src/zolqueuedupdateexecutor", __LINE__, (message), (channel))
#define QUEUED_UPDATE_LOG(level, message) QUEUED_UPDATE_LOG_AUDIT(level, message, CLogger::NoAudit)
#define QUEUED_UPDATE_RUN_LOG(message) QUEUED_UPDATE_LOG_AUDIT(CLogger::Info, message, CLogger::RunAudit)

namespace queuedupdate {

// Persisted keys.
inline const QString kStagingDirectory = QStringLiteral("StagingDirectory");
inline const QString kLastBootUptime = QStringLiteral("LastBootUptime");
inline const QString kOperationRequestor = QStringLiteral("OperationRequestor");
inline const QString kIsSelfUpdate = QStringLiteral("IsSelfUpdate");
inline const QString kMembers = QStringLiteral("Members");
inline const QString kRebootOptions = QStringLiteral("RebootOptions");
inline const QString kMessageID = QStringLiteral("MessageID");
inline const QString kRequestStatus = QStringLiteral("RequestStatus");
inline const QString kOperationMode = QStringLiteral("OperationMode");
inline const QString kRebootAllowed = QStringLiteral("RebootAllowed");
inline const QString kTrelmPid = QStringLiteral("ZRTRELMPID");

// Members of the item update record, under the controller's names.
inline const QString kPatchState = QStringLiteral("State");
inline const QString kPatchResultLog = QStringLiteral("ResultLog");
inline const QString kPatchResult = QStringLiteral("Result");
inline const QString kMessageId = QStringLiteral("MessageId");

// The ResultLog text that marks an item as taken by the agent.
inline const QString kAgentMarker = QStringLiteral("!PEVRA!");
inline const QString kAdministrator = QStringLiteral("OS Administrator");

// The item states of the queue's records.
enum ItemState { Pending = 1, InProgress = 2, Complete = 3, Expired = 4, Exception = 5 };

// Stand-in for an invalid or missing time in instant comparisons.
inline QDateTime epochLocal()
{
    return QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime);
}

// Whether the host booted again since the boot time stored as
// LastBootUptime: more than the same-boot tolerance after it. A stored
// text that does not read counts as the earliest time; a boot time that
// could not be had, as no later boot.
inline bool bootedSince(const QString &stored, const QDateTime &boot)
{
    return CBootTime::compare(CBootTime::fromRecord(stored), boot) == CBootTime::LaterBoot;
}

} // namespace queuedupdate
