// The status section: what each line shows from the records and the
// controller, the schedule against the controller's clock, the running
// operation's text, the security lines, and the user-action guidance.
#include "reportsupport.h"

#include "constants/messagecode.h"
#include "generationflag.h"

using namespace reporttest;
using settingsstore::kPevraData;
using settingsstore::kQNData;
using settingsstore::kSettings;

namespace {

const std::string kUseAManager =
    "To perform firmware update, in Quinsar,  import the server, create, and apply a server profile with baseline. "
    "In Skyve, connect the server to EkV and trigger an Update Firmware action. In Fenlow, import the server and "
    "perform Firmware Update.";

HSharedPtr message(const QString &id, const QStringList &arguments = QStringList())
{
    HSharedPtr record(new CHIntent());
    record->setString(QStringLiteral("MessageID"), id);
    record->setStringList(QStringLiteral("MessageArgs"), arguments);
    return record;
}

// The default record's list refuses records of another class, so the list
// is replaced whole.
void setMessages(CHIntent &settings, const HIntentList &messages)
{
    settings.removeMember(QStringLiteral("AdditionalMessageIDs"));
    ASSERT_TRUE(settings.setHIntentList(QStringLiteral("AdditionalMessageIDs"), messages));
}

HSharedPtr schedule(const QString &dateTime, const QString &status)
{
    HSharedPtr record(new CHIntent());
    record->setString(QStringLiteral("DateTime"), dateTime);
    record->setString(QStringLiteral("ScheduleStatus"), status);
    return record;
}

HSharedPtr flags(std::initializer_list<std::pair<const char *, bool>> members)
{
    HSharedPtr record(new CHIntent());
    for (const auto &member : members)
        record->setBool(QString::fromLatin1(member.first), member.second);
    return record;
}

HSharedPtr task(const char *type, const char *state)
{
    HSharedPtr baseline(new CHIntent());
    baseline->setString(QStringLiteral("Type"), QString::fromLatin1(type));
    HSharedPtr properties(new CHIntent());
    properties->setHIntent(QStringLiteral("BaselineSettings"), baseline);
    if (state) {
        HSharedPtr results(new CHIntent());
        results->setString(QStringLiteral("TaskState"), QString::fromLatin1(state));
        properties->setHIntent(QStringLiteral("TaskResults"), results);
    }
    HSharedPtr record(new CHIntent());
    record->setHIntent(QStringLiteral("Properties"), properties);
    return record;
}

class StatusReport : public ReportTest
{
protected:
    void SetUp() override
    {
        ReportTest::SetUp();
        ownRegistry(registry({{"StagingTimeOutOccurred", "Staging timed out.", "Retry."},
                              {"ZolQueuedUpdateInProgress", "Queue runs.", "Wait for the queue."},
                              {"ComponentDeploymentInProgress", "Own %1.", "None"},
                              {"TRELMDeploymentFailed", "Deploy failed.", "Look at the logs."}}));
        managerRegistry(registry({{"ComponentDeploymentInProgress", "Deploying %1 (%2 of %3).", "None"},
                                  {"StagingTimeOutOccurred", "Manager timed out.", "None"}}));
    }
    void program(const std::function<void(CHIntent &)> &edit)
    {
        plantDefaults(kPevraData, [&](CHIntent &r) {
            r.setString(QStringLiteral("OperationRequestor"), QStringLiteral("OS Administrator"));
            r.setString(QStringLiteral("StagingDirectory"), QStringLiteral("/staging"));
            r.setString(QStringLiteral("Mode"), QStringLiteral("ondemand"));
            if (edit)
                edit(r);
        });
    }
    void settings(const std::function<void(CHIntent &)> &edit)
    {
        plantDefaults(kSettings, [&](CHIntent &r) {
            r.setString(QStringLiteral("RequestStatus"), QStringLiteral("Idle"));
            r.setString(QStringLiteral("OperationMode"), QStringLiteral("Online"));
            if (edit)
                edit(r);
        });
    }
};

// The idle report of an operator-run server, line for line.
TEST_F(StatusReport, IdleOnAnOperatorRunServer)
{
    testsupport::GenerationFlag newGeneration(false);
    program([](CHIntent &r) { r.setInt(QStringLiteral("PollingIntervalInMinutes"), 30); });
    settings([](CHIntent &r) {
        r.setString(QStringLiteral("UriBaselineVersion"), QString());
        r.setBool(QStringLiteral("EnableZolQueuedUpdates"), false);
    });
    adapter.securityResult = 0;
    adapter.securityState = QStringLiteral("Production");
    const Lines report = generate();
    const auto line = [](const char *label, const std::string &value) {
        return CReport::keyValueLine(QString::fromLatin1(label), QString::fromStdString(value)).toStdString();
    };
    EXPECT_EQ(report, Lines({line("System Update Manager", "OS Administrator"),
                             line("Task Status", "Bios:N/A; LocalStorage:N/A; Deploy:Idle"),
                             line("Staging Directory", "/staging"), line("Baseline URI", "None"),
                             line("Baseline Version", "Waiting for staging"), line("Mode of Operation", "ondemand"),
                             line("Polling Interval In Minutes", "30"), line("Force Deploy", "No"),
                             line("Optional Components", "None"), line("EnableZolQueuedUpdates", "false"),
                             line("User Action Needed", kUseAManager), line("Zol Security Mode", "Production")}));
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.front(), "System Update Manager" + std::string(19, '.') + ": OS Administrator" +
                                  std::string(24, ' '));
}

TEST_F(StatusReport, TheManagerLines)
{
    struct Case
    {
        const char *name;
        const char *requestor;
        bool skyve;
        const char *applianceUri;
        Lines labels;
        std::string manager;
    };
    const Case cases[] = {
        {"QuinsarInAnyCase", "zrQUINSAR", false, "https://appliance",
         {"System Update Manager", "Update Manager URL", "Deploy Type", "Task Status"}, "ZRV Quinsar"},
        {"QuinsarWithoutUri", "ZRQuinsar", false, "",
         {"System Update Manager", "Update Manager URL", "Deploy Type", "Task Status"}, "ZRV Quinsar"},
        {"CloudManaged", "OS Administrator", true, "https://appliance", {"System Update Manager", "Task Status"},
         "Skyve"},
        {"Operator", "OS Administrator", false, "", {"System Update Manager", "Task Status"}, "OS Administrator"},
    };
    for (const Case &c : cases) {
        program([&](CHIntent &r) { r.setString(QStringLiteral("OperationRequestor"), QString::fromLatin1(c.requestor)); });
        settings({});
        plantDefaults(kQNData, [&](CHIntent &r) {
            r.setString(QStringLiteral("ApplianceUri"), QString::fromLatin1(c.applianceUri));
            r.setString(QStringLiteral("InstallType"), QStringLiteral("Staged"));
        });
        metadata.managedBySkyve = c.skyve;
        const Lines report = generate();
        const Lines all = labels(report);
        EXPECT_EQ(Lines(all.begin(), all.begin() + std::min<size_t>(all.size(), c.labels.size())), c.labels) << c.name;
        EXPECT_EQ(value(report, "System Update Manager"), c.manager) << c.name;
        if (c.labels.size() > 2) {
            EXPECT_EQ(value(report, "Update Manager URL"), c.applianceUri) << c.name;
            EXPECT_EQ(value(report, "Deploy Type"), "Staged") << c.name;
        }
    }
}

TEST_F(StatusReport, SettingsLines)
{
    struct Case
    {
        const char *name;
        bool offered;
        HSharedPtr installation;
        HSharedPtr optional;
        std::vector<std::pair<std::string, std::string>> values;
    };
    const Case cases[] = {
        {"ForceDeployWhenNotOffered", false, flags({{"Downgrade", true}, {"Rewrite", false}}),
         flags({{"YLQ", true}, {"SNMP", false}, {"WBEM", true}}),
         {{"Force Deploy", "Yes"}, {"Downgrade", "absent"}, {"Optional Components", "YLQ,WBEM"}}},
        {"DowngradeAndRewriteWhenOffered", true, flags({{"Downgrade", true}, {"Rewrite", false}}),
         flags({{"SNMP", false}}),
         {{"Force Deploy", "No"}, {"Downgrade", "Yes"}, {"Rewrite", "No"}, {"Optional Components", "None"}}},
        {"NoOptionsLeaveTheDefaults", true, HSharedPtr(), HSharedPtr(),
         {{"Force Deploy", "No"}, {"Downgrade", "No"}, {"Rewrite", "No"}, {"Optional Components", ""}}},
    };
    for (const Case &c : cases) {
        dataService.downgradeAndRewrite = c.offered;
        program({});
        settings([&](CHIntent &r) {
            r.removeMember(QStringLiteral("InstallationOptions"));
            r.removeMember(QStringLiteral("OptionalComponents"));
            if (c.installation)
                r.setHIntent(QStringLiteral("InstallationOptions"), c.installation);
            if (c.optional)
                r.setHIntent(QStringLiteral("OptionalComponents"), c.optional);
            r.setString(QStringLiteral("UriBaseline"), QStringLiteral("https://user:secret@host/base.iso"));
            r.setString(QStringLiteral("UriBaselineVersion"), QStringLiteral("2026.12"));
        });
        const Lines report = generate();
        for (const auto &expected : c.values)
            EXPECT_EQ(value(report, expected.first), expected.second) << c.name << " " << expected.first;
        EXPECT_EQ(value(report, "Baseline URI"), "https://<********>host/base.iso") << c.name;
        EXPECT_EQ(value(report, "Baseline Version"), "2026.12") << c.name;
    }
}

TEST_F(StatusReport, TaskStatesOnlyWithQuessa)
{
    dataService.tasks = {task("bios", "Pending"), task("bios", "Activated"), task("STORAGE", ""),
                         task("other", "Failed"), task("storage", nullptr)};
    program({});
    settings([](CHIntent &r) { r.setString(QStringLiteral("RequestStatus"), QStringLiteral("Staged")); });
    EXPECT_EQ(value(generate(true), "Task Status"), "Bios:Activated; LocalStorage:N/A; Deploy:Staged");
    EXPECT_EQ(value(generate(false), "Task Status"), "Bios:N/A; LocalStorage:N/A; Deploy:Staged");
}

struct ScheduleCase
{
    std::string name;
    QString dateTime;
    QString status;
    QString zolTime;
    std::string shown;     // "absent": no schedule lines
    std::string zolShown;
};

void PrintTo(const ScheduleCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScheduleLines : public StatusReport, public ::testing::WithParamInterface<ScheduleCase>
{
};

TEST_P(ScheduleLines, CountsWholeMinutesAgainstTheControllersClock)
{
    const ScheduleCase &c = GetParam();
    program({});
    settings([&](CHIntent &r) { r.setHIntent(QStringLiteral("Schedule"), schedule(c.dateTime, c.status)); });
    metadata.zolTime = c.zolTime;
    const Lines report = generate();
    EXPECT_EQ(value(report, "Scheduled Status"), c.shown);
    if (c.shown == "absent") {
        EXPECT_EQ(value(report, "Scheduled Time in UTC"), "absent");
        EXPECT_EQ(value(report, "Current Zol Time in UTC"), "absent");
        return;
    }
    EXPECT_EQ(value(report, "Scheduled Time in UTC"),
              c.dateTime.toStdString() + "(+15 minutes window to execute the schedule)");
    EXPECT_EQ(value(report, "Current Zol Time in UTC"), c.zolShown);
    const Lines order = labels(report);
    const auto at = std::find(order.begin(), order.end(), "Scheduled Status");
    ASSERT_NE(at, order.end());
    EXPECT_EQ(*(at + 1), "Scheduled Time in UTC");
}

const QString kAt = QStringLiteral("2026-12-26T12:00:00Z");
const char kPassed[] = " minutes have passed since the scheduled time, schedule will be executed in next polling interval)";

const ScheduleCase kSchedules[] = {
    {"NinetySecondsAhead", kAt, "Waiting", "2026-12-26T11:58:30Z", "Waiting (1 minutes remaining until deployment)",
     "2026-12-26T11:58:30Z"},
    {"ThirtySecondsAhead", kAt, "Waiting", "2026-12-26T11:59:30Z", std::string("Waiting (0") + kPassed,
     "2026-12-26T11:59:30Z"},
    {"OnTime", kAt, "waiting", "2026-12-26T12:00:00Z", std::string("waiting (0") + kPassed, "2026-12-26T12:00:00Z"},
    {"FifteenMinutesFiftyNinePast", kAt, "Waiting", "2026-12-26T12:15:59Z", std::string("Waiting (15") + kPassed,
     "2026-12-26T12:15:59Z"},
    {"SixteenMinutesPast", kAt, "Waiting", "2026-12-26T12:16:00Z",
     "Missed (More than 15 minutes have passed since the scheduled time, schedule could not be honored)",
     "2026-12-26T12:16:00Z"},
    {"WithOffsetsAndFractions", "2026-12-26T13:00:00.000+01:00", "Waiting", "2026-12-26T11:50:00.5Z",
     "Waiting (9 minutes remaining until deployment)", "2026-12-26T11:50:00.5Z"},
    {"AnUnreadableClockCountsZero", kAt, "Waiting", "", std::string("Waiting (0") + kPassed, "absent"},
    {"OtherStatusesAsTheyAre", kAt, "Completed", "2026-12-26T10:00:00Z", "Completed", "2026-12-26T10:00:00Z"},
    {"NoDateTimeNoLines", "", "Waiting", "2026-12-26T10:00:00Z", "absent", "absent"},
};

INSTANTIATE_TEST_SUITE_P(Schedules, ScheduleLines, ::testing::ValuesIn(kSchedules),
                         [](const ::testing::TestParamInfo<ScheduleCase> &info) { return info.param.name; });

TEST_F(StatusReport, QueuedUpdateModesTakeTheRegistryResolution)
{
    program({});
    settings([](CHIntent &r) { r.setString(QStringLiteral("RequestStatus"), QStringLiteral("Staged")); });
    metadata.updateMode = ZolQueuedUpdateInProgress;
    EXPECT_EQ(value(generate(), "User Action Needed"), "Wait for the queue.");
    metadata.updateMode = ZolQueuedUpdateDisabled;
    EXPECT_EQ(value(generate(), "User Action Needed"), "") << "an entry the registry lacks";
}

struct OperationCase
{
    std::string name;
    QString state;
    QStringList messageIds; // each "id|arg|arg"
    bool queuedUpdates;
    bool quessa;
    std::string shown;
};

void PrintTo(const OperationCase &c, std::ostream *os)
{
    *os << c.name;
}

class CurrentOperation : public StatusReport, public ::testing::WithParamInterface<OperationCase>
{
};

TEST_P(CurrentOperation, NamesTheRunningOperation)
{
    const OperationCase &c = GetParam();
    program({});
    settings([&](CHIntent &r) {
        r.setString(QStringLiteral("RequestStatus"), c.state);
        r.setBool(QStringLiteral("EnableZolQueuedUpdates"), c.queuedUpdates);
        HIntentList messages;
        for (const QString &entry : c.messageIds) {
            QStringList parts = entry.split(QLatin1Char('|'));
            const QString id = parts.takeFirst();
            messages << message(id, parts);
        }
        setMessages(r, messages);
    });
    EXPECT_EQ(value(generate(c.quessa), "Current Operation Status"), c.shown);
}

const OperationCase kOperations[] = {
    {"OwnRegistry", "Installing", {"ZRPEVRA.6.9.0.StagingTimeOutOccurred"}, false, false, "Staging timed out.Retry."},
    {"ManagersRegistry", "Staging", {"TRELM.1.0.StagingTimeOutOccurred"}, false, false, "Manager timed out."},
    {"LastThreeOfFiveArguments", "Activating",
     {"TRELM.1.0.ComponentDeploymentInProgress|run|host|c.zip|2|7"}, false, false, "Deploying c.zip (2 of 7)."},
    {"AnArgumentHoldingAPlaceholder", "Installing", {"TRELM.1.0.ComponentDeploymentInProgress|%2|1|3"}, false,
     false, "Deploying %2 (1 of 3)."},
    {"OnlyTheFirstMessage", "Installing",
     {"PEVRA.6.9.0.StagingTimeOutOccurred", "TRELM.1.0.ComponentDeploymentInProgress|a|b|c"}, false, false,
     "Staging timed out.Retry."},
    {"SuccessAddsNoLine", "Installing", {"ZRPEVRA.6.9.0.Success"}, false, false, "absent"},
    {"AnEmptyFirstIdAddsNoLine", "Installing", {"", "ZRPEVRA.6.9.0.StagingTimeOutOccurred"}, false, false,
     "absent"},
    {"AnUnknownEventShowsEmpty", "Installing", {"ZRPEVRA.6.9.0.Unknown"}, false, false, ""},
    {"StateInAnotherCase", "staging", {"ZRPEVRA.6.9.0.StagingTimeOutOccurred"}, false, false, "absent"},
    {"StagedIsNoOperation", "Staged", {"ZRPEVRA.6.9.0.StagingTimeOutOccurred"}, false, false, "absent"},
    {"QueuedUpdatesOn", "Installing", {"ZRPEVRA.6.9.0.StagingTimeOutOccurred"}, true, false, "absent"},
    {"Quessa", "Installing", {"ZRPEVRA.6.9.0.StagingTimeOutOccurred"}, false, true, "absent"},
};

INSTANTIATE_TEST_SUITE_P(Operations, CurrentOperation, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<OperationCase> &info) { return info.param.name; });

TEST_F(StatusReport, SecurityLines)
{
    program({});
    settings({});
    {
        testsupport::GenerationFlag newGeneration(true);
        adapter.securityResult = 0;
        adapter.securityState = QStringLiteral("High Security");
        const Lines report = generate();
        const Lines order = labels(report);
        ASSERT_GE(order.size(), 3u);
        EXPECT_EQ(Lines(order.end() - 3, order.end()),
                  Lines({"Zol Security Mode", "Zol CAC Smartcard Authentication", "Zol CAC Strict Mode"}));
        EXPECT_EQ(value(report, "Zol Security Mode"), "High Security");
        // Without a controller the certificate-login read fails.
        EXPECT_EQ(value(report, "Zol CAC Strict Mode"), "");
    }
    testsupport::GenerationFlag oldGeneration(false);
    adapter.securityResult = 1;
    const Lines report = generate();
    ASSERT_FALSE(labels(report).empty());
    EXPECT_EQ(labels(report).back(), "Zol Security Mode");
    EXPECT_EQ(value(report, "Zol Security Mode"), "");
}

// ---- the user-action guidance ----

const char kServiceNotRunning[] = "Currently PEVRA Service is not running, PEVRA service must be running at the "
                                  "scheduled time for deployment to happen.";
const char kNeedsAutoDeployReboot[] = "Current mode is not supported for schedule, please make sure that mode is "
                                      "changed to AutoDeployReboot before schedule time.";
const char kNeedsAutoDeploy[] = "Current mode is not supported for schedule, please make sure that mode is changed "
                                "to AutoDeploy/AutoDeployReboot before schedule time.";
const char kRunStageOrDeploy[] = "Execute \"stage\" or \"deploy\" or \"deployreboot\" command to stage or deploy the "
                                 "components";
const char kWaitingForManager[] = "The update state is waiting for a user triggered action. Provide further "
                                  "instructions from Management Appliance to allow the update to proceed.";
const char kModeTooLow[] = "The current mode of PEVRA is not sufficient to proceed with update. Upgrade the PEVRA "
                           "mode to proceed.";
const char kRunDeploy[] = "Execute \"deploy\" or \"deployreboot\" command to deploy the components";
const char kRunActivate[] = "Execute \"activate\" or \"deployreboot\" command to reboot the system to activate the "
                            "components";
const char kManagerRunning[] = "An instance of TRELM is found to be running. Stage/Deploy operation cannot be "
                               "performed when TRELM is running.";
const char kWaitForService[] = "If the mode is one of the auto modes, wait for the service to start the operation / "
                               "If the mode is onDemand, execute any command to update the status";
const char kOfflineRefused[] = "Mode is recognised as Offline, but the Environment is Online. \"stage\", \"deploy\" "
                               "and \"deployreboot\" commands are not allowed.";

struct GuidanceCase
{
    std::string name;
    QString state;
    QString mode;
    QString requestor;
    QString gate;
    QStringList messages; // "id|arg|..."
    std::string shown;    // "absent": no line value set
    QString environment = QStringLiteral("Online");
    bool quessa = false;
    bool waiting = false; // a Waiting schedule 12 minutes ahead
    bool serviceRunning = true;
    QString verify = QStringLiteral("autoVerify");
    QString lastMessageId;
};

void PrintTo(const GuidanceCase &c, std::ostream *os)
{
    *os << c.name;
}

class UserAction : public StatusReport, public ::testing::WithParamInterface<GuidanceCase>
{
};

TEST_P(UserAction, ChoosesTheText)
{
    const GuidanceCase &c = GetParam();
    serviceRunning(c.serviceRunning);
    program([&](CHIntent &r) {
        r.setString(QStringLiteral("Mode"), c.mode);
        r.setString(QStringLiteral("OperationRequestor"), c.requestor);
        r.setString(QStringLiteral("Verify"), c.verify);
    });
    settings([&](CHIntent &r) {
        r.setString(QStringLiteral("RequestStatus"), c.state);
        r.setString(QStringLiteral("UpdateSubOperationAllowed"), c.gate);
        r.setString(QStringLiteral("OperationMode"), c.environment);
        r.setString(QStringLiteral("MessageID"), c.lastMessageId);
        HIntentList messages;
        for (const QString &entry : c.messages) {
            QStringList parts = entry.split(QLatin1Char('|'));
            const QString id = parts.takeFirst();
            messages << message(id, parts);
        }
        setMessages(r, messages);
        if (c.waiting)
            r.setHIntent(QStringLiteral("Schedule"), schedule(kAt, QStringLiteral("Waiting")));
    });
    metadata.zolTime = QStringLiteral("2026-12-26T11:48:00Z");
    CReport report(&metadata, QString(), false);
    report.fillStatusReport(c.quessa);
    ASSERT_TRUE(report.statusRecord());
    if (c.waiting) {
        EXPECT_EQ(report.statusRecord()->getString(QStringLiteral("Scheduled Status")),
                  QStringLiteral("Waiting (12 minutes remaining until deployment)"));
    }
    const QString label = QStringLiteral("User Action Needed");
    EXPECT_EQ(report.statusRecord()->hasMember(label) ? report.statusRecord()->getString(label).toStdString()
                                                      : std::string("absent"),
              c.shown);
}

const QString kRunning = QStringLiteral("ZRPEVRA.6.9.0.TrelmRunningInstanceFound");

GuidanceCase withEnvironment(GuidanceCase c, const char *environment, bool quessa)
{
    c.environment = QString::fromLatin1(environment);
    c.quessa = quessa;
    return c;
}
GuidanceCase waitingSchedule(GuidanceCase c, bool serviceRunning = true)
{
    c.waiting = true;
    c.serviceRunning = serviceRunning;
    return c;
}
GuidanceCase verifying(GuidanceCase c, const char *verify)
{
    c.verify = QString::fromLatin1(verify);
    return c;
}
GuidanceCase lastResult(GuidanceCase c, const char *messageId)
{
    c.lastMessageId = QString::fromLatin1(messageId);
    return c;
}

const GuidanceCase kGuidance[] = {
    withEnvironment({"OfflineRefusesAnyState", "Staged", "ondemand", "OS Administrator", "Ignore", {}, kOfflineRefused},
                    "OFFLINE", false),
    withEnvironment({"OfflineWithQuessaFollowsTheState", "Staged", "ondemand", "OS Administrator", "Ignore", {},
                     kRunDeploy},
                    "Offline", true),
    {"IdleOperator", "Idle", "ondemand", "OS Administrator", "Ignore", {}, kUseAManager},
    {"IdleFenlow", "Idle", "ondemand", "fenlow", "Ignore", {}, kWaitForService},
    {"IdleQuinsar", "Idle", "autostage", "ZRQuinsar", "Ignore", {}, kWaitForService},
    waitingSchedule({"WaitingServiceStopped", "Pending", "autodeploy", "OS Administrator", "Ignore", {},
                     kServiceNotRunning},
                    false),
    waitingSchedule({"WaitingAutostageOperator", "Pending", "autostage", "OS Administrator", "Ignore", {},
                     kNeedsAutoDeploy}),
    waitingSchedule({"WaitingAutostageQuinsar", "Scheduled", "autostage", "ZRQuinsar", "Ignore", {},
                     kNeedsAutoDeployReboot}),
    waitingSchedule({"WaitingAutodeploy", "Pending", "autodeploy", "OS Administrator", "Ignore", {}, "None"}),
    waitingSchedule({"WaitingAutodeployManagerRunning", "Pending", "AutoDeploy", "OS Administrator", "Ignore",
                     {"zrpevra.6.9.0.trelmrunninginstancefound"}, kManagerRunning}),
    {"ScheduledOndemand", "Scheduled", "ondemand", "OS Administrator", "Deploy", {}, kRunStageOrDeploy},
    {"ScheduledGateStage", "Scheduled", "autodeploy", "OS Administrator", "Stage", {kRunning}, kManagerRunning},
    {"ScheduledGateDeploy", "Scheduled", "autodeploy", "OS Administrator", "Deploy", {}, kWaitingForManager},
    {"StagedAutostageGateDeploy", "Staged", "autostage", "OS Administrator", "Deploy", {}, kModeTooLow},
    {"StagedAutostageGateIgnore", "Staged", "autostage", "OS Administrator", "Ignore", {}, kRunDeploy},
    {"StagedOndemandAnyGate", "Staged", "ondemand", "OS Administrator", "Deploy", {}, kRunDeploy},
    {"StagedAutodeployGateReboot", "Staged", "autodeploy", "OS Administrator", "Reboot", {}, kWaitingForManager},
    {"StagedLowerCaseGetsNothing", "staged", "ondemand", "OS Administrator", "Ignore", {}, ""},
    {"StagingAlways", "Staging", "autodeploy", "ZRQuinsar", "Ignore", {},
     "Staging is in progress and will take several minutes to complete"},
    {"PendingRebootAutodeployGateReboot", "InstalledPendingReboot", "autodeploy", "OS Administrator", "Reboot", {},
     kModeTooLow},
    {"PendingRebootOndemandGateReboot", "InstalledPendingReboot", "ondemand", "OS Administrator", "Reboot", {},
     kRunActivate},
    {"PendingRebootAutodeployrebootGateDeploy", "InstalledPendingReboot", "autodeployreboot", "OS Administrator",
     "Deploy", {}, kWaitingForManager},
    {"PendingRebootAutodeployrebootGateIgnore", "InstalledPendingReboot", "autodeployreboot", "OS Administrator",
     "Ignore", {kRunning}, "None"},
    verifying({"ActivatingOndemandAutoVerify", "Activating", "ondemand", "OS Administrator", "Ignore", {},
               "Verification is automatic, user needs to wait until the state moves to Activated"},
              "AUTOVERIFY"),
    verifying({"ActivatingOndemandManualVerify", "Activating", "ondemand", "OS Administrator", "Ignore", {},
               "Execute verify command after the system gets rebooted"},
              "manualVerify"),
    {"ActivatingAutodeploy", "Activating", "autodeploy", "OS Administrator", "Ignore", {}, "None"},
    {"Activated", "Activated", "autodeploy", "OS Administrator", "Ignore", {},
     "None. Activation is complete and node is updated with the current baseline"},
    {"FailedFirstCountingRecord", "InstallFailed", "ondemand", "OS Administrator", "Ignore",
     {"ZRPEVRA.6.9.0.StagingTimeOutOccurred", "ZRPEVRA.6.9.0.FailedDependencyComponent|liba"},
     "Staging timed out.Retry."},
    {"FailedLaterCountingRecordWins", "StageFailed", "ondemand", "OS Administrator", "Ignore",
     {"ZRPEVRA.6.9.0.StagingTimeOutOccurred", "TRELM.1.0.ComponentDeploymentInProgress|x|1|2"},
     "Deploying x (1 of 2)."},
    lastResult({"FailedOnlySuccessFallsBack", "InstallFailed", "ondemand", "OS Administrator", "Ignore",
                {"ZRPEVRA.6.9.0.Success"}, "Look at the logs."},
               "TRELMDeploymentFailed"),
    lastResult({"FailedWithoutMessagesFallsBack", "ScheduleFailed", "ondemand", "OS Administrator", "Ignore", {},
                "Look at the logs."},
               "TRELMDeploymentFailed"),
    lastResult({"FailedFallbackUnknown", "ActivateFailed", "ondemand", "OS Administrator", "Ignore", {}, "absent"},
               "Unknown"),
    {"FailedEventNotInTheRegistry", "InstallFailed", "ondemand", "OS Administrator", "Ignore",
     {"ZRPEVRA.6.9.0.Unknown"}, "absent"},
    {"AnotherStateGetsNothing", "Frozen", "ondemand", "OS Administrator", "Ignore", {}, ""},
};

INSTANTIATE_TEST_SUITE_P(States, UserAction, ::testing::ValuesIn(kGuidance),
                         [](const ::testing::TestParamInfo<GuidanceCase> &info) { return info.param.name; });

} // namespace
