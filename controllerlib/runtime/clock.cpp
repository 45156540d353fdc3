#include "runtime/clock.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace zrsrv {
namespace Clock {

namespace {

std::atomic<NowFunction> g_now{nullptr};
std::atomic<SleepFunction> g_sleep{nullptr};

double ReadScale()
{
    const char *text = std::getenv("PEVRA_TIME_SCALE");
    if (!text || !*text)
        return 1.0;
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    return (end && *end == '\0' && value > 0.0) ? value : 1.0;
}

void RealSleepUs(double microseconds)
{
    if (microseconds <= 0)
        return;
    timespec request;
    request.tv_sec = static_cast<time_t>(microseconds / 1e6);
    request.tv_nsec = static_cast<long>((microseconds - request.tv_sec * 1e6) * 1e3);
    while (nanosleep(&request, &request) == -1 && errno == EINTR) {
    }
}

} // namespace

double Scale()
{
    static const double value = ReadScale();
    return value;
}

int64_t NowMs()
{
    if (NowFunction f = g_now.load())
        return f();
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double realMs = now.tv_sec * 1e3 + now.tv_nsec / 1e6;
    return static_cast<int64_t>(realMs / Scale());
}

void SleepMs(int64_t milliseconds)
{
    if (milliseconds <= 0)
        return;
    if (SleepFunction f = g_sleep.load()) {
        f(milliseconds);
        return;
    }
    RealSleepUs(milliseconds * 1000.0 * Scale());
}

void SleepUs(int64_t microseconds)
{
    if (microseconds <= 0)
        return;
    if (SleepFunction f = g_sleep.load()) {
        f((microseconds + 999) / 1000);
        return;
    }
    RealSleepUs(microseconds * Scale());
}

void SetFunctions(NowFunction now, SleepFunction sleep)
{
    g_now.store(now);
    g_sleep.store(sleep);
}

} // namespace Clock
} // namespace zrsrv
