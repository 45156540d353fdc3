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
// The real milliseconds a wait for a peer's answer (a receive, a connect)
// lasts: the scaled length, but never under a floor of five seconds (nor over
// the length itself). A small scale shortens the library's own pauses; it
// must not cut a loaded peer's time to answer below what a slow machine
// needs, or an answer that was coming is taken for a lost one (and retried).
int64_t PeerWaitMs(int64_t milliseconds);
// Monotonic milliseconds of real time: neither scaled nor replaced (the
// stopwatch of a PeerWaitMs wait).
int64_t RealNowMs();
// Real milliseconds, or a replaced clock's own: the stopwatch of a wait for
// another process, which a scale must not cut below what that process needs
// and a test's replaced clock must still be able to end.
int64_t WorkNowMs();
// The real milliseconds left until a RealNowMs deadline, as poll() takes
// them: 0 once it has passed.
int RealMsLeft(int64_t deadline);
// Replaces the clock for tests; null restores the real one.
void SetFunctions(NowFunction now, SleepFunction sleep);

} // namespace Clock
} // namespace zrsrv
