// A record file replaced again and again, by this thread, another thread or
// another run of the program: every read gives what the file holds at that
// moment, also where two versions of the file look alike to the file
// system. They do: a replacement often gets the inode number the version
// before it freed, and where file times tick in whole seconds two versions
// of one size written within a second have the same size and times.
#include "recordfilesfixture.h"
#include "recordfilesprocess.h"

#include <sys/stat.h>

#include <memory>
#include <ostream>
#include <thread>

using namespace testsupport;

namespace {

enum class Writer { ThisThread, OtherThread, OtherProcess };

struct VersionCase
{
    const char *name;
    RecordDisk disk;
    // Every version of a file looks the same to the reader.
    bool lookAlike;
    Writer writer;
};

void PrintTo(const VersionCase &c, std::ostream *os) { *os << c.name; }

// What a file system whose times tick in whole seconds shows of versions
// written within one second, when the inode number is reused: one identity.
int oneIdentityForEveryVersion(int descriptor, struct stat *status)
{
    const int result = ::fstat(descriptor, status);
    status->st_dev = 1;
    status->st_ino = 2;
    status->st_mtim = timespec{1000000000, 0};
    status->st_ctim = status->st_mtim;
    return result;
}

const QString kRecord = QStringLiteral("CPEVRAData");

std::string nameIn(const QSharedPointer<const CHIntent> &record)
{
    return record ? record->getStringValue(QStringLiteral("Name")).toStdString() : "<no record>";
}

class RecordVersions : public RecordFilesOn, public ::testing::WithParamInterface<VersionCase>
{
protected:
    void SetUp() override
    {
        prepare(GetParam().disk);
        if (unavailable(GetParam().disk))
            GTEST_SKIP() << wholeSeconds->reason().toStdString();
        if (GetParam().lookAlike)
            CHIntent::setJsonFileStatusForTests(&oneIdentityForEveryVersion);
        if (GetParam().writer == Writer::OtherProcess) {
            other.reset(new RecordFilesProcess());
            ASSERT_TRUE(other->started());
        }
    }
    void TearDown() override { CHIntent::setJsonFileStatusForTests(nullptr); }

    // The record file now holds {"Name":name}, written by the row's writer.
    bool write(const char *name)
    {
        HSharedPtr record(new CHIntent(QStringLiteral("anonymous")));
        record->setString(QStringLiteral("Name"), QString::fromLatin1(name));
        bool ok = false;
        switch (GetParam().writer) {
        case Writer::ThisThread:
            CHIntent::writeToJsonFile(record, kRecord, &ok);
            break;
        case Writer::OtherThread:
            std::thread([&] { CHIntent::writeToJsonFile(record, kRecord, &ok); }).join();
            break;
        case Writer::OtherProcess:
            ok = other->ask("write " + kRecord.toStdString() + " " + name) == "1";
            break;
        }
        return ok && bytesOf(kRecord) == QByteArray("{\"Name\":\"") + name + "\"}";
    }

    std::unique_ptr<RecordFilesProcess> other;
};

TEST_P(RecordVersions, EveryReadGivesTheLastVersion)
{
    // Three rounds, as a file's inode numbers come round again.
    const char *const rounds[][3] = {{"AAAA", "BBBB", "CCCC"}, {"DDDD", "EEEE", "FFFF"}, {"GGGG", "HHHH", "IIII"}};
    for (const auto &round : rounds) {
        SCOPED_TRACE(round[0]);
        ASSERT_TRUE(write(round[0]));
        EXPECT_EQ(nameIn(CHIntent::loadFromJsonFile(kRecord)), round[0]);
        EXPECT_EQ(nameIn(CHIntent::viewJsonFile(kRecord)), round[0]);
        // Two more versions of the same size, within a second.
        ASSERT_TRUE(write(round[1]));
        ASSERT_TRUE(write(round[2]));
        const quint64 parses = CHIntent::jsonFileParses();
        EXPECT_EQ(nameIn(CHIntent::loadFromJsonFile(kRecord)), round[2]);
        EXPECT_EQ(nameIn(CHIntent::viewJsonFile(kRecord)), round[2]);
        std::string seenElsewhere;
        std::thread([&] { seenElsewhere = nameIn(CHIntent::viewJsonFile(kRecord)); }).join();
        EXPECT_EQ(seenElsewhere, round[2]) << "read on another thread";
        EXPECT_EQ(CHIntent::jsonFileParses() - parses, 1u) << "one parse for the new version, the reads after share it";

        // A command that loads the record, changes it and saves it keeps the
        // last version's content.
        const HSharedPtr loaded = CHIntent::loadFromJsonFile(kRecord);
        ASSERT_TRUE(loaded);
        loaded->setString(QStringLiteral("Mode"), QStringLiteral("autostage"));
        bool saved = false;
        CHIntent::writeToJsonFile(loaded, kRecord, &saved);
        ASSERT_TRUE(saved);
        EXPECT_TRUE(bytesOf(kRecord).contains(QByteArray("\"Name\":\"") + round[2] + "\"")) << bytesOf(kRecord).constData();
        EXPECT_TRUE(bytesOf(kRecord).contains("\"Mode\":\"autostage\"")) << bytesOf(kRecord).constData();
    }
    if (GetParam().disk == RecordDisk::WholeSeconds) {
        struct stat status{};
        ASSERT_EQ(::stat(QFile::encodeName(real(kRecord)).constData(), &status), 0);
        EXPECT_EQ(status.st_mtim.tv_nsec, 0) << "the file system's times tick in whole seconds";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, RecordVersions,
    ::testing::Values(VersionCase{"LookingAlikeFromThisThread", RecordDisk::TestRoot, true, Writer::ThisThread},
                      VersionCase{"LookingAlikeFromAnotherThread", RecordDisk::TestRoot, true, Writer::OtherThread},
                      VersionCase{"LookingAlikeFromAnotherRun", RecordDisk::TestRoot, true, Writer::OtherProcess},
                      VersionCase{"OnWholeSecondTimesFromThisThread", RecordDisk::WholeSeconds, false,
                                  Writer::ThisThread},
                      VersionCase{"OnWholeSecondTimesFromAnotherThread", RecordDisk::WholeSeconds, false,
                                  Writer::OtherThread},
                      VersionCase{"OnWholeSecondTimesFromAnotherRun", RecordDisk::WholeSeconds, false,
                                  Writer::OtherProcess}),
    [](const ::testing::TestParamInfo<VersionCase> &info) { return std::string(info.param.name); });

} // namespace
