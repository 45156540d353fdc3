// DEPLOYFINISH: the initialisation of a freshly installed program (provider
// registration, the installer's settings files, the recovery marker), the
// wait for the update manager process and the completion after it, and the
// close of a self-update of a staged request in the system inventory.
#include "installexecutorsupport.h"

#include "servicestandins.h"

#include "app/zrtoolsapplication.h"
#include "staging/installfinishcommandexecutor.h"
#include "state/command.h"
#include "state/zrtoolssysteminventoryns.h"

#include <QDir>
#include <QFile>

#include <sys/wait.h>
#include <unistd.h>

using namespace installtest;
using testsupport::errorEntry;
using testsupport::infoEntry;

namespace {

// These are paths as the program knows them. The tests reach the files through root.real, so they
// land under the test's own root, while expected log texts carry the plain form.
const QString kMarker = QStringLiteral("/usr/local/pevra/pevra_recovery.dat");
const QString kBackupSettings = QStringLiteral("/usr/local/pevra/pevra_cfg_bkp.dat");
const QString kUserSettings = QStringLiteral("/usr/local/pevra/pevra_cfg.dat");
const QString kInstallDetails = QStringLiteral("/var/log/trelm/localhost/TRELM_InstallDetails.xml");
const QString kFormerStaging = QStringLiteral("/opt/zr/zrpevra/stagingdirectory");
// Also the first inventory row of the self-update test and a substring of its third row, so a
// change here has to be repeated there.
const char kOwnPackage[] = "pevra-7.0.0-1.x86_64.rpm";

// The update mode as the test says; the pull from the controller only
// journalled.
class FinishMetadata : public executortest::RecordingMetadata
{
public:
    using RecordingMetadata::RecordingMetadata;
    // Read at the time of the run, so a test sets updateMode before it calls finish; with the
    // default 0 the queued-update path is not asked for.
    int refreshUpdateMode() override { return updateMode; }
    // The journal entry lets a test check both that the pull happened and where it came relative
    // to the chained executors, which write into the same journal.
    int syncFromNORVA(bool, bool, bool, bool) override
    {
        journalRef().push_back("syncFromNORVA");
        return 0;
    }
    // Valid only after setJournal: the inherited constructors leave the pointer null, and the
    // fixture's SetUp fills it before a test body runs.
    Journal &journalRef() { return *m_journalRef; }
    void setJournal(Journal *journal) { m_journalRef = journal; }

    int updateMode = 0;

private:
    Journal *m_journalRef = nullptr;
};

// A process of this test that has ended: its pid names no process.
int endedProcessId()
{
    // The child leaves through _exit, so it neither runs the test program's exit handlers nor
    // flushes its copied output buffers a second time.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    // Waiting also reaps the child; an unreaped one would stay a zombie whose pid still exists. A
    // failed fork or wait gives 0, which callers rule out with ASSERT_GT before planting the pid.
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return 0;
    return static_cast<int>(child);
}

// Runs the finish command on top of the deploy fixture: a test plants records and files, calls
// finish once or more, then checks the result, journal, log, console and stored records. The
// doubles write into one journal, so their order can be compared across executors.
class DeployFinish : public InstallTest
{
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        finishMetadata.setJournal(&journal);
        ASSERT_TRUE(trelmcopy::writeFile(root.real(QStringLiteral("/stage/trelm810_b1.txt")), QByteArray()));
        // Each sleep of the fake clock leaves a "wait" entry, so a missing entry proves that the
        // command never polled.
        clock.onSleep = [this] { journal.push_back("wait"); };
        reader.start(logPath());
        // The settings imports and the queued-update executor answer as the
        // test says.
        CZRTOOLSApplication::setExecutorHook(
            [this](int commandIndex, const HIntentList &parameters, CCommandExecutorSharedPtr &executor) {
                QString file;
                for (const HSharedPtr &p : parameters)
                    if (p && p->getStringValue(QStringLiteral("parameter_name")) == QLatin1String("FILENAME"))
                        file = p->getStringValue(QStringLiteral("parameter_value"));
                // An import is journalled with its file, as in "run import
                // /usr/local/pevra/pevra_cfg.dat", and another command with its number, as in "run
                // index 25". The tests compare these strings whole, so the format has to stay.
                const std::string name = commandIndex == ImportConfigCommandIndex ? "import " + file.toStdString()
                                                                                   : "index " +
                                                                                         std::to_string(commandIndex);
                // Just the user's settings file can be made to fail; the backup import and other
                // commands answer 0. The comparison uses the plain path, not the one under the
                // test root.
                const int answer = file == kUserSettings ? userImportAnswer : 0;
                // Passing name.c_str() is fine although name ends with this call, because
                // StepExecutor keeps its own std::string.
                executor = QSharedPointer<StepExecutor>::create(journal, &finishMetadata, name.c_str(), answer);
            });
    }
    void TearDown() override
    {
        // The hook is static and its lambda holds this fixture, so it has to be cleared before the
        // fixture goes; otherwise a later command would call into a destroyed object.
        CZRTOOLSApplication::setExecutorHook({});
        InstallTest::TearDown();
    }

    void writeSystemFile(const QString &path, const QByteArray &content = "x")
    {
        // A failing ASSERT returns from this helper only; the test is marked failed but its body
        // runs on.
        ASSERT_TRUE(trelmcopy::writeFile(root.real(path), content));
    }
    bool exists(const QString &path) const { return QFile::exists(root.real(path)); }

    int finish(const QString &returnCode, bool initialise)
    {
        // Each call builds a new executor over the same records, doubles and journal, so a second
        // call in one test sees what the first left behind. The reboot, register, verify, provider
        // and install steps are journalling doubles.
        CInstallFinishCommandExecutor executor(false, false, &finishMetadata, nullptr, &controller, reboot,
                                               registration, verify, registerProvider, install, returnCode,
                                               initialise, false, false);
        testsupport::ConsoleCapture capture;
        const int result = executor.execute();
        console = capture.take();
        return result;
    }
    bool logged(const std::string &entry)
    {
        // The log is taken once and kept as soon as it holds entries. Call this after finish:
        // entries written by a later run in the same test would not be seen. The match is on the
        // whole entry, not on a part of it.
        if (entries.empty())
            entries = reader.takeEntriesOf(QStringLiteral("installfinishcommandexecutor"));
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }
    bool journalHas(const std::string &entry) const
    {
        return std::find(journal.begin(), journal.end(), entry) != journal.end();
    }
    int managerPid() { return finishMetadata.getInt(kPevraData, QStringLiteral("ZRTRELMPID")); }

    servicetest::FakeClock clock;
    // A second metadata object beside the base fixture's, over the same controller and store, so
    // what plant writes is what the command reads. The base members it refers to are built before
    // it.
    FinishMetadata finishMetadata{journal, &controller, &store};
    QSharedPointer<StepExecutor> registerProvider =
        QSharedPointer<StepExecutor>::create(journal, &metadata, "registerProvider", 0);
    QSharedPointer<StepExecutor> install = QSharedPointer<StepExecutor>::create(journal, &metadata, "install", 0);
    int userImportAnswer = 0;
    testsupport::LogFileReader reader;
    std::vector<std::string> entries;
};

// ---- the initialisation -----------------------------------------------------------------------------------

TEST_F(DeployFinish, AMarkerWithoutSettingsFilesIsRemovedAfterTheRegistration)
{
    plant(QStringLiteral("Idle"));
    writeSystemFile(kMarker);
    EXPECT_EQ(finish(QStringLiteral("1"), true), 0) << "an idle request has nothing to finish";
    EXPECT_TRUE(journalHas("run registerProvider"));
    EXPECT_FALSE(exists(kMarker));
    EXPECT_TRUE(logged(infoEntry(QStringLiteral("Recovery file successfully deleted after initialisation"))));
}

TEST_F(DeployFinish, BothSettingsFilesAreImportedThenRemovedWithTheMarker)
{
    plant(QStringLiteral("Idle"));
    writeSystemFile(kMarker);
    writeSystemFile(kBackupSettings);
    writeSystemFile(kUserSettings);
    EXPECT_EQ(finish(QStringLiteral("1"), true), 0);
    // The registration comes before both imports, and the backup file is imported before the
    // user's file; inOrder fails if any of them swaps.
    EXPECT_TRUE(metadatatest::inOrder(journal, {"run registerProvider", "run import " + kBackupSettings.toStdString(),
                                                "run import " + kUserSettings.toStdString()}));
    EXPECT_FALSE(exists(kBackupSettings));
    EXPECT_FALSE(exists(kUserSettings));
    EXPECT_FALSE(exists(kMarker));
}

TEST_F(DeployFinish, AFailedImportKeepsItsFileAndTheMarker)
{
    plant(QStringLiteral("Installing"), {}, [](CHIntent &r) { r.setInt("ZRTRELMPID", 0); });
    writeSystemFile(kMarker);
    writeSystemFile(kUserSettings);
    userImportAnswer = 1;
    // A missing manager pid also gives 1, as NoManagerPidIsRefused shows, so the code alone does
    // not tell where the command stopped. The kept files and the journal do.
    EXPECT_EQ(finish(QStringLiteral("1"), true), 1);
    EXPECT_TRUE(exists(kUserSettings));
    EXPECT_TRUE(exists(kMarker));
    EXPECT_FALSE(journalHas("syncFromNORVA")) << "nothing after the initialisation runs";
}

TEST_F(DeployFinish, WithoutAMarkerTheInitialisationIsIncomplete)
{
    plant(QStringLiteral("Idle"));
    // The same Idle request with a marker gives 0, so the 1 comes from the absent marker alone.
    // The registration still runs in this case.
    EXPECT_EQ(finish(QStringLiteral("1"), true), 1);
    EXPECT_TRUE(journalHas("run registerProvider"));
}

// ---- the wait for the manager -----------------------------------------------------------------------------

TEST_F(DeployFinish, AnEndedManagerIsCompletedAtOnceAfterTheLockRemoval)
{
    const int pid = endedProcessId();
    ASSERT_GT(pid, 0);
    plant(QStringLiteral("Installing"), {}, [pid](CHIntent &r) {
        r.setInt("ZRTRELMPID", pid);
        r.setBool("IsSelfUpdate", true);
    });
    QDir().mkpath(root.real(kFormerStaging));
    // A report of success with node code 1 and no components; the InstalledPendingReboot state
    // expected below is derived from it, while the command itself returns Success.
    ASSERT_TRUE(trelmcopy::writeFile(root.real(kInstallDetails),
                                     "<?xml version=\"1.0\"?>\n<InstallDetails><IsInstallerSuccess>true"
                                     "</IsInstallerSuccess><NodeReturnCode>1</NodeReturnCode>"
                                     "<ComponentCount>0</ComponentCount></InstallDetails>\n"));

    EXPECT_EQ(finish(QStringLiteral("1"), false), Success) << "the completion's code";
    EXPECT_FALSE(journalHas("wait")) << "an ended process is not waited for";
    EXPECT_TRUE(logged(infoEntry(QStringLiteral("TRELM process finished"))));
    // The entry is compared whole, including the two spaces before the path. It shows the plain
    // path, whereas the recorded chattr call below carries the path under the test root.
    EXPECT_TRUE(logged(infoEntry(QStringLiteral("Removing the lock created on zrpevra staging directory using "
                                                "chattr -R -i  /opt/zr/zrpevra/stagingdirectory"))));
    EXPECT_TRUE(logged(infoEntry(QStringLiteral("zrpevra staging directory lock successfully removed"))));
    int chattrCalls = 0;
    for (const hosttools::ToolCall &call : hosttools::toolCalls(root.path()))
        if (call.tool == QLatin1String("chattr")) {
            ++chattrCalls;
            EXPECT_EQ(call.args, (QStringList{QStringLiteral("-R"), QStringLiteral("-i"),
                                              root.real(kFormerStaging)}));
        }
    EXPECT_EQ(chattrCalls, 1);
    EXPECT_EQ(state(), "InstalledPendingReboot") << "as the manager's report says";
    EXPECT_FALSE(finishMetadata.getBool(kPevraData, QStringLiteral("IsSelfUpdate")));
    EXPECT_EQ(managerPid(), 0);
}

TEST_F(DeployFinish, ALockThatStaysIsLoggedAndTheCompletionGoesOn)
{
    const int pid = endedProcessId();
    ASSERT_GT(pid, 0);
    plant(QStringLiteral("Installing"), {}, [pid](CHIntent &r) { r.setInt("ZRTRELMPID", pid); });
    QDir().mkpath(root.real(kFormerStaging));
    ASSERT_TRUE(hosttools::forceToolStatus(root.path(), QStringLiteral("chattr"), 1));
    // No manager report is planted here, so neither the result nor the final state is pinned; the
    // test asks only that the request has left Installing and the pid is cleared.
    finish(QStringLiteral("1"), false);
    EXPECT_TRUE(logged(infoEntry(QStringLiteral("Could not remove zrpevra staging directory lock"))));
    EXPECT_NE(state(), "Installing") << "the completion ran";
    EXPECT_EQ(managerPid(), 0);
}

TEST_F(DeployFinish, NoManagerPidIsRefused)
{
    // The lower-case state leads to the same pid check as "Installing" does elsewhere, and the
    // refusal leaves it stored exactly as written.
    plant(QStringLiteral("installing"), {}, [](CHIntent &r) {
        r.setInt("ZRTRELMPID", 0);
        r.setBool("IsSelfUpdate", true);
    });
    EXPECT_EQ(finish(QStringLiteral("1"), false), 1);
    EXPECT_EQ(console, "Invalid TRELM pid found\n");
    EXPECT_EQ(state(), "installing") << "nothing completed";
    // The self-update flag is cleared even though the run is refused and the request state stays.
    EXPECT_FALSE(finishMetadata.getBool(kPevraData, QStringLiteral("IsSelfUpdate")));
}

TEST_F(DeployFinish, AManagerAliveAtTheLimitTimesOut)
{
    // The test's own pid is certain to be alive for the whole run, so the wait can end only at its
    // limit.
    plant(QStringLiteral("Installing"), {}, [](CHIntent &r) { r.setInt("ZRTRELMPID", static_cast<int>(::getpid())); });
    EXPECT_EQ(finish(QStringLiteral("1"), false), TRELMDeploymentFailed);
    // 2160 polls of 10 seconds are 21600 seconds, or six hours, counted on the fake clock. A
    // change of either the interval or the limit changes this number.
    EXPECT_EQ(clock.sleeps, 2160) << "10-second polls for six hours";
    EXPECT_EQ(state(), "InstallFailed");
    EXPECT_EQ(localText(kSettings, "MessageID"), QStringLiteral("TRELMDeploymentFailed"));
    // Only the start of the output is compared, so whatever the wait prints after it does not
    // matter here.
    EXPECT_EQ(console.substr(0, std::string("Deployment in progress...").size()), "Deployment in progress...");
    EXPECT_EQ(managerPid(), 0);
}

// ---- the self-update of a staged request ------------------------------------------------------------------

struct ResultCase
{
    // Becomes the suffix of the generated test name, so it has to be unique and made of letters,
    // digits or underscores, as GoogleTest requires.
    std::string name;
    const char *returnCode;
    bool success;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ResultCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const ResultCase &c, std::ostream *os) { *os << c.name; }

class SelfUpdateResult : public DeployFinish, public ::testing::WithParamInterface<ResultCase>
{
};

// Two entries carry the program's package, a third another one.
TEST_P(SelfUpdateResult, RecordsTheOwnPackageClosesTheMarkersAndDeploysAgain)
{
    const ResultCase &c = GetParam();
    // The mode is left at the "ondemand" that plant writes, and this is what makes the run go on
    // to the install step at the end.
    plant(QStringLiteral("Staged"), {}, [](CHIntent &r) {
        r.setString("SelfUpdateStatus", "InProgress");
        r.setBool("IsSelfUpdate", true);
        r.setString("PEVRACompName", kOwnPackage);
    });
    HIntentList list;
    // The third name merely contains the package name, "old-" before it and ".sig" after it, yet
    // it is expected to be updated too: entries match by containment, not equality.
    const struct { const char *file; const char *installed; } rows[] = {
        {"pevra-7.0.0-1.x86_64.rpm", ""}, {"bios.vmexe64", "1.0"}, {"old-pevra-7.0.0-1.x86_64.rpm.sig", "6.9"}};
    for (const auto &row : rows) {
        HSharedPtr entry(new CHIntent());
        entry->setStringValue(QStringLiteral("ComponentFileName"), QString::fromUtf8(row.file));
        entry->setStringValue(QStringLiteral("InstalledVersion"), QString::fromUtf8(row.installed));
        entry->setStringValue(QStringLiteral("VersionInBaseline"), QStringLiteral("7.0"));
        entry->setStringValue(QStringLiteral("PreviousInstalledVersion"), QStringLiteral("prior"));
        entry->setStringValue(QStringLiteral("DeploymentResult"), QString());
        list << entry;
    }
    plantDefaults(kInventory, [&](CHIntent &r) {
        r.removeMember(QStringLiteral("ComponentInventory"));
        r.setHIntentListValue(QStringLiteral("ComponentInventory"), list, true);
    });
    writeSystemFile(QStringLiteral("/stage/") + QLatin1String(kOwnPackage));

    // The command gives 1 for a succeeded and a failed self-update alike, although the install
    // double answers 0, so the outcome has to be read from the inventory.
    EXPECT_EQ(finish(QString::fromUtf8(c.returnCode), false), 1);

    const HSharedPtr stored = CHIntent::loadFromJsonFile(kInventory);
    ASSERT_TRUE(stored);
    const HIntentList after = stored->getHIntentListValue(QStringLiteral("ComponentInventory"));
    ASSERT_EQ(after.size(), 3);
    for (int i : {0, 2}) {
        SCOPED_TRACE(i);
        const HSharedPtr &e = after.at(i);
        ASSERT_TRUE(e);
        if (c.success) {
            // On success the baseline version becomes the installed one and the old installed
            // version moves to the previous one: the third row goes from installed 6.9 to
            // installed 7.0, previous 6.9. The "prior" text is overwritten.
            EXPECT_EQ(e->getStringValue(QStringLiteral("InstalledVersion")), QStringLiteral("7.0"));
            EXPECT_EQ(e->getStringValue(QStringLiteral("PreviousInstalledVersion")),
                      i == 0 ? QStringLiteral("NotInstalled") : QStringLiteral("6.9"));
            EXPECT_EQ(e->getStringValue(QStringLiteral("DeploymentResult")), QStringLiteral("Success"));
        } else {
            // On failure the installed version is emptied, so the third row loses its 6.9, while
            // the previous version keeps "prior".
            EXPECT_EQ(e->getStringValue(QStringLiteral("InstalledVersion")), QString());
            EXPECT_EQ(e->getStringValue(QStringLiteral("PreviousInstalledVersion")), QStringLiteral("prior"));
            EXPECT_EQ(e->getStringValue(QStringLiteral("DeploymentResult")), QStringLiteral("Failed"));
        }
    }
    ASSERT_TRUE(after.at(1));
    EXPECT_EQ(after.at(1)->getStringValue(QStringLiteral("InstalledVersion")), QStringLiteral("1.0"))
        << "another package is left alone";
    // One write covers both changed entries; the inventory is not sent once per entry.
    EXPECT_EQ(controller.inventoryWrites, 1);
    EXPECT_EQ(localText(kPevraData, "SelfUpdateStatus"), QStringLiteral("Completed"));
    EXPECT_FALSE(finishMetadata.getBool(kPevraData, QStringLiteral("IsSelfUpdate")));
    EXPECT_FALSE(exists(QStringLiteral("/stage/") + QLatin1String(kOwnPackage)));
    EXPECT_TRUE(metadatatest::inOrder(journal, {"syncFromNORVA", "run install"})) << "on demand the deploy goes on";
}

// Of these codes only "1" counts as success; text that is no number is treated like "0".
const ResultCase kResultCases[] = {
    {"OneSucceeded", "1", true},
    {"ZeroFailed", "0", false},
    {"TextFailed", "abc", false},
};

INSTANTIATE_TEST_SUITE_P(Codes, SelfUpdateResult, ::testing::ValuesIn(kResultCases),
                         [](const ::testing::TestParamInfo<ResultCase> &info) { return info.param.name; });

// An empty or path-like name of the program's package matches no entry and
// removes no file.
TEST_F(DeployFinish, AnOwnPackageNameThatIsNoFileNameChangesNothing)
{
    for (const char *name : {"", "../outside.rpm"}) {
        SCOPED_TRACE(name);
        // Both names run in one fixture, so entries of the first pass would otherwise still be
        // found by journalHas in the second.
        journal.clear();
        plant(QStringLiteral("Scheduled"), {}, [name](CHIntent &r) {
            r.setString("SelfUpdateStatus", "InProgress");
            r.setString("PEVRACompName", QString::fromUtf8(name));
            // Replaces the "ondemand" that plant sets just before calling this function, so no
            // install run follows.
            r.setString("Mode", "autostage");
        });
        HSharedPtr entry(new CHIntent());
        entry->setStringValue(QStringLiteral("ComponentFileName"), QStringLiteral("bios.vmexe64"));
        entry->setStringValue(QStringLiteral("InstalledVersion"), QStringLiteral("1.0"));
        // Differs from the installed 1.0 so that a wrong match would show: with return code "1"
        // the entry would turn into 2.0.
        entry->setStringValue(QStringLiteral("VersionInBaseline"), QStringLiteral("2.0"));
        plantDefaults(kInventory, [&](CHIntent &r) {
            r.removeMember(QStringLiteral("ComponentInventory"));
            r.setHIntentListValue(QStringLiteral("ComponentInventory"), HIntentList() << entry, true);
        });
        // Where "../outside.rpm" leads when joined to the staging directory:
        // "/stage/../outside.rpm" is "/outside.rpm". Removing the package without checking its
        // name would delete this file.
        writeSystemFile(QStringLiteral("/outside.rpm"));
        EXPECT_EQ(finish(QStringLiteral("1"), false), 1);
        const HSharedPtr stored = CHIntent::loadFromJsonFile(kInventory);
        ASSERT_TRUE(stored);
        const HIntentList after = stored->getHIntentListValue(QStringLiteral("ComponentInventory"));
        ASSERT_EQ(after.size(), 1);
        ASSERT_TRUE(after.at(0));
        EXPECT_EQ(after.at(0)->getStringValue(QStringLiteral("InstalledVersion")), QStringLiteral("1.0"));
        EXPECT_TRUE(exists(QStringLiteral("/outside.rpm")));
        EXPECT_FALSE(journalHas("run install")) << "not on demand";
    }
}

TEST_F(DeployFinish, AQueuedUpdateInProgressIsTheQueuedExecutorsWork)
{
    plant(QStringLiteral("Installing"));
    finishMetadata.updateMode = 88;
    // The queued executor is chosen although the request is Installing, so the update mode takes
    // precedence over the wait for the manager. The 0 agrees with the answer of the hook's double.
    EXPECT_EQ(finish(QStringLiteral("7"), false), 0);
    EXPECT_TRUE(journalHas("run index 25"));
    EXPECT_FALSE(journalHas("syncFromNORVA"));
}

} // namespace
