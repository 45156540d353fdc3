#pragma once
#include "hintent/hintenttypes.h"

#include <QString>

class CNORVAAdapter;

// The one object through which the agent reads an item of the controller's
// update task queue, with the component the item names, as flat records
// with fixed lower-case keys (the controller's documents are never used as
// they come). Every request goes through the REST data service adapter.
//
// Item record keys: id ("T" and the item's @odata.id), name, Filename,
// executiontimeoutminutes (always, 0 without a positive value), state (the
// TaskQueueItemState code), updatableby (the controller's own texts),
// command, uri, date, modified, scheduledatetime, resultlog, result (a copy
// of the item's Result object), CurrentTime, StartAfter, Expire,
// waittimeseconds (the item's WaitTimeSeconds, a number or a text, as
// decimal text), component.
// Component record keys: id ("C" and the entry's @odata.id), name,
// filename, version, locked, componenttype, componenturi, activates,
// updatableby ("Bmc" as "ZOL", "RuntimeAgent" as "TRELM/PEVRA"),
// criticality, sizebytes (the whole 64-bit size), deviceguid, targetguids, executionparameters
// (always), configuration. A text member is taken only when present and not
// empty.
class CZOLTaskQueueAccessor
{
public:
    // Over an adapter the accessor does not own (and leaves alone when it
    // is destroyed).
    explicit CZOLTaskQueueAccessor(CNORVAAdapter *adapter);
    // Without an adapter (every operation answers 1); one handed to it
    // later would be the accessor's own.
    CZOLTaskQueueAccessor();
    // Destroys the adapter only when the accessor owns it.
    ~CZOLTaskQueueAccessor();
    CZOLTaskQueueAccessor(const CZOLTaskQueueAccessor &) = delete;
    CZOLTaskQueueAccessor &operator=(const CZOLTaskQueueAccessor &) = delete;

    // item becomes a new record at once; 0 with it filled from the item at
    // uri and its component, else the failing read's code (an item that
    // cannot be read leaves the record empty; a component that cannot be
    // read after five tries 5 s apart leaves out only component).
    int readTaskQueueItem(const QString &uri, HSharedPtr &item);
    // 0 with the component record's members added to component (which the
    // caller made); else the read's code and component untouched.
    int readComponent(const QString &uri, const HSharedPtr &component);
    // One PATCH of changes (members under the controller's names, such as
    // State, ResultLog and Result) onto the item at uri; the adapter's code.
    int updateTask(const QString &uri, const HSharedPtr &changes);
    // The file fileName of the controller's firmware repository written to
    // destinationPath; 1 without a request when either is empty, else the
    // adapter's download code.
    int downloadComponent(const QString &fileName, const QString &destinationPath);

    // ComponentActivation (1 Immediately, 2 AfterReboot, 3
    // AfterDeviceReset, 4 AfterHardPowerCycle) and ComponentCriticality (1
    // Optional, 2 Recommended, 3 Critical): whole texts compared ignoring
    // case, 0 for any other text; "unknown" for any other code.
    static int activationFromString(const QString &text);
    static QString activationToString(int code);
    static int criticalityFromString(const QString &text);
    static QString criticalityToString(int code);

private:
    CNORVAAdapter *m_adapter = nullptr;
    bool m_ownsAdapter = false;
};
