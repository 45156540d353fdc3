#include "shared/boottime.h"

#include "platform/global.h"

const char *const CBootTime::kFormat = "yyyyMMddhhmmss";

QDateTime CBootTime::fromRecord(const QString &text)
{
    return QDateTime::fromString(text, QLatin1String(kFormat));
}

QString CBootTime::toRecord(const QDateTime &time)
{
    return time.isValid() ? time.toString(QLatin1String(kFormat)) : QString();
}

QDateTime CBootTime::currentBoot()
{
    // Left as it is, invalid, when the query or its report fails; a short
    // uptime still gives its boot time.
    QDateTime bootTime;
    CGlobal::getSystemUptime(bootTime);
    return bootTime;
}

CBootTime::Comparison CBootTime::compare(const QDateTime &recorded, const QDateTime &current)
{
    if (!recorded.isValid())
        return current.isValid() ? LaterBoot : SameBoot;
    if (!current.isValid())
        return EarlierBoot;
    const qint64 difference = recorded.msecsTo(current);
    if (difference > kToleranceMs)
        return LaterBoot;
    if (difference < -kToleranceMs)
        return EarlierBoot;
    return SameBoot;
}
