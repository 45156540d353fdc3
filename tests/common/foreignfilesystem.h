#pragma once
// A directory that the removals take for another file system (a mount
// point), wherever the test runs: the walkers' file-system probe is
// replaced so that this one directory reports a device of its own, as a
// mounted file system does. Mounting needs privileges a test run may lack;
// this seam does not.
#include "platform/directoryhandle.h"

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace testsupport {

class ForeignFileSystem
{
public:
    // realPath: an existing directory; sameDevice: it differs in its mount
    // only (a bind mount of a directory of the same device).
    explicit ForeignFileSystem(const QString &realPath, bool sameDevice = false)
    {
        struct stat info;
        if (::stat(QFile::encodeName(realPath).constData(), &info) != 0)
            return;
        const dev_t device = info.st_dev;
        const ino_t inode = info.st_ino;
        CDirectoryHandle::setFileSystemProbe([device, inode, sameDevice](int descriptor,
                                                                        CDirectoryHandle::FileSystem &fileSystem) {
            struct stat seen;
            if (::fstat(descriptor, &seen) != 0)
                return false;
            const bool foreign = seen.st_dev == device && seen.st_ino == inode;
            fileSystem.device = seen.st_dev + (foreign && !sameDevice ? 1 : 0);
            fileSystem.mount = foreign ? 2 : 1;
            return true;
        });
        m_installed = true;
    }
    ~ForeignFileSystem() { CDirectoryHandle::setFileSystemProbe(nullptr); }
    ForeignFileSystem(const ForeignFileSystem &) = delete;
    ForeignFileSystem &operator=(const ForeignFileSystem &) = delete;

    bool installed() const { return m_installed; }

private:
    bool m_installed = false;
};

} // namespace testsupport
