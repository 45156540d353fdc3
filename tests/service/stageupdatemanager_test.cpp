// Phase B of the stage, the update manager into the staging directory, run
// on a real stage executor over the recording data service: the outcome of
// each check and copy, the repository and the selective copy the baseline
// database decides, and the time limit that turns a failed copy into a
// time-out.
#include "../support/managerimage.h"
#include "../support/runflag.h"
#include "../support/scopedenvironment.h"
#include "../support/standinpath.h"
#include "executorsupport.h"
#include "metadatastandins.h"
#include "stagejournal.h"

#include "constants/dataservice.h"
#include "engine/securityutilitylinux.h"
#include "engine/zrtrelmadapter.h"
#include "platform/clock.h"
#include "staging/clearstagingdirectorycommandexecutor.h"
#include "staging/stagecommandexecutor.h"
#include "dataservice/stagingdirectorycheck.h"
#include "zol/norvaadapter.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

using namespace executortest;
using metadatatest::joined;

// Paths as the program sees them. The tests reach the real files below the temporary root through
// root.real, while recorded details are compared with these unmapped forms.
const QString kImageRoot = QStringLiteral("/media/image/packages");
const QString kStaging = QStringLiteral("/opt/pevra/tmp/stagingdirectory");
const QString kBuiltIn = QStringLiteral("/opt/pevra/builtin");
// Handed to the phase already masked. The outcome table expects exactly this text in the detail
// about a baseline that is no ROVAN.
const QString kMaskedUri = QStringLiteral("https://<********>@depot.example/sp.iso");

// The controller's security state, as the manager's version gate asks it.
class SecurityStateAdapter : public CNORVAAdapter
{
public:
    SecurityStateAdapter() : CNORVAAdapter(QStringLiteral("/opt/pevra/bin"), false, true) {}
    // Answers from the member at the time of the call, so a test may change state after the
    // fixture is built. The 0 reports success; the state itself travels through the reference.
    int getSecurityState(QString &value) override
    {
        value = state;
        return 0;
    }
    QString state = QStringLiteral("Production");
};

// Runs the phase on metadata and a data service of its own, because the security adapter has to
// sit behind them. Both write to the base fixture's journal, which the recorded... helpers read.
class StageUpdateManagerTest : public ExecutorTest
{
protected:
    void SetUp() override
    {
        ExecutorTest::SetUp();
        ASSERT_EQ(managerMetadata.setString(PROVIDER_NAME, QStringLiteral("StagingDirectory"), kStaging), 0);
        // Setting the directory goes through the recording metadata, so the journal is emptied
        // afterwards and holds what the phase itself wrote.
        journal.clear();
    }
    void TearDown() override
    {
        // The clock functions and the staging timer are global and outlive a test. The time test's
        // clock also refers to a local variable of that test, so leaving it in place would let
        // later code read a variable that no longer exists.
        CClock::setFunctions({}, {});
        CGlobal::resetStagingTimer();
        ExecutorTest::TearDown();
    }

    // A tree whose manager the file check accepts: the hash lists of
    // "assets/signature" are left out, since a staging directory holding
    // either is never taken as verified, and the checksum list of its
    // build is among the built-in files.
    static managerimage::Tree acceptedTree(managerimage::Build build)
    {
        managerimage::Tree tree;
        tree.build = build;
        tree.signatureFiles = QStringList{QStringLiteral("trelm_linux64.compsig"), QStringLiteral("trelm_aggr_linux64.compsig")};
        return tree;
    }

    // Writes the image and the checksum list from the same tree, so the two agree unless
    // tamperedFile names an entry to be given a wrong checksum. Edit the tree before calling this;
    // later changes to it do not reach the disk.
    void layOut(const managerimage::Tree &tree, const QString &tamperedFile = QString())
    {
        ASSERT_TRUE(managerimage::layOut(root.real(kImageRoot), tree));
        ASSERT_TRUE(managerimage::writeChecksumList(root.real(kBuiltIn), tree, tamperedFile));
    }

    void scenario(const char *json) { ASSERT_TRUE(trelmcopy::writeScenario(root.path(), json)); }

    // Fills in the two inputs the phase needs and runs it. The executor ends with this function,
    // so whatever a test checks afterwards has to be in the context, the journal or the staging
    // directory.
    int runPhase(CStageRunContext &context, bool offline = false)
    {
        CStageCommandExecutor executor(true, true, nullptr, &managerMetadata, clearStaging,
                                       std::make_shared<CSecurityUtilityLinux>(), offline, false);
        context.imageRoot = kImageRoot;
        context.maskedBaselineUri = kMaskedUri;
        return executor.stageUpdateManager(context);
    }

    // Empty when no state was written, which is how a successful phase looks: it leaves the final
    // state to others and records no failure.
    std::string recordedState() const { return stagejournal::lastSet(journal, "RequestStatus"); }
    std::string recordedMessage() const { return stagejournal::lastMessage(journal); }
    std::string recordedAdditional() const { return stagejournal::lastAdditional(journal); }
    bool stagingEmpty() const
    {
        // Nothing but the agent's own marker.
        QStringList entries =
            QDir(root.real(kStaging)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // The marker may remain after a clear, so it must not count as a leftover file.
        entries.removeAll(stagingDirectoryMarkerName());
        return entries.isEmpty();
    }

    hosttools::StandInsOnPath standIns;
    // Names the directory in which layOut puts the checksum list, so the file check compares the
    // staged manager with the test's list.
    testsupport::ScopedEnvironment builtIn{"PEVRA_BUILT_IN_FILES", kBuiltIn.toLocal8Bit().constData()};
    // The members from here on are declared in order of use: the data service holds a pointer to
    // the adapter, the metadata one to the data service, and the clear executor one to the
    // metadata. Reordering them would leave pointers to objects not yet built or already
    // destroyed.
    SecurityStateAdapter securityAdapter;
    RecordingDataService managerDataService{journal, &securityAdapter};
    RecordingMetadata managerMetadata{journal, &managerDataService, &store};
    CCommandExecutorSharedPtr clearStaging{new CClearStagingDirectoryCommandExecutor(true, true, &managerMetadata, true, false)};
};

// ---- the outcome of each check ----

struct OutcomeCase
{
    const char *name;
    managerimage::Build build;
    // Applied to an accepted tree before it is laid out, to take away the one thing the case is
    // about.
    std::function<void(managerimage::Tree &)> edit;
    // The file of the checksum list given a wrong checksum.
    const char *tampered;
    const char *scenario;
    // A newer-generation controller outside the production security state.
    bool higherSecurity;
    int result;
    const char *message;
    // Part of the detail text that must be found; an empty string means that the detail is not
    // checked.
    const char *additional;
};

void PrintTo(const OutcomeCase &c, std::ostream *os)
{
    *os << c.name;
}

// For cases whose tree stays as acceptedTree made it, because the fault lies in the checksum list
// or the version.
void keep(managerimage::Tree &) {}

// Each failing case spoils one condition and keeps the rest acceptable, so the code points at one
// check. Version 8.0.0 appears twice: refused with higher security, accepted without. A manager
// that does not run gives ZRTRELMExecutionError for an older build and TRELMExecutionError for a
// newer one, while a missing program gives the former even for a newer build.
const OutcomeCase kOutcomes[] = {
    {"NoBundleDescription", managerimage::Build::Newer, [](managerimage::Tree &t) { t.withBundleDescription = false; }, "",
     R"({"version": "8.1.0"})", false, BaselineUriIsNotAnROVAN, "BaselineUriIsNotAnROVAN",
     "BaselineUriIsNotAnROVANDetail[https://<********>@depot.example/sp.iso]"},
    {"NoManagerProgram", managerimage::Build::Newer, [](managerimage::Tree &t) { t.withProgram = false; }, "",
     R"({"version": "8.1.0"})", false, ZRTRELMExecutionError, "ZRTRELMExecutionError", ""},
    {"TamperedChecksumList", managerimage::Build::Newer, keep, "x64/trelm_bin_x64", R"({"version": "8.1.0"})", false,
     TRELMSecurityVerficationFailed, "TRELMSecurityVerficationFailed", ""},
    {"OlderThan74", managerimage::Build::Newer, keep, "", R"({"version": "7.3.0"})", false, ZRTRELMVersionMismatch,
     "ZRTRELMVersionMismatch", ""},
    {"Version80InAHigherSecurityMode", managerimage::Build::Newer, keep, "", R"({"version": "8.0.0"})", true,
     TRELMVersionMismatchInHighSecurityMode, "TRELMVersionMismatchInHighSecurityMode", ""},
    {"Version80Accepted", managerimage::Build::Newer, keep, "", R"({"version": "8.0.0"})", false, 0, "", ""},
    {"OlderManagerDoesNotRun", managerimage::Build::Older, [](managerimage::Tree &t) { t.runnableProgram = false; }, "",
     R"({"version": "8.1.0"})", false, ZRTRELMExecutionError, "ZRTRELMExecutionError", ""},
    {"NewerManagerDoesNotRun", managerimage::Build::Newer, [](managerimage::Tree &t) { t.runnableProgram = false; }, "",
     R"({"version": "8.1.0"})", false, TRELMExecutionError, "TRELMExecutionError", ""},
};

class StageUpdateManagerOutcomeTest : public StageUpdateManagerTest, public ::testing::WithParamInterface<OutcomeCase>
{
};

TEST_P(StageUpdateManagerOutcomeTest, RecordsTheOutcome)
{
    const OutcomeCase &c = GetParam();
    managerimage::Tree tree = acceptedTree(c.build);
    c.edit(tree);
    layOut(tree, QString::fromLatin1(c.tampered));
    scenario(c.scenario);
    // Lives until the test body ends, so the generation is in force while the phase runs. The
    // security state is changed with it, since the case needs a controller that is both newer and
    // outside production.
    testsupport::GenerationFlag generation(c.higherSecurity);
    if (c.higherSecurity)
        securityAdapter.state = QStringLiteral("HighSecurity");

    CStageRunContext context;
    EXPECT_EQ(runPhase(context), c.result);
    if (c.result == 0) {
        // The journal is printed on failure, so an unexpected refusal shows its message ID at
        // once.
        EXPECT_EQ(recordedState(), "") << joined(journal);
        EXPECT_TRUE(context.managerStaged);
        ASSERT_TRUE(context.managerAdapter);
        // The remaining files come after the checks.
        EXPECT_TRUE(QFileInfo::exists(root.real(kStaging + QStringLiteral("/lumi_en.qm"))));
        return;
    }
    EXPECT_EQ(recordedState(), "StageFailed") << joined(journal);
    EXPECT_EQ(recordedMessage(), c.message);
    if (*c.additional) {
        EXPECT_NE(recordedAdditional().find(c.additional), std::string::npos) << recordedAdditional();
    }
    EXPECT_FALSE(context.managerStaged);
    // Files that failed their check do not stay.
    if (c.result == TRELMSecurityVerficationFailed) {
        // Checked for this outcome alone; the table makes no promise about what other failures
        // leave in the directory.
        EXPECT_TRUE(stagingEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Checks, StageUpdateManagerOutcomeTest, ::testing::ValuesIn(kOutcomes),
                         [](const ::testing::TestParamInfo<OutcomeCase> &info) { return std::string(info.param.name); });

TEST_F(StageUpdateManagerTest, AStagingDirectoryThatCannotBeMadeFails)
{
    layOut(acceptedTree(managerimage::Build::Newer));
    scenario(R"({"version": "8.1.0"})");
    const QString blocked = QStringLiteral("/opt/pevra/tmp/blocker/stagingdirectory");
    // A regular file takes the place of the parent directory, so creating a directory below it
    // fails whatever rights the test runs with.
    QFile blocker(root.real(QStringLiteral("/opt/pevra/tmp/blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_EQ(managerMetadata.setString(PROVIDER_NAME, QStringLiteral("StagingDirectory"), blocked), 0);
    // Emptied a second time, because the new directory was just written through the recording
    // metadata.
    journal.clear();

    CStageRunContext context;
    EXPECT_EQ(runPhase(context), StagingDirectoryCreationFailed);
    EXPECT_EQ(recordedState(), "StageFailed");
    EXPECT_EQ(recordedMessage(), "StagingDirectoryCreationFailed");
    // The detail must name the configured path, not the real one below the temporary root.
    EXPECT_NE(recordedAdditional().find("StagingDirectoryCreationFailedDetail[" + blocked.toStdString() + "]"),
              std::string::npos)
        << recordedAdditional();
}

TEST_F(StageUpdateManagerTest, TooLittleRoomFailsWithTheSizeNeeded)
{
    const managerimage::Tree tree = acceptedTree(managerimage::Build::Older);
    layOut(tree);
    // Ten available blocks of 1024 bytes are 10240 bytes, far below the fixed margin of
    // 1,000,000,000, so the check fails however small the tree is.
    ASSERT_TRUE(hosttools::writeToolStateFile(root.path().toStdString(), "df", "filesystems.json",
                                              R"([{"mount": "/", "blocks": 100, "used": 90, "available": 10}])"));
    // The manager's own files and the translations and dependency lists,
    // at every depth of the manager directory.
    QStringList counted = managerimage::managerFiles(tree) + managerimage::remainingFiles();
    counted << managerimage::programName(tree) << managerimage::buildFile(tree);
    quint64 size = 0;
    for (const managerimage::File &file : managerimage::files(tree)) {
        // Compared by file name and not by path, so a file present both at the top and in "x64" is
        // counted twice, as the check does at every depth.
        if (counted.contains(QFileInfo(file.path).fileName()))
            size += static_cast<quint64>(file.content.size());
    }

    CStageRunContext context;
    EXPECT_EQ(runPhase(context), InsufficientDiskSpace);
    EXPECT_EQ(recordedMessage(), "InsufficientDiskSpace");
    // The detail joins the directory and the bytes needed with "|". Were the matching files 300
    // bytes together, the second part would be 1000000600.
    EXPECT_NE(recordedAdditional().find("InsufficientDiskSpaceDetail[" + kStaging.toStdString() + "|"
                                        + std::to_string(2 * size + 1000000000ULL) + "]"),
              std::string::npos)
        << recordedAdditional();
    EXPECT_FALSE(context.managerStaged);
}

// ---- the time limit ----

struct TimeCase
{
    const char *name;
    // Time between the start of the staging timer and the phase; the limit is 120 minutes, or
    // 7200000 ms.
    qint64 elapsedMs;
    int result;
    bool timeOutLogged;
};

void PrintTo(const TimeCase &c, std::ostream *os)
{
    *os << c.name;
}

class StageUpdateManagerTimeTest : public StageUpdateManagerTest, public ::testing::WithParamInterface<TimeCase>
{
};

TEST_P(StageUpdateManagerTimeTest, AFailedCopyIsATimeOutOnlyPastTheLimit)
{
    const TimeCase &c = GetParam();
    // The image is a good one, so the blocked "x64" below is the sole reason for the copy to fail,
    // and the elapsed time alone decides which code comes out.
    layOut(acceptedTree(managerimage::Build::Newer));
    // "x64" of the staging directory taken by a file: the manager copy fails.
    root.makeDirectory(kStaging);
    QFile blocker(root.real(kStaging + QStringLiteral("/x64")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    qint64 now = 1000;
    // The clock reads now by reference, so adding to the variable later moves the time without any
    // waiting.
    CClock::setFunctions([&now] { return now; }, [](qint64) {});
    // Must come after the test clock is installed and before now is advanced. The timer then
    // starts at 1000, and the phase sees 7201000 or 7201001, which is 7200000 or 7200001 ms later.
    CGlobal::restartStagingTimer();
    now += c.elapsedMs;

    CStageRunContext context;
    EXPECT_EQ(runPhase(context), c.result);
    EXPECT_EQ(recordedMessage(), c.result == FileCopyError ? "FileCopyError" : "StagingTimeOutOccurred");
    EXPECT_FALSE(context.managerStaged);
    // The expected text says 120 minutes for both times, although the limit was passed: the extra
    // millisecond disappears when the elapsed time is given in whole minutes.
    const std::string timeOut = testsupport::errorEntry(
        QStringLiteral("TimeOut occured; total time elapsed = 120 minutes, staging allowed time = 120 minutes"));
    bool logged = false;
    for (const std::string &entry : takeEntries())
        logged = logged || entry == timeOut;
    EXPECT_EQ(logged, c.timeOutLogged);
}

// The two cases lie one millisecond apart, which pins the comparison: reaching the limit is still
// a plain copy error, and just going past it makes a time-out.
INSTANTIATE_TEST_SUITE_P(Limit, StageUpdateManagerTimeTest,
                         ::testing::Values(TimeCase{"AtTheLimit", 7200000, FileCopyError, false},
                                           TimeCase{"PastTheLimit", 7200001, StagingTimeOutOccurred, true}),
                         [](const ::testing::TestParamInfo<TimeCase> &info) { return std::string(info.param.name); });

// ---- the repository and the selective copy ----

enum class Database { None, Readable, Corrupt };

// An image and mode, followed by what the phase must decide from them. The repository is the
// image's package directory when repositoryIsImage is set, and the staging directory otherwise.
struct RepositoryCase
{
    const char *name;
    managerimage::Build build;
    Database database;
    bool offline;
    bool repositoryIsImage;
    bool selective;
    bool databaseCopied;
    bool unreadableLogged;
};

void PrintTo(const RepositoryCase &c, std::ostream *os)
{
    *os << c.name;
}

class StageUpdateManagerRepositoryTest : public StageUpdateManagerTest,
                                         public ::testing::WithParamInterface<RepositoryCase>
{
};

TEST_P(StageUpdateManagerRepositoryTest, TheDatabaseDecidesWhereTheComponentsComeFrom)
{
    const RepositoryCase &c = GetParam();
    managerimage::Tree tree = acceptedTree(c.build);
    if (c.database != Database::None)
        tree.database = baselinedatabase::Database{{{QStringLiteral("a.rpm"), {QStringLiteral(":sd:")}}}};
    layOut(tree);
    // Done after layOut, which writes the readable database this overwrites. The file closes at
    // the end of the block, so the junk is on disk before the phase opens it.
    if (c.database == Database::Corrupt) {
        QFile database(root.real(kImageRoot + QStringLiteral("/db/BaselineDB.pdb")));
        ASSERT_TRUE(database.open(QIODevice::WriteOnly | QIODevice::Truncate));
        database.write(QByteArray(2048, 'x'));
    }
    QFile(root.real(kImageRoot + QStringLiteral("/a.rpm"))).open(QIODevice::WriteOnly);
    scenario(R"({"version": "8.1.0"})");

    CStageRunContext context;
    // Success is expected in every case, the corrupt database included: an unreadable database
    // changes where components come from but does not fail the stage.
    EXPECT_EQ(runPhase(context, c.offline), 0) << joined(journal);
    EXPECT_EQ(context.newManagerBuild, managerimage::isNewer(tree));
    EXPECT_EQ(context.repositoryPath, c.repositoryIsImage ? kImageRoot : kStaging);
    EXPECT_EQ(context.selectiveCopy, c.selective);
    // A newer build copies selectively too, but without self discovery, so its component list must
    // be empty even though its database names "a.rpm".
    EXPECT_EQ(context.selfDiscovery, c.selective && !managerimage::isNewer(tree));
    EXPECT_EQ(context.selfDiscoveryComponents,
              context.selfDiscovery ? QStringList{QStringLiteral("a.rpm")} : QStringList());
    EXPECT_EQ(QFileInfo::exists(root.real(kStaging + QStringLiteral("/db/BaselineDB.pdb"))), c.databaseCopied);
    // Logged as information and not as an error, in line with the phase going on.
    const std::string unreadable = testsupport::infoEntry(QStringLiteral(
        "Unable to read self discovery components from BaselineDB.pdb, all components will be downloaded."));
    bool logged = false;
    for (const std::string &entry : takeEntries())
        logged = logged || entry == unreadable;
    EXPECT_EQ(logged, c.unreadableLogged);
}

// For an older build online, a readable database keeps the image as repository and selects
// "a.rpm". Offline, the image is still the repository, but nothing is selected or copied. Without
// a database the staging directory is used, and a corrupt one ends the same way, except that it
// has already been copied and the log says so.
INSTANTIATE_TEST_SUITE_P(
    Images, StageUpdateManagerRepositoryTest,
    ::testing::Values(
        RepositoryCase{"OlderWithDatabaseOnline", managerimage::Build::Older, Database::Readable, false, true, true, true, false},
        RepositoryCase{"OlderWithDatabaseOffline", managerimage::Build::Older, Database::Readable, true, true, false, false,
                       false},
        RepositoryCase{"OlderWithoutDatabase", managerimage::Build::Older, Database::None, false, false, false, false, false},
        RepositoryCase{"Newer", managerimage::Build::Newer, Database::Readable, false, true, true, false, false},
        RepositoryCase{"OlderWithCorruptDatabase", managerimage::Build::Older, Database::Corrupt, false, false, false, true,
                       true}),
    [](const ::testing::TestParamInfo<RepositoryCase> &info) { return std::string(info.param.name); });

} // namespace
