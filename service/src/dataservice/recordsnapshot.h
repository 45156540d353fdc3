#pragma once
#include "hintent/hintent.h"

#include <QByteArray>
#include <QHash>
#include <QSharedPointer>
#include <QString>

// One look at each record file for reads that belong together (a step of
// the service loop). Without a snapshot every read of a record looks at its
// file: the path resolved under the root, a file status, the parsed-file
// cache. A step of the loop reads the same few records several times, every
// five seconds; while a snapshot is open on a thread, the first read of a
// record there looks at the file and the later ones there get the same
// read-only record.
//
// What the snapshot holds is never older than what this process wrote: a
// file this process replaces or removes (CGlobal::fileReplacements) is
// looked at again by the next read. Another process's change is seen by the
// next snapshot, at once by reads outside one, and by work run under Fresh.
//
// Snapshots are per thread; an inner one stands for the outer one until it
// ends.
//
// A snapshot may keep what it read in a Kept store that outlives it, so a
// later snapshot over the same store starts from it: the service loop's
// steps share one, and the store is emptied whenever the record directory's
// watch (CRecordWatch) saw a change since the last step.
class CRecordSnapshot
{
    struct Held
    {
        QSharedPointer<const CHIntent> record;
        // CGlobal::fileReplacements() when the file was looked at.
        quint64 replacements = 0;
    };

public:
    class Kept
    {
    public:
        void clear() { m_held.clear(); }

    private:
        friend class CRecordSnapshot;
        QHash<QString, Held> m_held;
    };

    CRecordSnapshot();
    explicit CRecordSnapshot(Kept &kept);
    ~CRecordSnapshot();
    CRecordSnapshot(const CRecordSnapshot &) = delete;
    CRecordSnapshot &operator=(const CRecordSnapshot &) = delete;

    // The record file's read-only record (null when the file is missing or
    // holds none): the open snapshot's, else straight from the file.
    static QSharedPointer<const CHIntent> view(const QString &className);

    // Work that waits on other programs, or reads what other processes
    // write meanwhile (an update cycle), runs with the snapshot set aside;
    // when it ends the snapshot has forgotten everything it held.
    class Fresh
    {
    public:
        Fresh();
        ~Fresh();
        Fresh(const Fresh &) = delete;
        Fresh &operator=(const Fresh &) = delete;

    private:
        CRecordSnapshot *m_setAside;
    };

    // How many times this thread has looked at the record file of the
    // class through view(), in a snapshot or not.
    static quint64 consults(const QString &className);

private:
    Kept m_own;
    Kept *m_kept;
    CRecordSnapshot *m_outer;
};

// A watch on the record directory under the root: whether any record file
// may have changed (written, replaced, created, removed, by any process)
// since the last ask. Without a working watch (the kernel refused one, the
// directory is missing or was itself replaced, events were lost, the root
// changed) the answer is yes, so a caller reads the files again as it
// would without the watch.
class CRecordWatch
{
public:
    CRecordWatch() = default;
    ~CRecordWatch();
    CRecordWatch(const CRecordWatch &) = delete;
    CRecordWatch &operator=(const CRecordWatch &) = delete;

    bool changedSinceLastAsk();
    // True while a watch is in place (after the first ask).
    bool watching() const { return m_watch >= 0; }

private:
    void stop();

    int m_fd = -1;
    int m_watch = -1;
    QByteArray m_directory;
};
