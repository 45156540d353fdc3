#pragma once
// The request's state lives twice on the controller: in the program's
// Settings and in the manager's install state, which mirrors it. A run of the
// program writes the one, then the other; a run that compares the two while
// another is between its writes sees a pair that never held and takes the
// manager's older state (and the request's baseline with it) for the
// manager's word. CRequestStateLock makes each recording of a state, and
// each comparison together with what it writes, one step for every run of
// the program: an exclusive flock on "requeststate.lock" in the log
// directory, held for the object's life.
//
// Nested holders in one process share the one lock; the process's first
// holder takes it and its last releases it. A holder waits for another run
// to finish (saying so in the log once, and CLockWait's wait: said, bounded,
// ended by a stop); when the lock file cannot be opened the holder goes on
// without it, as the program did before the lock. A wait that ended without
// the lock leaves the holder failed(): what it was to record is not
// recorded.
#include <QString>

class CRequestStateLock
{
public:
    CRequestStateLock();
    ~CRequestStateLock();
    CRequestStateLock(const CRequestStateLock &) = delete;
    CRequestStateLock &operator=(const CRequestStateLock &) = delete;

    // The wait for another run ended without the lock (bound, stop); the
    // same for every holder nested in the first.
    bool failed() const;
    // The lock file's system path (behind the root prefix).
    static QString filePath();
    // The log entry of a holder that waits for another run.
    static const char *waitingMessage();
};
