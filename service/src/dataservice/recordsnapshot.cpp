/*
 * Serves record reads from a per-thread chain of open snapshots and reports, through inotify,
 * whether the record directory may have changed. The innermost snapshot sits in a thread-local
 * pointer; constructors push onto it and destructors put the former one back, so snapshots must
 * end in reverse order on the thread that opened them. Reads go through that snapshot's store and
 * reach the file when the entry is absent or outdated.
 */
#include "dataservice/recordsnapshot.h"

#include "platform/global.h"
#include "platform/systempath.h"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

thread_local CRecordSnapshot *openSnapshot = nullptr;

QHash<QString, quint64> &consultCounts()
{
    thread_local QHash<QString, quint64> counts;
    return counts;
}

QSharedPointer<const CHIntent> consultFile(const QString &className)
{
    ++consultCounts()[className];
    return CHIntent::viewJsonFile(className);
}

} // namespace

CRecordSnapshot::CRecordSnapshot() : m_kept(&m_own), m_outer(openSnapshot)
{
    openSnapshot = this;
}

CRecordSnapshot::CRecordSnapshot(Kept &kept) : m_kept(&kept), m_outer(openSnapshot)
{
    openSnapshot = this;
}

CRecordSnapshot::~CRecordSnapshot()
{
    openSnapshot = m_outer;
}

QSharedPointer<const CHIntent> CRecordSnapshot::view(const QString &className)
{
    CRecordSnapshot *snapshot = openSnapshot;
    if (!snapshot)
        return consultFile(className);
    // Taken before the file is read: a replacement that happens during the read leaves the entry
    // with the older count, so the next read looks again.
    const quint64 replacements = CGlobal::fileReplacements();
    QHash<QString, Held> &kept = snapshot->m_kept->m_held;
    const auto held = kept.constFind(className);
    // A null record counts as held too, so a missing file is not looked for again on each read.
    if (held != kept.constEnd() && held->replacements == replacements)
        return held->record;
    Held fresh;
    fresh.replacements = replacements;
    fresh.record = consultFile(className);
    kept.insert(className, fresh);
    return fresh.record;
}

quint64 CRecordSnapshot::consults(const QString &className)
{
    return consultCounts().value(className);
}

CRecordSnapshot::Fresh::Fresh() : m_setAside(openSnapshot)
{
    openSnapshot = nullptr;
}

CRecordSnapshot::Fresh::~Fresh()
{
    // Clears through m_kept, so a store shared with later snapshots is emptied for them as well.
    if (m_setAside)
        m_setAside->m_kept->clear();
    openSnapshot = m_setAside;
}

// ---- the record directory's watch ----

CRecordWatch::~CRecordWatch()
{
    stop();
}

void CRecordWatch::stop()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_watch = -1;
}

bool CRecordWatch::changedSinceLastAsk()
{
    // Resolved on each ask, so a changed root shows as a different path and drops the old watch.
    const QByteArray directory = CSystemPath::resolve(CHIntent::jsonFileDirectory()).toLocal8Bit();
    if (m_watch >= 0 && directory != m_directory)
        stop();
    if (m_watch < 0) {
        // (Re)established: what was read before it may be stale.
        stop();
        m_directory = directory;
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0) {
            m_watch = ::inotify_add_watch(m_fd, directory.constData(),
                                          IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                              IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
            if (m_watch < 0)
                stop();
        }
        return true;
    }
    // Drains the whole queue, so one ask answers for all changes up to now and the next starts
    // from nothing.
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Nothing queued (EAGAIN), or the watch broke: then ask again
            // with a new one next time.
            if (n < 0 && errno != EAGAIN)
                stop();
            break;
        }
        changed = true;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // The directory itself went, or events were lost: watch anew.
            if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))
                m_watch = -1;
            // Events vary in length: the fixed header is followed by len bytes of name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // The loop may have only marked the watch as gone; closing the descriptor here makes this ask
    // answer yes and the next set up a new watch.
    if (m_watch < 0)
        stop();
    return changed || m_fd < 0;
}
