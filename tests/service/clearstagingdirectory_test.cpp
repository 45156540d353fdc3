// The clear-staging command: which request states refuse it, the move of a
// staging directory left under the former install directory, and the
// clearing itself, which never reaches beyond a directory of its own.
#include "../common/foreignfilesystem.h"
#include "executorsupport.h"
#include "otherstagerun.h"

#include "staging/clearstagingdirectorycommandexecutor.h"
#include "dataservice/stagingdirectorycheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <unistd.h>

using namespace executortest;
using settingsstore::kPevraData;
using settingsstore::kSettings;
using testsupport::errorEntry;
using testsupport::infoEntry;

namespace {

const char kRefusal[] = "Current deploy status is %1. Staging directory cannot be cleared in this state";
const char kFailedClear[] = "Failed to clear staging directory\n";
const QString kTemporaryStaging = QStringLiteral("/opt/pevra/tmp/stagingdirectory");

class ClearStagingTest : public ExecutorTest
{
protected:
    void SetUp() override
    {
        ExecutorTest::SetUp();
        reader.start(logPath());
    }

    void plantState(const QString &state, const char *stagingDirectory)
    {
        plantDefaults(kSettings, [&](CHIntent &r) { r.setString("RequestStatus", state); });
        plantDefaults(kPevraData, [&](CHIntent &r) {
            if (stagingDirectory)
                r.setString("StagingDirectory", QString::fromUtf8(stagingDirectory));
            else
                r.removeMember("StagingDirectory");
        });
    }
    // A directory an earlier stage filled: the agent's marker and a file.
    void stagedBefore(const QString &systemPath, const QString &name = QStringLiteral("old.bin"))
    {
        writeFile(systemPath + QLatin1Char('/') + name);
        ASSERT_TRUE(markStagingDirectory(systemPath));
    }
    void writeFile(const QString &systemPath, const QByteArray &content = "x")
    {
        QDir().mkpath(QFileInfo(root.real(systemPath)).path());
        QFile file(root.real(systemPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A symbolic link at linkPath to target, both system paths.
    void link(const QString &target, const QString &linkPath)
    {
        QDir().mkpath(QFileInfo(root.real(linkPath)).path());
        ASSERT_EQ(::symlink(root.real(target).toLocal8Bit().constData(), root.real(linkPath).toLocal8Bit().constData()),
                  0);
    }
    QStringList entriesIn(const QString &systemPath) const
    {
        return QDir(root.real(systemPath)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    }
    QString storedStagingDirectory() const
    {
        const HSharedPtr record = stored(kPevraData);
        return record ? record->getStringValue(QStringLiteral("StagingDirectory")) : QStringLiteral("no record");
    }
    // The executor's own entries and those its messages make.
    settingsstore::Entries entries() { return reader.takeEntriesOf(QStringLiteral("commandexecutor")); }

    testsupport::LogFileReader reader;
};

// ---- request states -------------------------------------------------------------------------------------

struct StateCase
{
    std::string name;
    const char *state;
    bool allowWhenStaged;
    bool allowInAnyState;
    bool allowed;
};

void PrintTo(const StateCase &c, std::ostream *os) { *os << c.name; }

class ClearStagingState : public ClearStagingTest, public ::testing::WithParamInterface<StateCase>
{
};

TEST_P(ClearStagingState, RefusesWhileARequestIsUnderWayWithTheStateAsRead)
{
    const StateCase &c = GetParam();
    plantState(QString::fromUtf8(c.state), "/stage/dir");
    stagedBefore(QStringLiteral("/stage/dir"));
    CClearStagingDirectoryCommandExecutor executor(false, false, &metadata, c.allowWhenStaged, c.allowInAnyState);
    testsupport::ConsoleCapture console;
    const int result = executor.execute();
    const std::string printed = console.take();
    if (c.allowed) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(printed, "Cleared Staging directory\n");
        EXPECT_TRUE(entriesIn(QStringLiteral("/stage/dir")).isEmpty());
    } else {
        const QString refusal = QString::fromLatin1(kRefusal).arg(QString::fromUtf8(c.state));
        EXPECT_EQ(result, 1);
        EXPECT_EQ(printed, refusal.toStdString() + "\n");
        EXPECT_EQ(entries(), settingsstore::Entries{infoEntry(refusal)}) << "nothing else is logged";
        EXPECT_EQ(entriesIn(QStringLiteral("/stage/dir")), QStringList{QStringLiteral("old.bin")});
    }
}

const StateCase kStateCases[] = {
    {"CommandWhileStaging", "Staging", false, false, false},
    {"CommandWhileStagingInLowerCase", "staging", false, false, false},
    {"CommandWhileInstalling", "Installing", false, false, false},
    {"CommandWhilePendingRebootInLowerCase", "installedpendingreboot", false, false, false},
    {"CommandWhileStaged", "Staged", false, false, false},
    {"StageChainWhileStaged", "Staged", true, false, true},
    {"StageChainWhileStaging", "Staging", true, false, false},
    {"StageChainWhileInstalling", "Installing", true, false, false},
    {"QueuedChainWhileStaging", "staging", true, true, true},
    {"QueuedChainWhileInstalling", "Installing", true, true, true},
    {"QueuedChainWhilePendingReboot", "InstalledPendingReboot", true, true, true},
    {"CommandWhenIdle", "Idle", false, false, true},
    {"CommandWithoutAState", "", false, false, true},
    {"CommandAfterAFailedStage", "StageFailed", false, false, true},
    {"CommandAfterActivation", "Activated", false, false, true},
};

INSTANTIATE_TEST_SUITE_P(States, ClearStagingState, ::testing::ValuesIn(kStateCases),
                         [](const ::testing::TestParamInfo<StateCase> &info) { return info.param.name; });

// ---- the directory --------------------------------------------------------------------------------------

TEST_F(ClearStagingTest, EmptiesTheDirectoryAndKeepsWhatALinkInsideItPointsAt)
{
    plantState(QStringLiteral("Idle"), "/stage/dir");
    stagedBefore(QStringLiteral("/stage/dir"), QStringLiteral("component.zip"));
    writeFile(QStringLiteral("/stage/dir/logs/run.log"));
    writeFile(QStringLiteral("/outside/keep.txt"), "kept");
    link(QStringLiteral("/outside"), QStringLiteral("/stage/dir/logs/link"));

    CClearStagingDirectoryCommandExecutor executor(false, false, &metadata, false, false);
    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor.execute(), 0);
    EXPECT_EQ(console.take(), "Cleared Staging directory\n");
    EXPECT_TRUE(QFileInfo(root.real(QStringLiteral("/stage/dir"))).isDir());
    EXPECT_TRUE(entriesIn(QStringLiteral("/stage/dir")).isEmpty());
    EXPECT_EQ(testsupport::readAll(root.real(QStringLiteral("/outside/keep.txt"))), QByteArray("kept"));
    const settingsstore::Entries logged = entries();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.front(), infoEntry(QStringLiteral("Clearing staging directory /stage/dir")));
    EXPECT_EQ(logged.back(), infoEntry(QStringLiteral("Cleared Staging directory")));
    EXPECT_TRUE(journal.empty()) << "the setting is not written";
}

// A stage or a queued update of another run works out of the directory:
// its files stay until that run has ended.
TEST_F(ClearStagingTest, KeepsTheDirectoryWhileAnotherRunHoldsTheStage)
{
    plantState(QStringLiteral("Idle"), "/stage/dir");
    stagedBefore(QStringLiteral("/stage/dir"), QStringLiteral("component.zip"));
    testsupport::OtherStageRun other(root.path());
    ASSERT_TRUE(other.holding());

    CClearStagingDirectoryCommandExecutor executor(false, false, &metadata, false, false);
    {
        testsupport::ConsoleCapture console;
        EXPECT_EQ(executor.execute(), 1);
        EXPECT_EQ(console.take(), "Another staging operation is in progress\nFailed to clear staging directory\n");
    }
    EXPECT_TRUE(QFileInfo::exists(root.real(QStringLiteral("/stage/dir/component.zip"))));

    other.end();
    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor.execute(), 0);
    EXPECT_EQ(console.take(), "Cleared Staging directory\n");
    EXPECT_FALSE(QFileInfo::exists(root.real(QStringLiteral("/stage/dir/component.zip"))));
}

TEST_F(ClearStagingTest, KeepsTheDirectoryWhileTheStageLockCannotBeHad)
{
    plantState(QStringLiteral("Idle"), "/stage/dir");
    stagedBefore(QStringLiteral("/stage/dir"), QStringLiteral("component.zip"));
    root.makeDirectory(QStringLiteral("/opt/pevra/tmp/stage.lock"));
    CClearStagingDirectoryCommandExecutor executor(false, false, &metadata, false, false);
    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor.execute(), 1);
    EXPECT_EQ(console.take(), "Staging directory cannot be cleared: the stage lock /opt/pevra/tmp/stage.lock could "
                              "not be made or opened (Is a directory)\nFailed to clear staging directory\n");
    EXPECT_TRUE(QFileInfo::exists(root.real(QStringLiteral("/stage/dir/component.zip"))));
}

// A directory mounted inside the staging directory (a user's bind mount)
// is not the agent's: the clear stops there and fails, and the files on
// the mounted side are kept.
TEST_F(ClearStagingTest, NeverEntersAFileSystemMountedInside)
{
    plantState(QStringLiteral("Idle"), "/stage/dir");
    stagedBefore(QStringLiteral("/stage/dir"), QStringLiteral("component.zip"));
    writeFile(QStringLiteral("/stage/dir/mnt/users-file.vmdk"), "mine");
    const testsupport::ForeignFileSystem mounted(root.real(QStringLiteral("/stage/dir/mnt")));
    ASSERT_TRUE(mounted.installed());
    CClearStagingDirectoryCommandExecutor executor(false, false, &metadata, false, false);
    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor.execute(), 1);
    EXPECT_EQ(console.take(), kFailedClear);
    EXPECT_EQ(testsupport::readAll(root.real(QStringLiteral("/stage/dir/mnt/users-file.vmdk"))), QByteArray("mine"));
    const settingsstore::Entries logged = reader.takeEntries();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        errorEntry(QStringLiteral("Refusing to remove /stage/dir/mnt: it lies on another file system (a "
                                                  "mount point); nothing on it is removed"))),
              logged.end());
}

// A setting not made yet is judged where it would be made: below a link
// into a system tree it is refused, and nothing is made there.
TEST_F(ClearStagingTest, AMissingDirectoryBelowALinkIntoASystemTreeIsRefused)
{
    plantState(QStringLiteral("Idle"), "/data/link/newstaging");
    root.makeDirectory(QStringLiteral("/etc"));
    link(QStringLiteral("/etc"), QStringLiteral("/data/link"));
    CClearStagingDirectoryCommandExecutor executor(false, false, &metadata, false, false);
    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor.execute(), 1);
    EXPECT_EQ(console.take(),
              std::string("Staging directory /data/link/newstaging is left as it is: it leads to /etc/newstaging and "
                          "it lies in the system tree /etc. Set STAGINGDIRECTORY to a new or empty directory, or move "
                          "the files that are not pevra's out of it\n") +
                  kFailedClear);
    EXPECT_TRUE(entriesIn(QStringLiteral("/etc")).isEmpty());
}

struct PathCase
{
    std::string name;
    const char *setting;      // nullptr: no StagingDirectory member
    const char *existing;     // a directory laid out with a file before the run; nullptr: none
    int result;
    const char *printed;
    const char *settingAfter; // as stored afterwards
};

void PrintTo(const PathCase &c, std::ostream *os) { *os << c.name; }

class ClearStagingPath : public ClearStagingTest, public ::testing::WithParamInterface<PathCase>
{
};

// The setting may come from the controller and is deleted whole: only a
// directory of its own is ever cleared, and a refused one loses nothing.
TEST_P(ClearStagingPath, ClearsOnlyADirectoryOfItsOwn)
{
    const PathCase &c = GetParam();
    plantState(QStringLiteral("Idle"), c.setting);
    if (c.existing) {
        writeFile(QString::fromUtf8(c.existing) + QStringLiteral("/keep.bin"));
        // Marked where the agent may mark at all: the refusals below come
        // from the path alone.
        markStagingDirectory(QString::fromUtf8(c.existing));
    }
    writeFile(QStringLiteral("/opt/pevra/vital/AppToken.dat"), "token");

    CClearStagingDirectoryCommandExecutor executor(false, false, &metadata, false, false);
    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor.execute(), c.result);
    const std::string printed = console.take();
    if (c.result == 1 && c.existing) {
        // The user is told which directory is kept and why, then the failure.
        const std::string advice = "Staging directory " + std::string(c.setting) + " is left as it is: ";
        EXPECT_EQ(printed.substr(0, advice.size()), advice) << printed;
        EXPECT_GE(printed.size(), std::string(c.printed).size());
        EXPECT_EQ(printed.substr(printed.size() - std::string(c.printed).size()), c.printed) << printed;
    } else {
        EXPECT_EQ(printed, c.printed);
    }
    EXPECT_EQ(storedStagingDirectory(), QString::fromUtf8(c.settingAfter));
    if (c.existing && c.result == 1) {
        EXPECT_TRUE(QFileInfo::exists(root.real(QString::fromUtf8(c.existing) + QStringLiteral("/keep.bin"))));
    }
    EXPECT_EQ(testsupport::readAll(root.real(QStringLiteral("/opt/pevra/vital/AppToken.dat"))), QByteArray("token"));
}

const char kCleared[] = "Cleared Staging directory\n";
const char kFailed[] = "Failed to clear staging directory\n";

const PathCase kPathCases[] = {
    {"SystemRoot", "/", "/", 1, kFailed, "/"},
    {"Relative", "opt/x", "/opt/x", 1, kFailed, "opt/x"},
    {"ProgramVital", "/opt/pevra/vital", "/opt/pevra/vital", 1, kFailed, "/opt/pevra/vital"},
    {"ProgramVitalTrailingSlash", "/opt/pevra/vital/", "/opt/pevra/vital", 1, kFailed, "/opt/pevra/vital/"},
    {"InstallDirectory", "/opt/pevra", "/opt/pevra", 1, kFailed, "/opt/pevra"},
    {"AncestorOfTheInstallDirectory", "/opt", "/opt", 1, kFailed, "/opt"},
    {"DotDotIntoTheProgram", "/stage/../opt/pevra/vital", "/opt/pevra/vital", 1, kFailed,
     "/stage/../opt/pevra/vital"},
    {"Missing", "/stage/none", nullptr, 0, "Clear staging: Staging directory /stage/none does not exist\n",
     "/stage/none"},
    {"EmptySetting", "", nullptr, 0, "Clear staging: Staging directory does not exist\n", ""},
    {"NoSetting", nullptr, nullptr, 0, "Clear staging: Staging directory does not exist\n", ""},
    {"ProgramTemporaryStaging", "/opt/pevra/tmp/stagingdirectory", "/opt/pevra/tmp/stagingdirectory", 0, kCleared,
     "/opt/pevra/tmp/stagingdirectory"},
    {"FormerStagingInCapitalsMoved", "/OPT/ZR/ZRPEVRA/STAGINGDIRECTORY", "/opt/pevra/tmp/stagingdirectory", 0,
     kCleared, "/opt/pevra/tmp/stagingdirectory"},
    {"FormerStagingMovedToAMissingDirectory", "/opt/zr/zrpevra/stagingdirectory", nullptr, 0,
     "Clear staging: Staging directory /opt/pevra/tmp/stagingdirectory does not exist\n",
     "/opt/pevra/tmp/stagingdirectory"},
    {"FormerStagingWithATrailingSlashKept", "/opt/zr/zrpevra/stagingdirectory/", "/opt/zr/zrpevra/stagingdirectory",
     0, kCleared, "/opt/zr/zrpevra/stagingdirectory/"},
};

INSTANTIATE_TEST_SUITE_P(Paths, ClearStagingPath, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase> &info) { return info.param.name; });

TEST_F(ClearStagingTest, TheMovedDirectoryIsRecordedAndTheFormerOneLeftAlone)
{
    plantState(QStringLiteral("Idle"), "/OPT/ZR/ZRPEVRA/STAGINGDIRECTORY");
    writeFile(QStringLiteral("/OPT/ZR/ZRPEVRA/STAGINGDIRECTORY/old.bin"));
    stagedBefore(kTemporaryStaging, QStringLiteral("new.bin"));
    CClearStagingDirectoryCommandExecutor executor(true, false, &metadata, false, false);
    EXPECT_EQ(executor.execute(), 0);
    EXPECT_EQ(journal, Journal{"set ZRPEVRA.StagingDirectory=/opt/pevra/tmp/stagingdirectory"});
    EXPECT_EQ(storedStagingDirectory(), kTemporaryStaging);
    EXPECT_TRUE(entriesIn(kTemporaryStaging).isEmpty());
    EXPECT_EQ(entriesIn(QStringLiteral("/OPT/ZR/ZRPEVRA/STAGINGDIRECTORY")), QStringList{QStringLiteral("old.bin")});
    EXPECT_EQ(entries(), (settingsstore::Entries{
                             infoEntry(QStringLiteral("Clearing staging directory /OPT/ZR/ZRPEVRA/STAGINGDIRECTORY")),
                             infoEntry(QStringLiteral("Updating branded staging directory to debranded one")),
                             infoEntry(QStringLiteral("The new staging directory is: /opt/pevra/tmp/stagingdirectory")),
                             infoEntry(QStringLiteral("Cleared Staging directory")),
                         }));
}

TEST_F(ClearStagingTest, AMoveTheDataServiceRefusesIsLoggedAndTheClearingGoesOn)
{
    plantState(QStringLiteral("Idle"), "/opt/zr/zrpevra/stagingdirectory");
    stagedBefore(kTemporaryStaging, QStringLiteral("new.bin"));
    dataService.remoteResult = 1;
    CClearStagingDirectoryCommandExecutor executor(true, false, &metadata, false, false);
    EXPECT_EQ(executor.execute(), 0);
    EXPECT_TRUE(entriesIn(kTemporaryStaging).isEmpty());
    EXPECT_EQ(storedStagingDirectory(), kTemporaryStaging) << "the local record takes it";
    EXPECT_EQ(journal, Journal{"set ZRPEVRA.StagingDirectory=/opt/pevra/tmp/stagingdirectory"});
}

TEST_F(ClearStagingTest, AStagingDirectoryThatIsALinkIsNotFollowed)
{
    plantState(QStringLiteral("Idle"), "/stage/link");
    writeFile(QStringLiteral("/elsewhere/keep.bin"));
    link(QStringLiteral("/elsewhere"), QStringLiteral("/stage/link"));
    CClearStagingDirectoryCommandExecutor executor(false, false, &metadata, false, false);
    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor.execute(), 1);
    const std::string printed = console.take();
    EXPECT_NE(printed.find("Staging directory /stage/link is left as it is: "), std::string::npos) << printed;
    EXPECT_EQ(printed.substr(printed.size() - std::string(kFailed).size()), kFailed);
    EXPECT_EQ(entriesIn(QStringLiteral("/elsewhere")), QStringList{QStringLiteral("keep.bin")});
}

} // namespace
