#pragma once
#include <QtGlobal>

// A wait for another process's real work (the host's daemon control
// starting or stopping the service): its length runs on the clock seam, so
// PEVRA_TIME_SCALE shortens it, but in real time it lasts at least a floor
// (the length itself, or the floor given, whichever is less), since the
// other process is not scaled. A replaced clock answers for both, so a
// test's clock ends it in no time.
//
// The waiting one looks at what it waits for after each sleep and ends once
// it is there; at scale 1 the sleeps are those of the length alone.
class CWorkWait
{
public:
    // The program's usual floor: a scale cuts no such wait below five real
    // seconds.
    static constexpr qint64 kRealFloorMs = 5000;

    // Starts now.
    explicit CWorkWait(qint64 lengthMs, qint64 realFloorMs = kRealFloorMs);

    // Whether the length has passed on the scaled clock and its floor in
    // real time.
    bool passed() const;
    // The same for another length from the same start (a moment within the
    // wait, say), under the same floor.
    bool passed(qint64 lengthMs) const;
    // How long (on the clock seam, for CClock::sleepMs) to sleep before the
    // next look: the slice, cut to what is left of the length; once the
    // length has passed on the scaled clock and only the floor is left, a
    // quarter of a real second at a time. 0 once the wait has passed.
    qint64 nextSleepMs(qint64 sliceMs) const;

private:
    qint64 m_lengthMs;
    qint64 m_realFloorMs;
    qint64 m_scaledStart;
    qint64 m_realStart;
};
