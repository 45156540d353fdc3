// The cached local offset against Qt's own local-time conversion, across
// zones and their daylight-saving switches, and a change of TZ noticed at
// once.
#include "platform/localtime.h"

#include "scopedenvironment.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

struct Moment
{
    const char *name;
    const char *zone;
    qint64 seconds; // since the epoch, UTC
};

void PrintTo(const Moment &m, std::ostream *os) { *os << m.name; }

// Each switch is given by the second before it and the second it starts.
const Moment kMoments[] = {
    {"Utc", "UTC", 1700000000},
    {"BerlinBeforeSummer", "Europe/Berlin", 1711846799},
    {"BerlinSummer", "Europe/Berlin", 1711846800},
    {"BerlinBeforeWinter", "Europe/Berlin", 1729990799},
    {"BerlinWinter", "Europe/Berlin", 1729990800},
    {"NewYorkBeforeSummer", "America/New_York", 1710053999},
    {"NewYorkSummer", "America/New_York", 1710054000},
    {"KathmanduQuarterHour", "Asia/Kathmandu", 1700000000},
    // Lord Howe moves by half an hour.
    {"LordHoweBeforeWinter", "Australia/Lord_Howe", 1712417399},
    {"LordHoweWinter", "Australia/Lord_Howe", 1712417400},
};

class LocalOffset : public ::testing::TestWithParam<Moment>
{
};

TEST_P(LocalOffset, MatchesQtsLocalTime)
{
    const Moment &m = GetParam();
    testsupport::ScopedEnvironment zone("TZ", m.zone);
    tzset();
    const int expected = QDateTime::fromSecsSinceEpoch(m.seconds).offsetFromUtc();
    EXPECT_EQ(CLocalTime::offsetAt(m.seconds), expected);
    // Asked again within the minute (from the cache), and the minute after.
    EXPECT_EQ(CLocalTime::offsetAt(m.seconds), expected);
    EXPECT_EQ(CLocalTime::offsetAt(m.seconds + 60), QDateTime::fromSecsSinceEpoch(m.seconds + 60).offsetFromUtc());
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalOffset, ::testing::ValuesIn(kMoments),
                         [](const ::testing::TestParamInfo<Moment> &info) { return std::string(info.param.name); });

TEST(LocalTime, ChangedZoneIsSeenWithinTheMinute)
{
    const qint64 moment = 1700000000;
    {
        testsupport::ScopedEnvironment zone("TZ", "Asia/Tokyo");
        EXPECT_EQ(CLocalTime::offsetAt(moment), 9 * 3600);
    }
    {
        testsupport::ScopedEnvironment zone("TZ", "America/Los_Angeles");
        EXPECT_EQ(CLocalTime::offsetAt(moment), -8 * 3600);
    }
    testsupport::ScopedEnvironment zone("TZ", "UTC");
    EXPECT_EQ(CLocalTime::offsetAt(moment), 0);
}

TEST(LocalTime, NowShowsTheLocalWallClock)
{
    testsupport::ScopedEnvironment zone("TZ", "Asia/Kathmandu");
    tzset();
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime now = CLocalTime::now();
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_EQ(now.offsetFromUtc(), 5 * 3600 + 45 * 60);
    EXPECT_LE(before.toMSecsSinceEpoch(), now.toMSecsSinceEpoch());
    EXPECT_LE(now.toMSecsSinceEpoch(), after.toMSecsSinceEpoch());
    // The same instant in Qt's own local time reads the same on the clock.
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
    EXPECT_EQ(now.toString(format), QDateTime::fromMSecsSinceEpoch(now.toMSecsSinceEpoch()).toString(format));
}

} // namespace
