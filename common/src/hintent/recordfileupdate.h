#pragma once

#include <QString>

// The record files' update lock, held while an object of this class lives:
// a record loaded, changed and written back by one run (the service, a
// command beside it) or one thread is not interleaved with another's load
// and write of the same file, so neither writes back a copy that lacks the
// other's change. One lock for all record files of the root, as an update
// takes milliseconds; a thread that already holds it only counts, so an
// update may call another.
//
// Lines logged inside it fill the audit buffers without shipping them (see
// CLogger::holdAuditShipping): the lock is never held across a wait for the
// controller on that account.
//
// The lock is a hidden file of the record directory. Where it cannot be
// had (no record directory, a file system without locks) the update goes
// on unlocked: the record write then fails, or stands alone, as before.
class CRecordFileUpdate
{
public:
    CRecordFileUpdate();
    ~CRecordFileUpdate();
    CRecordFileUpdate(const CRecordFileUpdate &) = delete;
    CRecordFileUpdate &operator=(const CRecordFileUpdate &) = delete;

    // Whether this thread holds the lock now (for tests).
    static bool heldByThisThread();
    // The lock file's system path.
    static QString lockFilePath();
};
