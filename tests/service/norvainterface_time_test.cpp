// The controller's time and the two stamps of the root namespace: three
// tries 10 s apart through the clock seam, the controller's time written
// into LastUpdatedZolTimeStamp, the host's time in UTC into
// LastOperationTime.
#include "namespacedocuments.h"
#include "norvainterface_fixture.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <ostream>

namespace {

using namespace interfacetest;
using testsupport::warnEntry;

// The entries of the interface's own messages among those of a step, in
// order (the adapter's lines of the same step left out).
Entries among(const Entries &entries, const Entries &wanted)
{
    // Keeps the order and any repeats of the step's own entries. From x, A, y, B with A and B
    // wanted it gives A, B, so comparing the result with the wanted list checks order and count at
    // once. B logged before A, or A logged twice, fails.
    Entries found;
    for (const std::string &entry : entries) {
        if (std::find(wanted.begin(), wanted.end(), entry) != wanted.end())
            found.push_back(entry);
    }
    return found;
}

// These texts are copied into the table below while it is initialized, so they have to be defined
// before it.
const std::string kTry1 = infoEntry("Try # 1 was unsuccessful to get the current Zol DateTime, will retry after 10 "
                                    "seconds again.");
const std::string kTry2 = infoEntry("Try # 2 was unsuccessful to get the current Zol DateTime, will retry after 10 "
                                    "seconds again.");
const std::string kGaveUp = errorEntry("Try # 3 was unsuccessful to get the current Zol DateTime, unable get the "
                                       "current Zol DateTime after 3 attempts.");
const char kTime[] = "2024-05-01T12:00:00+00:00";
// Repeats the text of kTime, so the two must be changed together.
const std::string kGotIt =
    infoEntry("Successfully retrieved the Zol DateTime, Current Zol DateTime = 2024-05-01T12:00:00+00:00.");

// One script of answers with what must follow: the time returned, one log entry for each try, and
// the waits between the tries.
struct TimeCase
{
    const char *name;
    // Taken one for each try. An empty text counts as a failed try, and so does a try for which no
    // answer is left.
    std::vector<QString> answers;
    const char *expected;
    Entries entries;
    // In milliseconds.
    std::vector<qint64> sleeps;
};

// Three tries have only two waits between them: the last failure gives up at once and does not
// wait another 10 seconds.
const TimeCase kTimes[] = {
    {"FirstTry", {kTime}, kTime, {kGotIt}, {}},
    {"ThirdTry", {"", "", kTime}, kTime, {kTry1, kTry2, kGotIt}, {10000, 10000}},
    {"NeverAnswered", {}, "", {kTry1, kTry2, kGaveUp}, {10000, 10000}},
};

void PrintTo(const TimeCase &c, std::ostream *os) { *os << c.name; }

class ControllerTime : public InterfaceTest, public ::testing::WithParamInterface<TimeCase>
{
};

TEST_P(ControllerTime, IsTriedThreeTimesTenSecondsApart)
{
    const TimeCase &c = GetParam();
    adapter->times.assign(c.answers.begin(), c.answers.end());
    log.takeEntries();
    std::optional<QString> etag;
    EXPECT_EQ(norva->getCurrentZolTime(etag).toStdString(), c.expected);
    EXPECT_EQ(log.takeEntries(), c.entries);
    // The waits are recorded, which also shows that a first try that succeeds does not wait at
    // all.
    EXPECT_EQ(waits.sleeps(), c.sleeps);
    // Each try logs exactly one entry, so the number of entries is the number of reads: 1 for the
    // first row and 3 for the others.
    EXPECT_EQ(adapter->timeReads, static_cast<int>(c.entries.size()));
    // The tag is handed out even when no time was obtained. The check is fatal because reading an
    // empty optional is undefined.
    ASSERT_TRUE(etag.has_value());
    EXPECT_EQ(*etag, "time-etag");
}

INSTANTIATE_TEST_SUITE_P(Interface, ControllerTime, ::testing::ValuesIn(kTimes),
                         [](const ::testing::TestParamInfo<TimeCase> &info) { return std::string(info.param.name); });

TEST_F(InterfaceTest, TheControllerTimeIsStampedIntoTheRoot)
{
    ASSERT_TRUE(store(kRoot, namespacedocuments::kRootDocument));
    ASSERT_EQ(primed("ZRPEVRA"), 0);
    adapter->times = {kTime};
    log.takeEntries();
    std::optional<QString> etag;
    norva->setLastUpdatedZolTimeStamp(etag);
    // The body holds the one changed member and not the whole root, so the stamp does not send the
    // other members back.
    EXPECT_EQ(bodyOf("PATCH", kRoot), json(R"({"LastUpdatedZolTimeStamp":"2024-05-01T12:00:00+00:00"})"));
    const Entries entries = log.takeEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), infoEntry("Set Zol Last Operation Time is set to 2024-05-01T12:00:00+00:00"));
}

TEST_F(InterfaceTest, NoControllerTimeIsStampedAsEmptyText)
{
    ASSERT_TRUE(store(kRoot, namespacedocuments::kRootDocument));
    ASSERT_EQ(primed("ZRPEVRA"), 0);
    log.takeEntries();
    std::optional<QString> etag;
    // No answers are scripted, so all three tries fail, and the stamp is sent all the same. An
    // earlier time in the root is thus replaced by empty text.
    norva->setLastUpdatedZolTimeStamp(etag);
    EXPECT_EQ(bodyOf("PATCH", kRoot), json(R"({"LastUpdatedZolTimeStamp":""})"));
    const Entries wanted = {kGaveUp, errorEntry("Unable to query current Zol time from DB"),
                            infoEntry("Set Zol Last Operation Time is set to ")};
    // The success line is expected last even here, because the PATCH itself was accepted. It ends
    // after "to" and a space, as the time is empty.
    EXPECT_EQ(among(log.takeEntries(), wanted), wanted);
}

TEST_F(InterfaceTest, AStampTheDataServiceRefusesIsLogged)
{
    ASSERT_TRUE(store(kRoot, namespacedocuments::kRootDocument));
    ASSERT_EQ(primed("ZRPEVRA"), 0);
    // Has to hold for both stamps below, not just for the first PATCH.
    ASSERT_TRUE(answerWith(500, "PATCH", -1));
    adapter->times = {kTime};
    log.takeEntries();
    std::optional<QString> etag;
    // The refusal of this stamp is seen in the log alone, while setLastOperationTime also returns
    // it as a nonzero result.
    norva->setLastUpdatedZolTimeStamp(etag);
    EXPECT_NE(norva->setLastOperationTime(etag), 0);
    const Entries wanted = {warnEntry("Setting Zol Last Operation Time is failed"),
                            warnEntry("Setting Last Operation Time is failed")};
    EXPECT_EQ(among(log.takeEntries(), wanted), wanted);
}

TEST_F(InterfaceTest, TheOperationTimeIsTheHostTimeInUtcToTheSecond)
{
    ASSERT_TRUE(store(kRoot, namespacedocuments::kRootDocument));
    ASSERT_EQ(primed("ZRPEVRA"), 0);
    // The stamp drops the fraction of a second and can therefore lie before the moment it was
    // taken. At 12:00:00.700 it reads 12:00:00, which a bound of 12:00:00.700 would reject and the
    // widened 11:59:59.700 accepts.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1000);
    std::optional<QString> etag;
    EXPECT_EQ(norva->setLastOperationTime(etag), 0);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    const QString sent = QString::fromStdString(bodyOf("PATCH", kRoot)["LastOperationTime"].asString());
    // Anchored at both ends, so a fraction of a second or an offset such as +00:00 in place of Z
    // fails.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(sent).hasMatch())
        << sent.toStdString();
    // The trailing Z makes the parsed value UTC, so the comparisons with the two host times are
    // between real instants and do not depend on the machine's time zone.
    const QDateTime stamped = QDateTime::fromString(sent, Qt::ISODate);
    EXPECT_TRUE(stamped.isValid());
    EXPECT_LE(before, stamped);
    EXPECT_LE(stamped, after);
    // The cached root follows the write: the read gives the text that was just sent.
    EXPECT_EQ(norva->getString("ZRPEVRA", "LastOperationTime", etag), sent);
}

} // namespace
