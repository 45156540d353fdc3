// Phase C of the stage run: which copy runs, the manager's stage run on the
// time left, the outcomes and the stage record.
#include "stagecomponents_fixture.h"

#include "staging/builtinpackagelist.h"
#include "staging/stagecomponentsupport.h"

#include <gtest/gtest.h>

using namespace stagetest;

namespace {

const char *const NEWER_APPLICABLE = R"({"stage": {"exit": 0, "inventory": {"applicable": [
    {"filename": "a.rpm", "name": "Name A", "type": "Firmware"},
    {"filename": "b.rpm", "type": "Software"}]}}})";

std::string text(const QString &value)
{
    return value.toStdString();
}

} // namespace

class StageComponents : public StageComponentsTest
{
};

TEST_F(StageComponents, NewerBuildStagesTheApplicablePackagesWithTheirFilesAndStoresTheStageRecord)
{
    image(stageimage::componentEntries(QStringLiteral("a.rpm"), true, true) + QStringList{"b.rpm"}
          + stageimage::componentEntries(QStringLiteral("c.rpm"), true, true));
    managerCopy(trelmcopy::Layout::New);
    scenario(NEWER_APPLICABLE);
    auto run = context(true, true);
    advance(630000);

    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor()->stageComponents(*run), Success) << logText();
    const QString shown = QString::fromStdString(console.take());

    EXPECT_EQ(settingText(SETTINGS_NS, "RequestStatus"), "Staged");
    EXPECT_EQ(settingText(SETTINGS_NS, "MessageID"), "Success");
    EXPECT_EQ(stageRuns(), 1u);
    EXPECT_TRUE(shown.contains("Staging a.rpm : Name A\n")) << text(shown);
    EXPECT_TRUE(shown.contains("Staging b.rpm\n"));
    EXPECT_EQ(progress(), "PEVRA.6.9.0.LaunchTRELMStaging args= split\nPEVRA.6.9.0.StageComponent args=a.rpm,b.rpm whole\n");
    EXPECT_EQ(text(staged().join(' ')), "a.compsig a.rpm a_conf a_conf/settings.cfg b.rpm bp012345.xml");
    EXPECT_EQ(settingText(SETTINGS_NS, "UriBaselineVersion"), "2026.09.0 A");

    ASSERT_EQ(metadata.inventories.size(), 1);
    const HSharedPtr inventory = metadata.inventories.first();
    EXPECT_EQ(inventory->getHIntentList(QStringLiteral("ComponentInventory")).size(), 2);
    EXPECT_EQ(text(inventory->getString(QStringLiteral("ZolVersion"))), "Zol5 2.30");
    EXPECT_EQ(text(inventory->getString(QStringLiteral("StageStartTime"))), "20261226235930");
    // Across midnight: the end carries the next day's date.
    EXPECT_EQ(text(inventory->getString(QStringLiteral("StageEndTime"))), "20261227001000");
    EXPECT_EQ(inventory->getLongLong(QStringLiteral("TotalStageTimeInSecs")), 630);
    EXPECT_EQ(text(inventory->getString(QStringLiteral("BundleVersion"))), "2026.09.0 A");
    EXPECT_TRUE(inventory->getString(QStringLiteral("OSVersion")).startsWith(QLatin1String("VMware ESXi")));
}

struct OutcomeCase
{
    const char *name;
    const char *mode;
    const char *allowed;
    const char *scenario;
    int result;
    const char *state;
    const char *messageId;
    int inventoriesStored;
    const char *shown; // a line the console shows
};

void PrintTo(const OutcomeCase &c, std::ostream *os)
{
    *os << c.name;
}

class StageOutcome : public StageComponentsTest, public ::testing::WithParamInterface<OutcomeCase>
{
};

TEST_P(StageOutcome, FollowsTheManagersRunAndTheMode)
{
    const OutcomeCase &c = GetParam();
    image({"a.rpm", "b.rpm"});
    managerCopy(trelmcopy::Layout::New);
    scenario(c.scenario);
    setting(PROVIDER_NAME, QStringLiteral("Mode"), QString::fromLatin1(c.mode));
    setting(SETTINGS_NS, QStringLiteral("UpdateSubOperationAllowed"), QString::fromLatin1(c.allowed));
    auto run = context(true, true);

    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor()->stageComponents(*run), c.result);
    const std::string shown = console.take();
    EXPECT_EQ(settingText(SETTINGS_NS, "RequestStatus"), c.state);
    EXPECT_EQ(settingText(SETTINGS_NS, "MessageID"), c.messageId);
    EXPECT_EQ(metadata.inventories.size(), c.inventoriesStored);
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
}

const char *const NOTHING_APPLICABLE = R"({"stage": {"exit": 0, "inventory": {"applicable": []}}})";
const char *const FAILED_RUN = R"({"stage": {"exit": 2, "progress": [{"executiondetails":
    {"startuperror": true, "errorreport": {"errorcode": "TRELM.1.0.InventoryBroken"}}}]}})";

INSTANTIATE_TEST_SUITE_P(
    Cases, StageOutcome,
    ::testing::Values(
        OutcomeCase{"AutostageWhileTheManagerAllowsDeploy", "autostage", "StageDeploy", NEWER_APPLICABLE, 83, "Staged",
                    "HigherPEVRAModeIsNeeded", 1, "Staged 2 components to [/stage/dir]"},
        OutcomeCase{"AutodeployStagesPlainly", "autodeploy", "StageDeploy", NEWER_APPLICABLE, 34, "Staged", "Success", 1,
                    "Staged 2 components to [/stage/dir]"},
        OutcomeCase{"NothingApplicable", "autodeploy", "Ignore", NOTHING_APPLICABLE, 34, "Activated", "Success", 1,
                    "No applicable components found"},
        OutcomeCase{"FailedManagerRun", "autodeploy", "Ignore", FAILED_RUN, 102, "StageFailed", "TRELMInventoryFailed", 0,
                    "TRELM Inventory could not be completed successfully; Staging Failed"}),
    [](const ::testing::TestParamInfo<OutcomeCase> &info) { return std::string(info.param.name); });

TEST_F(StageComponents, TheManagersErrorCodeGoesWithAFailedRun)
{
    image({"a.rpm"});
    managerCopy(trelmcopy::Layout::Old);
    scenario(FAILED_RUN);
    auto run = context(false, true);

    EXPECT_EQ(executor()->stageComponents(*run), ZRTRELMInventoryFailed);
    EXPECT_NE(messages().find("TRELM.1.0.InventoryBroken"), std::string::npos) << messages();
    EXPECT_TRUE(metadata.inventories.isEmpty());
}

TEST_F(StageComponents, FiveMinutesLeftOrLessStartNoManagerRun)
{
    struct Case
    {
        qint64 elapsed;
        size_t runs;
        int result;
    };
    for (const Case &c : {Case{6900000, 0, StagingTimeOutOccurred}, Case{6899999, 1, Success}}) {
        SCOPED_TRACE(c.elapsed);
        image({"a.rpm", "b.rpm"});
        managerCopy(trelmcopy::Layout::New);
        scenario(NEWER_APPLICABLE);
        CGlobal::restartStagingTimer();
        advance(c.elapsed);
        auto run = context(true, true);
        testsupport::ConsoleCapture console;
        EXPECT_EQ(executor()->stageComponents(*run), c.result);
        EXPECT_EQ(stageRuns(), c.runs);
        trelmJournalReset();
    }
    EXPECT_NE(logText().find("stage() returned retCode=55"), std::string::npos);
    EXPECT_NE(logText().find("TimeOut occured; total time elapsed = 115 minutes, staging allowed time = 120 minutes"),
              std::string::npos);
}

TEST_F(StageComponents, SignatureFailuresEndTheStageWithTheStagingDirectoryCleared)
{
    struct Case
    {
        const char *name;
        bool newBuild;
        bool selective;
        int verifyResult;
        const char *scenario;
        int verifications;
    };
    const Case cases[] = {
        // The manager reports a package it could not validate: Staged
        // first, then StageFailed.
        {"reported by the inventory", true, true, 0,
         R"({"stage": {"exit": 0, "inventory": {"applicable": [{"filename": "a.rpm"}],
             "signatureFailures": ["b.rpm"]}}})",
         0},
        // An older build's full copy fails its check before any manager run.
        {"full copy of an older build", false, false, 1, NEWER_APPLICABLE, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        emptyStaging();
        image({"a.rpm", "b.rpm"});
        managerCopy(c.newBuild ? trelmcopy::Layout::New : trelmcopy::Layout::Old);
        scenario(c.scenario);
        security->verifyResult = c.verifyResult;
        security->verifications = 0;
        trelmJournalReset();
        auto run = context(c.newBuild, c.selective);

        testsupport::ConsoleCapture console;
        EXPECT_EQ(executor()->stageComponents(*run), CompSecurityVerficationFailed);
        EXPECT_NE(console.take().find("Signature verification of components failed; Staging Failed"), std::string::npos);
        EXPECT_EQ(settingText(SETTINGS_NS, "RequestStatus"), "StageFailed");
        EXPECT_EQ(settingText(SETTINGS_NS, "MessageID"), "CompSecurityVerficationFailed");
        EXPECT_TRUE(QDir(root.real(STAGING)).isEmpty()) << text(staged().join(' '));
        EXPECT_TRUE(metadata.inventories.isEmpty());
        EXPECT_EQ(security->verifications, c.verifications);
        EXPECT_EQ(stageRuns(), c.newBuild ? 1u : 0u);
    }
}

TEST_F(StageComponents, TheAgentsOwnPackageMakesTheStageASelfUpdateOnlyWhenNewer)
{
    struct Case
    {
        const char *name;
        const char *fileName;
        bool staysStaged;
        bool isSelfUpdate;
        const char *compName;
        const char *selfUpdateStatus;
    };
    const Case cases[] = {
        {"newer", "pevra-6.10.0-1.linux.rpm", true, true, "pevra-6.10.0-1.linux.rpm", "Pending"},
        // The report calls it newer, its file name says older: it goes.
        {"older", "pevra-6.8.9-99.linux.rpm", false, false, "earlier.rpm", "Completed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        image({"a.rpm", QString::fromLatin1(c.fileName)});
        managerCopy(trelmcopy::Layout::New);
        scenario(QByteArray(R"({"stage": {"exit": 0, "inventory": {"applicable": [{"filename": "a.rpm"}],
                 "own": {"filename": ")") + c.fileName + R"(", "version": "6.10.0"}}}})");
        setting(PROVIDER_NAME, QStringLiteral("PEVRACompName"), QStringLiteral("earlier.rpm"));
        setting(PROVIDER_NAME, QStringLiteral("SelfUpdateStatus"), QStringLiteral("Completed"));
        auto run = context(true, true);

        testsupport::ConsoleCapture console;
        EXPECT_EQ(executor()->stageComponents(*run), Success);
        EXPECT_EQ(staged().contains(QString::fromLatin1(c.fileName)), c.staysStaged) << text(staged().join(' '));
        EXPECT_EQ(run->installSet.size(), c.staysStaged ? 2 : 1);
        EXPECT_EQ(metadata.getBool(PROVIDER_NAME, QStringLiteral("IsSelfUpdate")), c.isSelfUpdate);
        EXPECT_EQ(settingText(PROVIDER_NAME, "PEVRACompName"), c.compName);
        EXPECT_EQ(settingText(PROVIDER_NAME, "SelfUpdateStatus"), c.selfUpdateStatus);
        emptyStaging();
    }
}

TEST_F(StageComponents, DirectDeployCopiesTheControllersInstallSetWithoutAManagerRun)
{
    struct Case
    {
        const char *name;
        const char *installSet; // JSON list, or null: the Settings namespace cannot be read
        int result;
        const char *state;
        const char *staged;
    };
    const Case cases[] = {
        {"one pattern for two spellings", R"([{"InstallComponent": "A.rpm"}, {"InstallComponent": "a.RPM"},
            {"InstallComponent": "../x.rpm"}])", 34, "Staged", "a.rpm bp012345.xml"},
        {"an empty install set", "[]", 34, "Activated", "bp012345.xml"},
        // Without the controller's install set nothing is known to be up
        // to date.
        {"settings unreadable", nullptr, 45, "StageFailed", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        emptyStaging();
        image({"a.rpm", "b.rpm", "x.rpm"});
        managerCopy(trelmcopy::Layout::New);
        trelmJournalReset();
        setting(SETTINGS_NS, QStringLiteral("DirectDeploy"), true);
        if (c.installSet)
        {
            QJsonObject members;
            members.insert(QStringLiteral("InstallSet"), QJsonDocument::fromJson(c.installSet).array());
            members.insert(QStringLiteral("DirectDeploy"), true);
            controllerSettings(members);
        }
        else
            adapter.settingsDocument.clear();
        auto run = context(true, true);

        testsupport::ConsoleCapture console;
        EXPECT_EQ(executor()->stageComponents(*run), c.result) << console.take() << logText();
        EXPECT_EQ(settingText(SETTINGS_NS, "RequestStatus"), c.state);
        EXPECT_EQ(text(staged().join(' ')), c.staged);
        EXPECT_EQ(stageRuns(), 0u);
    }
    EXPECT_NE(logText().find("There are 3 components in the install set."), std::string::npos);
    EXPECT_NE(logText().find("Skipping install set component [../x.rpm]: not a file name"), std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(root.real(QStringLiteral("/stage/x.rpm"))));
}

TEST_F(StageComponents, AnOlderBuildCopiesEveryRpmAndTheBuiltInPackagesBeforeTheRun)
{
    // The program's data files beside a directory of the test's own.
    QTemporaryDir program;
    ASSERT_TRUE(QDir().mkpath(program.path() + QStringLiteral("/bin")));
    ASSERT_TRUE(trelmcopy::writeFile(program.path() + QStringLiteral("/data/PEVRABuiltInPackages.txt"),
                                     "# listed\nlisted-1.scexe\n../escape.scexe\n"));
    CGlobal::setApplicationDirectoryPath(program.path() + QStringLiteral("/bin"));

    struct Case
    {
        const char *name;
        QStringList files;
        int result;
        const char *state;
        const char *staged;
    };
    const Case cases[] = {
        {"only unlisted self-extracting packages", {"other.scexe", "more.SCEXE"}, 34, "Activated", ""},
        {"rpm and listed packages", {"a.rpm", "b.rpm", "listed-1.scexe", "other.scexe", "a_conf/", "a_conf/x.cfg"}, 34,
         "Staged", "a.rpm a_conf a_conf/x.cfg b.rpm bp012345.xml"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        emptyStaging();
        QDir(root.real(QStringLiteral("/image"))).removeRecursively();
        image(c.files);
        managerCopy(trelmcopy::Layout::Old);
        scenario(R"({"stage": {"exit": 0, "inventory": {"applicable": [
            {"filename": "a.rpm"}, {"filename": "b.rpm"}]}}})");
        auto run = context(false, false);

        testsupport::ConsoleCapture console;
        EXPECT_EQ(executor()->stageComponents(*run), c.result);
        EXPECT_EQ(settingText(SETTINGS_NS, "RequestStatus"), c.state);
        EXPECT_EQ(text(staged().join(' ')), c.staged);
    }
    CGlobal::setApplicationDirectoryPath(QString());
}

TEST_F(StageComponents, InstallSetCopyTakesConfigurationDirectoriesAndStopsAtAPackageAlreadyStaged)
{
    image({"abc.RPM", "abc.rpm.rpm", "abc_conf/", "abc_conf/x.cfg", "abc.compsig", "d.rpm"});
    auto set = [](const QStringList &names) {
        HIntentList records;
        for (const QString &name : names) {
            HSharedPtr record(new CHIntent());
            record->setStringValue(QStringLiteral("filename"), name);
            record->setStringValue(QStringLiteral("name"), QString());
            records << record;
        }
        return records;
    };
    auto stage = executor();
    bool selfUpdate = false;
    bool ownFound = true;

    HIntentList installSet = set({"abc.RPM", "abc.rpm.rpm", "../d.rpm"});
    testsupport::ConsoleCapture console;
    const int first = stage->copyInstallSetToStaging(installSet, STAGING, IMAGE_ROOT, QString(), selfUpdate, ownFound);
    console.take();
    EXPECT_EQ(first, 0);
    // Signature files are found by the ".rpm" part as it is written (abc.rpm
    // takes abc*.compsig), so neither spelling here takes one.
    EXPECT_EQ(text(staged().join(' ')), "abc.RPM abc.rpm.rpm abc_conf abc_conf/x.cfg bp012345.xml");
    EXPECT_EQ(installSet.size(), 2);
    EXPECT_EQ(progress(), "PEVRA.6.9.0.StageComponent args=abc.RPM,abc.rpm.rpm whole\n");
    EXPECT_FALSE(QFileInfo::exists(root.real(QStringLiteral("/stage/d.rpm"))));

    // A second copy meets the packages already there.
    journal.clear();
    const size_t sleepsBefore = sleeps().size();
    installSet = set({"d.rpm", "abc.RPM"});
    testsupport::ConsoleCapture again;
    const int second = stage->copyInstallSetToStaging(installSet, STAGING, IMAGE_ROOT, QString(), selfUpdate, ownFound);
    const std::string shown = again.take();
    EXPECT_EQ(second, FileCopyError);
    EXPECT_NE(shown.find("Staging failed abc.RPM"), std::string::npos) << shown;
    EXPECT_EQ(progress(), "");
    const std::vector<qint64> all = sleeps();
    EXPECT_EQ(std::vector<qint64>(all.begin() + sleepsBefore, all.end()), (std::vector<qint64>{2000, 2000, 10000}));
    EXPECT_TRUE(QFileInfo::exists(root.real(STAGING + QStringLiteral("/bp012345.xml"))));
}

TEST(StageComponentNames, ConfigurationDirectoryAndBuiltInList)
{
    const std::pair<const char *, const char *> directories[] = {
        {"abc.rpm", "abc_conf"}, {"abc.RPM", "abc_conf"}, {"abc.rpm.rpm", "abc_conf"}, {"x.scexe", "x.scexe_conf"}};
    for (const auto &d : directories)
        EXPECT_EQ(stagecomponents::configurationDirectoryName(QString::fromLatin1(d.first)), d.second) << d.first;

    EXPECT_EQ(CBuiltInPackageList::parse(QStringLiteral("# comment\n\n  one.scexe \n../two.scexe\n.\nsub/three.scexe\nfour.scexe")),
              QStringList({"one.scexe", "four.scexe"}));
}

TEST_F(StageComponents, ABulkCopyCutShortByTheStagingLimitIsATimeOut)
{
    QStringList files;
    for (int i = 0; i < 12; ++i)
        files << QStringLiteral("p%1.rpm").arg(i, 2, 10, QLatin1Char('0'));
    image(files);
    // The copy looks at the limit after its tenth file and stops there.
    advance(CStageCommandExecutor::STAGING_TIME_LIMIT_MS + 1);
    auto stage = executor();
    HIntentList installSet;
    bool noComponents = false;

    testsupport::ConsoleCapture console;
    const int result = stage->copyComponentsToStaging(IMAGE_ROOT, STAGING, installSet, QStringList(), false, true,
                                                      noComponents);
    const std::string shown = console.take();
    EXPECT_EQ(result, StagingTimeOutOccurred);
    EXPECT_NE(shown.find("Components could not be copied in the alloted time for staging"), std::string::npos) << shown;
    EXPECT_EQ(settingText(SETTINGS_NS, "RequestStatus"), "StageFailed");
    EXPECT_EQ(staged().size(), 10);
}
