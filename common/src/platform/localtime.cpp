/*
 * Finds the local UTC offset through the C library and keeps it per thread, keyed by the minute
 * and the TZ setting. now() reads the clock once and passes that moment to offsetAt, so time and
 * offset belong together.
 */
#include "platform/localtime.h"

#include <QByteArray>

#include <climits>
#include <cstdlib>
#include <ctime>

namespace {

// Plain division rounds towards zero; this rounds down, so -1 by 60 gives -1, not 0, and moments
// before 1970 fall in the right minute.
qint64 floorDivide(qint64 value, qint64 by)
{
    const qint64 quotient = value / by;
    return quotient * by > value ? quotient - 1 : quotient;
}

// Per thread, so no lock: a thread looks the offset up once a minute.
struct CachedOffset
{
    // No second count divided by 60 reaches this value, so a thread's first call always looks the
    // offset up.
    qint64 minute = LLONG_MIN;
    bool zoneSet = false;
    QByteArray zone;
    int offset = 0;
};

} // namespace

int CLocalTime::offsetAt(qint64 secondsSinceEpoch)
{
    static thread_local CachedOffset cached;
    const char *zone = std::getenv("TZ");
    const qint64 minute = floorDivide(secondsSinceEpoch, 60);
    // An unset TZ and an empty one are different settings, which zoneSet keeps apart.
    if (minute == cached.minute && (zone != nullptr) == cached.zoneSet && (!zone || cached.zone == zone))
        return cached.offset;
    // localtime_r need not look at TZ again; tzset makes it.
    tzset();
    const time_t moment = static_cast<time_t>(secondsSinceEpoch);
    tm local{};
    // A failed conversion answers 0 and leaves the cache as it was, so the failure is not
    // remembered.
    if (!localtime_r(&moment, &local))
        return 0;
    cached.minute = minute;
    cached.zoneSet = zone != nullptr;
    cached.zone = zone ? QByteArray(zone) : QByteArray();
    cached.offset = static_cast<int>(local.tm_gmtoff);
    return cached.offset;
}

QDateTime CLocalTime::now()
{
    const qint64 milliseconds = QDateTime::currentMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::OffsetFromUTC,
                                          offsetAt(floorDivide(milliseconds, 1000)));
}
