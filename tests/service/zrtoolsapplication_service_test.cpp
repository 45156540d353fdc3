// The service loop on a replaced clock: when a poll cycle runs the update
// cycle (first pass, interval, schedule, the self-update gate with its
// re-syncs and 6-hour give-up), the wait's steps, a step's reads of the
// record files, the stop signal and the run around the loop (pid file, orderly end, an exception that ends it),
// the ServiceState writer, the self-update test and the executors' pause.
#include "hosttools.h"
#include "otherservice.h"
#include "servicestandins.h"

#include "dataservice/recordsnapshot.h"
#include "platform/servicepidfile.h"
#include "platform/systempath.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <map>
#include <ostream>
#include <unistd.h>

namespace
{

using namespace servicetest;

const QString kPidFile = QStringLiteral("/var/run/vmware/daemon-pevra-pevra.pid");
const std::string kStopLine = infoEntry(QStringLiteral("In killSignalHandler(); received kill signal\n"));
const std::string kReached = infoEntry(QStringLiteral("Polling interval reached\n"));
const std::string kSkipping = infoEntry(QStringLiteral("Self update is in progress; skipping automode execution\n"));
const std::string kWaiting = infoEntry(
    QStringLiteral("Self update is in progress; waiting for completion before resuming normal auto mode execution.\n"));
const std::string kCompleted = infoEntry(QStringLiteral(
    "Self update process is completed and PEVRA Service is going to resume the normal mode of operation"));

class LoopTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        CZRTOOLSApplication::setUpdateCycleHook([this] {
            ++updateCycles;
            if (onUpdateCycle)
                onUpdateCycle();
        });
        metadata->set(QStringLiteral("ZRPEVRA.SelfUpdateStatus"), QStringLiteral("None"));
    }
    // One poll cycle with the poll timer reading ms (the first cycle starts
    // it at the clock's start).
    void cycleAt(qint64 ms)
    {
        clock.setNow(start + ms);
        CZRTOOLSApplication::pollCycle(services());
    }
    void setInterval(int minutes) { metadata->set(QStringLiteral("ZRPEVRA.PollingIntervalInMinutes"), minutes); }
    void setSelfUpdate(const char *status) { metadata->set(QStringLiteral("ZRPEVRA.SelfUpdateStatus"), status); }

    FakeClock clock;
    const qint64 start = clock.now();
    int updateCycles = 0;
    std::function<void()> onUpdateCycle;
};

// ---- when the update cycle runs ------------------------------------------------

struct ThresholdRow {
    const char *name;
    int interval; // CHIntent::INT_SENTINEL: the setting is absent
    bool schedule;
    qint64 threshold;
    bool scheduleLine;
};

void PrintTo(const ThresholdRow &row, std::ostream *out)
{
    *out << row.name;
}

class LoopThreshold : public LoopTest, public ::testing::WithParamInterface<ThresholdRow>
{
};

// The first cycle runs the update cycle at once; the next one comes on the
// first cycle whose mark, taken at the end of the one before, has reached
// the threshold: not at threshold - 1.
TEST_P(LoopThreshold, TheNextUpdateCycleComesOnceTheMarkReachesIt)
{
    const ThresholdRow &row = GetParam();
    if (row.interval != CHIntent::INT_SENTINEL)
        setInterval(row.interval);
    metadata->scheduleActive = row.schedule;
    cycleAt(0);
    EXPECT_EQ(updateCycles, 1);
    const std::vector<std::string> first = entries();
    const int shown = row.interval == CHIntent::INT_SENTINEL ? 2 : row.interval;
    EXPECT_TRUE(inOrder(first, {infoEntry(QStringLiteral("Running automode on service start\n")),
                                infoEntry(QStringLiteral("PollingIntervalInMinutes=%1 minutes\n").arg(shown))}))
        << ::testing::PrintToString(first);

    cycleAt(row.threshold - 2); // the mark becomes threshold - 1
    cycleAt(row.threshold - 1); // judged by threshold - 1; the mark becomes threshold
    EXPECT_EQ(updateCycles, 1);
    cycleAt(row.threshold - 1);
    EXPECT_EQ(updateCycles, 2);

    std::vector<std::string> all = first;
    for (const std::string &entry : entries())
        all.push_back(entry);
    const std::string scheduleLine =
        infoEntry(QStringLiteral("Polling interval is %1 and there is a schedule deploy pending, sync will happen in "
                                 "every 10 minutes.")
                      .arg(row.interval));
    EXPECT_EQ(count(all, scheduleLine), row.scheduleLine ? 4u : 0u) << "once on every cycle";
    EXPECT_EQ(count(all, kReached), 1u);
}

const ThresholdRow kThresholdRows[] = {
    {"Interval60WithSchedule", 60, true, 600000, true},
    {"Interval15WithSchedule", 15, true, 600000, true},
    {"Interval14WithSchedule", 14, true, 840000, false},
    {"Interval60", 60, false, 3600000, false},
    // The largest interval: a stopwatch of the time of day would never get
    // there.
    {"Interval1440", 1440, false, 86400000, false},
    {"IntervalAbsent", CHIntent::INT_SENTINEL, false, 120000, false},
    // Beyond 32 bits once in milliseconds.
    {"Interval40000", 40000, false, 2400000000LL, false},
};

INSTANTIATE_TEST_SUITE_P(Loop, LoopThreshold, ::testing::ValuesIn(kThresholdRows),
                         [](const ::testing::TestParamInfo<ThresholdRow> &info) { return info.param.name; });

TEST_F(LoopTest, TheThresholdIsMeasuredFromTheEndOfTheUpdateCycle)
{
    setInterval(2);
    // The first update cycle lasts ten minutes: the poll timer starts after it.
    onUpdateCycle = [this] { clock.setNow(clock.now() + 600000); };
    cycleAt(0);
    const qint64 afterFirst = clock.now() - start;
    onUpdateCycle = nullptr;
    cycleAt(afterFirst + 119998);
    cycleAt(afterFirst + 119999);
    EXPECT_EQ(updateCycles, 1);
    cycleAt(afterFirst + 119999);
    EXPECT_EQ(updateCycles, 2);
}

TEST_F(LoopTest, EachUpdateCycleComparesTheOwnPackageWithTheBuildInstalledNow)
{
    const QString package = QStringLiteral("/opt/stage/swpackages/pevra-6.9.0-124.linux.x86_64.rpm");
    const auto installed = [this](const char *release) {
        ASSERT_TRUE(hosttools::writeToolState(
            root.path(), QStringLiteral("rpm"), QStringLiteral("installed.json"),
            QByteArray(R"({"pevra": {"VERSION": "6.9.0", "RELEASE": ")") + release + R"(.esx"}})"));
    };
    CGlobal::resetComponentBuildCache();
    installed("123");
    setInterval(2);
    // Asked twice a cycle, as the staging and the report ask it.
    std::vector<bool> answers;
    onUpdateCycle = [&] {
        for (int ask = 0; ask < 2; ++ask)
            answers.push_back(CGlobal::isComponentBuildNewerThanInstalled(package));
    };
    cycleAt(0);
    // Another run of the agent installs that very package meanwhile.
    installed("124");
    cycleAt(119999);
    cycleAt(119999);
    EXPECT_EQ(updateCycles, 2);
    EXPECT_EQ(answers, (std::vector<bool>{true, true, false, false})) << "the second cycle found build 124 installed";
    int rpmRuns = 0;
    for (const hosttools::ToolCall &call : hosttools::toolCalls(root.path()))
        rpmRuns += call.tool == QLatin1String("rpm") ? 1 : 0;
    EXPECT_EQ(rpmRuns, 2) << "one comparison a cycle";
    CGlobal::resetComponentBuildCache();
}

TEST_F(LoopTest, AnExceptionOfTheFirstUpdateCycleIsLoggedAndTheTimerStillStarts)
{
    setInterval(2);
    onUpdateCycle = [] { throw std::runtime_error("controller gone"); };
    cycleAt(0);
    const std::vector<std::string> first = entries();
    EXPECT_TRUE(inOrder(first, {errorEntry(QStringLiteral("Application error: controller gone\n")),
                                infoEntry(QStringLiteral("PollingIntervalInMinutes=2 minutes\n"))}))
        << ::testing::PrintToString(first);
    onUpdateCycle = [] { throw 42; };
    cycleAt(119999);
    cycleAt(119999);
    EXPECT_EQ(updateCycles, 2);
    EXPECT_EQ(count(entries(), infoEntry(QStringLiteral("Unknown application error\n"))), 1u);
}

TEST_F(LoopTest, AnUnreadableIntervalLeavesTheCycleAtTwoMinutes)
{
    metadata->throwOnRead = QStringLiteral("ZRPEVRA.PollingIntervalInMinutes");
    cycleAt(0);
    EXPECT_EQ(updateCycles, 1) << "the gate's exception does not keep the update cycle back";
    const std::vector<std::string> first = entries();
    EXPECT_TRUE(inOrder(first, {errorEntry(QStringLiteral("Application error: unreadable ZRPEVRA.PollingIntervalInMinutes\n")),
                                infoEntry(QStringLiteral("PollingIntervalInMinutes=2 minutes\n"))}))
        << ::testing::PrintToString(first);
}

// ---- the stored credentials ----------------------------------------------------

struct CredentialsRow {
    const char *name;
    const char *details; // nullptr: no record file
    bool reloaded;
};

void PrintTo(const CredentialsRow &row, std::ostream *out)
{
    *out << row.name;
}

class LoopCredentials : public LoopTest, public ::testing::WithParamInterface<CredentialsRow>
{
};

TEST_P(LoopCredentials, ChangedCredentialsAreReloadedOnce)
{
    const CredentialsRow &row = GetParam();
    if (row.details)
        plantDetails(row.details);
    cycleAt(0);
    EXPECT_EQ(count(journal, "reload credentials"), row.reloaded ? 1u : 0u);
    const std::string line = infoEntry(QStringLiteral("Successfully set the isread flag to true"));
    EXPECT_EQ(count(entries(), line), row.reloaded ? 1u : 0u);
    if (row.details) {
        const HSharedPtr record = details();
        ASSERT_TRUE(record);
        EXPECT_TRUE(record->getBool(QStringLiteral("isread")));
        EXPECT_EQ(record->getString(QStringLiteral("username")), QStringLiteral("operator")) << "nothing else changes";
    }
    cycleAt(10);
    EXPECT_EQ(count(journal, "reload credentials"), row.reloaded ? 1u : 0u) << "taken up once";
}

const CredentialsRow kCredentialsRows[] = {
    {"Changed", R"({"username":"operator","isread":false})", true},
    {"WithoutFlag", R"({"username":"operator"})", true},
    // The flag a service left that was ended without its orderly stop: this
    // process has loaded nothing yet.
    {"LeftSetByAnEndedService", R"({"username":"operator","isread":true})", true},
    {"NoRecord", nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(Loop, LoopCredentials, ::testing::ValuesIn(kCredentialsRows),
                         [](const ::testing::TestParamInfo<CredentialsRow> &info) { return info.param.name; });

// A command that stores other credentials while the service takes up the
// stored ones (the reload may log a session out over the network first)
// keeps them: the service writes no old copy back, and its next step takes
// the new ones up.
TEST_F(LoopTest, CredentialsStoredDuringTheReloadAreKeptAndTakenUpNext)
{
    plantDetails(R"({"username":"operator","isread":false})");
    metadata->onReloadCredentials = [this] {
        metadata->onReloadCredentials = nullptr;
        plantDetails(R"({"username":"administrator","isread":false})");
    };
    cycleAt(0);
    HSharedPtr record = details();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->getString(QStringLiteral("username")), QStringLiteral("administrator"));
    EXPECT_FALSE(record->getBool(QStringLiteral("isread")));

    cycleAt(10);
    EXPECT_EQ(count(journal, "reload credentials"), 2u);
    record = details();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->getString(QStringLiteral("username")), QStringLiteral("administrator"));
    EXPECT_TRUE(record->getBool(QStringLiteral("isread")));
}

// ---- the self-update gate --------------------------------------------------------

TEST_F(LoopTest, ASelfUpdateHoldsTheUpdateCycleUntilAReSyncFindsItCompleted)
{
    setInterval(60);
    setSelfUpdate("InProgress");
    cycleAt(0);
    EXPECT_EQ(updateCycles, 0);
    EXPECT_EQ(count(entries(), kSkipping), 1u);

    cycleAt(29998); // the mark becomes 29999
    cycleAt(29999); // judged by 29999: no re-sync; the mark becomes 30000
    EXPECT_EQ(count(journal, "sync 1000"), 0u);
    cycleAt(29999);
    EXPECT_EQ(count(journal, "sync 1000"), 1u);
    EXPECT_EQ(count(entries(), kWaiting), 1u);

    // The re-sync restarted the poll timer: the next comes 30 s later.
    cycleAt(29999 + 29998);
    cycleAt(29999 + 29999);
    EXPECT_EQ(count(journal, "sync 1000"), 1u);
    // The controller now says the self-update is over: the re-sync brings it.
    metadata->onSync = [this] { setSelfUpdate("None"); };
    cycleAt(29999 + 29999);
    EXPECT_EQ(count(journal, "sync 1000"), 2u);
    EXPECT_EQ(updateCycles, 1) << "in the same cycle";
    const std::vector<std::string> completed = entries();
    EXPECT_TRUE(inOrder(completed, {kCompleted, kReached, infoEntry(QStringLiteral("Running automode\n"))}))
        << ::testing::PrintToString(completed);

    // Then the interval counts again.
    metadata->onSync = nullptr;
    cycleAt(29999 + 29999 + 3599999);
    cycleAt(29999 + 29999 + 3599999);
    EXPECT_EQ(updateCycles, 2);
}

TEST_F(LoopTest, ASelfUpdateThatEndsWithoutReSyncOpensTheGateForTheNextDueCycle)
{
    setInterval(2);
    setSelfUpdate("InProgress");
    cycleAt(0);
    setSelfUpdate("None");
    cycleAt(10); // opens the gate; the mark is 1, nothing is due
    EXPECT_EQ(updateCycles, 0);
    cycleAt(119999);
    cycleAt(119999);
    EXPECT_EQ(updateCycles, 1);
}

TEST_F(LoopTest, AfterSixHoursTheGateOpensForOneCycleAndClosesAgain)
{
    setInterval(2);
    setSelfUpdate("InProgress");
    cycleAt(0); // closes the gate; the self-update timer starts
    // Long cycles without a re-sync: the mark stays small, then jumps.
    cycleAt(21599000); // the timer reads 21,599,000: still closed; the mark becomes 21,599,001
    EXPECT_EQ(updateCycles, 0);
    EXPECT_EQ(count(journal, "sync 1000"), 0u);
    cycleAt(21600000); // the timer reads more than 21,599,999: the gate opens and the interval is due
    EXPECT_EQ(updateCycles, 1);

    // The self-update is still in progress: closed again, with a fresh timer.
    cycleAt(21600000 + 200000);
    cycleAt(21600000 + 400000);
    cycleAt(21600000 + 600000);
    EXPECT_EQ(updateCycles, 1);
    std::vector<std::string> later = entries();
    EXPECT_GE(count(later, kReached), 1u) << "the interval is only logged as reached";
    EXPECT_GE(count(later, kWaiting), 1u);
}

// ---- the wait ---------------------------------------------------------------------

struct WaitRow {
    const char *name;
    int interval; // CHIntent::INT_SENTINEL: absent
    int throws;   // 1 a standard exception, 2 another
    int steps;
};

void PrintTo(const WaitRow &row, std::ostream *out)
{
    *out << row.name;
}

class LoopWait : public LoopTest, public ::testing::WithParamInterface<WaitRow>
{
};

// The bound is interval x 60 milliseconds, compared after each 5-second step.
TEST_P(LoopWait, SleepsInFiveSecondStepsUntilTheBound)
{
    const WaitRow &row = GetParam();
    if (row.interval != CHIntent::INT_SENTINEL)
        setInterval(row.interval);
    if (row.throws == 1)
        metadata->throwOnRead = QStringLiteral("ZRPEVRA.PollingIntervalInMinutes");
    if (row.throws == 2)
        metadata->throwUnknownOnRead = QStringLiteral("ZRPEVRA.PollingIntervalInMinutes");
    CZRTOOLSApplication::pollWait(services());
    EXPECT_EQ(clock.slept, row.steps * 5000LL);
    const std::vector<std::string> all = entries();
    if (row.throws == 1) {
        EXPECT_EQ(count(all, errorEntry(QStringLiteral("Application error: unreadable "
                                                       "ZRPEVRA.PollingIntervalInMinutes\n"))),
                  1u);
    } else if (row.throws == 2) {
        EXPECT_EQ(count(all, infoEntry(QStringLiteral("Unknown application error\n"))), 1u);
    }
}

const WaitRow kWaitRows[] = {
    {"Interval83", 83, 0, 1},   {"Interval84", 84, 0, 2},         {"Interval1440", 1440, 0, 18},
    {"Interval2", 2, 0, 1},     {"Absent", CHIntent::INT_SENTINEL, 0, 1}, {"StandardException", 60, 1, 1},
    {"OtherException", 60, 2, 1},
};

INSTANTIATE_TEST_SUITE_P(Loop, LoopWait, ::testing::ValuesIn(kWaitRows),
                         [](const ::testing::TestParamInfo<WaitRow> &info) { return info.param.name; });

TEST_F(LoopTest, AStopEndsTheStepEarlyAndIsLoggedOnce)
{
    CZRTOOLSApplication::setupSignals();
    clock.onSleep = [this] {
        if (clock.sleeps == 2) {
            std::raise(SIGTERM);
            std::raise(SIGUSR1);
        }
    };
    CZRTOOLSApplication::sleepLoop(86400);
    EXPECT_LT(clock.slept, 5000) << "the step ended at the slice that saw the stop";
    EXPECT_TRUE(CZRTOOLSApplication::isStopRequested());
    std::raise(SIGTERM);
    EXPECT_TRUE(CZRTOOLSApplication::isStopRequested());
    EXPECT_EQ(count(entries(), kStopLine), 1u);
}

TEST_F(LoopTest, TheExecutorsPauseLastsAtLeastItsLengthOnTheClock)
{
    CZRTOOLSApplication::setupSignals();
    clock.onSleep = [] { std::raise(SIGUSR1); };
    CZRTOOLSApplication::msleep(5000);
    EXPECT_GE(clock.now() - start, 5000) << "a signal does not cut the pause short";
    clock.onSleep = nullptr;
    const qint64 before = clock.now();
    CZRTOOLSApplication::msleep(0);
    CZRTOOLSApplication::msleep(-3);
    EXPECT_EQ(clock.now(), before);
}

// ---- one step of the loop over the record files -----------------------------------

// Steps over the metadata interface the agent itself has, whose reads go to
// the record files; the files are replaced in place, past the agent's
// writers, as another process would.
class LoopStep : public LoopTest
{
protected:
    void SetUp() override
    {
        LoopTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        plantDetails(R"({"username":"operator","isread":true})");
        plantRecord(QLatin1String(CJsonInterface::PEVRA_SETTINGS_DATA), R"({"RequestStatus":"Idle"})");
        plantRecord(QLatin1String(CJsonInterface::SYSTEM_INVENTORY), R"({"ComponentInventory":[]})");
        plantInterval(2);
        routed.reset(new CPEVRAMetadataInterface(dataService.get(), store.get(), false));
    }
    void TearDown() override
    {
        routed.reset();
        LoopTest::TearDown();
    }
    void plantRecord(const QString &className, const char *json)
    {
        QFile file(root.real(QStringLiteral("/opt/pevra/vital/%1.json").arg(className)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_GT(file.write(json), 0);
    }
    void plantInterval(int minutes)
    {
        const QByteArray json =
            QStringLiteral(R"({"SelfUpdateStatus":"None","IsSelfUpdate":false,"PollingIntervalInMinutes":%1})")
                .arg(minutes)
                .toUtf8();
        plantRecord(QLatin1String(CJsonInterface::PEVRA_DATA), json.constData());
    }
    // One step; the milliseconds its wait slept.
    qint64 step()
    {
        const qint64 before = clock.slept;
        CZRTOOLSApplication::pollStep(
            CZRTOOLSApplication::Services{adapter.get(), routed.get(), dataService.get(), store.get(), false});
        return clock.slept - before;
    }

    std::unique_ptr<CPEVRAMetadataInterface> routed;
};

// The step's reads (the credentials flag, the default records, the
// self-update gate, the interval twice) each look at a record file once;
// while the record directory's watch sees no change, the next steps keep
// what was read and look at none; a change by another writer makes the
// next step look at each again.
TEST_F(LoopStep, AnIdleStepLooksAtEachRecordFileOnceAndThenAtNone)
{
    const QStringList files = {QStringLiteral("CPEVRAZolDetails"), QLatin1String(CJsonInterface::PEVRA_DATA),
                               QLatin1String(CJsonInterface::PEVRA_SETTINGS_DATA),
                               QLatin1String(CJsonInterface::SYSTEM_INVENTORY)};
    std::map<QString, quint64> before;
    auto mark = [&] {
        for (const QString &file : files)
            before[file] = CRecordSnapshot::consults(file);
    };
    auto looked = [&](quint64 times, const char *when) {
        for (const QString &file : files)
            EXPECT_EQ(CRecordSnapshot::consults(file) - before[file], times) << file.toStdString() << " " << when;
    };
    step();
    ASSERT_EQ(updateCycles, 1);
    // The first cycle wrote records back: the next step reads them afresh.
    mark();
    step();
    EXPECT_EQ(updateCycles, 1) << "an idle step";
    looked(1, "after the first cycle's writes");
    mark();
    step();
    step();
    looked(0, "in idle steps");
    plantRecord(QLatin1String(CJsonInterface::SYSTEM_INVENTORY), R"({"ComponentInventory":[],"x":1})");
    mark();
    step();
    looked(1, "after another writer's change");
}

// Interval 2 waits one 5-second step, 100 (a 6000 ms bound) two.
TEST_F(LoopStep, AChangeByAnotherWriterBetweenStepsIsSeenByTheNextStep)
{
    EXPECT_EQ(step(), 5000);
    EXPECT_EQ(step(), 5000);
    plantInterval(100);
    EXPECT_EQ(step(), 10000);
    plantInterval(2);
    EXPECT_EQ(step(), 5000);
}

struct CycleRow {
    const char *name;
    int cycle; // the update cycle that changes the file: 1 the first, 2 a due one
};

void PrintTo(const CycleRow &row, std::ostream *out)
{
    *out << row.name;
}

class LoopStepCycle : public LoopStep, public ::testing::WithParamInterface<CycleRow>
{
};

// What an update cycle's programs write is what the rest of its step reads:
// the step's wait after the cycle takes the new interval.
TEST_P(LoopStepCycle, WhatTheUpdateCycleChangesIsSeenByTheRestOfItsStep)
{
    onUpdateCycle = [this] {
        if (updateCycles == GetParam().cycle)
            plantInterval(100);
    };
    if (GetParam().cycle > 1) {
        // The mark taken at the end of the second step's checks reaches
        // the two minutes: the third step runs the due cycle.
        EXPECT_EQ(step(), 5000);
        clock.setNow(clock.now() + 2 * 60000);
        EXPECT_EQ(step(), 5000);
    }
    EXPECT_EQ(step(), 10000);
    EXPECT_EQ(updateCycles, GetParam().cycle);
}

const CycleRow kCycleRows[] = {{"FirstCycle", 1}, {"DueCycle", 2}};

INSTANTIATE_TEST_SUITE_P(Loop, LoopStepCycle, ::testing::ValuesIn(kCycleRows),
                         [](const ::testing::TestParamInfo<CycleRow> &info) { return info.param.name; });

// ---- the run around the loop ------------------------------------------------------

class RunTest : public LoopTest
{
protected:
    void SetUp() override
    {
        LoopTest::SetUp();
        // Should a stop go amiss, the run still ends.
        clock.onSleep = [this] {
            if (clock.sleeps > 100000)
                std::raise(SIGTERM);
        };
    }
    bool pidFileExists() const { return QFileInfo::exists(root.real(kPidFile)); }
};

TEST_F(RunTest, ASignalEndsTheRunInOrder)
{
    plantDetails(R"({"username":"operator","isread":true})");
    metadata->set(QStringLiteral("ZRPEVRA.ServiceState"), QStringLiteral("Running"));
    QByteArray pidFileContent;
    CZRTOOLSApplication::setupSignals();
    onUpdateCycle = [&] {
        QFile file(root.real(kPidFile));
        if (file.open(QIODevice::ReadOnly))
            pidFileContent = file.readAll();
        std::raise(SIGTERM);
        std::raise(SIGUSR1);
    };
    CZRTOOLSApplication::runService(services());
    EXPECT_EQ(pidFileContent, QByteArray::number(static_cast<qlonglong>(::getpid()))) << "no line end";
    EXPECT_FALSE(pidFileExists());
    EXPECT_EQ(updateCycles, 1);
    const std::vector<std::string> all = entries();
    EXPECT_TRUE(inOrder(all, {infoEntry(QStringLiteral("Service started\n")),
                              infoEntry(QStringLiteral("Starting polling loop\n")), kStopLine,
                              infoEntry(QStringLiteral("Service stopped\n")),
                              infoEntry(QStringLiteral("Successfully set the isread flag to false"))}))
        << ::testing::PrintToString(all);
    EXPECT_EQ(count(all, kStopLine), 1u);
    EXPECT_EQ(count(journal, "set ZRPEVRA.ServiceState=Stopped"), 1u);
    const HSharedPtr record = details();
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->getBool(QStringLiteral("isread")));
}

TEST_F(RunTest, AStopDuringTheWaitEndsTheRunAfterThatStep)
{
    CZRTOOLSApplication::setupSignals();
    clock.onSleep = [this] {
        if (clock.sleeps == 1)
            std::raise(SIGTERM);
    };
    CZRTOOLSApplication::runService(services());
    EXPECT_EQ(updateCycles, 1);
    EXPECT_LT(clock.slept, 5000);
    EXPECT_FALSE(pidFileExists());
    EXPECT_EQ(count(journal, "set ZRPEVRA.ServiceState=Stopped"), 1u);
}

TEST_F(RunTest, AnExceptionThatEndsTheRunRemovesThePidFileAndLeavesTheState)
{
    metadata->set(QStringLiteral("ZRPEVRA.ServiceState"), QStringLiteral("Running"));
    metadata->throwOnSchedule = true; // outside the cycle's own guards
    bool pidFileSeen = false;
    onUpdateCycle = [&] { pidFileSeen = pidFileExists(); };
    CZRTOOLSApplication::runService(services());
    EXPECT_TRUE(pidFileSeen);
    EXPECT_FALSE(pidFileExists()) << "a dead service must not count as running";
    const std::vector<std::string> all = entries();
    EXPECT_EQ(count(all, errorEntry(QStringLiteral("Application error: schedule unreadable\n"))), 1u);
    EXPECT_EQ(count(all, infoEntry(QStringLiteral("Service stopped\n"))), 0u);
    EXPECT_EQ(count(journal, "set ZRPEVRA.ServiceState=Stopped"), 0u);
}

struct RunEndRow {
    const char *name;
    bool exception; // an exception ends the run, else a signal
};

void PrintTo(const RunEndRow &row, std::ostream *out)
{
    *out << row.name;
}

class RunEnd : public RunTest, public ::testing::WithParamInterface<RunEndRow>
{
};

// The tools take the service for stopped once its pid file is gone and may
// start the next one at once: the root's service lock goes with the file.
TEST_P(RunEnd, TheRootGoesToTheNextServiceWithThePidFile)
{
    ASSERT_FALSE(CGlobal::isAnotherInstanceRunning(0)) << "this process is the root's service";
    CZRTOOLSApplication::setupSignals();
    metadata->throwOnSchedule = GetParam().exception;
    bool secondRefused = false;
    onUpdateCycle = [&] {
        testsupport::OtherService second;
        secondRefused = !second.holding();
        if (!GetParam().exception)
            std::raise(SIGTERM);
    };
    CZRTOOLSApplication::runService(services());
    EXPECT_TRUE(secondRefused) << "no second service while the first runs";
    EXPECT_FALSE(pidFileExists());
    testsupport::OtherService next;
    EXPECT_TRUE(next.holding());
}

const RunEndRow kRunEndRows[] = {{"Signal", false}, {"Exception", true}};

// A stopping service's last writes (its ServiceState, isread, the audit
// flush) are still the root's service's: a next service started on seeing
// the pid file gone must find them done, not write beside them.
TEST_F(RunTest, ThePidFileAndTheRootGoOnlyAfterTheLastWrite)
{
    plantDetails(R"({"username":"operator","isread":true})");
    metadata->set(QStringLiteral("ZRPEVRA.ServiceState"), QStringLiteral("Running"));
    ASSERT_FALSE(CGlobal::isAnotherInstanceRunning(0)) << "this process is the root's service";
    CZRTOOLSApplication::setupSignals();
    onUpdateCycle = [] { std::raise(SIGTERM); };
    int stoppedWrites = 0;
    bool pidFileAtTheWrite = false;
    bool rootHeldAtTheWrite = false;
    metadata->onSetString = [&](const QString &write) {
        if (write != QLatin1String("ZRPEVRA.ServiceState=Stopped"))
            return;
        ++stoppedWrites;
        pidFileAtTheWrite = pidFileExists();
        testsupport::OtherService next;
        rootHeldAtTheWrite = !next.holding();
    };
    CZRTOOLSApplication::runService(services());
    ASSERT_EQ(stoppedWrites, 1);
    EXPECT_TRUE(pidFileAtTheWrite) << "the tools would take the service for stopped while it still writes";
    EXPECT_TRUE(rootHeldAtTheWrite) << "a next service would run beside the stopping one";
    const HSharedPtr record = details();
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->getBool(QStringLiteral("isread")));
    // The record write and the pid file's end, in the order they happened.
    const QByteArray log = readLog();
    const int isreadWritten = log.lastIndexOf("Successfully set the isread flag to false");
    const int pidFileGone = log.lastIndexOf("ZRTools: deleteLinuxServicePidFile");
    ASSERT_GE(isreadWritten, 0);
    ASSERT_GE(pidFileGone, 0);
    EXPECT_LT(isreadWritten, pidFileGone) << "the last record write came after the pid file went";
    EXPECT_FALSE(pidFileExists());
    testsupport::OtherService next;
    EXPECT_TRUE(next.holding()) << "the root goes to the next service once the end is recorded";
}

// From the stop signal on, the service is one that is ending, for the tools
// too: a start made while the step in progress ends, or during the end's
// writes, waits for its end instead of taking it for running. The mark goes
// with the root.
TEST_F(RunTest, TheServiceIsStoppingFromTheSignalToItsEnd)
{
    ASSERT_FALSE(CGlobal::isAnotherInstanceRunning(0)) << "this process is the root's service";
    CZRTOOLSApplication::setupSignals();
    CServicePidFile::State inTheStep = CServicePidFile::Absent;
    CServicePidFile::State beforeTheSignal = CServicePidFile::Absent;
    onUpdateCycle = [&] {
        beforeTheSignal = CServicePidFile::state();
        std::raise(SIGTERM);
        inTheStep = CServicePidFile::state();
    };
    CServicePidFile::State atTheLastWrite = CServicePidFile::Absent;
    qint64 holder = 0;
    metadata->onSetString = [&](const QString &write) {
        if (write == QLatin1String("ZRPEVRA.ServiceState=Stopped"))
            atTheLastWrite = CServicePidFile::state(&holder);
    };
    CZRTOOLSApplication::runService(services());
    EXPECT_EQ(beforeTheSignal, CServicePidFile::Running);
    EXPECT_EQ(inTheStep, CServicePidFile::Stopping) << "a start would take the service for running";
    EXPECT_EQ(atTheLastWrite, CServicePidFile::Stopping);
    EXPECT_EQ(holder, ::getpid());
    EXPECT_EQ(CServicePidFile::state(), CServicePidFile::Absent);
    testsupport::OtherService next;
    ASSERT_TRUE(next.holding());
    EXPECT_EQ(CServicePidFile::state(), CServicePidFile::Held) << "the next service is no stopping one";
}

INSTANTIATE_TEST_SUITE_P(Run, RunEnd, ::testing::ValuesIn(kRunEndRows),
                         [](const ::testing::TestParamInfo<RunEndRow> &info) { return info.param.name; });

TEST_F(RunTest, WithoutAPidFileNoLoopRuns)
{
    ASSERT_TRUE(QDir(root.real(QStringLiteral("/var/run/vmware"))).removeRecursively());
    CZRTOOLSApplication::runService(services());
    EXPECT_EQ(updateCycles, 0);
    EXPECT_EQ(count(entries(), errorEntry(QStringLiteral("writeLinuxServicePidToFile:not able to create a pid file\n"))),
              1u);
    EXPECT_EQ(count(journal, "set ZRPEVRA.ServiceState=Stopped"), 0u);
}

// ---- ServiceState -----------------------------------------------------------------

struct StateRow {
    const char *name;
    const char *current;
    const char *wanted;
    int setAnswer;
    bool written; // a write was made
    bool answer;
};

void PrintTo(const StateRow &row, std::ostream *out)
{
    *out << row.name;
}

class LoopServiceState : public ServiceTest, public ::testing::WithParamInterface<StateRow>
{
};

TEST_P(LoopServiceState, WritesOnlyAChangeAndAnswersWhetherItWasTaken)
{
    const StateRow &row = GetParam();
    plantDetails(R"({"username":"operator","isread":true})");
    metadata->set(QStringLiteral("ZRPEVRA.ServiceState"), QString::fromLatin1(row.current));
    metadata->setAnswer = row.setAnswer;
    EXPECT_EQ(CZRTOOLSApplication::setServiceState(services(), QString::fromLatin1(row.wanted)), row.answer);
    EXPECT_EQ(journal.front(), "reload credentials");
    EXPECT_EQ(count(journal, "set ZRPEVRA.ServiceState=" + std::string(row.wanted)), row.written ? 1u : 0u);
    const HSharedPtr record = details();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->getBool(QStringLiteral("isread")), std::string(row.wanted) != "Stopped")
        << "only an exact Stopped clears it, written or not";
}

const StateRow kStateRows[] = {
    {"SameIgnoringCase", "running", "Running", 0, false, false},
    {"Changed", "Running", "Disabled", 0, true, true},
    {"Refused", "Running", "Disabled", 1, true, false},
    {"Stopped", "Running", "Stopped", 0, true, true},
    {"AlreadyStopped", "STOPPED", "Stopped", 0, false, false},
    {"StoppedInOtherCase", "Running", "stopped", 0, true, true},
};

INSTANTIATE_TEST_SUITE_P(Loop, LoopServiceState, ::testing::ValuesIn(kStateRows),
                         [](const ::testing::TestParamInfo<StateRow> &info) { return info.param.name; });

// ---- the self-update test ----------------------------------------------------------

struct SelfUpdateRow {
    const char *name;
    const char *status;
    bool isSelfUpdate;
    bool redfish;
    int queueCount;
    const char *requestor;
    const char *requestStatus;
    int process; // 1 this live process, 0 the id 0, -1 a finished child
    bool answer;
};

void PrintTo(const SelfUpdateRow &row, std::ostream *out)
{
    *out << row.name;
}

class LoopSelfUpdateInProgress : public ServiceTest, public ::testing::WithParamInterface<SelfUpdateRow>
{
protected:
    bool isRedfish() const override { return GetParam().redfish; }
};

TEST_P(LoopSelfUpdateInProgress, AnswersByStatusRequestAndManagerProcess)
{
    const SelfUpdateRow &row = GetParam();
    metadata->set(QStringLiteral("ZRPEVRA.SelfUpdateStatus"), QString::fromLatin1(row.status));
    metadata->set(QStringLiteral("ZRPEVRA.IsSelfUpdate"), row.isSelfUpdate);
    metadata->set(QStringLiteral("updatetaskqueue.Members@odata.count"), row.queueCount);
    metadata->set(QStringLiteral("ZRPEVRA.OperationRequestor"), QString::fromLatin1(row.requestor));
    metadata->set(QStringLiteral("Settings.RequestStatus"), QString::fromLatin1(row.requestStatus));
    int processId = 0;
    if (row.process == 1) {
        processId = static_cast<int>(::getpid());
    } else if (row.process == -1) {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        processId = static_cast<int>(child);
    }
    metadata->set(QStringLiteral("ZRPEVRA.ZRTRELMPID"), processId);
    EXPECT_EQ(CZRTOOLSApplication::isSelfUpdateInProgress(services()), row.answer);
}

const SelfUpdateRow kSelfUpdateRows[] = {
    {"InProgress", "InProgress", false, true, 0, "", "Idle", 0, true},
    {"InProgressAnyCase", "inprogress", false, true, 0, "", "Idle", 0, true},
    {"OtherStatus", "Completed", true, true, 1, "OS Administrator", "Installing", 1, false},
    {"EmptyStatus", "", true, true, 1, "OS Administrator", "Installing", 1, false},
    {"NoneWithoutRequest", "None", false, true, 1, "OS Administrator", "Installing", 1, false},
    {"InstallingWithLiveManager", "None", true, true, 0, "ZRQuinsar", "installing", 1, true},
    {"InstallingWithoutManager", "None", true, true, 0, "ZRQuinsar", "installing", 0, false},
    {"InstallingWithFinishedManager", "none", true, true, 0, "ZRQuinsar", "Installing", -1, false},
    {"LocalQueuedWithLiveManager", "None", true, true, 2, "os administrator", "Idle", 1, true},
    {"LocalQueuedWithoutManager", "None", true, true, 2, "OS Administrator", "Installing", 0, false},
    {"EmptyQueueNotInstalling", "None", true, true, 0, "OS Administrator", "Staged", 1, false},
    {"LegacyAddressesNotInstalling", "None", true, false, 2, "OS Administrator", "Staged", 1, false},
};

INSTANTIATE_TEST_SUITE_P(Loop, LoopSelfUpdateInProgress, ::testing::ValuesIn(kSelfUpdateRows),
                         [](const ::testing::TestParamInfo<SelfUpdateRow> &info) { return info.param.name; });

} // namespace
