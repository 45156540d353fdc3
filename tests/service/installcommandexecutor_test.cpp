// The deploy command up to the update manager's run: the precondition's
// refusals (what they leave and answer), staging on request, the gates
// before the deploy, the checks of the staged files and of the manager's
// version, and the self-update branch that replaces the run.
#include "installexecutorsupport.h"

#include "gatherlogsstandin.h"

using namespace installtest;

namespace {

struct GateCase
{
    std::string name;
    const char *state;
    const char *operationMode;
    const char *mode;
    const char *instruction;
    bool rebootAfterDeploy;
    bool quessa;
    bool managerRunning;
    int result;
    std::string console;
    std::vector<std::string> written; // in the journal, in this order
    std::vector<std::string> runs;    // every executor run, in order
};

void PrintTo(const GateCase &c, std::ostream *os)
{
    *os << c.name;
}

class Gate : public InstallTest, public ::testing::WithParamInterface<GateCase>
{
};

TEST_P(Gate, RefusesOrRunsOnlyWhatTheRequestAllows)
{
    const GateCase &c = GetParam();
    plant(QLatin1String(c.state),
          [&](CHIntent &r) {
              r.setString("OperationMode", c.operationMode);
              r.setString("UpdateSubOperationAllowed", c.instruction);
          },
          [&](CHIntent &r) { r.setString("Mode", c.mode); });
    if (c.managerRunning) {
        ASSERT_TRUE(hosttools::writeToolState(root.path(), QStringLiteral("ps"), QStringLiteral("processes.json"),
                                              R"([{"pid": 77, "args": "/opt/trelm/trelm_service_x64"}])"));
    }
    EXPECT_EQ(deploy(c.rebootAfterDeploy, c.quessa), c.result);
    EXPECT_EQ(console, c.console);
    EXPECT_TRUE(journalInOrder(c.written)) << metadatatest::joined(journal);
    std::vector<std::string> runs;
    for (const std::string &entry : journal)
        if (entry.rfind("run ", 0) == 0)
            runs.push_back(entry);
    EXPECT_EQ(runs, c.runs);
    // A refusal keeps the request's state as it was.
    EXPECT_EQ(state(), c.state);
}

const GateCase kGateCases[] = {
    {"DeployWaitsForTheReboot", "InstalledPendingReboot", "Online", "ondemand", "Ignore", false, false, false, 15,
     "Current deploy status is InstalledPendingReboot. Deployment not allowed\n", {}, {}},
    {"DeployRebootRunsOnlyTheReboot", "InstalledPendingReboot", "Online", "ondemand", "Ignore", true, false, false, 0,
     "", {}, {"run reboot"}},
    // "offline" is not the operation mode Offline: the state check speaks.
    {"LowerCaseOfflineIsOnline", "Activated", "offline", "ondemand", "Ignore", false, false, false, 15,
     "Current deploy status is Activated. Deployment not allowed\n", {}, {}},
    {"OfflineModeOnline", "Staged", "Offline", "ondemand", "Ignore", false, false, false, 15,
     "Mode is recognised as Offline, but the Environment is Online. Command will not proceed\n", {}, {}},
    {"OnlineModeOffline", "Staged", "Online", "ondemand", "Ignore", false, true, false, 15,
     "Mode is recognised as Online but Environment is Offline. Command will not proceed\n", {}, {}},
    {"AutoStageToldToDeploy", "Staged", "Online", "autostage", "Deploy", false, false, false, 15, "",
     {"set Settings.MessageID=HigherPEVRAModeIsNeeded", "set Settings.RequestStatus=Staged"}, {}},
    {"AutoStageToldToReboot", "Staged", "Online", "autostage", "Reboot", false, false, false, 15, "",
     {"set Settings.MessageID=WaitingForUpdateManagerInstruction", "set Settings.RequestStatus=Staged"},
     {}},
    {"ManagerServiceRunning", "Staged", "Online", "ondemand", "Ignore", false, false, true, TrelmRunningInstanceFound,
     "An instance of TRELM is already running. Deployment not allowed\n",
     {"list Settings.AdditionalMessageIDs=PEVRA.6.9.0.TrelmRunningInstanceFound \"\" \"\" \"\" \"\" \"\" \"\" \"\" "
      "\"\" \"\""},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Gate, ::testing::ValuesIn(kGateCases),
                         [](const ::testing::TestParamInfo<GateCase> &info) { return info.param.name; });

// In Mode autodeploy the instruction "Stage" lets staging run, and then
// holds the deploy: the start time is kept, the message says why, the
// staging result is the answer, and no logs are gathered.
TEST_F(InstallTest, StageInstructionStagesAndHoldsTheDeploy)
{
    gatherlogsstandin::install(root.real(QStringLiteral("/opt/pevra/bin")));
    plant(QStringLiteral("Pending"),
          [](CHIntent &r) {
              r.setString("UpdateSubOperationAllowed", "Stage");
              r.setBool("SaveLogs", true);
          },
          [](CHIntent &r) { r.setString("Mode", "autodeploy"); });
    stage->action = [&] { metadata.setString(QStringLiteral("Settings"), QStringLiteral("RequestStatus"), "Staged"); };
    EXPECT_EQ(deploy(false), Success);
    EXPECT_TRUE(journalInOrder({"progress PEVRA.6.9.0.PendingRequestAccepted args= whole", "run stage",
                                "set Settings.MessageID=WaitingForUpdateManagerInstruction",
                                "set Settings.RequestStatus=Staged"}))
        << metadatatest::joined(journal);
    EXPECT_FALSE(journalHas("set Settings.RequestStatus=Installing"));
    EXPECT_EQ(localText(kInventory, "DeployStartTime").size(), 14);
    EXPECT_TRUE(gatherlogsstandin::calls(root.path()).empty());
}

TEST_F(InstallTest, AFailedStageEndsTheCommandWithItsResult)
{
    plant(QStringLiteral("pending"));
    stage->answer = FileCopyError;
    EXPECT_EQ(deploy(false), FileCopyError);
    EXPECT_EQ(console, "Staging failed; could not proceed to deploy\n");
    EXPECT_NE(localText(kInventory, "DeployStartTime").size(), 14);
}

// "Scheduled" stages again only while the retry-at-schedule message waits.
TEST_F(InstallTest, ScheduledStagesAgainOnlyForTheRetryMessage)
{
    for (const bool retry : {false, true}) {
        journal.clear();
        plant(QStringLiteral("Scheduled"), [&](CHIntent &r) {
            HSharedPtr message(new CHIntent());
            message->setStringValue(QStringLiteral("MessageID"),
                                    retry ? QStringLiteral("PEVRA.6.9.0.RetryStageAtScheduleTime") : QString());
            r.removeMember(QStringLiteral("AdditionalMessageIDs"));
            r.setHIntentListValue(QStringLiteral("AdditionalMessageIDs"), {message}, true);
        });
        // Nothing is staged here: the run ends at the staging directory.
        EXPECT_EQ(deploy(false), StagingDirectoryValidationFailed) << retry;
        EXPECT_EQ(journalHas("run stage"), retry);
    }
}

TEST_F(InstallTest, AMissingStagingDirectoryFailsWithItsPath)
{
    plant(QStringLiteral("Staged"));
    EXPECT_EQ(deploy(false), StagingDirectoryValidationFailed);
    EXPECT_EQ(console, "Deploying using baseline 2026.01\nStaging directory does not exists; deploy failed\n");
    EXPECT_TRUE(journalInOrder({"set Settings.RequestStatus=Installing",
                                "set Settings.MessageID=StagingDirectoryValidationFailed",
                                "set Settings.RequestStatus=InstallFailed",
                                "list Settings.AdditionalMessageIDs=PEVRA.6.9.0.StagingDirectoryValidationFailedDetail["
                                "/stage] \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\""}))
        << metadatatest::joined(journal);
}

struct FilesCase
{
    std::string name;
    QStringList leaveOut;      // manager files missing
    bool componentMissing;     // an inventoried component is not staged
    bool directDeploy;
    const char *selfUpdateStatus;
    int result; // 79, or 49 once the files passed (the manager is too old)
};

void PrintTo(const FilesCase &c, std::ostream *os)
{
    *os << c.name;
}

class StagedFiles : public InstallTest, public ::testing::WithParamInterface<FilesCase>
{
};

TEST_P(StagedFiles, MissingFilesFailTheDeployBeforeTheManagerRuns)
{
    const FilesCase &c = GetParam();
    plant(QStringLiteral("Staged"), [&](CHIntent &r) { r.setBool("DirectDeploy", c.directDeploy); },
          [&](CHIntent &r) {
              r.setString("SelfUpdateStatus", c.selfUpdateStatus);
              r.setString("PEVRACompName", "pevra-6.9.1.rpm");
          });
    trelmcopy::Copy copy;
    copy.leaveOut = c.leaveOut;
    stageManager(R"({"version": "7.3.0"})", copy);
    plantInventory({QStringLiteral("bios.vmexe64")});
    if (c.componentMissing)
        plantInventory({QStringLiteral("bios.vmexe64"), QStringLiteral("pevra-6.9.1.rpm")}, false);
    EXPECT_EQ(deploy(false), c.result);
    EXPECT_TRUE(journalHas("progress PEVRA.6.9.0.VerifyStagedFiles args= whole"));
    if (c.result == InstallFailedDueToMissingFiles) {
        EXPECT_TRUE(journalHas("set Settings.MessageID=InstallFailedDueToMissingFiles"));
        EXPECT_NE(console.find("Deployment failed due to missing TRELM files/components in the staging directory"),
                  std::string::npos);
    } else {
        EXPECT_NE(console.find("Version of TRELM in the baseline ISO is lower than 7.4; Deploy Failed"),
                  std::string::npos);
    }
    EXPECT_EQ(state(), "InstallFailed");
}

const FilesCase kFilesCases[] = {
    {"ManagerFileMissing", {QStringLiteral("zroncfg")}, false, false, "", InstallFailedDueToMissingFiles},
    {"ComponentMissing", {}, true, false, "", InstallFailedDueToMissingFiles},
    {"DirectDeployStillNeedsTheManagerFiles", {QStringLiteral("zroncfg")}, false, true, "",
     InstallFailedDueToMissingFiles},
    {"DirectDeploySkipsTheComponents", {}, true, true, "", ZRTRELMVersionMismatch},
    // The own package is the missing one, and its self-update is done.
    {"CompletedSelfUpdateExcusesTheOwnPackage", {}, true, false, "completed", ZRTRELMVersionMismatch},
    {"PendingSelfUpdateExcusesNothing", {}, true, false, "Pending", InstallFailedDueToMissingFiles},
};

INSTANTIATE_TEST_SUITE_P(Cases, StagedFiles, ::testing::ValuesIn(kFilesCases),
                         [](const ::testing::TestParamInfo<FilesCase> &info) { return info.param.name; });

TEST_F(InstallTest, AManagerThatCannotRunFailsTheVersionCheck)
{
    plant(QStringLiteral("Staged"));
    stageManager("{}");
    // There, but not a program that can be started.
    ASSERT_TRUE(QFile::setPermissions(root.real(QStringLiteral("/stage/x64/trelm_bin_x64")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    plantInventory({QStringLiteral("bios.vmexe64")});
    EXPECT_EQ(deploy(false), TRELMExecutionError);
    EXPECT_NE(console.find("Unable to execute TRELM to verify TRELM version; Deploy Failed"), std::string::npos);
    EXPECT_TRUE(journalHas("set Settings.MessageID=TRELMExecutionError"));
}

struct SelfUpdateCase
{
    std::string name;
    const char *status;
    const char *ownName;
    int signature;
    int result;
    const char *statusAfter;
    bool checked; // the package check was asked
};

void PrintTo(const SelfUpdateCase &c, std::ostream *os)
{
    *os << c.name;
}

class SelfUpdate : public InstallTest, public ::testing::WithParamInterface<SelfUpdateCase>
{
};

// A staged new build of the program replaces the manager's run: no
// Installing, no manager, only its signature and SelfUpdateStatus.
TEST_P(SelfUpdate, ChecksTheOwnPackageInsteadOfRunningTheManager)
{
    const SelfUpdateCase &c = GetParam();
    plant(QStringLiteral("Staged"), {}, [&](CHIntent &r) {
        r.setBool("IsSelfUpdate", true);
        r.setString("SelfUpdateStatus", c.status);
        r.setString("PEVRACompName", c.ownName);
    });
    signature->answer = c.signature;
    EXPECT_EQ(deploy(false), c.result);
    EXPECT_EQ(localText(kPevraData, "SelfUpdateStatus"), QLatin1String(c.statusAfter));
    EXPECT_FALSE(journalHas("set Settings.RequestStatus=Installing"));
    EXPECT_EQ(signature->checked.isEmpty(), !c.checked);
    if (c.checked) {
        EXPECT_EQ(signature->checked, QStringList{QStringLiteral("/stage/") + QLatin1String(c.ownName)});
    }
    if (c.result == CompSecurityVerficationFailed) {
        EXPECT_EQ(state(), "InstallFailed");
        EXPECT_TRUE(journalHas("set Settings.MessageID=CompSecurityVerficationFailed"));
        EXPECT_EQ(console, "Signature verification of components failed; Staging Failed\n");
    } else if (c.checked) {
        EXPECT_EQ(console, "Another version of PEVRA is about to get deployed. PEVRA will now exit for self-update. "
                           "Use status command after sometime to know the deployment status\n");
    } else {
        EXPECT_EQ(console, "");
        EXPECT_TRUE(testsupport::readAll(logPath()).contains("Self-update is in progress; doing nothing"));
    }
}

const SelfUpdateCase kSelfUpdateCases[] = {
    {"SignedPackageStarts", "Pending", "pevra-6.9.1.rpm", 0, 0, "InProgress", true},
    {"BadSignature", "Pending", "pevra-6.9.1.rpm", 1, CompSecurityVerficationFailed, "Pending", true},
    {"AlreadyInProgress", "InProgress", "pevra-6.9.1.rpm", 0, 0, "InProgress", false},
    // Names from the controller that lead out of the staging directory or
    // name no file are refused before any check.
    {"NameLeadsOut", "Pending", "../p.rpm", 0, CompSecurityVerficationFailed, "Pending", false},
    {"NameIsParent", "Pending", "..", 0, CompSecurityVerficationFailed, "Pending", false},
    {"NameIsDirectory", "Pending", ".", 0, CompSecurityVerficationFailed, "Pending", false},
    {"NameEmpty", "Pending", "", 0, CompSecurityVerficationFailed, "Pending", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SelfUpdate, ::testing::ValuesIn(kSelfUpdateCases),
                         [](const ::testing::TestParamInfo<SelfUpdateCase> &info) { return info.param.name; });

} // namespace
