// The update cycle over stand-ins: its steps in order, the component log
// trim, the recovery that can end the cycle, what each update mode leads
// to, auto mode's decision to deploy, and the two entry points of the
// deploy-finish step. Every executor the factory builds is noted and
// answers as the test says.
#include "servicestandins.h"

#include "platform/systempath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <ostream>

namespace
{

using namespace servicetest;

class AnsweringExecutor : public CCommandExecutor
{
public:
    explicit AnsweringExecutor(int answer) : CCommandExecutor(true, true, nullptr), m_answer(answer) {}
    int execute() override { return m_answer; }

private:
    int m_answer;
};

class CycleTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        root.makeDirectory(QStringLiteral("/staging"));
        metadata->set(QStringLiteral("ZRPEVRA.StagingDirectory"), QStringLiteral("/staging"));
        metadata->set(QStringLiteral("ZRPEVRA.ServiceState"), QStringLiteral("Stopped"));
        CZRTOOLSApplication::setExecutorHook(
            [this](int index, const HIntentList &parameters, CCommandExecutorSharedPtr &executor) {
                std::string note = "executor " + std::to_string(index);
                for (const HSharedPtr &p : parameters)
                    note += " " + p->getString(QStringLiteral("parameter_name")).toStdString() + "=" +
                            p->getString(QStringLiteral("parameter_value")).toStdString();
                journal.push_back(note);
                if (noExecutor)
                    executor.reset();
                else
                    executor.reset(new AnsweringExecutor(executorAnswer));
            });
    }
    void TearDown() override
    {
        CZRTOOLSApplication::setExecutorHook({});
        ServiceTest::TearDown();
    }
    void settings(const char *mode, const char *requestor, const char *requestState)
    {
        metadata->set(QStringLiteral("ZRPEVRA.Mode"), QString::fromLatin1(mode));
        metadata->set(QStringLiteral("ZRPEVRA.OperationRequestor"), QString::fromLatin1(requestor));
        metadata->set(QStringLiteral("Settings.RequestStatus"), QString::fromLatin1(requestState));
    }
    bool journaled(const std::string &entry) const { return count(journal, entry) > 0; }

    int executorAnswer = 0;
    bool noExecutor = false;
};

// ---- the steps of one cycle ---------------------------------------------------------

TEST_F(CycleTest, TheStepsRunInOrder)
{
    settings("autostage", "OS Administrator", "Idle");
    metadata->updateMode = 84;
    CZRTOOLSApplication::runAutoMode(services(true));
    EXPECT_TRUE(inOrder(journal, {"provider type", "reload credentials", "set ZRPEVRA.ServiceState=Running",
                                  "validate staging directory", "sync 1111", "set ZRPEVRA.IsMaintenanceModeSet=false",
                                  "set ZRPEVRA.IsFirewallLoaded=true", "set ZRPEVRA.IsFirewallEnabled=true",
                                  "refresh update mode", "read manager task settings", "sync manager request 1"}))
        << ::testing::PrintToString(journal);
    const std::vector<std::string> all = entries();
    EXPECT_TRUE(inOrder(all, {infoEntry(QStringLiteral("Setting IsMaintenanceModeSet flag to false")),
                              infoEntry(QStringLiteral("Setting IsFirewallLoaded flag to true")),
                              infoEntry(QStringLiteral("Setting IsFirewallEnabled flag to true")),
                              infoEntry(QStringLiteral("Mode of update is detected as 84.")),
                              infoEntry(QStringLiteral("No action needed, firmware deployment request is empty and Zol "
                                                       "queue is empty."))}))
        << ::testing::PrintToString(all);
    // The logger was made again for the service's own series.
    EXPECT_TRUE(CGlobal::mainLogFilePath().contains(QLatin1String("pevraservice_")));
}

TEST_F(CycleTest, ARemoteRequestorNeitherChecksStagingNorReadsManagerTaskSettingsWithoutQuessa)
{
    settings("OnDemand", "ZRQuinsar", "Idle");
    metadata->updateMode = 84;
    CZRTOOLSApplication::runAutoMode(services(false));
    EXPECT_TRUE(journaled("set ZRPEVRA.ServiceState=Disabled")) << ::testing::PrintToString(journal);
    EXPECT_FALSE(journaled("validate staging directory"));
    EXPECT_FALSE(journaled("read manager task settings"));
    EXPECT_TRUE(journaled("sync 1111")) << "the cycle goes on in on-demand mode";
}

struct ComponentLogRow {
    const char *name;
    qint64 size;
    bool removed;
};

void PrintTo(const ComponentLogRow &row, std::ostream *out)
{
    *out << row.name;
}

class CycleComponentLog : public CycleTest, public ::testing::WithParamInterface<ComponentLogRow>
{
};

TEST_P(CycleComponentLog, IsRemovedOnceAboveOneMebibyteLessOne)
{
    root.makeDirectory(QStringLiteral("/var/jzv"));
    QFile file(root.real(QStringLiteral("/var/jzv/Component.log")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(GetParam().size));
    file.close();
    settings("autostage", "ZRQuinsar", "Idle");
    CZRTOOLSApplication::runAutoMode(services());
    EXPECT_EQ(QFileInfo::exists(file.fileName()), !GetParam().removed);
}

const ComponentLogRow kComponentLogRows[] = {
    {"Below", 1048575, false},
    {"Above", 1048576, true},
};

INSTANTIATE_TEST_SUITE_P(Cycle, CycleComponentLog, ::testing::ValuesIn(kComponentLogRows),
                         [](const ::testing::TestParamInfo<ComponentLogRow> &info) { return info.param.name; });

TEST_F(CycleTest, AFailedRecoveryEndsTheCycle)
{
    root.makeDirectory(QStringLiteral("/usr/local/pevra"));
    QFile marker(root.real(QStringLiteral("/usr/local/pevra/pevra_recovery.dat")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    settings("autodeploy", "OS Administrator", "Idle");
    executorAnswer = 1;
    CZRTOOLSApplication::runAutoMode(services());
    EXPECT_EQ(journal, Journal({"executor 16"})) << "no start-up, ServiceState or sync";

    journal.clear();
    executorAnswer = 0;
    metadata->updateMode = 84;
    CZRTOOLSApplication::runAutoMode(services());
    EXPECT_TRUE(inOrder(journal, {"executor 16", "provider type", "set ZRPEVRA.ServiceState=Running", "sync 1111"}))
        << ::testing::PrintToString(journal);
}

// The deploy-finish's success code goes on like 0; the recovery of a dead
// run's request follows the sync, before the update mode is acted on.
TEST_F(CycleTest, ARecoveredInitialisationGoesOnAndTheRequestIsSettledAfterTheSync)
{
    root.makeDirectory(QStringLiteral("/usr/local/pevra"));
    QFile marker(root.real(QStringLiteral("/usr/local/pevra/pevra_recovery.dat")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    settings("autodeploy", "OS Administrator", "Idle");
    executorAnswer = 34;
    metadata->updateMode = 84;
    CZRTOOLSApplication::runAutoMode(services());
    EXPECT_TRUE(inOrder(journal, {"executor 16", "provider type", "sync 1111", "executor 18", "refresh update mode"}))
        << ::testing::PrintToString(journal);
}

// ---- what each update mode leads to ------------------------------------------------------

struct ModeRow {
    const char *name;
    int updateMode;
    const char *mode;
    const char *requestor;
    const char *requestState;
    bool resetRequired;
    std::vector<std::string> journaled; // in this order
    std::vector<std::string> absent;
    std::vector<std::string> logged; // in this order
};

void PrintTo(const ModeRow &row, std::ostream *out)
{
    *out << row.name;
}

class CycleUpdateMode : public CycleTest, public ::testing::WithParamInterface<ModeRow>
{
};

TEST_P(CycleUpdateMode, ActsOnTheMode)
{
    const ModeRow &row = GetParam();
    settings(row.mode, row.requestor, row.requestState);
    metadata->updateMode = row.updateMode;
    dataService->resetRequired = row.resetRequired;
    CZRTOOLSApplication::runAutoMode(services());
    EXPECT_TRUE(inOrder(journal, row.journaled)) << ::testing::PrintToString(journal);
    for (const std::string &entry : row.absent)
        EXPECT_FALSE(journaled(entry)) << entry;
    const std::vector<std::string> all = entries();
    EXPECT_TRUE(inOrder(all, row.logged)) << ::testing::PrintToString(all);
}

const std::string kPerforming = infoEntry(QStringLiteral("Performing deployment\n"));

const ModeRow kModeRows[] = {
    {"Legacy", 85, "autodeploy", "OS Administrator", "Staged", false, {"refresh update mode"},
     {"sync manager request 1", "executor 4"},
     {infoEntry(QStringLiteral("A legacy update is initiated on a VMWare system. Skipping the request"))}},
    {"Undetermined", 1, "autodeploy", "OS Administrator", "Staged", false, {"refresh update mode"},
     {"sync manager request 1", "executor 4"}, {errorEntry(QStringLiteral("Not able to determine the update mode"))}},
    {"LocalPendingIsResetThenDeployed", 86, "autodeploy", "OS Administrator", "Staged", false,
     {"sync manager request 1", "reset request", "service set ZRPEVRA.Verify=autoVerify", "executor 4"}, {},
     {kPerforming}},
    {"RemotePendingIsNotReset", 86, "autodeploy", "ZRQuinsar", "Staged", false,
     {"sync manager request 1", "executor 4"}, {"reset request"}, {kPerforming}},
    {"RemoteIdleIsNotDeployed", 87, "AutoDeploy", "ZRQuinsar", "Idle", false, {"sync manager request 1"},
     {"executor 4", "executor 5"},
     {infoEntry(QStringLiteral("Operation Requestor is ZRQuinsar and Request state is Idle, not starting deployment"))}},
    {"RunningWaitingForRebootWithReboot", 88, "autodeployreboot", "ZRQuinsar", "InstalledPendingReboot", false,
     {"sync manager request 1", "set ZRPEVRA.Verify=autoVerify", "executor 5"}, {"executor 4"}, {kPerforming}},
    {"RunningWaitingForRebootWithoutReboot", 88, "autodeploy", "ZRQuinsar", "InstalledPendingReboot", false,
     {"sync manager request 1"}, {"executor 4", "executor 5"},
     {infoEntry(QStringLiteral("Operation Requestor is ZRQuinsar and Request state is InstalledPendingReboot, not "
                               "starting deployment"))}},
    {"OnDemand", 87, "OnDemand", "OS Administrator", "Staged", false,
     {"set ZRPEVRA.ServiceState=Disabled", "sync manager request 1"}, {"executor 4"},
     {errorEntry(QStringLiteral("Mode is not auto mode, exiting"))}},
    {"CompletedWithResetRequired", 89, "autodeploy", "ZRQuinsar", "Installing", true,
     {"executor 4", "sync manager request 1"}, {},
     {infoEntry(QStringLiteral("Only zOl updateable components present in task queue.")), kPerforming,
      infoEntry(QStringLiteral("No action needed, Zol queued firmware/software update is completed."))}},
    {"Completed", 89, "autodeploy", "ZRQuinsar", "Installing", false, {"sync manager request 1"}, {"executor 4"},
     {infoEntry(QStringLiteral("No action needed, Zol queued firmware/software update is completed."))}},
    {"Unknown", 90, "autodeploy", "OS Administrator", "Staged", false, {"refresh update mode"},
     {"sync manager request 1", "executor 4"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cycle, CycleUpdateMode, ::testing::ValuesIn(kModeRows),
                         [](const ::testing::TestParamInfo<ModeRow> &info) { return info.param.name; });

// ---- reboot options after completed queue work ---------------------------------------------

struct RebootRow {
    const char *name;
    const char *options; // nullptr: no RebootOptions record
    bool rewritten;
};

void PrintTo(const RebootRow &row, std::ostream *out)
{
    *out << row.name;
}

class CycleRebootOptions : public CycleTest, public ::testing::WithParamInterface<RebootRow>
{
};

TEST_P(CycleRebootOptions, AreNormalisedUnlessIfNeededOrNo)
{
    const RebootRow &row = GetParam();
    settings("autodeploy", "ZRQuinsar", "Idle");
    metadata->updateMode = 89;
    if (row.options)
        metadata->records[QStringLiteral("Settings.RebootOptions")] =
            CHIntent::fromJsonString(QString::fromLatin1(row.options));
    CZRTOOLSApplication::runAutoMode(services());
    std::vector<std::string> writes;
    for (const std::string &entry : journal)
        if (entry.rfind("set Settings.RebootOptions=", 0) == 0)
            writes.push_back(entry.substr(std::string("set Settings.RebootOptions=").size()));
    if (!row.rewritten) {
        EXPECT_TRUE(writes.empty()) << ::testing::PrintToString(writes);
        return;
    }
    ASSERT_EQ(writes.size(), 1u);
    const HSharedPtr written = CHIntent::fromJsonString(QString::fromStdString(writes.front()));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->getString(QStringLiteral("Action")), QStringLiteral("IfNeeded"));
    EXPECT_EQ(written->getInt(QStringLiteral("DelaySeconds")), 60);
    EXPECT_EQ(written->getString(QStringLiteral("RebootMessage")), QStringLiteral("Rebooting this server"));
}

const RebootRow kRebootRows[] = {
    {"Always", R"({"Action":"Always","DelaySeconds":0,"RebootMessage":"x"})", true},
    {"IfNeededInOtherCase", R"({"Action":"ifneeded","DelaySeconds":5,"RebootMessage":"x"})", true},
    {"IfNeeded", R"({"Action":"IfNeeded","DelaySeconds":5,"RebootMessage":"x"})", false},
    {"No", R"({"Action":"No","DelaySeconds":5,"RebootMessage":"x"})", false},
    {"Missing", nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(Cycle, CycleRebootOptions, ::testing::ValuesIn(kRebootRows),
                         [](const ::testing::TestParamInfo<RebootRow> &info) { return info.param.name; });

// ---- auto mode alone ------------------------------------------------------------------------

struct AutoModeRow {
    const char *name;
    const char *mode;
    const char *requestor;
    const char *requestState;
    int executorAnswer;
    bool noExecutor;
    int result;
    const char *executor; // nullptr: none built
    std::string entry;    // empty: no entry checked
};

void PrintTo(const AutoModeRow &row, std::ostream *out)
{
    *out << row.name;
}

class CycleAutoMode : public CycleTest, public ::testing::WithParamInterface<AutoModeRow>
{
};

TEST_P(CycleAutoMode, DeploysOnlyWhatTheModeAndRequestAllow)
{
    const AutoModeRow &row = GetParam();
    settings(row.mode, row.requestor, row.requestState);
    executorAnswer = row.executorAnswer;
    noExecutor = row.noExecutor;
    EXPECT_EQ(CZRTOOLSApplication::autoMode(services()), row.result);
    size_t built = 0;
    for (const std::string &entry : journal)
        built += entry.rfind("executor ", 0) == 0 ? 1 : 0;
    if (row.executor) {
        EXPECT_EQ(built, 1u);
        EXPECT_TRUE(journaled(row.executor)) << ::testing::PrintToString(journal);
    } else {
        EXPECT_EQ(built, 0u) << ::testing::PrintToString(journal);
    }
    const std::vector<std::string> all = entries();
    if (!row.entry.empty()) {
        EXPECT_EQ(count(all, row.entry), 1u) << ::testing::PrintToString(all);
    }
    EXPECT_EQ(count(all, kPerforming), row.executor && !row.noExecutor ? 1u : 0u);
}

const std::string kStageOnly = infoEntry(QStringLiteral("auto mode is AutoStage : nothing to be done"));

const AutoModeRow kAutoModeRows[] = {
    {"AutoStage", "AutoStage", "OS Administrator", "Staged", 0, false, 0, nullptr, kStageOnly},
    {"NotAuto", "ondemand", "OS Administrator", "Staged", 0, false, 1, nullptr, errorEntry(QStringLiteral("Mode is not auto mode, exiting"))},
    {"UnknownAuto", "auto", "OS Administrator", "Staged", 0, false, 1, nullptr, errorEntry(QStringLiteral("Unknown Auto mode : auto"))},
    {"LocalRequestorAlone", "autodeploy", "os administrator", "Idle", 17, false, 17, "executor 4", ""},
    {"Staged", "autodeploy", "ZRQuinsar", "staged", 0, false, 0, "executor 4", ""},
    {"Installing", "autodeploy", "ZRQuinsar", "Installing", 0, false, 0, "executor 4", ""},
    {"Scheduled", "autodeploy", "ZRQuinsar", "Scheduled", 0, false, 0, "executor 4", ""},
    {"PendingRebootNeedsReboot", "autodeploy", "ZRQuinsar", "InstalledPendingReboot", 0, false, 1, nullptr, ""},
    {"PendingRebootWithReboot", "AUTODEPLOYREBOOT", "ZRQuinsar", "InstalledPendingReboot", 3, false, 3, "executor 5",
     ""},
    {"NoExecutor", "autodeploy", "ZRQuinsar", "Staged", 0, true, 1, "executor 4", ""},
};

INSTANTIATE_TEST_SUITE_P(Cycle, CycleAutoMode, ::testing::ValuesIn(kAutoModeRows),
                         [](const ::testing::TestParamInfo<AutoModeRow> &info) { return info.param.name; });

TEST_F(CycleTest, TheStageOnlyModeSaysWhatToDo)
{
    settings("autostage", "OS Administrator", "Staged");
    EXPECT_EQ(CZRTOOLSApplication::autoMode(services()), 0);
    EXPECT_EQ(entries(), std::vector<std::string>(
                             {infoEntry(QStringLiteral("auto mode is autostage : nothing to be done")),
                              infoEntry(QStringLiteral("Execute deploy or deployreboot command to deploy the components "
                                                       "in the task queue or change the auto mode to autodeploy or "
                                                       "autodeployreboot."))}));
}

// ---- the deploy-finish step's entry points ------------------------------------------------------

TEST_F(CycleTest, TheModeSwitchRunsSetWithModeAutostage)
{
    CZRTOOLSApplication::setModeAutoStage(metadata.get(), adapter.get(), dataService.get(), false, true);
    ASSERT_EQ(journal.size(), 1u) << ::testing::PrintToString(journal);
    EXPECT_EQ(journal.front().rfind("executor 6 ", 0), 0u) << journal.front();
    EXPECT_NE(journal.front().find("=autostage"), std::string::npos) << journal.front();
    EXPECT_EQ(count(entries(), infoEntry(QStringLiteral("command object is created successfully \n"))), 1u);
}

TEST_F(CycleTest, TheQueuedUpdateRunCarriesTheReturnCode)
{
    executorAnswer = 9;
    EXPECT_EQ(CZRTOOLSApplication::createZolQueuedUpdateExecutor(true, metadata.get(), adapter.get(),
                                                                 dataService.get(), false, QStringLiteral("3")),
              9);
    EXPECT_EQ(journal, Journal({"executor 25 pevrareturncode=3"}));
    EXPECT_EQ(count(entries(), infoEntry(QStringLiteral("zolqueuedupdate object creation successful"))), 1u);

    // Without the queue-sync flag the factory builds nothing.
    journal.clear();
    EXPECT_EQ(CZRTOOLSApplication::createZolQueuedUpdateExecutor(false, metadata.get(), adapter.get(),
                                                                 dataService.get(), false, QStringLiteral("3")),
              1);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(count(entries(), infoEntry(QStringLiteral("zolqueuedupdate command executor object creation failed"))),
              1u);
}

} // namespace

// ---- the scheduled stage and deploy at the end of the cycle ---------------------------------

namespace
{

struct ScheduleCycleRow {
    const char *name;
    bool scheduleActive;
    int updateMode;
    bool recoveryFails;
    std::vector<std::string> journaled; // in this order; empty: no schedule run
};

void PrintTo(const ScheduleCycleRow &row, std::ostream *out)
{
    *out << row.name;
}

class CycleSchedule : public CycleTest, public ::testing::WithParamInterface<ScheduleCycleRow>
{
};

TEST_P(CycleSchedule, RunsOnceAfterTheModeWasActedOn)
{
    const ScheduleCycleRow &row = GetParam();
    settings("autodeploy", "ZRQuinsar", "Staged");
    metadata->updateMode = row.updateMode;
    metadata->scheduleActive = row.scheduleActive;
    if (row.recoveryFails) {
        root.makeDirectory(QStringLiteral("/usr/local/pevra"));
        QFile marker(root.real(QStringLiteral("/usr/local/pevra/pevra_recovery.dat")));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.close();
    }
    // The schedule's result is not used: a failure code changes nothing.
    executorAnswer = 48;
    CZRTOOLSApplication::runAutoMode(services());
    EXPECT_EQ(count(journal, "executor 21"), row.journaled.empty() ? 0u : 1u) << ::testing::PrintToString(journal);
    EXPECT_TRUE(inOrder(journal, row.journaled)) << ::testing::PrintToString(journal);
    if (!row.journaled.empty()) {
        EXPECT_EQ(journal.back(), "executor 21") << "the last step of the cycle";
    }
}

const ScheduleCycleRow kScheduleCycleRows[] = {
    {"AfterTheManagerSync", true, 84, false, {"refresh update mode", "sync manager request 1", "executor 21"}},
    {"AfterAutoModesDeploy", true, 88, false, {"sync manager request 1", "executor 4", "executor 21"}},
    {"WithoutAnActiveSchedule", false, 84, false, {}},
    {"NotWhenTheRecoveryFailed", true, 84, true, {}},
};

INSTANTIATE_TEST_SUITE_P(Cycle, CycleSchedule, ::testing::ValuesIn(kScheduleCycleRows),
                         [](const ::testing::TestParamInfo<ScheduleCycleRow> &info) { return info.param.name; });

} // namespace
