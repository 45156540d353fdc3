// The boot-time comparison the activate and verify commands share: the
// tolerance to the millisecond, and the times that cannot be had counting
// as the earliest.
#include "shared/boottime.h"

#include <gtest/gtest.h>

namespace {

struct Boots {
    const char *name;
    const char *recorded; // "" for none
    const char *current;  // "yyyy-MM-ddThh:mm:ss.zzz", "" for none
    // Where the current boot stands in relation to the recorded one.
    CBootTime::Comparison expected;
};

void PrintTo(const Boots &row, std::ostream *os)
{
    *os << row.name;
}

class BootTimeComparison : public ::testing::TestWithParam<Boots>
{
};

// The tolerance is five seconds either way with the limit included: 5000 ms later is the same
// boot, 5001 ms is a later one. The malformed record has 13 digits instead of 14 and counts as no
// time, so any known current boot is later than it. With neither time known the two are equal,
// hence the same boot.
INSTANTIATE_TEST_SUITE_P(
    Boots, BootTimeComparison,
    ::testing::Values(Boots{"SameSecond", "20260301120000", "2026-03-01T12:00:00.000", CBootTime::SameBoot},
                      Boots{"FiveSecondsLater", "20260301120000", "2026-03-01T12:00:05.000", CBootTime::SameBoot},
                      Boots{"JustOverFiveLater", "20260301120000", "2026-03-01T12:00:05.001", CBootTime::LaterBoot},
                      Boots{"FiveSecondsEarlier", "20260301120000", "2026-03-01T11:59:55.000", CBootTime::SameBoot},
                      Boots{"SixSecondsEarlier", "20260301120000", "2026-03-01T11:59:54.000", CBootTime::EarlierBoot},
                      Boots{"NoneRecorded", "None", "2026-03-01T12:00:00.000", CBootTime::LaterBoot},
                      Boots{"EmptyRecord", "", "2026-03-01T12:00:00.000", CBootTime::LaterBoot},
                      Boots{"MalformedRecord", "2026030112000", "2026-03-01T12:00:00.000", CBootTime::LaterBoot},
                      Boots{"NoUptime", "20260301120000", "", CBootTime::EarlierBoot},
                      Boots{"NeitherKnown", "None", "", CBootTime::SameBoot}),
    [](const ::testing::TestParamInfo<Boots> &info) { return std::string(info.param.name); });

TEST_P(BootTimeComparison, ComparesToTheMillisecond)
{
    const Boots &row = GetParam();
    // An empty string parses to an invalid QDateTime, which is how a row stands for an unknown
    // uptime.
    const QDateTime current = QDateTime::fromString(QLatin1String(row.current), Qt::ISODateWithMs);
    EXPECT_EQ(CBootTime::compare(CBootTime::fromRecord(QLatin1String(row.recorded)), current), row.expected);
}

TEST(BootTimeRecord, RoundTripsInLocalTimeAndWritesNothingForNoTime)
{
    // Whole seconds, because the record has no place for milliseconds and the round trip would
    // otherwise not compare equal.
    const QDateTime time(QDate(2026, 3, 1), QTime(23, 4, 5));
    EXPECT_EQ(CBootTime::toRecord(time), QStringLiteral("20260301230405"));
    EXPECT_EQ(CBootTime::fromRecord(CBootTime::toRecord(time)), time);
    EXPECT_EQ(CBootTime::toRecord(QDateTime()), QString());
}

} // namespace
