#include "runtime/replacefile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void SyncDirectoryOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

ReplaceFileResult ReplaceFileAtomically(const char *path, const void *bytes, size_t length)
{
    if (!path || !*path)
        return REPLACE_FILE_NOT_CREATED;
    std::string temporary = std::string(path) + ".XXXXXX";
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0)
        return REPLACE_FILE_NOT_CREATED;
    bool ok = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    const char *data = static_cast<const char *>(bytes);
    size_t written = 0;
    while (ok && written < length) {
        const ssize_t n = write(fd, data + written, length - written);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            written += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), path) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return REPLACE_FILE_NOT_WRITTEN;
    }
    SyncDirectoryOf(path);
    return REPLACE_FILE_DONE;
}
