#include "platform/workwait.h"

#include "platform/clock.h"

#include <algorithm>
#include <cmath>

namespace {

// Between the looks of the real floor's part: each look may be a line in the
// log.
constexpr double kRealLookMs = 250;

} // namespace

CWorkWait::CWorkWait(qint64 lengthMs, qint64 realFloorMs)
    : m_lengthMs(lengthMs), m_realFloorMs(realFloorMs), m_scaledStart(CClock::nowMs()),
      m_realStart(CClock::workNowMs())
{
}

bool CWorkWait::passed() const
{
    return passed(m_lengthMs);
}

bool CWorkWait::passed(qint64 lengthMs) const
{
    return CClock::nowMs() - m_scaledStart >= lengthMs &&
           CClock::workNowMs() - m_realStart >= std::min(lengthMs, m_realFloorMs);
}

qint64 CWorkWait::nextSleepMs(qint64 sliceMs) const
{
    const qint64 scaledLeft = m_lengthMs - (CClock::nowMs() - m_scaledStart);
    if (scaledLeft > 0)
        return std::min(sliceMs, scaledLeft);
    const qint64 realLeft = std::min(m_lengthMs, m_realFloorMs) - (CClock::workNowMs() - m_realStart);
    if (realLeft <= 0)
        return 0;
    // sleepMs multiplies by the scale.
    return std::max<qint64>(1, static_cast<qint64>(std::ceil(std::min<double>(kRealLookMs, realLeft) / CClock::scale())));
}
