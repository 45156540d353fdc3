#include "taskqueue/zolqueuedupdateexecutor.h"

// Placeholders until applying a component and the owned items are built.

int CZOLQueuedUpdateExecutor::applyUpdate(const HSharedPtr &, bool &selfUpdate, int)
{
    selfUpdate = false;
    return 1;
}

bool CZOLQueuedUpdateExecutor::isUpdatableByAgent(const HSharedPtr &)
{
    return false;
}

bool CZOLQueuedUpdateExecutor::isNewerRelease(const QString &, const QString &)
{
    return false;
}

bool CZOLQueuedUpdateExecutor::writeComponentConfigurationFiles(const HSharedPtr &)
{
    return false;
}

CZOLQueuedUpdateExecutor::LoopEnding CZOLQueuedUpdateExecutor::handleOwnedPendingItem(const QueuedItem &, QueuedRun &)
{
    return LoopEnding::Leave;
}

CZOLQueuedUpdateExecutor::LoopEnding CZOLQueuedUpdateExecutor::handleDuePendingItem(const QueuedItem &, QueuedRun &)
{
    return LoopEnding::Leave;
}

CZOLQueuedUpdateExecutor::LoopEnding CZOLQueuedUpdateExecutor::carryOutPendingCommand(const QueuedItem &, QueuedRun &,
                                                                                      bool)
{
    return LoopEnding::Leave;
}

bool CZOLQueuedUpdateExecutor::holdBackHostPowerOff(const QueuedItem &)
{
    return false;
}

CZOLQueuedUpdateExecutor::LoopEnding CZOLQueuedUpdateExecutor::handleOwnedInProgressItem(const QueuedItem &,
                                                                                         QueuedRun &)
{
    return LoopEnding::Next;
}
