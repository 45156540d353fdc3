#pragma once
#include <QDateTime>
#include <QString>

// The host's boot time as the activate and verify commands compare it:
// LastBootUptime, which the deploy records ("yyyyMMddhhmmss", local time),
// against the boot time the host's uptime gives now. A time that cannot be
// had (an empty or malformed record, an uptime query that failed) is the
// earliest possible time; two boots less than the tolerance apart, bounds
// included, are one and the same boot.
class CBootTime
{
public:
    enum Comparison { SameBoot, LaterBoot, EarlierBoot };

    static const char *const kFormat;
    static const qint64 kToleranceMs = 5000;

    // Invalid (the earliest time) unless the text is in the form.
    static QDateTime fromRecord(const QString &text);
    // Empty for an invalid time.
    static QString toRecord(const QDateTime &time);
    // Asks the host; invalid when its uptime cannot be read.
    static QDateTime currentBoot();
    // Where the current boot lies against the recorded one.
    static Comparison compare(const QDateTime &recorded, const QDateTime &current);
};
