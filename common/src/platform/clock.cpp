#include "platform/clock.h"

#include "platform/processsignals.h"

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <poll.h>
#include <thread>

namespace {

const qint64 kHookSliceMs = 250;
// Once the process is stopping no wait holds it up, but a loop that sleeps
// between looks at work still under way (a tool's run, say) must not spin:
// a sleep begun after the stop lasts at most this many real milliseconds.
const double kAfterStopRealMs = 250.0;

std::mutex &hookMutex()
{
    static std::mutex m;
    return m;
}

CClock::NowFunction &nowHook()
{
    static CClock::NowFunction f;
    return f;
}

CClock::SleepFunction &sleepHook()
{
    static CClock::SleepFunction f;
    return f;
}

double readScale()
{
    bool ok = false;
    const double value = qgetenv("PEVRA_TIME_SCALE").toDouble(&ok);
    return (ok && value > 0.0) ? value : 1.0;
}

} // namespace

double CClock::scale()
{
    static const double value = readScale();
    return value;
}

namespace {

// The replaced clock's time, when there is one.
bool replacedNow(qint64 &ms)
{
    std::lock_guard<std::mutex> lock(hookMutex());
    if (!nowHook())
        return false;
    ms = nowHook()();
    return true;
}

// Waits realMs real milliseconds, or until wakeFd (-1: none) is readable:
// true when it was.
bool pollUntil(double realMs, int wakeFd)
{
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double, std::milli>(realMs));
    for (;;) {
        const double left =
            std::chrono::duration<double, std::milli>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd wake{wakeFd, POLLIN, 0};
        // A signal's handler writes the pipe before poll sees EINTR, so the
        // next poll finds it readable. Without a descriptor poll only waits.
        const int ready = poll(&wake, wakeFd >= 0 ? 1 : 0, static_cast<int>(std::min(std::ceil(left), 2e9)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

double realNowMs()
{
    const auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

} // namespace

qint64 CClock::nowMs()
{
    qint64 ms = 0;
    if (replacedNow(ms))
        return ms;
    return static_cast<qint64>(realNowMs() / scale());
}

qint64 CClock::workNowMs()
{
    qint64 ms = 0;
    if (replacedNow(ms))
        return ms;
    return static_cast<qint64>(realNowMs());
}

void CClock::sleepMs(qint64 ms)
{
    if (ms <= 0)
        return;
    SleepFunction hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        hook = sleepHook();
    }
    if (hook) {
        hook(ms);
        return;
    }
    const double realMs = ms * scale();
    if (CProcessSignals::stopSignalled()) {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::min(realMs, kAfterStopRealMs)));
        return;
    }
    // A stop noted meanwhile (a signal's handler, in whichever thread it
    // ran) makes the pipe readable and ends the sleep at once.
    pollUntil(realMs, CProcessSignals::stopWakeFd());
}

bool CClock::waitMs(qint64 ms, int wakeFd)
{
    SleepFunction hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        hook = sleepHook();
    }
    if (wakeFd < 0) {
        sleepMs(ms);
        return false;
    }
    if (hook) {
        // A replaced sleep cannot be woken: it runs in slices, and a wake-up
        // ends the wait at the next one.
        for (qint64 slept = 0; slept < ms; slept += kHookSliceMs) {
            hook(std::min(kHookSliceMs, ms - slept));
            pollfd wake{wakeFd, POLLIN, 0};
            if (poll(&wake, 1, 0) > 0)
                return true;
        }
        return false;
    }
    return pollUntil(ms > 0 ? ms * scale() : 0.0, wakeFd);
}

void CClock::setFunctions(NowFunction now, SleepFunction sleep)
{
    std::lock_guard<std::mutex> lock(hookMutex());
    nowHook() = std::move(now);
    sleepHook() = std::move(sleep);
}
