#pragma once
// Another run of the program that holds the stage: a child process that
// takes the stage lock and keeps it until it is ended. By default it takes
// the kernel's lock on the lock file itself, with only async-signal-safe
// calls (the test process may have threads); the lock's own tests have it
// take the agent's lock class, which also notes the holder in the file.
#include "dataservice/stagerunlock.h"
#include "platform/global.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

class OtherStageRun
{
public:
    enum Taker { KernelLock, AgentsLock };

    // root: where the test's system paths lie on disk.
    explicit OtherStageRun(const QString &root, Taker taker = KernelLock)
    {
        const QByteArray path =
            QFile::encodeName(root + QDir::cleanPath(CGlobal::logDirectoryPath()) + QStringLiteral("/stage.lock"));
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            char answer = 'n';
            if (taker == AgentsLock) {
                // Kept for the child's life: it ends by SIGKILL.
                answer = (new CStageRunLock())->isHeld() ? 'y' : 'n';
            } else {
                const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                answer = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            }
            if (::write(ready[1], &answer, 1) != 1)
                ::_exit(2);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        m_holding = m_pid > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~OtherStageRun() { end(); }
    OtherStageRun(const OtherStageRun &) = delete;
    OtherStageRun &operator=(const OtherStageRun &) = delete;

    bool holding() const { return m_holding; }
    pid_t pid() const { return m_pid; }
    // The run ends; the kernel frees its lock.
    void end()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
        m_holding = false;
    }

private:
    pid_t m_pid = -1;
    bool m_holding = false;
};

} // namespace testsupport
