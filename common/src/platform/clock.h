#pragma once
#include <QtGlobal>
#include <functional>

// The agent's one clock-and-sleep seam. Every fixed wait and every stopwatch
// goes through it so tests can run the real limits (a 10-second retry, the
// 5-second service wake, a 6-hour deploy limit) in milliseconds.
//
// PEVRA_TIME_SCALE (read once, default 1) multiplies every sleep and divides
// the passing of time: with 0.001 a 5000 ms sleep takes 5 ms and moves
// nowMs() on by 5000. Tests may also replace both functions outright.
class CClock
{
public:
    // Monotonic milliseconds, scaled.
    static qint64 nowMs();
    // Monotonic milliseconds, never scaled: the stopwatch of a limit on real
    // work (the stage's copying and manager run), which a scaled clock would
    // cut below what a slow machine needs. A replaced clock answers here too.
    static qint64 workNowMs();
    // Sleeps for the scaled length of ms milliseconds; nothing for ms <= 0.
    // A stop the process notes (CProcessSignals) ends a sleep under way at
    // once, and a sleep begun after it lasts a moment at most: no retry wait
    // or pause between attempts holds a stop up. A replaced sleep is called
    // as asked.
    static void sleepMs(qint64 ms);
    // Sleeps like sleepMs, but ends at once when wakeFd becomes readable
    // (a signal handler's self-pipe): true when it did. One wait, however
    // long, wakes the process once. A replaced sleep runs in quarter-second
    // slices, with the wake-up looked at between them.
    static bool waitMs(qint64 ms, int wakeFd);
    static double scale();

    using NowFunction = std::function<qint64()>;
    using SleepFunction = std::function<void(qint64)>;
    // Replaces the clock (for tests); empty functions restore the real one.
    static void setFunctions(NowFunction now, SleepFunction sleep);
};
