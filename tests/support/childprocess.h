#pragma once
// Child processes of a test: stopping one that a fixture started, and
// running a body in a fork of its own.
#include <chrono>
#include <cstdio>
#include <functional>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

// Stops a child process that a test fixture started: SIGTERM, then SIGKILL
// when it has not ended within the grace time; always reaped.
inline void StopChild(pid_t pid, int graceSeconds = 10)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(graceSeconds);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Runs body in a child process (for process-wide state that lasts until the
// process ends, such as a lock) and answers its exit status, -1 when it did
// not exit normally.
inline int inChild(const std::function<int()> &body)
{
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = -1;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A child process that holds what a test needs held by another process (a
// lock) until it is ended: take runs in the child and answers whether it
// got it; the child then waits for SIGKILL, as a killed run ends. take
// should make only async-signal-safe calls where it can: the test process
// may have threads.
class HoldingChild
{
public:
    explicit HoldingChild(const std::function<bool()> &take)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        std::fflush(stdout);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            const char answer = take() ? 'y' : 'n';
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
    ~HoldingChild() { end(); }
    HoldingChild(const HoldingChild &) = delete;
    HoldingChild &operator=(const HoldingChild &) = delete;

    bool holding() const { return m_holding; }
    pid_t pid() const { return m_pid; }
    // The child ends; the kernel frees what it held.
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
