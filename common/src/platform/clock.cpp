#include "platform/clock.h"

#include <QByteArray>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <poll.h>
#include <thread>

namespace {

const qint64 kHookSliceMs = 250;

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
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms * scale()));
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
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double, std::milli>(ms > 0 ? ms * scale() : 0.0));
    for (;;) {
        const double left =
            std::chrono::duration<double, std::milli>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd wake{wakeFd, POLLIN, 0};
        // A signal's handler writes the pipe before poll sees EINTR, so the
        // next poll finds it readable.
        const int ready = poll(&wake, 1, static_cast<int>(std::min(std::ceil(left), 2e9)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

void CClock::setFunctions(NowFunction now, SleepFunction sleep)
{
    std::lock_guard<std::mutex> lock(hookMutex());
    nowHook() = std::move(now);
    sleepHook() = std::move(sleep);
}
