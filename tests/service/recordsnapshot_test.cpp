// The store's reads inside a record snapshot: one look at a record file for
// all the snapshot's reads of it, what this process writes seen at once,
// another writer's change seen by the next snapshot, by reads outside one
// and by work run fresh.
#include "settingsstore_fixture.h"

#include "dataservice/recordsnapshot.h"

#include <QDir>

#include <atomic>
#include <functional>
#include <ostream>
#include <thread>

using namespace settingsstore;

namespace {

const QString kInterval = QStringLiteral("PollingIntervalInMinutes");

class RecordSnapshotTest : public SettingsStoreTest
{
public:
    // Another process's write: the file replaced in place, past the store.
    void plantInterval(int minutes)
    {
        plantDefaults(kPevraData, [minutes](CHIntent &record) { record.setInt(kInterval, minutes); });
    }
    CJsonInterface &settings() { return store; }
    QString vitalDirectory() const { return root.real(QStringLiteral("/opt/pevra/vital")); }
    quint64 consults() const { return CRecordSnapshot::consults(kPevraData); }
};

// Between two reads of the record in one snapshot, something happens to its
// file; the second read answers the interval after it.
struct BetweenReadsRow {
    const char *name;
    std::function<void(RecordSnapshotTest &)> between;
    // The interval the second read answers; 0: no record.
    int secondRead;
    // The looks at the file for both reads.
    quint64 looks;
};

void PrintTo(const BetweenReadsRow &row, std::ostream *out)
{
    *out << row.name;
}

class SnapshotBetweenReads : public RecordSnapshotTest, public ::testing::WithParamInterface<BetweenReadsRow>
{
};

const BetweenReadsRow kBetweenReadsRows[] = {
    {"Nothing", [](RecordSnapshotTest &) {}, 5, 1},
    // Another process's change waits for the next snapshot.
    {"AnotherWriterChangesTheFile", [](RecordSnapshotTest &test) { test.plantInterval(9); }, 5, 1},
    {"ThisProcessWritesTheRecord",
     [](RecordSnapshotTest &test) { EXPECT_EQ(test.settings().setInt(kPevraData, kInterval, 7, QString(), false), 0); },
     7, 2},
    {"ThisProcessRemovesTheRecord", [](RecordSnapshotTest &test) { test.settings().clearRecord(kPevraData); }, 0, 2},
    // Work run fresh sees the other writer's change, and so does the
    // snapshot after it.
    {"AnotherWriterChangesTheFileInWorkRunFresh",
     [](RecordSnapshotTest &test) {
         const CRecordSnapshot::Fresh fresh;
         test.plantInterval(9);
         EXPECT_EQ(test.settings().getInt(kPevraData, kInterval), 9);
     },
     9, 3},
};

TEST_P(SnapshotBetweenReads, TheSecondReadAnswersWhatTheSnapshotMayHold)
{
    plantInterval(5);
    const quint64 before = consults();
    {
        const CRecordSnapshot snapshot;
        EXPECT_EQ(store.getInt(kPevraData, kInterval), 5);
        EXPECT_TRUE(store.hasMember(kPevraData, kInterval));
        GetParam().between(*this);
        if (GetParam().secondRead)
            EXPECT_EQ(store.getInt(kPevraData, kInterval), GetParam().secondRead);
        else
            EXPECT_FALSE(store.hasMember(kPevraData, kInterval));
    }
    EXPECT_EQ(consults() - before, GetParam().looks);
}

INSTANTIATE_TEST_SUITE_P(RecordSnapshot, SnapshotBetweenReads, ::testing::ValuesIn(kBetweenReadsRows),
                         [](const ::testing::TestParamInfo<BetweenReadsRow> &info) { return info.param.name; });

TEST_F(RecordSnapshotTest, AnotherWritersChangeIsSeenByTheNextSnapshotAndOutsideOne)
{
    plantInterval(5);
    {
        const CRecordSnapshot first;
        EXPECT_EQ(store.getInt(kPevraData, kInterval), 5);
        plantInterval(6);
    }
    EXPECT_EQ(store.getInt(kPevraData, kInterval), 6) << "outside a snapshot";
    plantInterval(8);
    {
        const CRecordSnapshot second;
        EXPECT_EQ(store.getInt(kPevraData, kInterval), 8);
    }
    // Without a snapshot every read looks at the file.
    const quint64 before = consults();
    for (int read = 0; read < 3; ++read)
        EXPECT_EQ(store.getInt(kPevraData, kInterval), 8);
    EXPECT_EQ(consults() - before, 3u);
}

TEST_F(RecordSnapshotTest, ASnapshotHoldsEachRecordOnItsOwnAndAnInnerOneStandsForTheOuter)
{
    plantInterval(5);
    plantDefaults(kSettings, [](CHIntent &record) { record.setString(QStringLiteral("RequestStatus"), "Idle"); });
    const quint64 dataBefore = consults();
    const quint64 settingsBefore = CRecordSnapshot::consults(kSettings);
    {
        const CRecordSnapshot outer;
        EXPECT_EQ(store.getInt(kPevraData, kInterval), 5);
        {
            const CRecordSnapshot inner;
            plantInterval(6);
            EXPECT_EQ(store.getInt(kPevraData, kInterval), 6) << "the inner snapshot looked at the file itself";
            EXPECT_EQ(store.getString(kSettings, QStringLiteral("RequestStatus")), "Idle");
            EXPECT_EQ(store.getString(kSettings, QStringLiteral("RequestStatus")), "Idle");
        }
        EXPECT_EQ(store.getInt(kPevraData, kInterval), 5) << "the outer snapshot's own";
        EXPECT_EQ(store.getString(kSettings, QStringLiteral("RequestStatus")), "Idle");
    }
    EXPECT_EQ(consults() - dataBefore, 2u);
    EXPECT_EQ(CRecordSnapshot::consults(kSettings) - settingsBefore, 2u);
}

// Another thread of the service removes the record while this one reads it
// in a snapshot, again and again: once the removal has returned, the
// snapshot's next read finds no record, whenever its reads fell while the
// removal ran.
TEST_F(RecordSnapshotTest, ARecordAnotherThreadRemovedIsGoneForTheNextRead)
{
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        plantInterval(5);
        const CRecordSnapshot snapshot;
        ASSERT_EQ(store.getInt(kPevraData, kInterval), 5);
        std::atomic<bool> removed{false};
        std::thread other([&removed] {
            EXPECT_TRUE(CHIntent::removeJsonFile(kPevraData));
            removed = true;
        });
        while (!removed)
            store.hasMember(kPevraData, kInterval);
        other.join();
        ASSERT_FALSE(store.hasMember(kPevraData, kInterval)) << "the snapshot held the removed record";
    }
}

} // namespace

namespace {

// The record directory's watch: after its first ask (always yes: nothing
// was watched before), it answers yes exactly when something happened to
// the directory's files since the last ask, and yes again once the
// directory itself was replaced (then it watches the new one).
struct WatchRow {
    const char *name;
    std::function<void(RecordSnapshotTest &)> change;
    bool changed;
};

void PrintTo(const WatchRow &row, std::ostream *out)
{
    *out << row.name;
}

class RecordWatchAnswers : public RecordSnapshotTest, public ::testing::WithParamInterface<WatchRow>
{
};

const WatchRow kWatchRows[] = {
    {"Nothing", [](RecordSnapshotTest &) {}, false},
    {"AFileWrittenInPlace", [](RecordSnapshotTest &test) { test.plantInterval(9); }, true},
    {"AFileReplacedByThisProcess",
     [](RecordSnapshotTest &test) { EXPECT_EQ(test.settings().setInt(kPevraData, kInterval, 7, QString(), false), 0); },
     true},
    {"AFileRemoved", [](RecordSnapshotTest &test) { test.settings().clearRecord(kPevraData); }, true},
    {"ADirectoryReplaced",
     [](RecordSnapshotTest &test) {
         const QString vital = test.vitalDirectory();
         ASSERT_TRUE(QDir(vital).removeRecursively());
         ASSERT_TRUE(QDir().mkpath(vital));
     },
     true},
};

TEST_P(RecordWatchAnswers, AChangeSinceTheLastAskIsAYes)
{
    plantInterval(5);
    CRecordWatch watch;
    EXPECT_TRUE(watch.changedSinceLastAsk()) << "the first ask";
    ASSERT_TRUE(watch.watching());
    EXPECT_FALSE(watch.changedSinceLastAsk()) << "nothing since";
    GetParam().change(*this);
    EXPECT_EQ(watch.changedSinceLastAsk(), GetParam().changed);
    // Whatever happened, the watch goes on: the next change is seen too.
    watch.changedSinceLastAsk();
    EXPECT_FALSE(watch.changedSinceLastAsk());
    ASSERT_TRUE(watch.watching());
    plantInterval(3);
    EXPECT_TRUE(watch.changedSinceLastAsk());
}

INSTANTIATE_TEST_SUITE_P(RecordWatch, RecordWatchAnswers, ::testing::ValuesIn(kWatchRows),
                         [](const ::testing::TestParamInfo<WatchRow> &info) { return std::string(info.param.name); });

} // namespace
