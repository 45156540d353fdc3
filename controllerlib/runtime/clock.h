#pragma once
#include <cstdint>

namespace zrsrv {

// The controller library's own clock-and-sleep seam (the library depends on
// nothing of the agent). PEVRA_TIME_SCALE, read once, scales it the same way
// as the agent's: sleeps are multiplied by it, the passing of time divided.
namespace Clock {

typedef int64_t (*NowFunction)();
typedef void (*SleepFunction)(int64_t milliseconds);

// Monotonic milliseconds, scaled.
int64_t NowMs();
// Sleeps for the scaled length of the given time; nothing for 0 or less.
void SleepMs(int64_t milliseconds);
void SleepUs(int64_t microseconds);
double Scale();
// Replaces the clock for tests; null restores the real one.
void SetFunctions(NowFunction now, SleepFunction sleep);

} // namespace Clock
} // namespace zrsrv
