#pragma once
#include <QDateTime>

// Local wall-clock time with the zone offset cached. Qt asks the C library
// for every local-time conversion, and with TZ unset the C library goes
// back to the zone file on each one; the records stamp every insert and
// update twice. The offset is looked up again whenever the minute or the
// TZ setting changes, so a zone change (or a daylight-saving switch, which
// falls on a minute) shows from the next minute on.
class CLocalTime
{
public:
    // The local offset from UTC, in seconds, at that moment.
    static int offsetAt(qint64 secondsSinceEpoch);
    // Now, as the local wall clock shows it (a fixed-offset QDateTime).
    static QDateTime now();
};
