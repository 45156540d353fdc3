#include "taskqueue/zolqueuedupdateexecutor.h"

int CZOLQueuedUpdateExecutor::commandFromString(const QString &) { return UnknownCommand; }
QString CZOLQueuedUpdateExecutor::commandToString(int) { return QString(); }
void CZOLQueuedUpdateExecutor::finalStateText(int resultCode, QString &state)
{
    state = resultCode == ITEM_EXCEPTION ? QStringLiteral("Exception") : QStringLiteral("Complete");
}
QString CZOLQueuedUpdateExecutor::truncateResultLog(const QString &text) { return text; }
QDateTime CZOLQueuedUpdateExecutor::parseControllerTime(const QString &) { return QDateTime(); }
int CZOLQueuedUpdateExecutor::checkSchedule(const HSharedPtr &) { return SCHEDULE_NOT_YET_DUE; }
int CZOLQueuedUpdateExecutor::recoverInterruptedTask(const HSharedPtr &) { return 1; }
int CZOLQueuedUpdateExecutor::writeExpiredItem(const QueuedItem &) { return 1; }
bool CZOLQueuedUpdateExecutor::isUpdatableByUefi(const HSharedPtr &) { return false; }
bool CZOLQueuedUpdateExecutor::isUpdatableByBmc(const HSharedPtr &) { return false; }
bool CZOLQueuedUpdateExecutor::isFailedTaskResult(const HSharedPtr &) { return false; }
bool CZOLQueuedUpdateExecutor::isSystemResetRequired(const HSharedPtr &) { return false; }
int CZOLQueuedUpdateExecutor::waitForControllerUpdate(const QString &) { return 1; }
int CZOLQueuedUpdateExecutor::updateTaskQueueItem(const HSharedPtr &) { return 0; }
bool CZOLQueuedUpdateExecutor::isRequestedRebootPerformed(const QDateTime &) { return false; }
int CZOLQueuedUpdateExecutor::processResetServerRequest(bool) { return 1; }
int CZOLQueuedUpdateExecutor::requestHostPowerOff(bool) { return 1; }
bool CZOLQueuedUpdateExecutor::isSelfUpdate(const HSharedPtr &) { return false; }
bool CZOLQueuedUpdateExecutor::performActivation() { return false; }
bool CZOLQueuedUpdateExecutor::isCommandAllowed() { return false; }
