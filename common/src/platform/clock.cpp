#include "platform/clock.h"

#include <QByteArray>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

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

void CClock::setFunctions(NowFunction now, SleepFunction sleep)
{
    std::lock_guard<std::mutex> lock(hookMutex());
    nowHook() = std::move(now);
    sleepHook() = std::move(sleep);
}
