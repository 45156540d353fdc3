#pragma once
#include <QString>
#include <QtGlobal>

// The one way the agent waits for an flock that another run may hold (the
// records' update lock, the record directory, the request state, the REST
// tool, an application's vital file). A run stopped with its lock held (a
// command suspended by Ctrl-Z, say) must not hang every other run without a
// word, so a wait
// - tries the lock without blocking, in slices on the clock seam;
// - says once, after a moment, which lock it waits for and, where
//   /proc/locks tells it, which process holds it (the log; a one-shot
//   command's console too);
// - ends on a stop the service's signal handler noted
//   (CProcessSignals::stopSignalled): a wait under way then ends at once, and
//   the waits begun after the stop (the rest of the step under way, the
//   service's last writes) share a short grace, so the stop is not held
//   up, except a wait whose caller says how long its holder's work can
//   last (the service's end on the REST tool's lock: one controller
//   exchange), which waits that long, so the end's "Stopped" lands;
// - gives up past a bound: a one-shot command's at most a minute, the
//   service's half of that (its next step tries again).
// PEVRA_TIME_SCALE scales the slices and the lengths, but no length falls
// below its own real length or five real seconds, whichever is less: the
// holder is another process doing real work. Past that floor the wait goes
// on to the length in real time unless the holder is seen stopped by a
// signal or a tracer: a scale then shortens only the wait for a holder held
// back, never one that a loaded host slows. After giving up on a
//   lock the process waits for that lock only briefly until it gets it
//   again, so a command with many updates does not wait a minute for each.
class CLockWait
{
public:
    enum Outcome {
        Locked,
        // flock refused for another reason than another holder (errno set):
        // a file system without locks, say. The caller decides.
        Failed,
        GaveUp,
        Stopped,
    };

    // operation: LOCK_EX or LOCK_SH; lockPath: the lock's system path, which
    // the lines name. afterStopMs: how long a wait begun after a stop may
    // last, from its own start, for a lock whose holder keeps it through
    // work its own bounds end (the REST tool's, held for one controller
    // exchange, when the service's end waits for it); below 0 the wait
    // shares the short grace, and a lock given up on stays given up on.
    static Outcome lock(int descriptor, int operation, const QString &lockPath, qint64 afterStopMs = -1);
    // The same, exclusive, for a lock named by its real path (the controller
    // library's vital-file lock): true once held.
    static bool lockRealPath(int descriptor, const char *realPath);

    // The service's bound and no console lines in the service run
    // (CGlobal::isServiceMode), a one-shot command's otherwise.
    static qint64 boundMs();
    // The process holding an flock on the descriptor's file as /proc/locks
    // lists it (by device and inode, the table read again while a look may
    // have missed a line; a btrfs subvolume's file by its inode once the
    // holder's own descriptors confirm it); 0 when it says nothing of one.
    static qint64 holderOf(int descriptor);
    // A lock that cannot be had at all (its caller goes on without it):
    // the line is logged the first time only, for each lock.
    static void sayUnavailableOnce(const QString &lockPath, const QString &line);

    // Forgets the locks given up on or said unavailable, and a stop seen
    // (tests).
    static void resetForTests();
};
