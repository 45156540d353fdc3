#include "platform/processsignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{

void brokenPipe(int)
{
}

volatile std::sig_atomic_t stopSignal = 0;
// The signal a stop-signal span took, 0 for none.
volatile std::sig_atomic_t spanSignal = 0;
const int spanSignals[2] = {SIGINT, SIGTERM};

// The stop's wake-up pipe, non-blocking both ends: a full pipe already
// wakes every poll, so a handler's write never blocks.
int stopPipe[2] = {-1, -1};

bool makeStopPipe()
{
    if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        stopPipe[0] = stopPipe[1] = -1;
    return stopPipe[0] >= 0;
}

// Before main: no handler can run before the pipe is there.
const bool stopPipeMade = makeStopPipe();

// Async-signal-safe.
void wakeStopPipe()
{
    if (stopPipe[1] < 0)
        return;
    const int saved = errno;
    const char byte = 1;
    if (::write(stopPipe[1], &byte, 1) < 0) {
    }
    errno = saved;
}

// Async-signal-safe: a flag, or the default disposition and the signal
// again for the second one.
void noteSpanSignal(int signal)
{
    if (spanSignal != 0) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    spanSignal = signal;
    stopSignal = 1;
    wakeStopPipe();
}

} // namespace

void CProcessSignals::keepSigPipeFromEndingTheProcess()
{
    struct sigaction action = {};
    action.sa_handler = brokenPipe;
    sigemptyset(&action.sa_mask);
    // Other threads' blocking calls are not cut short by it: the signal goes
    // to the thread that wrote, and the calls it interrupts resume.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
}

void CProcessSignals::keepChildExitsForTheAgent()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGCHLD, &action, nullptr);
}

void CProcessSignals::noteStopSignal()
{
    stopSignal = 1;
    wakeStopPipe();
}

bool CProcessSignals::stopSignalled()
{
    return stopSignal != 0;
}

void CProcessSignals::clearStopSignal()
{
    stopSignal = 0;
    if (stopPipe[0] < 0)
        return;
    char drained[64];
    while (::read(stopPipe[0], drained, sizeof drained) > 0) {
    }
}

int CProcessSignals::stopWakeFd()
{
    (void)stopPipeMade;
    return stopPipe[0];
}

void CStopSignalSpan::begin()
{
    if (m_open)
        return;
    m_open = true;
    spanSignal = 0;
    for (int i = 0; i < 2; ++i) {
        struct sigaction current = {};
        m_taken[i] = false;
        if (::sigaction(spanSignals[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
            (current.sa_flags & SA_SIGINFO))
            continue;
        struct sigaction action = {};
        action.sa_handler = noteSpanSignal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a blocking call the signal reaches ends early, so
        // the work notices the stop without waiting for its peer.
        action.sa_flags = 0;
        m_taken[i] = ::sigaction(spanSignals[i], &action, nullptr) == 0;
    }
}

void CStopSignalSpan::end()
{
    if (!m_open)
        return;
    m_open = false;
    for (int i = 0; i < 2; ++i) {
        if (!m_taken[i])
            continue;
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(spanSignals[i], &action, nullptr);
        m_taken[i] = false;
    }
    const int signal = spanSignal;
    spanSignal = 0;
    if (signal != 0)
        ::raise(signal);
}
