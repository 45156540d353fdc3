#include "apptoken/vitalfilelock.h"

#include "runtime/clock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zol {
namespace VNIC {

namespace {

// Each retry means another process replaced the file while this one was
// waiting; a bound keeps a file that is replaced without end from holding
// the caller forever.
const int kMaxAttempts = 64;
const int64_t kOwnWaitMs = 60000;
const int64_t kOwnSliceMs = 50;
const int64_t kOwnRealFloorMs = 5000;

std::atomic<VitalFileLock::Waiter> g_waiter{nullptr};

int TryExclusive(int fd)
{
    int rc;
    do
        rc = flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc;
}

// The library's own wait, when the program put none. The holder is another
// process doing real work: a small scale shortens the wait, but not below
// the floor a peer's answer gets.
bool WaitInSlices(int fd)
{
    const int64_t started = zrsrv::Clock::NowMs();
    const int64_t workStarted = zrsrv::Clock::WorkNowMs();
    const int64_t workFloor = std::min(kOwnWaitMs, kOwnRealFloorMs);
    while (TryExclusive(fd) != 0) {
        if (errno != EWOULDBLOCK)
            return false;
        if (zrsrv::Clock::NowMs() - started >= kOwnWaitMs && zrsrv::Clock::WorkNowMs() - workStarted >= workFloor)
            return false;
        zrsrv::Clock::SleepMs(kOwnSliceMs);
    }
    return true;
}

enum LockResult { Held, NotSupported, Busy };

LockResult LockExclusive(int fd, const std::string &path)
{
    if (TryExclusive(fd) == 0)
        return Held;
    // A file system without locks: the update goes on unlocked, as before.
    if (errno != EWOULDBLOCK)
        return NotSupported;
    const VitalFileLock::Waiter waiter = g_waiter.load();
    return (waiter ? waiter(fd, path.c_str()) : WaitInSlices(fd)) ? Held : Busy;
}

bool SameFile(int fd, const std::string &path)
{
    struct stat held, named;
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

} // namespace

void VitalFileLock::SetWaiter(Waiter waiter)
{
    g_waiter.store(waiter);
}

VitalFileLock::VitalFileLock(const std::string &path) : m_fd(-1), m_failed(false)
{
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return;
        const LockResult locked = LockExclusive(fd, path);
        if (locked == Busy) {
            close(fd);
            m_failed = true;
            return;
        }
        if (locked == Held && SameFile(fd, path)) {
            m_fd = fd;
            return;
        }
        close(fd);
    }
}

VitalFileLock::~VitalFileLock()
{
    if (m_fd >= 0)
        close(m_fd);
}

} // namespace VNIC
} // namespace Zol
