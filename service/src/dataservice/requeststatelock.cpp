#include "dataservice/requeststatelock.h"

#include "dataservice/pevrametadatainterfacelog.h"
#include "platform/global.h"
#include "platform/lockwait.h"
#include "platform/systempath.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The process's one descriptor and its holders. The mutex is held by the
// holding thread for as long as it holds: another thread of the process
// waits as another process does.
struct LockState
{
    std::recursive_mutex mutex;
    int descriptor = -1;
    int depth = 0;
    // The first holder's wait ended without the lock.
    bool failed = false;
};

LockState &lockState()
{
    static LockState state;
    return state;
}

} // namespace

QString CRequestStateLock::filePath()
{
    return CGlobal::logDirectoryPath() + QStringLiteral("/requeststate.lock");
}

const char *CRequestStateLock::waitingMessage()
{
    return "Waiting for another run of the program to finish recording the request state";
}

CRequestStateLock::CRequestStateLock()
{
    LockState &state = lockState();
    state.mutex.lock();
    if (state.depth++ > 0)
        return;
    const QString path = filePath();
    state.descriptor =
        ::open(CSystemPath::resolve(path).toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (state.descriptor < 0) {
        METADATA_INTERFACE_LOG(CLogger::Warn, QStringLiteral("Unable to open %1; the request state is recorded "
                                                             "without it")
                                                  .arg(path));
        return;
    }
    if (CGlobal::flockUninterrupted(state.descriptor, LOCK_EX | LOCK_NB) == 0)
        return;
    CLockWait::Outcome outcome = CLockWait::Failed;
    if (errno == EWOULDBLOCK) {
        METADATA_INTERFACE_LOG(CLogger::Info, QString::fromLatin1(waitingMessage()));
        outcome = CLockWait::lock(state.descriptor, LOCK_EX, path);
        if (outcome == CLockWait::Locked)
            return;
    }
    ::close(state.descriptor);
    state.descriptor = -1;
    // The other run still records: what this holder would record goes in
    // between, as the lock is there to prevent. It fails.
    if (outcome != CLockWait::Failed) {
        state.failed = true;
        return;
    }
    METADATA_INTERFACE_LOG(CLogger::Warn, QStringLiteral("Unable to lock %1; the request state is recorded without "
                                                         "it")
                                              .arg(path));
}

CRequestStateLock::~CRequestStateLock()
{
    LockState &state = lockState();
    if (--state.depth == 0) {
        // Closing the only descriptor releases the lock.
        if (state.descriptor >= 0)
            ::close(state.descriptor);
        state.descriptor = -1;
        state.failed = false;
    }
    state.mutex.unlock();
}

bool CRequestStateLock::failed() const
{
    return lockState().failed;
}
