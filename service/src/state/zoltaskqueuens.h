#pragma once
#include "state/namespaceclass.h"

// The state of an item of the controller's update task queue, as the item's
// State text names it.
enum TaskQueueItemState : int {
    TaskQueueItemUnknown = 0,
    TaskQueueItemPending = 1,
    TaskQueueItemInProgress = 2,
    TaskQueueItemComplete = 3,
    TaskQueueItemExpired = 4,
    TaskQueueItemException = 5,
};

// The controller's update task queue (the fixed resource
// "/redfish/v1/updateService/updatetaskqueue/").
class CZOLTaskQueueNS : public CNamespaceClass<CZOLTaskQueueNS>
{
public:
    static constexpr const char *CLASS_NAME = "CZOLTaskQueueNS";

    // The whole text compared without regard to case; any other text is
    // TaskQueueItemUnknown.
    static int stateFromString(const QString &text);
    // "Unknown" for every code outside 1 to 5.
    static QString stateToString(int state);
};
