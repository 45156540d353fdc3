#include "platform/processsignals.h"

#include <csignal>

namespace
{

void brokenPipe(int)
{
}

volatile std::sig_atomic_t stopSignal = 0;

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
}

bool CProcessSignals::stopSignalled()
{
    return stopSignal != 0;
}

void CProcessSignals::clearStopSignal()
{
    stopSignal = 0;
}
