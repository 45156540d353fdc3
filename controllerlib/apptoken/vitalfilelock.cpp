#include "apptoken/vitalfilelock.h"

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

int LockExclusive(int fd)
{
    int rc;
    do
        rc = flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    return rc;
}

bool SameFile(int fd, const std::string &path)
{
    struct stat held, named;
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

} // namespace

VitalFileLock::VitalFileLock(const std::string &path) : m_fd(-1)
{
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return;
        if (LockExclusive(fd) == 0 && SameFile(fd, path)) {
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
