// Two writers of one record file at once, each changing only its own
// member through the store: another run of the program (the service beside
// a command) or another thread. Each update loads the record, changes it
// and writes it back; neither may write back a copy that lacks the other's
// latest change, on the test root and where file times tick in whole
// seconds.
#include "settingsstore_fixture.h"
#include "../common/wholesecondfilesystem.h"

#include "hintent/recordfileupdate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

using namespace settingsstore;

namespace {

enum class OtherWriter { AnotherRun, AnotherThread, AnotherRunOnWholeSeconds };

void PrintTo(OtherWriter writer, std::ostream *os)
{
    *os << (writer == OtherWriter::AnotherRun      ? "AnotherRun"
            : writer == OtherWriter::AnotherThread ? "AnotherThread"
                                                   : "AnotherRunOnWholeSecondTimes");
}

constexpr int kUpdates = 150;

// Counts its own member up, one load-change-write through the store at a
// time; the number of updates the store refused.
int countUp(CJsonInterface &store, const QString &member)
{
    int refused = 0;
    for (int i = 0; i < kUpdates; ++i) {
        const int value = store.getInt(kPevraData, member);
        refused += store.setInt(kPevraData, member, (value > 0 ? value : 0) + 1, QString(), false) == 0 ? 0 : 1;
    }
    return refused;
}

class RecordUpdates : public SettingsStoreTest, public ::testing::WithParamInterface<OtherWriter>
{
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        if (GetParam() == OtherWriter::AnotherRunOnWholeSeconds) {
            wholeSeconds = std::make_unique<testsupport::WholeSecondFileSystem>(
                root.path() + QStringLiteral("/wholeseconds.img"), root.real(QStringLiteral("/opt/pevra/vital")));
            if (!wholeSeconds->mounted())
                GTEST_SKIP() << wholeSeconds->reason().toStdString();
        }
        plantDefaults(kPevraData);
    }

    std::unique_ptr<testsupport::WholeSecondFileSystem> wholeSeconds;
};

TEST_P(RecordUpdates, LoseNoChangeOfTheOther)
{
    const QString mine = QStringLiteral("CountOfThisWriter");
    const QString theirs = QStringLiteral("CountOfTheOtherWriter");
    // Both start together: the other waits for a byte on the pipe.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    int otherRefused = -1;
    pid_t child = -1;
    std::thread thread;
    if (GetParam() == OtherWriter::AnotherThread) {
        thread = std::thread([&] {
            char byte = 0;
            if (::read(go[0], &byte, 1) != 1)
                return;
            CJsonInterface other(false, nullptr);
            otherRefused = countUp(other, theirs);
        });
    } else {
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char byte = 0;
            if (::read(go[0], &byte, 1) != 1)
                ::_exit(100);
            CJsonInterface other(false, nullptr);
            ::_exit(std::min(countUp(other, theirs), 99));
        }
    }
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    const int refused = countUp(store, mine);
    if (thread.joinable()) {
        thread.join();
    } else {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        otherRefused = WEXITSTATUS(status);
    }
    ::close(go[0]);
    ::close(go[1]);

    EXPECT_EQ(refused, 0);
    EXPECT_EQ(otherRefused, 0);
    const HSharedPtr record = stored(kPevraData);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->getInt(mine), kUpdates) << describe(record);
    EXPECT_EQ(record->getInt(theirs), kUpdates) << describe(record);
    EXPECT_FALSE(CRecordFileUpdate::heldByThisThread());
}

INSTANTIATE_TEST_SUITE_P(Writers, RecordUpdates,
                         ::testing::Values(OtherWriter::AnotherRun, OtherWriter::AnotherThread,
                                           OtherWriter::AnotherRunOnWholeSeconds),
                         [](const ::testing::TestParamInfo<OtherWriter> &info) {
                             return ::testing::PrintToString(info.param);
                         });

// A clear while another run's update of the record is under way: the clear
// comes after that update's write, never between its load and its write
// (which would bring the record back). The other run holds its update open
// until the clear has returned or has waited a while for it.
TEST_F(SettingsStoreTest, AClearIsNotUndoneByAnUpdateUnderWay)
{
    plantDefaults(kPevraData);
    int loaded[2];
    int go[2];
    ASSERT_EQ(::pipe(loaded), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(loaded[0]);
        ::close(go[1]);
        const CRecordFileUpdate update;
        const HSharedPtr record = CHIntent::loadFromJsonFile(kPevraData);
        char byte = 0;
        if (!record || ::write(loaded[1], "l", 1) != 1 || ::read(go[0], &byte, 1) != 1)
            ::_exit(1);
        record->setInt(QStringLiteral("Written"), 1);
        bool written = false;
        CHIntent::writeToJsonFile(record, kPevraData, &written);
        ::_exit(written ? 0 : 1);
    }
    ::close(loaded[1]);
    ::close(go[0]);
    char byte = 0;
    ASSERT_EQ(::read(loaded[0], &byte, 1), 1);
    std::atomic<bool> cleared{false};
    std::thread clearing([&] {
        store.clearRecord(kPevraData);
        cleared = true;
    });
    // Not a bound on anything that must happen: without the lock the clear
    // is done at once, with it the clear waits for the update.
    for (int i = 0; i < 100 && !cleared; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool clearedBeforeTheWrite = cleared;
    EXPECT_EQ(::write(go[1], "g", 1), 1);
    clearing.join();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(loaded[0]);
    ::close(go[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(clearedBeforeTheWrite);
    EXPECT_FALSE(exists(kPevraData)) << fileText(kPevraData).toStdString();
}

// An update that runs another inside it takes the lock once and keeps it
// until the outer one ends; another run waits for it meanwhile.
TEST_F(SettingsStoreTest, NestedRecordUpdatesHoldTheLockUntilTheOuterEnds)
{
    const QByteArray lockFile = QFile::encodeName(root.real(CRecordFileUpdate::lockFilePath()));
    const auto otherRunGetsIt = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(lockFile.constData(), O_RDONLY | O_CLOEXEC);
            ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    {
        const CRecordFileUpdate outer;
        EXPECT_TRUE(CRecordFileUpdate::heldByThisThread());
        {
            const CRecordFileUpdate inner;
            EXPECT_EQ(store.setInt(kPevraData, QStringLiteral("Inside"), 1, QString(), false), 0);
        }
        EXPECT_TRUE(CRecordFileUpdate::heldByThisThread());
        EXPECT_FALSE(otherRunGetsIt());
    }
    EXPECT_FALSE(CRecordFileUpdate::heldByThisThread());
    EXPECT_TRUE(otherRunGetsIt());
}

} // namespace
