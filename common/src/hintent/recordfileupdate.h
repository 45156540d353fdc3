#pragma once

#include <QString>

// The record files' update lock, held while an object of this class lives:
// a record loaded, changed and written back by one run (the service, a
// command beside it) or one thread is not interleaved with another's load
// and write of the same file, so neither writes back a copy that lacks the
// other's change. One lock for all record files of the root, as an update
// takes milliseconds; a thread that already holds it only counts, so an
// update may call another. The writes of the program's namespaces hold it
// across their exchange with the controller as well (a whole write reads
// the controller's copy and writes it back, and no other write of this
// host may fall between); those exchanges are bounded as every one is.
//
// Lines logged inside it fill the audit buffers without shipping them (see
// CLogger::holdAuditShipping): the lock is never held across a wait for the
// controller on that account.
//
// The lock is a hidden file of the record directory. Where it cannot be
// had at all (no record directory, a directory or a link in its place, a
// file system without locks) the update goes on unlocked, as before: the
// record write then fails, or stands alone; the log says so once.
//
// Another run may hold it, stopped with it held: the wait is CLockWait's
// (said, bounded, ended by a stop). An update that did not get the lock so
// has failed(), and no record file is written or removed in this thread
// while it lasts, so each write fails as a record that cannot be written
// does; an update with more than record writes to make asks failed() first.
class CRecordFileUpdate
{
public:
    CRecordFileUpdate();
    ~CRecordFileUpdate();
    CRecordFileUpdate(const CRecordFileUpdate &) = delete;
    CRecordFileUpdate &operator=(const CRecordFileUpdate &) = delete;

    // The wait for another run's update ended without the lock (its bound
    // passed, or a stop). The same for every update nested in it.
    bool failed() const;
    // Whether this thread is inside an update that failed: record writes
    // and removals refuse then.
    static bool refusesRecordWrites();

    // Whether this thread holds the lock now (for tests).
    static bool heldByThisThread();
    // How many threads of this process wait for the lock now (for tests
    // that let another run's write start beside one that holds it).
    static int waitingThreads();
    // The lock file's system path.
    static QString lockFilePath();
};
