#include "hintent/recordfileupdate.h"

#include "hintent/hintent.h"
#include "logger/log.h"
#include "platform/global.h"
#include "platform/lockwait.h"
#include "platform/systempath.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The lock is this thread's while it holds the descriptor; a nested update
// only counts. Two threads open the file each for itself, and flock keeps
// two descriptions of one file apart as it keeps two processes apart.
struct Holding
{
    int depth = 0;
    int descriptor = -1;
    bool failed = false;
};

thread_local Holding holding;
std::atomic<int> waiting{0};

// Every update of the run goes on without the lock: said once.
void sayUnavailable(const QString &path, int error)
{
    CLockWait::sayUnavailableOnce(path, QStringLiteral("The records' update lock %1 cannot be had (%2); records are "
                                                       "updated without it")
                                            .arg(path, qt_error_string(error)));
}

} // namespace

CRecordFileUpdate::CRecordFileUpdate()
{
    if (holding.depth++ > 0)
        return;
    // A failure logged inside the update is shipped to the controller after
    // it, not while the other runs wait for the lock.
    CLogger::holdAuditShipping();
    const QString path = lockFilePath();
    // Opened read-only: taking the lock writes nothing that the record
    // directory's watch would take for a changed record.
    int descriptor = ::open(QFile::encodeName(CSystemPath::resolve(path)).constData(),
                            O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        sayUnavailable(path, errno);
    } else {
        ++waiting;
        const CLockWait::Outcome outcome = CLockWait::lock(descriptor, LOCK_EX, path);
        --waiting;
        switch (outcome) {
        case CLockWait::Locked:
            break;
        case CLockWait::Failed:
            sayUnavailable(path, errno);
            ::close(descriptor);
            descriptor = -1;
            break;
        case CLockWait::GaveUp:
        case CLockWait::Stopped:
            holding.failed = true;
            ::close(descriptor);
            descriptor = -1;
            break;
        }
    }
    holding.descriptor = descriptor;
}

CRecordFileUpdate::~CRecordFileUpdate()
{
    if (--holding.depth > 0)
        return;
    if (holding.descriptor >= 0)
        ::close(holding.descriptor);
    holding.descriptor = -1;
    holding.failed = false;
    CLogger::releaseAuditShipping();
}

bool CRecordFileUpdate::failed() const
{
    return holding.failed;
}

bool CRecordFileUpdate::refusesRecordWrites()
{
    return holding.depth > 0 && holding.failed;
}

int CRecordFileUpdate::waitingThreads()
{
    return waiting.load();
}

bool CRecordFileUpdate::heldByThisThread()
{
    return holding.descriptor >= 0;
}

QString CRecordFileUpdate::lockFilePath()
{
    return CHIntent::jsonFileDirectory() + QStringLiteral(".records.lock");
}
