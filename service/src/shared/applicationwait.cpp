#include "shared/applicationwait.h"

#include "platform/clock.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>

namespace {

// Events are looked at between slices, so a slice bounds how long they wait;
// far below the day after which a millisecond time of day would wrap.
const qint64 kSliceMs = 10000;

} // namespace

void CApplicationWait::msleep(qint64 ms)
{
    const qint64 start = CClock::nowMs();
    qint64 asked = 0;
    do {
        const qint64 waited = std::max(CClock::nowMs() - start, asked);
        const qint64 slice = std::min(ms - waited, kSliceMs);
        QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(std::max<qint64>(slice, 0)));
        if (slice <= 0)
            break;
        CClock::sleepMs(slice);
        asked += slice;
    } while (std::max(CClock::nowMs() - start, asked) < ms);
}
