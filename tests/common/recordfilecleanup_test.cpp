// The start-up clean-up of another run (or another thread) beside record
// writes: it removes what a killed write left behind, never the temporary
// file of a write still going on, whichever moment of the write it comes
// at; every write lands.
#include "recordfilesfixture.h"
#include "recordfilesprocess.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {

const QString kRecord = QStringLiteral("CPEVRAData");

HSharedPtr recordNamed(const QString &name)
{
    HSharedPtr record(new CHIntent(QStringLiteral("anonymous")));
    record->setString(QStringLiteral("Name"), name);
    return record;
}

QByteArray fileOf(const QString &name)
{
    return QByteArray("{\"Name\":\"") + name.toUtf8() + "\"}";
}

// ---- the clean-up run at each moment of a write ----

// The other run and its answers, for the writer's step function.
RecordFilesProcess *sweeper = nullptr;
std::vector<std::string> *sweepAnswers = nullptr;
std::vector<CGlobal::WriteStep> *stepsSeen = nullptr;

// The writer stands at this step until another run's clean-up has gone
// over the record directory.
void sweepAtThisStep(CGlobal::WriteStep step, const QByteArray &, const QString &)
{
    stepsSeen->push_back(step);
    sweepAnswers->push_back(sweeper->ask("sweep"));
}

class CleanUpAtEveryStep : public RecordFilesOn, public ::testing::WithParamInterface<RecordDisk>
{
protected:
    void SetUp() override
    {
        prepare(GetParam());
        if (unavailable(GetParam()))
            GTEST_SKIP() << wholeSeconds->reason().toStdString();
        other.reset(new RecordFilesProcess());
        ASSERT_TRUE(other->started());
        sweeper = other.get();
        sweepAnswers = &answers;
        stepsSeen = &steps;
        CGlobal::setWriteStepHookForTests(&sweepAtThisStep);
    }
    void TearDown() override
    {
        CGlobal::setWriteStepHookForTests(nullptr);
        sweeper = nullptr;
        sweepAnswers = nullptr;
        stepsSeen = nullptr;
    }

    std::unique_ptr<RecordFilesProcess> other;
    std::vector<std::string> answers;
    std::vector<CGlobal::WriteStep> steps;
};

TEST_P(CleanUpAtEveryStep, TakesNoWriteInProgress)
{
    const int writes = 25;
    int failed = 0;
    for (int i = 0; i < writes; ++i) {
        bool ok = false;
        CHIntent::writeToJsonFile(recordNamed(QString::number(i)), kRecord, &ok);
        failed += ok ? 0 : 1;
    }
    CGlobal::setWriteStepHookForTests(nullptr);

    EXPECT_EQ(failed, 0);
    ASSERT_EQ(steps.size(), 2u * writes) << "the clean-up came at both steps of every write";
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(steps[i], i % 2 == 0 ? CGlobal::TemporaryFileMade : CGlobal::TemporaryFileWritten) << i;
    EXPECT_EQ(answers, std::vector<std::string>(steps.size(), "0")) << "files removed by each sweep";
    EXPECT_EQ(bytesOf(kRecord), fileOf(QString::number(writes - 1)));
    EXPECT_EQ(vitalFiles(), QStringList{kRecord + ".json"});
    EXPECT_FALSE(readAll(root.real(CGlobal::mainLogFilePath())).contains("left by an interrupted write"));
    // What a killed write left is still removed.
    QFile leftover(root.real(vital() + "/." + kRecord + ".json.Ab12Cd"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    EXPECT_EQ(other->ask("sweep"), "1");
    EXPECT_EQ(vitalFiles(), QStringList{kRecord + ".json"});
}

INSTANTIATE_TEST_SUITE_P(Disks, CleanUpAtEveryStep,
                         ::testing::Values(RecordDisk::TestRoot, RecordDisk::WholeSeconds),
                         [](const ::testing::TestParamInfo<RecordDisk> &info) {
                             return std::string(recordDiskName(info.param));
                         });

// ---- the clean-up over and over beside many writes ----

enum class Sweeper { AnotherRun, AnotherThread };

void PrintTo(Sweeper sweeper, std::ostream *os) { *os << (sweeper == Sweeper::AnotherRun ? "AnotherRun" : "AnotherThread"); }

class CleanUpBesideWrites : public RecordFilesOn, public ::testing::WithParamInterface<Sweeper>
{
protected:
    void SetUp() override { prepare(RecordDisk::TestRoot); }
};

TEST_P(CleanUpBesideWrites, LosesNoWrite)
{
    const int writes = 300;
    std::unique_ptr<RecordFilesProcess> other;
    std::atomic<bool> stop{false};
    std::atomic<long> removed{0};
    std::atomic<long> sweeps{0};
    std::thread sweeping;
    if (GetParam() == Sweeper::AnotherRun) {
        other.reset(new RecordFilesProcess());
        ASSERT_TRUE(other->started());
        ASSERT_TRUE(other->send("sweeps"));
    } else {
        sweeping = std::thread([&] {
            while (!stop.load()) {
                removed += CHIntent::removeInterruptedJsonWrites();
                ++sweeps;
            }
        });
    }

    int failed = 0;
    for (int i = 0; i < writes; ++i) {
        bool ok = false;
        CHIntent::writeToJsonFile(recordNamed(QString::number(i)), kRecord, &ok);
        failed += ok ? 0 : 1;
    }

    if (other) {
        const std::string answer = other->ask("end");
        long count = -1;
        long made = -1;
        ASSERT_EQ(std::sscanf(answer.c_str(), "%ld %ld", &count, &made), 2) << answer;
        removed = count;
        sweeps = made;
    } else {
        stop = true;
        sweeping.join();
    }
    EXPECT_EQ(failed, 0) << "of " << writes << " writes";
    EXPECT_EQ(removed.load(), 0);
    EXPECT_GT(sweeps.load(), 1) << "the clean-up ran beside the writes";
    EXPECT_EQ(bytesOf(kRecord), fileOf(QString::number(writes - 1)));
    EXPECT_EQ(vitalFiles(), QStringList{kRecord + ".json"});
}

INSTANTIATE_TEST_SUITE_P(Sweepers, CleanUpBesideWrites, ::testing::Values(Sweeper::AnotherRun, Sweeper::AnotherThread),
                         [](const ::testing::TestParamInfo<Sweeper> &info) {
                             return ::testing::PrintToString(info.param);
                         });

} // namespace
