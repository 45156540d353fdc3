// What closes a deploy once the update manager has run, called as the
// deploy-finish executor calls it, with another executor acting: the
// states by the manager's result class, the results file, the boot time,
// the registration for the verification after the reboot, the reboot or
// verify run and the wait for the managing client; then one whole deploy
// through the manager stand-in.
#include "installexecutorsupport.h"

#include "servicestandins.h"

#include <QDir>
#include <QFile>

using namespace installtest;

namespace {

const QString kInstallDetails = QStringLiteral("/var/log/trelm/localhost/TRELM_InstallDetails.xml");
const QString kResultsFile = QStringLiteral("/opt/pevra/tmp/logs/pevra_deploy_results.txt");

QByteArray installDetails(int nodeReturnCode, const QStringList &failed)
{
    QByteArray components;
    for (const QString &name : failed)
        components += "<Component><ComponentName>" + name.toUtf8()
                      + "</ComponentName><IsComponentSuccess>false</IsComponentSuccess>"
                        "<ComponentReturnCode>Failed</ComponentReturnCode></Component>";
    return "<?xml version=\"1.0\"?>\n<InstallDetails><IsInstallerSuccess>true</IsInstallerSuccess><NodeReturnCode>"
           + QByteArray::number(nodeReturnCode) + "</NodeReturnCode><ComponentCount>2</ComponentCount>"
           + (components.isEmpty() ? QByteArray() : "<ComponentResults>" + components + "</ComponentResults>")
           + "</InstallDetails>\n";
}

class Completion : public InstallTest
{
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        ASSERT_TRUE(trelmcopy::writeFile(root.real(QStringLiteral("/stage/trelm810_b1.txt")), QByteArray()));
        clock.onSleep = [this] { journal.push_back("wait"); };
    }
    // The manager's report, with this NodeReturnCode (none: no report).
    void report(std::optional<int> nodeReturnCode, const QStringList &failed = {})
    {
        if (nodeReturnCode) {
            ASSERT_TRUE(trelmcopy::writeFile(root.real(kInstallDetails), installDetails(*nodeReturnCode, failed)));
        }
    }
    int complete(bool rebootAfterDeploy, bool quessa = false)
    {
        executortest::ProbeExecutor acting(false, false, &metadata);
        testsupport::ConsoleCapture capture;
        const int result = CInstallCommandExecutor::completeDeployment(
            acting, &metadata, nullptr, &controller, quessa, false, rebootAfterDeploy, registration, reboot, verify);
        console = capture.take();
        return result;
    }
    std::vector<std::string> states() const
    {
        std::vector<std::string> written;
        for (const std::string &entry : journal)
            if (entry.rfind("set Settings.RequestStatus=", 0) == 0 || entry.rfind("run ", 0) == 0 || entry == "wait")
                written.push_back(entry);
        return written;
    }

    servicetest::FakeClock clock;
};

// A deploy that needs a reboot, on demand, with the automatic verification
// asked for: pending reboot, the boot time of the host, the results file,
// the registration, then the reboot of DEPLOYREBOOT.
TEST_F(Completion, RebootRequiredWaitsForTheRebootAndRegistersTheVerification)
{
    plant(QStringLiteral("Installing"));
    report(1);
    EXPECT_EQ(complete(true), 0);
    EXPECT_EQ(states(), (std::vector<std::string>{"set Settings.RequestStatus=InstalledPendingReboot",
                                                  "run register", "run reboot"}));
    EXPECT_EQ(console, "Deployment successful\nReboot required\n"
                       "For more details use pevra -status command or review " +
                           kResultsFile.toStdString() + "\nRegistering PEVRA service for autoVerification\n");
    EXPECT_TRUE(QFile::exists(root.real(kResultsFile)));
    // The esxcli stand-in's uptime is one day.
    const QDateTime boot = QDateTime::fromString(localText(kPevraData, "LastBootUptime"), QStringLiteral("yyyyMMddhhmmss"));
    ASSERT_TRUE(boot.isValid());
    EXPECT_LE(qAbs(boot.secsTo(QDateTime::currentDateTime().addDays(-1))), 60);
    EXPECT_EQ(localText(kInventory, "NodeStatus"), QStringLiteral("SuccessRebootRequired"));
    EXPECT_EQ(localText(kInventory, "DeployEndTime").size(), 14);
}

struct RegisterCase
{
    std::string name;
    const char *mode;
    std::optional<const char *> verify; // absent on the controller
    bool registered;
};

void PrintTo(const RegisterCase &c, std::ostream *os)
{
    *os << c.name;
}

class Registration : public Completion, public ::testing::WithParamInterface<RegisterCase>
{
};

// Only on demand with "autoVerify"; a controller without Verify costs the
// deploy neither its reboot nor its result.
TEST_P(Registration, OnlyOnDemandWithAutoVerify)
{
    const RegisterCase &c = GetParam();
    plant(QStringLiteral("Installing"), {}, [&](CHIntent &r) { r.setString("Mode", c.mode); });
    controller.members.remove(QStringLiteral("ZRPEVRA.Verify"));
    if (c.verify)
        controller.members.insert(QStringLiteral("ZRPEVRA.Verify"), QLatin1String(*c.verify));
    report(1);
    EXPECT_EQ(complete(true), 0);
    EXPECT_EQ(journalHas("run register"), c.registered);
    EXPECT_TRUE(journalHas("run reboot"));
}

const RegisterCase kRegisterCases[] = {
    {"OnDemandAutoVerify", "OnDemand", "autoverify", true},
    {"OnDemandNoAutoVerify", "ondemand", "noAutoVerify", false},
    {"OnDemandNoVerify", "ondemand", "noVerify", false},
    {"AutoDeploy", "autodeployreboot", "autoVerify", false},
    {"VerifyAbsent", "ondemand", std::nullopt, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, Registration, ::testing::ValuesIn(kRegisterCases),
                         [](const ::testing::TestParamInfo<RegisterCase> &info) { return info.param.name; });

struct ClassCase
{
    std::string name;
    std::optional<int> nodeReturnCode;
    QStringList failed;
    bool quessa;
    int verifyAnswer;
    int result;
    std::vector<std::string> states; // states, runs and waits in order
    std::vector<std::string> written;
    const char *shownPart; // a part of the console
};

void PrintTo(const ClassCase &c, std::ostream *os)
{
    *os << c.name;
}

class ResultClass : public Completion, public ::testing::WithParamInterface<ClassCase>
{
};

TEST_P(ResultClass, EndsTheRequestByTheManagersResult)
{
    const ClassCase &c = GetParam();
    plant(QStringLiteral("Installing"), [&](CHIntent &r) { r.setString("OperationMode", c.quessa ? "Offline" : "Online"); });
    plantInventory({QStringLiteral("c1"), QStringLiteral("c2")});
    controller.members.insert(QStringLiteral("Settings.WaitTimeInSeconds"), 5);
    verify->answer = c.verifyAnswer;
    report(c.nodeReturnCode, c.failed);
    EXPECT_EQ(complete(false, c.quessa), c.result);
    EXPECT_EQ(states(), c.states);
    EXPECT_TRUE(journalInOrder(c.written)) << metadatatest::joined(journal);
    EXPECT_NE(console.find(c.shownPart), std::string::npos) << console;
    EXPECT_EQ(clock.slept, c.quessa ? 5000 : 0);
}

const ClassCase kClassCases[] = {
    {"NoRebootVerified", 0, {}, false, Success, Success,
     {"set Settings.RequestStatus=Activating", "run verify", "set Settings.RequestStatus=Activated"}, {},
     "Deployment successful\n"},
    {"NoRebootVerifyFails", 3, {}, false, ActivationFailed, ActivationFailed,
     {"set Settings.RequestStatus=Activating", "run verify", "set Settings.RequestStatus=ActivateFailed"},
     {"set Settings.MessageID=ActivationFailed"}, "Deployment successful\n"},
    {"ComponentsFailed", 253, {QStringLiteral("c1"), QStringLiteral("c2")}, false, Success, TRELMDeploymentFailed,
     {"set Settings.RequestStatus=InstallFailed"},
     {"set Settings.MessageID=TRELMDeploymentFailed",
      "list Settings.AdditionalMessageIDs=PEVRA.6.9.0.ComponentFailedToDeploy[c1,c2] \"\" \"\" \"\" \"\" \"\" \"\" \"\" "
      "\"\" \"\""},
     "Deployment Failed\n"},
    {"NoReport", std::nullopt, {}, false, Success, TRELMDeploymentFailed, {"set Settings.RequestStatus=InstallFailed"},
     {"set Settings.MessageID=TRELMDeploymentFailed"}, "Failed to update deploy results\n"},
    {"GeneralFailure", 255, {}, false, Success, TRELMDeploymentFailed, {"set Settings.RequestStatus=InstallFailed"},
     {}, "Deployment Failed\n"},
    // Offline the state is final at once; the wait for the client comes last.
    {"OfflineNoReboot", 0, {}, true, Success, 0, {"set Settings.RequestStatus=Activated", "wait"}, {}, ""},
    {"OfflineRebootRequired", 1, {}, true, Success, Success, {"set Settings.RequestStatus=Activated", "wait"}, {},
     "Reboot required\n"},
    {"OfflineFailure", 254, {}, true, Success, TRELMDeploymentFailed, {"set Settings.RequestStatus=InstallFailed", "wait"},
     {}, "Deployment Failed\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResultClass, ::testing::ValuesIn(kClassCases),
                         [](const ::testing::TestParamInfo<ClassCase> &info) { return info.param.name; });

TEST_F(Completion, AutoDeployToldToRebootNeedsAHigherMode)
{
    plant(QStringLiteral("Installing"), [](CHIntent &r) { r.setString("UpdateSubOperationAllowed", "DeployReboot"); },
          [](CHIntent &r) { r.setString("Mode", "AutoDeploy"); });
    report(1);
    EXPECT_EQ(complete(false), Success);
    EXPECT_TRUE(journalInOrder({"set Settings.MessageID=HigherPEVRAModeIsNeeded",
                                "set Settings.RequestStatus=InstalledPendingReboot"}))
        << metadatatest::joined(journal);
    // The rest of the reboot tail still runs.
    EXPECT_NE(console.find("Reboot required"), std::string::npos);
}

// Neither a missing WaitTimeInSeconds nor a state write that fails costs
// an offline deploy its answer: no wait, the write's answer.
TEST_F(Completion, AnAbsentWaitTimeWaitsNothing)
{
    plant(QStringLiteral("Installing"), [](CHIntent &r) { r.setString("OperationMode", "Offline"); });
    controller.members.remove(QStringLiteral("Settings.WaitTimeInSeconds"));
    report(0);
    EXPECT_EQ(complete(false, true), 0);
    EXPECT_EQ(clock.sleeps, 0);
    EXPECT_TRUE(testsupport::readAll(logPath()).contains(
        "Waiting for 0 seconds for the client to read system inventory results"));
}

TEST_F(Completion, AFailedInventoryWriteIsShownAndTheFlowGoesOn)
{
    plant(QStringLiteral("Installing"));
    controller.inventoryAnswer = 1;
    report(1);
    EXPECT_EQ(complete(false), Success);
    EXPECT_EQ(console.rfind("Failed to update deploy results\nDeployment successful\n", 0), 0u) << console;
}

// The deploy results file's directory is made when it is missing, and a
// second deploy replaces the file.
TEST_F(Completion, TheResultsFileIsRewritten)
{
    plant(QStringLiteral("Installing"));
    report(1);
    ASSERT_FALSE(QDir(root.real(QStringLiteral("/opt/pevra/tmp/logs"))).exists());
    complete(false);
    ASSERT_TRUE(QFile::exists(root.real(kResultsFile)));
    ASSERT_TRUE(trelmcopy::writeFile(root.real(kResultsFile), "stale text that no report holds"));
    complete(false);
    EXPECT_FALSE(testsupport::readAll(root.real(kResultsFile)).contains("stale text"));
}

// One whole DEPLOYREBOOT of a pending request through the manager
// stand-in: staged first, Installing before the manager runs, the settings
// saved before the run and taken back after it, and the run's class 3 ends
// in the reboot.
TEST_F(InstallTest, AWholeDeployRunsTheManagerAndReboots)
{
    plant(QStringLiteral("Pending"));
    stage->action = [&] { metadata.setString(QStringLiteral("Settings"), QStringLiteral("RequestStatus"), "Staged"); };
    root.makeDirectory(QStringLiteral("/dev"));
    // The import looks beside the program's directory.
    root.makeDirectory(QStringLiteral("/opt/pevra/bin"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/urandom"), root.real(QStringLiteral("/dev/urandom"))));
    stageManager(R"({"deploy": {"class": 3, "succeeded": ["bios.vmexe64"]}})");
    plantInventory({QStringLiteral("bios.vmexe64")});
    trelmcopy::Journal manager;
    EXPECT_EQ(deploy(true), 0);
    EXPECT_TRUE(journalInOrder({"progress PEVRA.6.9.0.PendingRequestAccepted args= whole", "run stage",
                                "set Settings.RequestStatus=Installing",
                                "progress PEVRA.6.9.0.VerifyStagedFiles args= whole",
                                "progress PEVRA.6.9.0.LaunchTRELMInstall args= whole",
                                "set Settings.RequestStatus=InstalledPendingReboot", "run register", "run reboot"}))
        << metadatatest::joined(journal);
    bool deployed = false;
    for (const QJsonObject &entry : manager.entries())
        deployed = deployed || entry.value(QStringLiteral("operation")).toString() == QLatin1String("deploy");
    EXPECT_TRUE(deployed);
    EXPECT_EQ(adapter.namespaceQueries, 1);
    EXPECT_FALSE(QFile::exists(root.real(QStringLiteral("/opt/pevra/config/backup_cfg_installing.dat"))));
    EXPECT_EQ(console.rfind("Deploying using baseline 2026.01\nDeployment successful\nReboot required\n", 0), 0u)
        << console;
    // What the manager reported is in the inventory.
    const HSharedPtr inventory = stored(kInventory);
    ASSERT_TRUE(inventory);
    const HIntentList components = inventory->getHIntentListValue(QStringLiteral("ComponentInventory"));
    ASSERT_EQ(components.size(), 1);
    EXPECT_EQ(components.first()->getStringValue(QStringLiteral("DeploymentResult")),
              QStringLiteral("SuccessRebootRequired"));
}

} // namespace
