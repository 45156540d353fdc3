// Recording an outcome: which writes setStatusFromReturnCode makes for a
// state and a code, in what order, what it adds to the caller's lists, and
// what it answers when a write or the sync fails.
#include "executorsupport.h"

#include <functional>

using namespace executortest;
using settingsstore::kInventory;
using settingsstore::kPevraData;
using settingsstore::kSettings;
using testsupport::errorEntry;
using testsupport::infoEntry;
using testsupport::warnEntry;

namespace {

const std::string kEmpty9 = " \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\"";
const std::string kEmpty8 = " \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\"";

// The local records a case starts from.
struct Records
{
    const char *mode = nullptr;
    const char *subOperation = nullptr;
    bool hasFailedDependencies = false;
    // ComponentFileName of each failed-dependency record; nullptr for a
    // record without one.
    std::vector<const char *> failedDependencies;
};

struct StatusCase
{
    std::string name;
    const char *state;
    int returnCode;
    MessageCodeList codes;
    bool serverUpToDate;
    bool autoMode;
    Records records;
    const char *refusedMember; // a local write that fails, or nullptr
    int syncResult;
    int result;
    Journal journal;
    MessageCodeList codesAfter;
    MessageArgumentLists argumentsAfter;
    const char *updateManagerId = "";
};

void PrintTo(const StatusCase &c, std::ostream *os)
{
    *os << c.name;
}

class SetStatusFromReturnCode : public ExecutorTest, public ::testing::WithParamInterface<StatusCase>
{
protected:
    void plantRecords(const Records &r)
    {
        plantDefaults(kPevraData, [&](CHIntent &record) {
            if (r.mode)
                record.setString("Mode", r.mode);
        });
        plantDefaults(kSettings, [&](CHIntent &record) {
            if (r.subOperation)
                record.setString("UpdateSubOperationAllowed", r.subOperation);
        });
        plantDefaults(kInventory, [&](CHIntent &record) {
            record.setBool("HasFailedDependencies", r.hasFailedDependencies);
            HIntentList components;
            for (const char *name : r.failedDependencies) {
                const HSharedPtr component(new CHIntent());
                component->setString("ComponentName", "a component");
                if (name)
                    component->setString("ComponentFileName", name);
                components << component;
            }
            if (!components.isEmpty()) {
                record.removeMember("FailedDependencyComponents");
                record.setHIntentList("FailedDependencyComponents", components);
            }
        });
    }
};

TEST_P(SetStatusFromReturnCode, WritesInOrder)
{
    const StatusCase &c = GetParam();
    plantRecords(c.records);
    if (c.refusedMember)
        metadata.localFailures.insert(QString::fromLatin1(c.refusedMember), 1);
    metadata.syncResult = c.syncResult;
    ProbeExecutor executor(c.autoMode, false, &metadata);
    MessageCodeList codes = c.codes;
    MessageArgumentLists arguments;
    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor.setStatusFromReturnCode(QString::fromLatin1(c.state), c.returnCode, codes, c.serverUpToDate,
                                               arguments, QString::fromLatin1(c.updateManagerId)),
              c.result);
    console.take();
    EXPECT_EQ(journal, c.journal);
    EXPECT_EQ(codes, c.codesAfter);
    EXPECT_EQ(arguments, c.argumentsAfter);
}

const char kIgnore[] = "set Settings.UpdateSubOperationAllowed=Ignore";

const StatusCase kStatusCases[] = {
    {"NamelessCodeInAnEndStateOnlyClearsAndIgnores", "StageFailed", 0, {}, false, false, {}, nullptr, 0, 0,
     {"clear", kIgnore}, {}, {}},
    {"NamelessCodeElsewhereOnlyClears", "Staging", 1, {}, false, false, {}, nullptr, 0, 1, {"clear"}, {}, {}},
    {"InstallingOnDemand", "Installing", 34, {}, false, false, {}, nullptr, 0, 0,
     {"clear", "set Settings.MessageID=Success", "set Settings.RequestStatus=Installing",
      "set Settings.InstallOrStageOccurredViaMode=DeployedInOnDemandMode", "sync 00"},
     {}, {}},
    {"StagingInTheAutomaticCycle", "Staging", 34, {}, false, true, {}, nullptr, 0, 0,
     {"clear", "set Settings.MessageID=Success", "set Settings.RequestStatus=Staging",
      "set Settings.InstallOrStageOccurredViaMode=StagedInAutoMode", "sync 00"},
     {}, {}},
    {"StateNamesOfTheModeAreExact", "installing", 34, {}, false, false, {}, nullptr, 0, 0,
     {"clear", "set Settings.MessageID=Success", "set Settings.RequestStatus=installing", "sync 00"}, {}, {}},
    {"ActivatedUpToDateSkipsTheDependencies", "Activated", 34, {}, true, true, {nullptr, nullptr, true, {"a.zip"}},
     nullptr, 0, 0,
     {"clear", kIgnore, "set Settings.MessageID=Success", "set Settings.RequestStatus=Activated",
      "set Settings.InstallOrStageOccurredViaMode=DeployedInAutoMode", "sync 00"},
     {}, {}},
    {"PendingRebootReportsNamedDependencies", "InstalledPendingReboot", 34, {}, false, false,
     {nullptr, nullptr, true, {"a.zip", nullptr, "c.zip"}}, nullptr, 0, 0,
     {"clear", "set Settings.MessageID=Success", "set Settings.RequestStatus=InstalledPendingReboot",
      "list Settings.AdditionalMessageIDs=PEVRA.6.9.0.FailedDependencyComponent[a.zip,c.zip]" + kEmpty9, "sync 00"},
     {FailedDependencyComponent}, {{"a.zip,c.zip"}}},
    {"DependenciesWithoutNamesGiveNoArguments", "InstallFailed", ComponentFailedToDeploy, {}, false, false,
     {nullptr, nullptr, true, {nullptr}}, nullptr, 0, 0,
     {"clear", kIgnore, "set Settings.MessageID=ComponentFailedToDeploy", "set Settings.RequestStatus=InstallFailed",
      "list Settings.AdditionalMessageIDs=PEVRA.6.9.0.FailedDependencyComponent" + kEmpty9, "sync 00"},
     {FailedDependencyComponent}, {{}}},
    // The names belong to 111, not to the caller's code before it.
    {"DependencyNamesStayWithTheirCode", "ActivateFailed", ActivationFailed, {FileCopyError}, false, false,
     {nullptr, nullptr, true, {"a.zip"}}, nullptr, 0, 0,
     {"clear", kIgnore, "set Settings.MessageID=ActivationFailed", "set Settings.RequestStatus=ActivateFailed",
      "list Settings.AdditionalMessageIDs=PEVRA.6.9.0.FileCopyError PEVRA.6.9.0.FailedDependencyComponent[a.zip]" +
          kEmpty8,
      "sync 00"},
     {FileCopyError, FailedDependencyComponent}, {{}, {"a.zip"}}},
    {"MissedScheduleWaitsForTheUpdateManager", "ScheduleFailed", ScheduleMissed, {ClearStagingFailed}, false, true,
     {"AutoDeployReboot", "stagedeploy"}, nullptr, 0, 0,
     {"clear", kIgnore, "set Settings.MessageID=ScheduleMissed", "set Settings.RequestStatus=ScheduleFailed",
      "list Settings.AdditionalMessageIDs=PEVRA.6.9.0.ClearStagingFailed "
      "PEVRA.6.9.0.WaitingForUpdateManagerInstruction" +
          kEmpty8,
      "sync 00"},
     {ClearStagingFailed, WaitingForUpdateManagerInstruction}, {}},
    {"MissedScheduleInAutoDeployWithStage", "schedulefailed", ScheduleMissed, {}, false, true,
     {"autodeploy", "Stage"}, nullptr, 0, 0,
     {"clear", kIgnore, "set Settings.MessageID=ScheduleMissed", "set Settings.RequestStatus=schedulefailed",
      "list Settings.AdditionalMessageIDs=PEVRA.6.9.0.WaitingForUpdateManagerInstruction" + kEmpty9, "sync 00"},
     {WaitingForUpdateManagerInstruction}, {}},
    {"StageDeployCountsOnlyWithReboot", "ScheduleFailed", ScheduleMissed, {}, false, true,
     {"autodeploy", "StageDeploy"}, nullptr, 0, 0,
     {"clear", kIgnore, "set Settings.MessageID=ScheduleMissed", "set Settings.RequestStatus=ScheduleFailed",
      "sync 00"},
     {}, {}},
    {"OnlyTheMissedScheduleCodeLooks", "ScheduleFailed", UnsupportedModeForSchedule, {}, false, true,
     {"AutoDeployReboot", "Stage"}, nullptr, 0, 0,
     {"clear", kIgnore, "set Settings.MessageID=UnsupportedModeForSchedule",
      "set Settings.RequestStatus=ScheduleFailed", "sync 00"},
     {}, {}},
    {"UpdateManagerIdAlone", "InstallFailed", TRELMDeploymentFailed, {}, false, false, {}, nullptr, 0, 0,
     {"clear", kIgnore, "set Settings.MessageID=TRELMDeploymentFailed", "set Settings.RequestStatus=InstallFailed",
      "list Settings.AdditionalMessageIDs=T.1.M" + kEmpty9, "sync 00"},
     {}, {}, "T.1.M"},
    // Handing 34 on would end the run in success with nothing recorded.
    {"UnrecordedSuccessIsAFailure", "Installing", 34, {}, false, false, {}, "MessageID", 0, 1,
     {"clear", "set Settings.MessageID=Success refused"}, {}, {}},
    {"UnrecordedFailureKeepsItsCode", "StageFailed", ClearStagingFailed, {}, false, false, {}, "RequestStatus", 0,
     ClearStagingFailed,
     {"clear", kIgnore, "set Settings.MessageID=ClearStagingFailed", "set Settings.RequestStatus=StageFailed refused"},
     {}, {}},
    {"RequestChangedDuringTheSync", "Staging", 34, {}, false, false, {}, nullptr, 17, 17,
     {"clear", "set Settings.MessageID=Success", "set Settings.RequestStatus=Staging",
      "set Settings.InstallOrStageOccurredViaMode=StagedInOnDemandMode", "sync 00"},
     {}, {}},
    {"SyncFailed", "Pending", 34, {}, false, false, {}, nullptr, 72, 72,
     {"clear", "set Settings.MessageID=Success", "set Settings.RequestStatus=Pending", "sync 00"}, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, SetStatusFromReturnCode, ::testing::ValuesIn(kStatusCases),
                         [](const ::testing::TestParamInfo<StatusCase> &info) { return info.param.name; });

TEST_F(ExecutorTest, MissedScheduleIsLoggedAndCountedBeforeItsCode)
{
    plantDefaults(kPevraData, [](CHIntent &r) { r.setString("Mode", "AutoDeployReboot"); });
    plantDefaults(kSettings, [](CHIntent &r) { r.setString("UpdateSubOperationAllowed", "StageDeploy"); });
    ProbeExecutor executor(true, false, &metadata);
    MessageCodeList codes{ClearStagingFailed};
    MessageArgumentLists arguments;
    ASSERT_EQ(executor.setStatusFromReturnCode("ScheduleFailed", ScheduleMissed, codes, false, arguments, QString()),
              0);
    EXPECT_EQ(executorEntries(),
              settingsstore::Entries({
                  infoEntry("retCode=64"),
                  infoEntry("messageID=ScheduleMissed"),
                  infoEntry("AdditionalMessageID count=1"),
                  warnEntry("Schedule is missed due to WaitingForUpdateManagerInstruction"),
                  infoEntry("Update sub operation allowed successfully set to Ignore"),
                  infoEntry("State successfully set to ScheduleFailed"),
                  infoEntry("MessageID successfully set to ScheduleMissed"),
                  infoEntry("additionalMessageID = PEVRA.6.9.0.ClearStagingFailed"),
                  infoEntry("additionalMessageID = PEVRA.6.9.0.WaitingForUpdateManagerInstruction"),
                  infoEntry("RetCode for messageArgs for additional message id is ScheduleMissed"),
              }));
    // The local records hold what was written, marked as taken by the data
    // service.
    const HSharedPtr settings = stored(kSettings);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->getStringValue("MessageID"), "ScheduleMissed");
    EXPECT_EQ(settings->getStringValue("RequestStatus"), "ScheduleFailed");
    EXPECT_EQ(settings->getStringValue("UpdateSubOperationAllowed"), "Ignore");
    EXPECT_TRUE(settings->getBoolValue("isWriteSynced"));
}

TEST_F(ExecutorTest, UnrecordedOutcomeIsLoggedAndNotSynced)
{
    metadata.localFailures.insert(QStringLiteral("MessageID"), 1);
    ProbeExecutor executor(false, false, &metadata);
    MessageCodeList codes;
    MessageArgumentLists arguments;
    EXPECT_EQ(executor.setStatusFromReturnCode("Staging", 34, codes, false, arguments, QString()), 1);
    EXPECT_EQ(executorEntries(), settingsstore::Entries({
                                     infoEntry("retCode=34"),
                                     infoEntry("messageID=Success"),
                                     infoEntry("AdditionalMessageID count=0"),
                                     infoEntry("Failed to set state & message\n"),
                                 }));
}

TEST_F(ExecutorTest, RequestChangedDuringTheSyncIsShownAsAnError)
{
    metadata.syncResult = 17;
    ProbeExecutor executor(false, false, &metadata);
    MessageCodeList codes;
    MessageArgumentLists arguments;
    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor.setStatusFromReturnCode("Pending", 34, codes, false, arguments, QString()), 17);
    EXPECT_EQ(console.take(), "Operation request was changed unexpectedly while processing previous request\n");
    const settingsstore::Entries entries = executorEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(),
              errorEntry("Operation request was changed unexpectedly while processing previous request"));
}

} // namespace
