#pragma once
// Another run of the program that holds the stage: a child process that
// takes the stage lock and keeps it until it is ended. By default it takes
// the kernel's lock on the lock file itself, with only async-signal-safe
// calls (the test process may have threads); the lock's own tests have it
// take the agent's lock class, which also notes the holder in the file.
#include "childprocess.h"

#include "dataservice/stagerunlock.h"
#include "platform/global.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

namespace testsupport {

class OtherStageRun : public HoldingChild
{
public:
    enum Taker { KernelLock, AgentsLock };

    // root: where the test's system paths lie on disk.
    explicit OtherStageRun(const QString &root, Taker taker = KernelLock) : HoldingChild(taking(root, taker)) {}

private:
    static std::function<bool()> taking(const QString &root, Taker taker)
    {
        if (taker == AgentsLock) {
            // Kept for the child's life: it ends by SIGKILL.
            return [] { return (new CStageRunLock())->isHeld(); };
        }
        const QByteArray path =
            QFile::encodeName(root + QDir::cleanPath(CGlobal::logDirectoryPath()) + QStringLiteral("/stage.lock"));
        return [path] {
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        };
    }
};

} // namespace testsupport
