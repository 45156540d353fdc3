#pragma once
// Stops a child process that a test fixture started: SIGTERM, then SIGKILL
// when it has not ended within the grace time; always reaped.
#include <chrono>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>

namespace testsupport {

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

} // namespace testsupport
