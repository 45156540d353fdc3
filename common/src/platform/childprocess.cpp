#include "platform/childprocess.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <csignal>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// close_range(2)'s flag, as <linux/close_range.h> defines it.
constexpr unsigned CLOSE_RANGE_CLOEXEC_FLAG = 1u << 2;

// Everything the child needs, prepared before it starts: a forked child
// makes only async-signal-safe calls.
struct ExecImage
{
    QByteArray path;
    QByteArray workingDirectory;
    std::vector<QByteArray> argStorage;
    std::vector<QByteArray> envStorage;
    std::vector<char *> argv;
    std::vector<char *> envp;
};

bool findProgram(const QString &program, const QProcessEnvironment &environment, QByteArray *path)
{
    if (program.isEmpty())
        return false;
    if (program.contains(QLatin1Char('/'))) {
        *path = QFile::encodeName(program);
        return true;
    }
    const QStringList searchPath = environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QString found = QStandardPaths::findExecutable(program, searchPath);
    if (found.isEmpty())
        return false;
    *path = QFile::encodeName(found);
    return true;
}

bool prepareImage(const CChildProcess::Options &options, ExecImage *image)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = options.environmentAdditions.cbegin(); it != options.environmentAdditions.cend(); ++it)
        environment.insert(it.key(), it.value());
    if (!findProgram(options.program, environment, &image->path))
        return false;

    image->workingDirectory = QFile::encodeName(options.workingDirectory);
    image->argStorage.push_back(QFile::encodeName(options.program));
    for (const QString &argument : options.arguments)
        image->argStorage.push_back(argument.toLocal8Bit());
    const QStringList variables = environment.toStringList();
    for (const QString &variable : variables)
        image->envStorage.push_back(variable.toLocal8Bit());
    for (QByteArray &a : image->argStorage)
        image->argv.push_back(a.data());
    image->argv.push_back(nullptr);
    for (QByteArray &e : image->envStorage)
        image->envp.push_back(e.data());
    image->envp.push_back(nullptr);
    return true;
}

void closeFd(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// In the child, between fork and exec: own process group, default signal
// handling, the standard channels in place, nothing else inherited.
[[noreturn]] void execChild(const ExecImage &image, int in, int out, int err, int status)
{
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &dfl, nullptr);

    if (!image.workingDirectory.isEmpty() && ::chdir(image.workingDirectory.constData()) != 0) {
        const int e = errno;
        (void)!::write(status, &e, sizeof(e));
        ::_exit(127);
    }
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Every other descriptor closes on exec (the status pipe's write end is
    // meant to: its closing tells the parent the exec happened). One call
    // where the kernel has it, a descriptor at a time where it has not.
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC_FLAG) != 0)
#endif
    {
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != status)
                ::close(fd);
        }
    }
    ::execve(image.path.constData(), image.argv.data(), image.envp.data());
    const int e = errno;
    (void)!::write(status, &e, sizeof(e));
    ::_exit(127);
}

// The child of run(): own process group, no signal blocked, every signal's
// handling the default, the standard channels in place and nothing else
// inherited (all of the agent's own descriptors close on exec). False, with
// nothing left running, when the program could not be executed.
bool spawnChild(const ExecImage &image, int in, int out, int err, pid_t *pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return false;
    if (::posix_spawnattr_init(&attributes) != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    bool ready = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                             POSIX_SPAWN_SETSIGDEF) == 0
        && ::posix_spawnattr_setpgroup(&attributes, 0) == 0 && ::posix_spawnattr_setsigmask(&attributes, &none) == 0
        && ::posix_spawnattr_setsigdefault(&attributes, &all) == 0;
    if (ready && !image.workingDirectory.isEmpty())
        ready = ::posix_spawn_file_actions_addchdir_np(&actions, image.workingDirectory.constData()) == 0;
    // A descriptor already in its place keeps it: posix_spawn clears its
    // close-on-exec flag (a plain dup2 onto itself would not).
    ready = ready && ::posix_spawn_file_actions_adddup2(&actions, in, 0) == 0
        && ::posix_spawn_file_actions_adddup2(&actions, out, 1) == 0
        && ::posix_spawn_file_actions_adddup2(&actions, err, 2) == 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors others opened without close-on-exec stay with the agent.
    ready = ready && ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
#endif
    const bool spawned = ready
        && ::posix_spawn(pid, image.path.constData(), &actions, &attributes, image.argv.data(), image.envp.data()) == 0;
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

// Blocks until the exec either happened (EOF: the status pipe closed on
// exec) or failed (the child's errno arrives).
bool execSucceeded(int statusRead)
{
    int childErrno = 0;
    ssize_t n;
    do {
        n = ::read(statusRead, &childErrno, sizeof(childErrno));
    } while (n < 0 && errno == EINTR);
    return n == 0;
}

bool readFully(int fd, void *into, size_t size)
{
    size_t have = 0;
    while (have < size) {
        const ssize_t n = ::read(fd, static_cast<char *>(into) + have, size - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        have += static_cast<size_t>(n);
    }
    return true;
}

int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Writes to a pipe whose reader may already be gone without letting
// SIGPIPE end the agent.
ssize_t writeNoSigpipe(int fd, const char *data, size_t size)
{
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EPIPE) {
        const timespec zero = {0, 0};
        ::sigtimedwait(&pipeSet, nullptr, &zero);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return n;
}

// Reads what is there now; false once the pipe is at its end.
bool drain(int fd, QByteArray *into)
{
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n > 0) {
            into->append(chunk, static_cast<int>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
}

void storeWaitStatus(int status, CChildProcess::Result *result)
{
    if (WIFEXITED(status)) {
        result->exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result->crashed = true;
        result->exitCode = 128 + WTERMSIG(status);
    }
}

} // namespace

QByteArray CChildProcess::trimmed(const QByteArray &bytes)
{
    auto isBlank = [](char c) { return (c >= 9 && c <= 13) || c == ' '; };
    int begin = 0;
    int end = bytes.size();
    while (begin < end && isBlank(bytes.at(begin)))
        ++begin;
    while (end > begin && isBlank(bytes.at(end - 1)))
        --end;
    return bytes.mid(begin, end - begin);
}

CChildProcess::Result CChildProcess::run(const Options &options)
{
    Result result;
    ExecImage image;
    if (!prepareImage(options, &image))
        return result;

    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    auto closeAll = [&]() {
        for (int *p : {inPipe, outPipe, errPipe}) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
    };
    if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0
        || (!options.mergeChannels && ::pipe2(errPipe, O_CLOEXEC) != 0)) {
        closeAll();
        return result;
    }
    if (!options.inputFile.isEmpty()) {
        closeFd(inPipe[0]);
        closeFd(inPipe[1]);
        inPipe[0] = ::open(QFile::encodeName(options.inputFile).constData(), O_RDONLY | O_CLOEXEC);
        if (inPipe[0] < 0) {
            closeAll();
            return result;
        }
    }

    // posix_spawn starts the child without copying the agent's address
    // space (what a fork of a process this size costs is most of a short
    // tool's run) and reports a failed exec as its result.
    pid_t pid = -1;
    if (!spawnChild(image, inPipe[0], outPipe[1], options.mergeChannels ? outPipe[1] : errPipe[1], &pid)) {
        closeAll();
        return result;
    }
    // posix_spawn returns once the child has its own group and has run the
    // program, so a kill right away finds the group.
    closeFd(inPipe[0]);
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    result.started = true;

    for (int fd : {inPipe[1], outPipe[0], errPipe[0]}) {
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    int pidFd = openPidFd(pid);

    using SteadyClock = std::chrono::steady_clock;
    const bool limited = options.finishTimeoutMs >= 0;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(limited ? options.finishTimeoutMs : 0);
    int inputOffset = 0;
    // Standard input stays open, also once the input is written, until the
    // call returns (the update manager reads it and expects no end), unless
    // the caller asked for its end.
    int stdinFd = options.input.isEmpty() ? -1 : inPipe[1];
    if (options.endInput && options.input.isEmpty())
        closeFd(inPipe[1]);
    int status = 0;
    bool exited = false, statusLost = false;

    while (!exited) {
        int waitMs = 50;
        if (limited) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            if (left <= 0)
                break;
            waitMs = static_cast<int>(std::min<long long>(left, pidFd >= 0 ? left : 10));
        } else if (pidFd < 0) {
            waitMs = 10;
        } else {
            waitMs = -1;
        }

        pollfd fds[4];
        int count = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1, pidIndex = -1;
        if (outPipe[0] >= 0) { outIndex = count; fds[count++] = {outPipe[0], POLLIN, 0}; }
        if (errPipe[0] >= 0) { errIndex = count; fds[count++] = {errPipe[0], POLLIN, 0}; }
        if (stdinFd >= 0) { inIndex = count; fds[count++] = {stdinFd, POLLOUT, 0}; }
        if (pidFd >= 0) { pidIndex = count; fds[count++] = {pidFd, POLLIN, 0}; }

        const int ready = ::poll(fds, static_cast<nfds_t>(count), waitMs);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            if (outIndex >= 0 && fds[outIndex].revents && !drain(outPipe[0], &result.standardOutput))
                closeFd(outPipe[0]);
            if (errIndex >= 0 && fds[errIndex].revents && !drain(errPipe[0], &result.standardError))
                closeFd(errPipe[0]);
            if (inIndex >= 0 && fds[inIndex].revents) {
                const ssize_t n = writeNoSigpipe(stdinFd, options.input.constData() + inputOffset,
                                                 static_cast<size_t>(options.input.size() - inputOffset));
                if (n > 0)
                    inputOffset += static_cast<int>(n);
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || inputOffset >= options.input.size()) {
                    stdinFd = -1; // all written (or the reader is gone)
                    if (options.endInput)
                        closeFd(inPipe[1]);
                }
            }
            (void)pidIndex;
        }
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            exited = true;
        // Someone else reaped the child (an ignored SIGCHLD has the kernel
        // do it): it has ended, how is lost, so the run is no success.
        if (done < 0 && errno == ECHILD) {
            statusLost = true;
            break;
        }
    }

    if (exited || statusLost) {
        // Whatever the child wrote before it ended; a descendant that keeps
        // a pipe open does not hold the call.
        if (outPipe[0] >= 0)
            drain(outPipe[0], &result.standardOutput);
        if (errPipe[0] >= 0)
            drain(errPipe[0], &result.standardError);
        result.finished = true;
        if (exited)
            storeWaitStatus(status, &result);
    } else {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    closeFd(pidFd);
    closeAll();
    return result;
}

bool CChildProcess::startDetached(const QString &workingDirectory, const QString &program,
                                  const QStringList &arguments, qint64 *pid)
{
    Options options;
    options.workingDirectory = workingDirectory;
    options.program = program;
    options.arguments = arguments;
    ExecImage image;
    if (!prepareImage(options, &image))
        return false;
    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0)
        return false;
    // idPipe carries the detached process's id from the middle process,
    // statusPipe the errno of a failed exec from the detached one.
    int idPipe[2] = {-1, -1}, statusPipe[2] = {-1, -1};
    if (::pipe2(idPipe, O_CLOEXEC) != 0 || ::pipe2(statusPipe, O_CLOEXEC) != 0) {
        for (int fd : {nullFd, idPipe[0], idPipe[1], statusPipe[0], statusPipe[1]})
            if (fd >= 0)
                ::close(fd);
        return false;
    }

    const pid_t middle = ::fork();
    if (middle == 0) {
        ::setsid();
        const pid_t detached = ::fork();
        if (detached == 0)
            execChild(image, nullFd, nullFd, nullFd, statusPipe[1]);
        const qint64 id = detached;
        (void)!::write(idPipe[1], &id, sizeof(id));
        ::_exit(detached < 0 ? 1 : 0);
    }
    for (int fd : {nullFd, idPipe[1], statusPipe[1]})
        ::close(fd);
    if (middle > 0) {
        int status = 0;
        while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
        }
    }

    qint64 id = -1;
    const bool gotId = middle > 0 && readFully(idPipe[0], &id, sizeof(id)) && id > 0;
    const bool executed = gotId && execSucceeded(statusPipe[0]);
    ::close(idPipe[0]);
    ::close(statusPipe[0]);
    if (!executed)
        return false;
    *pid = id;
    return true;
}
