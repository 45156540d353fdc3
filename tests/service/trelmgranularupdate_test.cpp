// The update manager's progress watcher on its own thread, one poll at a
// time: the test holds each of its 10-second sleeps (asked of the clock
// seam) until it has written the execution-details files of that moment,
// with modification times it sets, then lets one poll run and looks at the
// granular status written and the entries logged.
#include "trelmfixture.h"
#include "../common/wholesecondfilesystem.h"

#include "engine/executiondetailsfiles.h"
#include "engine/trelmgranularupdate.h"
#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>

using namespace trelmtest;
using testsupport::infoEntry;

namespace {

const std::chrono::seconds PATIENCE(20);

// Holds every sleep of the clock seam until the test lets it end.
class SteppedSleeps
{
public:
    SteppedSleeps()
    {
        CClock::setFunctions({}, [this](qint64 ms) { sleep(ms); });
    }
    ~SteppedSleeps()
    {
        releaseAll();
        CClock::setFunctions({}, {});
    }

    // Waits until the watcher sleeps.
    bool sleeping()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, PATIENCE, [this] { return m_entered > m_released; });
    }
    // Ends the sleep under way and waits until the poll after it is done
    // (the watcher sleeps again).
    bool poll() { return endSleep() && sleeping(); }
    // Ends the sleep under way without waiting for the next.
    bool endSleep()
    {
        if (!sleeping())
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_released;
        m_changed.notify_all();
        return true;
    }
    // Every sleep from now on returns at once.
    void releaseAll()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free = true;
        m_changed.notify_all();
    }
    std::vector<qint64> lengths()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lengths;
    }

private:
    void sleep(qint64 ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_lengths.push_back(ms);
        const int mine = ++m_entered;
        m_changed.notify_all();
        m_changed.wait(lock, [this, mine] { return m_free || m_released >= mine; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_entered = 0;
    int m_released = 0;
    bool m_free = false;
    std::vector<qint64> m_lengths;
};

// One execution-details document: the node's code and arguments, the
// baseline's code, each left out when absent.
struct Details
{
    std::optional<QString> node;
    std::optional<QString> nodeArgs;
    std::optional<QString> baseline;
};

QByteArray documentOf(const Details &d)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<executiondetails>\n";
    if (d.node) {
        xml += "  <noderesults><node><name>localhost</name><status_code>" + d.node->toUtf8() + "</status_code>";
        if (d.nodeArgs)
            xml += "<status_args>" + d.nodeArgs->toUtf8() + "</status_args>";
        xml += "</node></noderesults>\n";
    }
    if (d.baseline)
        xml += "  <baselineresults><baseline><status_code>" + d.baseline->toUtf8() + "</status_code></baseline></baselineresults>\n";
    return xml + "</executiondetails>\n";
}

const QString DETAILS = QStringLiteral("/var/log/trelm/TRELM_Execution_Details_1.xml");

class TrelmGranularUpdateTest : public TrelmTest
{
protected:
    void TearDown() override
    {
        sleeps.releaseAll();
        if (watcher) {
            watcher->stop();
            EXPECT_TRUE(watcher->wait(20000));
        }
        watcher.reset();
        TrelmTest::TearDown();
    }
    void start(const QStringList &existing = {})
    {
        watcher = std::make_unique<CTrelmGranularUpdate>(existing, &metadata);
        watcher->start();
        ASSERT_TRUE(sleeps.sleeping());
    }
    // Stops the watcher the way its owner does, letting the sleep under way
    // end, and waits for it.
    void finish()
    {
        ASSERT_TRUE(watcher);
        watcher->stop();
        ASSERT_TRUE(sleeps.endSleep());
        ASSERT_TRUE(watcher->wait(20000));
    }
    // A time after the run started, later with each step.
    QDateTime later(int step) const { return m_started.addSecs(3600 + step); }

    SteppedSleeps sleeps;
    std::unique_ptr<CTrelmGranularUpdate> watcher;

private:
    const QDateTime m_started = QDateTime::currentDateTime();
};

struct ReadingCase
{
    std::string name;
    std::vector<Details> reads; // one rewrite of the followed file each
    std::vector<GranularStatus> writes;
};

void PrintTo(const ReadingCase &c, std::ostream *os)
{
    *os << c.name;
}

const QString COMPLETED = QStringLiteral("PEVRA.6.9.0.DeploymentCompleted");
const QString IN_PROGRESS = QStringLiteral("PEVRA.6.9.0.ComponentDeploymentInProgress");
const QString ARGS = QStringLiteral("c1,c2");

const ReadingCase READING_CASES[] = {
    {"completed_deployment_with_arguments_is_told_as_in_progress", {{COMPLETED, ARGS, {}}},
     {{IN_PROGRESS, ARGS, true}}},
    {"same_content_again_writes_nothing_and_leaves_the_baseline", {{COMPLETED, ARGS, "B1"}, {COMPLETED, ARGS, "B1"}},
     {{IN_PROGRESS, ARGS, true}}},
    {"third_same_read_reaches_the_baseline",
     {{COMPLETED, ARGS, "B1"}, {COMPLETED, ARGS, "B1"}, {COMPLETED, ARGS, "B1"}},
     {{IN_PROGRESS, ARGS, true}, {"B1", "", false}}},
    {"node_without_arguments", {{QStringLiteral("PEVRA.6.9.0.InventoryStarted"), {}, {}}},
     {{"PEVRA.6.9.0.InventoryStarted", "", false}}},
    {"node_and_baseline_new_together_node_only", {{QStringLiteral("N1"), {}, "B1"}}, {{"N1", "", false}}},
    {"baseline_by_a_later_read_with_the_node_unchanged",
     {{QStringLiteral("N1"), {}, "B1"}, {QStringLiteral("N1"), {}, "B1"}, {QStringLiteral("N1"), {}, "B2"}},
     {{"N1", "", false}, {"B1", "", false}, {"B2", "", false}}},
    {"code_ending_in_a_dot_gets_the_part_appended", {{QStringLiteral("a.DeploymentCompleted."), ARGS, {}}},
     {{"a.DeploymentCompleted.ComponentDeploymentInProgress", ARGS, true}}},
    {"code_ending_in_a_dot_without_a_completion_is_kept", {{QStringLiteral("a.b."), ARGS, {}}}, {{"a.b.", ARGS, true}}},
    {"code_without_a_dot_becomes_the_part_alone", {{QStringLiteral("DeploymentCompleted"), ARGS, {}}},
     {{"ComponentDeploymentInProgress", ARGS, true}}},
    {"completed_code_changed_with_the_same_arguments_writes_nothing",
     {{COMPLETED, ARGS, {}}, {QStringLiteral("PEVRA.6.9.0.FirmwareDeploymentCompleted"), ARGS, {}}},
     {{IN_PROGRESS, ARGS, true}}},
    {"new_arguments_of_the_same_code", {{QStringLiteral("N1"), QStringLiteral("a"), {}}, {QStringLiteral("N1"), QStringLiteral("b"), {}}},
     {{"N1", "a", true}, {"N1", "b", true}}},
    {"no_status_members_nothing_written", {{{}, {}, {}}}, {}},
};

class TrelmGranularUpdateReading : public TrelmGranularUpdateTest, public ::testing::WithParamInterface<ReadingCase>
{
};

TEST_P(TrelmGranularUpdateReading, WritesWhatIsNew)
{
    const ReadingCase &c = GetParam();
    writeFileAt(DETAILS, documentOf(c.reads.front()), later(0));
    start();
    ASSERT_TRUE(sleeps.poll()) << "the poll that chooses the file";
    for (size_t i = 0; i < c.reads.size(); ++i) {
        if (i > 0)
            writeFileAt(DETAILS, documentOf(c.reads[i]), later(static_cast<int>(i)));
        ASSERT_TRUE(sleeps.poll()) << "read " << i;
    }
    finish();
    EXPECT_EQ(metadata.writes(), c.writes);
}

INSTANTIATE_TEST_SUITE_P(Reads, TrelmGranularUpdateReading, ::testing::ValuesIn(READING_CASES),
                         [](const ::testing::TestParamInfo<ReadingCase> &info) { return info.param.name; });

TEST_F(TrelmGranularUpdateTest, RepeatedCompletedReadLogsItsCodeAgainOnRunChannel)
{
    const QByteArray completed = documentOf({COMPLETED, ARGS, QStringLiteral("B1")});
    writeFileAt(DETAILS, completed, later(0));
    start();
    ASSERT_TRUE(sleeps.poll());
    takeEntries();
    ASSERT_TRUE(sleeps.poll());
    const QString codeLine = QStringLiteral("TRELM Granular status update Node Status Code is  %1\n").arg(COMPLETED);
    EXPECT_EQ(takeEntries(), (std::vector<std::string>{
                                 infoEntry(codeLine),
                                 infoEntry(QStringLiteral("TRELM Granular status update Node Args are is  c1,c2\n")),
                             }));
    writeFileAt(DETAILS, completed, later(1));
    ASSERT_TRUE(sleeps.poll());
    EXPECT_EQ(takeEntries(), std::vector<std::string>{infoEntry(codeLine)}) << "logged again, nothing written";
    EXPECT_TRUE(runAuditText().contains(codeLine.toUtf8()));
    finish();
}

TEST_F(TrelmGranularUpdateTest, FileOfTheExistingListIsNotChosen)
{
    const QString old = QStringLiteral("/var/log/trelm/TRELM_Execution_Details_old.xml");
    const QString fresh = QStringLiteral("/var/log/trelm/TRELM_Execution_Details_new.xml");
    writeFileAt(old, documentOf({QStringLiteral("OLD"), {}, {}}), later(10));
    writeFileAt(fresh, documentOf({QStringLiteral("NEW"), {}, {}}), later(0));
    start({QStringLiteral("TRELM_Execution_Details_old.xml")});
    takeEntries();
    ASSERT_TRUE(sleeps.poll());
    ASSERT_TRUE(sleeps.poll());
    const std::string look = infoEntry(QStringLiteral("TRELM_Execution_Details xml %1 exists.\n").arg(old));
    EXPECT_EQ(takeEntries(), (std::vector<std::string>{look, look})) << "looked up on every poll";

    writeFileAt(fresh, documentOf({QStringLiteral("NEW"), {}, {}}), later(20));
    ASSERT_TRUE(sleeps.poll()) << "chosen now that it is the newest";
    ASSERT_TRUE(sleeps.poll()) << "read";
    finish();
    EXPECT_EQ(metadata.writes(), (std::vector<GranularStatus>{{"NEW", "", false}}));
}

TEST_F(TrelmGranularUpdateTest, FileFromBeforeTheRunIsReadOnlyOnceModified)
{
    writeFileAt(DETAILS, documentOf({QStringLiteral("N1"), {}, {}}), QDateTime::currentDateTime().addSecs(-3600));
    start();
    ASSERT_TRUE(sleeps.poll());
    ASSERT_TRUE(sleeps.poll());
    EXPECT_TRUE(metadata.writes().empty());
    writeFileAt(DETAILS, documentOf({QStringLiteral("N1"), {}, {}}), later(0));
    ASSERT_TRUE(sleeps.poll());
    EXPECT_EQ(metadata.writes(), (std::vector<GranularStatus>{{"N1", "", false}}));
    finish();
}

TEST_F(TrelmGranularUpdateTest, HalfWrittenFileIsReadAgainAfterItsNextChange)
{
    const QByteArray whole = documentOf({QStringLiteral("N1"), {}, {}});
    writeFileAt(DETAILS, whole.left(whole.size() - 25), later(0));
    start();
    ASSERT_TRUE(sleeps.poll());
    takeEntries();
    ASSERT_TRUE(sleeps.poll());
    EXPECT_EQ(takeEntries(), std::vector<std::string>{infoEntry(QStringLiteral("Error in reading the file %1\n").arg(DETAILS))});
    EXPECT_TRUE(metadata.writes().empty());
    writeFileAt(DETAILS, whole, later(1));
    ASSERT_TRUE(sleeps.poll());
    finish();
    EXPECT_EQ(metadata.writes(), (std::vector<GranularStatus>{{"N1", "", false}}));
}

TEST_F(TrelmGranularUpdateTest, StopBeforeTheFirstSleepEndsStillLooksOnceThenMakesTheFinalPass)
{
    writeFileAt(DETAILS, documentOf({QStringLiteral("N1"), {}, {}}), later(0));
    start();
    takeEntries();
    watcher->stop();
    ASSERT_TRUE(sleeps.endSleep());
    ASSERT_TRUE(watcher->wait(20000));
    EXPECT_EQ(sleeps.lengths(), std::vector<qint64>{10000}) << "one whole sleep of 10 s";
    const std::vector<std::string> entries = takeEntries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(),
                         infoEntry(QStringLiteral("TRELM_Execution_Details xml %1 exists.\n").arg(DETAILS))),
              1);
    EXPECT_EQ(metadata.writes(), (std::vector<GranularStatus>{{"N1", "", false}})) << "read by the final pass";
}

TEST_F(TrelmGranularUpdateTest, StopLogsAndReturnsAtOnce)
{
    start();
    takeEntries();
    watcher->stop();
    EXPECT_EQ(takeEntries(), std::vector<std::string>{infoEntry(QStringLiteral("Stopped File Watcher"))});
    EXPECT_TRUE(watcher->isRunning()) << "stop does not wait for the thread";
    finish();
}

TEST_F(TrelmGranularUpdateTest, DestroyedWhileRunningWaitsForItsThread)
{
    start();
    sleeps.releaseAll();
    // The object waits for its thread before it goes (no crash, no leak).
    watcher.reset();
}

TEST_F(TrelmGranularUpdateTest, WriteHoldsTheAdaptersOperationLock)
{
    std::optional<bool> otherThreadGotTheLock;
    metadata.onWrite = [this, &otherThreadGotTheLock] {
        std::thread other([this, &otherThreadGotTheLock] {
            const bool locked = adapter.operationMutex().try_lock();
            if (locked)
                adapter.operationMutex().unlock();
            otherThreadGotTheLock = locked;
        });
        other.join();
    };
    writeFileAt(DETAILS, documentOf({QStringLiteral("N1"), {}, {}}), later(0));
    start();
    ASSERT_TRUE(sleeps.poll());
    ASSERT_TRUE(sleeps.poll());
    finish();
    ASSERT_TRUE(otherThreadGotTheLock.has_value());
    EXPECT_FALSE(*otherThreadGotTheLock);
}

// Rewrites the manager makes within one second. Where file times tick in
// whole seconds every one of them shows the same modification time: the
// time of the version read before, or, for the first, one earlier than the
// moment in that second the watcher took as its start. Each rewrite is read
// all the same, the last one by the final pass.
enum class DetailsDisk { TestRoot, WholeSeconds };

struct SecondCase
{
    const char *name;
    DetailsDisk disk;
    // On the test root: the second the versions carry is an hour after the
    // run's start (the first version is later than the start), not the
    // start's own.
    bool secondAhead;
};

void PrintTo(const SecondCase &c, std::ostream *os)
{
    *os << c.name;
}

class TrelmGranularUpdateWithinOneSecond : public TrelmGranularUpdateTest,
                                           public ::testing::WithParamInterface<SecondCase>
{
protected:
    void SetUp() override
    {
        TrelmGranularUpdateTest::SetUp();
        if (GetParam().disk == DetailsDisk::WholeSeconds) {
            root.makeDirectory(QStringLiteral("/var/log/trelm"));
            wholeSeconds = std::make_unique<testsupport::WholeSecondFileSystem>(
                root.path() + QStringLiteral("/wholeseconds.img"), real(QStringLiteral("/var/log/trelm")));
            if (!wholeSeconds->mounted())
                GTEST_SKIP() << wholeSeconds->reason().toStdString();
        }
    }
    void TearDown() override
    {
        // The watcher ends before the file system goes.
        TrelmGranularUpdateTest::TearDown();
        wholeSeconds.reset();
    }
    // The followed file now holds the node status code: on the test root
    // with the time the second holds at its start, on the image as written.
    void rewrite(const QString &code, const QDateTime &second)
    {
        if (GetParam().disk == DetailsDisk::TestRoot)
            writeFileAt(DETAILS, documentOf({code, {}, {}}), second);
        else
            writeFile(DETAILS, documentOf({code, {}, {}}));
    }

    std::unique_ptr<testsupport::WholeSecondFileSystem> wholeSeconds;
};

TEST_P(TrelmGranularUpdateWithinOneSecond, EveryRewriteIsRead)
{
    start();
    const QDateTime second =
        QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + (GetParam().secondAhead ? 3600 : 0));
    rewrite(QStringLiteral("N1"), second);
    ASSERT_TRUE(sleeps.poll()) << "the poll that chooses the file";
    ASSERT_TRUE(sleeps.poll()) << "the first version, written in the second the run started in";
    rewrite(QStringLiteral("N2"), second);
    ASSERT_TRUE(sleeps.poll()) << "a rewrite in the second of the last read";
    rewrite(QStringLiteral("N3"), second);
    finish();
    EXPECT_EQ(metadata.writes(), (std::vector<GranularStatus>{{"N1", "", false}, {"N2", "", false}, {"N3", "", false}}))
        << "the last by the final pass";
    if (GetParam().disk == DetailsDisk::WholeSeconds) {
        struct stat status{};
        ASSERT_EQ(::stat(QFile::encodeName(real(DETAILS)).constData(), &status), 0);
        EXPECT_EQ(status.st_mtim.tv_nsec, 0) << "the file system's times tick in whole seconds";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rewrites, TrelmGranularUpdateWithinOneSecond,
    ::testing::Values(SecondCase{"LookingAlikeInTheSecondTheRunStarted", DetailsDisk::TestRoot, false},
                      SecondCase{"LookingAlikeAfterAReadOfALaterVersion", DetailsDisk::TestRoot, true},
                      SecondCase{"OnWholeSecondTimes", DetailsDisk::WholeSeconds, false}),
    [](const ::testing::TestParamInfo<SecondCase> &info) { return std::string(info.param.name); });

using ExecutionDetailsFiles = TrelmTest;

TEST_F(ExecutionDetailsFiles, NewestFirstThenByName)
{
    const QDateTime when = QDateTime::currentDateTime().addSecs(-60);
    writeFileAt(QStringLiteral("/var/log/trelm/TRELM_Execution_Details_b.xml"), "<a/>", when);
    writeFileAt(QStringLiteral("/var/log/trelm/TRELM_Execution_Details_a.xml"), "<a/>", when);
    writeFileAt(QStringLiteral("/var/log/trelm/trelm_execution_details_C.XML"), "<a/>", when);
    writeFileAt(QStringLiteral("/var/log/trelm/TRELM_Execution_Details_0.xml"), "<a/>", when.addSecs(-1));
    writeFileAt(QStringLiteral("/var/log/trelm/TRELM_Execution_Details_z.xml"), "<a/>", when.addMSecs(1));
    writeFileAt(QStringLiteral("/var/log/trelm/TRELM_Execution_Details.txt"), "<a/>", when.addSecs(60));
    root.makeDirectory(QStringLiteral("/var/log/trelm/TRELM_Execution_Details_dir.xml"));

    EXPECT_EQ(CExecutionDetailsFiles::names(),
              (QStringList{"TRELM_Execution_Details_z.xml", "TRELM_Execution_Details_a.xml", "TRELM_Execution_Details_b.xml",
                           "trelm_execution_details_C.XML", "TRELM_Execution_Details_0.xml"}));
    CTrelmGranularUpdate watcher({}, &metadata);
    EXPECT_EQ(watcher.getLatestExecutionDetailsFile(), QStringLiteral("/var/log/trelm/TRELM_Execution_Details_z.xml"));
}

TEST_F(ExecutionDetailsFiles, NoneWithoutTheDirectory)
{
    EXPECT_TRUE(CExecutionDetailsFiles::list().isEmpty());
    CTrelmGranularUpdate watcher({}, &metadata);
    takeEntries();
    EXPECT_EQ(watcher.getLatestExecutionDetailsFile(), QString());
    EXPECT_TRUE(takeEntries().empty());
}

} // namespace
