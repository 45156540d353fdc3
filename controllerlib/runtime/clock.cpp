#include "runtime/clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

namespace zrsrv {
namespace Clock {

namespace {

const int64_t kPeerWaitFloorMs = 5000;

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

double RealMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

int64_t NowMs()
{
    if (NowFunction f = g_now.load())
        return f();
    return static_cast<int64_t>(RealMs() / Scale());
}

int64_t RealNowMs()
{
    return static_cast<int64_t>(RealMs());
}

int64_t WorkNowMs()
{
    if (NowFunction f = g_now.load())
        return f();
    return RealNowMs();
}

int RealMsLeft(int64_t deadline)
{
    const int64_t left = deadline - RealNowMs();
    if (left <= 0)
        return 0;
    return static_cast<int>(std::min<int64_t>(left, INT_MAX));
}

int64_t PeerWaitMs(int64_t milliseconds)
{
    if (milliseconds <= 0)
        return 0;
    const double scaled = std::ceil(static_cast<double>(milliseconds) * Scale());
    const double floorMs = static_cast<double>(std::min(milliseconds, kPeerWaitFloorMs));
    return static_cast<int64_t>(std::max(scaled, floorMs));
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
