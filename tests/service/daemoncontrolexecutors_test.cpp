// START, STOP, REGISTER, DEREGISTER and the provider registration over
// stand-ins: which request states and update modes refuse them, what each
// tells the user, the audit and the log, which daemon requests and waits
// they make, and what they leave in ServiceState.
#include "daemoncontrol_support.h"

#include "app/deregistercommandexecutor.h"
#include "app/registercommandexecutor.h"
#include "app/registerprovidercommandexecutor.h"
#include "app/startcommandexecutor.h"
#include "app/stopcommandexecutor.h"
#include "platform/clock.h"

#include <QFile>

using namespace daemontest;
using testsupport::errorEntry;
using testsupport::infoEntry;
using testsupport::warnEntry;

namespace {

// Console output is compared whole, so each of these lines carries its newline. Expected texts are
// joined from them in printing order; one operand of a join has to be a std::string, because two
// char pointers cannot be added.
const char *kAlreadyRunning = "PEVRA Service is already running\n";
const char *kNotRunning = "PEVRA is not running as a service\n";
const char *kStopAccepted = "PEVRA Service accepted the stop request successfully\n";

// Start tests share the fixture's scripted manager, metadata and adapter. A test sets those first
// and then calls run, which leaves the exit code as its result and the console text in output.
class StartTest : public DaemonControlTest
{
protected:
    int run(bool queueSync = false, bool silent = false)
    {
        CStartCommandExecutor start(false, silent, manager, daemonMetadata.get(), daemonAdapter.get(), queueSync);
        return runCaptured(start);
    }
};

// One row of the request-state table. The flag allowed decides the exit code, the console text and
// whether the daemon may be asked for its status at all.
struct RequestCase
{
    const char *name;
    // Stored as the request's state and repeated letter for letter in the refusal text.
    const char *requestStatus;
    // Lets a start through while the state is Installing, but not while it is Staging.
    bool isSelfUpdate;
    // Passed to the executor rather than stored in the metadata; it lets both Installing and
    // Staging through.
    bool queueSync;
    bool allowed;
};

// A start is refused for Installing unless it is a self-update or runs under the queue, and for
// Staging unless it runs under the queue. The other listed states pass, the empty one included.
TEST_F(StartTest, RequestStatesThatRefuseAStart)
{
    const RequestCase cases[] = {
        {"Pending", "Pending", false, false, true},
        {"Activating", "Activating", false, false, true},
        {"ActivatingInLowerCase", "activating", false, false, true},
        {"Idle", "Idle", false, false, true},
        {"Empty", "", false, false, true},
        {"InstallingForASelfUpdate", "Installing", true, false, true},
        {"InstallingUnderTheQueue", "Installing", false, true, true},
        {"Installing", "Installing", false, false, false},
        {"StagingUnderTheQueue", "Staging", false, true, true},
        {"Staging", "Staging", true, false, false},
    };
    for (const RequestCase &c : cases) {
        SCOPED_TRACE(c.name);
        // With the daemon already running, an allowed start ends at the "already running" line
        // with 0, with no start request and no wait to script. The single answer stays for however
        // many times it is asked.
        resetRow({CZRToolsServiceManager::Running});
        daemonMetadata->set(QStringLiteral("Settings.RequestStatus"), QString::fromLatin1(c.requestStatus));
        daemonMetadata->set(QStringLiteral("ZRPEVRA.IsSelfUpdate"), c.isSelfUpdate);
        // A mode without "auto" would refuse the start by itself and hide what the request state
        // does.
        daemonMetadata->set(QStringLiteral("ZRPEVRA.Mode"), QStringLiteral("autostage"));
        const int result = run(c.queueSync);
        if (c.allowed) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(output, kAlreadyRunning);
        } else {
            // A refused start gives 1, whereas stop and register give 15 for the same kind of
            // refusal.
            EXPECT_EQ(result, 1);
            EXPECT_EQ(output, "Current deploy status is " + std::string(c.requestStatus) +
                                  ". start command is not allowed\n");
            // Running is journalled as "status 9", the only answer scripted here. Its absence
            // shows that the request state is judged before the daemon is asked anything.
            EXPECT_FALSE(journalHas("status 9"));
        }
    }
}

// A firmware answer of 0 means the minimum is met, and only then do the settings count. With 25 or
// 1 the same "ondemand" that refused the start lets it through.
TEST_F(StartTest, ModesWithoutAutoRefuseOnlyAtTheMinimumFirmware)
{
    // The rows also fix two edges of the mode check: an empty mode is refused like "ondemand", and
    // "AUTO" passes, so letter case does not matter.
    const struct {
        const char *mode;
        int firmware;
        bool refused;
    } cases[] = {{"ondemand", 0, true},  {"", 0, true},          {"autostage", 0, false}, {"autodeploy", 0, false},
                 {"AUTO", 0, false},     {"ondemand", 25, false}, {"ondemand", 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " firmware " + std::to_string(c.firmware));
        resetRow({CZRToolsServiceManager::Running});
        daemonAdapter->firmwareAnswer = c.firmware;
        daemonMetadata->set(QStringLiteral("ZRPEVRA.Mode"), QString::fromLatin1(c.mode));
        // A state that would refuse the start, where it is read.
        daemonMetadata->set(QStringLiteral("Settings.RequestStatus"),
                            c.firmware == 0 ? QStringLiteral("Idle") : QStringLiteral("Staging"));
        const int result = run();
        EXPECT_EQ(result, c.refused ? 1 : 0);
        // The refusal names onDemand even when the stored mode is empty.
        EXPECT_EQ(output, c.refused ? "This operation is not allowed as the mode is onDemand\n" : kAlreadyRunning);
        // Below the minimum firmware neither the request nor the mode is read.
        EXPECT_EQ(journalHas("read ZRPEVRA.Mode"), c.firmware == 0);
        // For the rows with 25 and 1 the stored state is Staging, which would have refused the
        // start. Their result of 0 and this entry's absence both show that the state was not
        // consulted.
        EXPECT_EQ(journalHas("read Settings.RequestStatus"), c.firmware == 0);
    }
}

// A start that finds its daemon running after the wait reloads the credentials, records the state
// and writes one audit entry.
TEST_F(StartTest, AStartedDaemonIsRecordedAsRunning)
{
    // "Stopped" has to be replaced by "Running", while "running" already matches and is left as it
    // is.
    for (const char *before : {"Stopped", "running"}) {
        SCOPED_TRACE(before);
        // The first answer makes the executor request the start; the second is what it finds when
        // it looks again after its wait.
        resetRow({CZRToolsServiceManager::NotRunning, CZRToolsServiceManager::Running});
        daemonMetadata->set(QStringLiteral("ZRPEVRA.Mode"), QStringLiteral("autostage"));
        daemonMetadata->set(QStringLiteral("ZRPEVRA.ServiceState"), QString::fromLatin1(before));
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(output, "PEVRA Service started successfully\n");
        // Milliseconds asked of the fake clock, so the 20 s pass without real waiting.
        EXPECT_EQ(clock.slept, 20000);
        EXPECT_TRUE(journalHas("reload credentials"));
        // Written only when it differs, letter case ignored.
        EXPECT_EQ(journalHas("set ZRPEVRA.ServiceState=Running"), std::string(before) == "Stopped");
        EXPECT_EQ(auditTexts(), std::vector<std::string>{"PEVRA Service started successfully"});
        // Stops the test here when nothing was audited, since the next lines index the first call.
        ASSERT_FALSE(audit.recording.calls.empty());
        EXPECT_EQ(audit.recording.calls[0].targetMask, 3u);
        EXPECT_EQ(audit.recording.calls[0].codeType, 1);
    }
}

// A daemon whose start is still pending after the 20 s is a success for the user, with advice to
// look again later. The same two-line message takes a different shape in each place it is sent.
TEST_F(StartTest, AnAcceptedRequestIsOneLineOnTheConsoleAndTwoInTheAudit)
{
    // The second answer is the last and stays, so the daemon remains pending however often it is
    // asked.
    scripted().statuses = {CZRToolsServiceManager::NotRunning, CZRToolsServiceManager::StartRequested};
    daemonMetadata->set(QStringLiteral("ZRPEVRA.Mode"), QStringLiteral("autodeployreboot"));
    EXPECT_EQ(run(), 0);
    // Console and log have a space where the audit text keeps its newline, so the message takes
    // one line in each of those.
    const std::string folded =
        "PEVRA Service accepted the start request successfully Check the service status after some time";
    EXPECT_EQ(output, folded + "\n");
    EXPECT_EQ(auditTexts(), std::vector<std::string>{"PEVRA Service accepted the start request successfully\nCheck "
                                                     "the service status after some time"});
    EXPECT_EQ(log.takeEntriesOf(QStringLiteral("commandexecutor")),
              std::vector<std::string>{infoEntry(QString::fromStdString(folded))});
    // Acceptance alone is not recorded; ServiceState becomes Running only once the daemon has been
    // seen running.
    EXPECT_FALSE(journalHas("set ZRPEVRA.ServiceState=Running"));
}

// A daemon that has begun its end is not running for long: the start is
// requested (the host's daemon control waits for that end) and reported as
// any other.
TEST_F(StartTest, AStoppingDaemonIsStartedOnceItHasEnded)
{
    // Printed ahead of the usual start messages, so each row expects this line followed by what an
    // ordinary start would say.
    const std::string stopping = "PEVRA Service is stopping; it is started again once it has ended\n";
    const struct {
        const char *name;
        int after;
        std::string said;
    } cases[] = {
        {"StillEnding", CZRToolsServiceManager::StartRequested,
         "PEVRA Service accepted the start request successfully Check the service status after some time\n"},
        {"Started", CZRToolsServiceManager::Running, "PEVRA Service started successfully\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Stopping is answered before the request and the row's second status after it. For
        // example, Stopping then Running gives the stopping line and then "started successfully".
        resetRow({CZRToolsServiceManager::Stopping, c.after});
        daemonMetadata->set(QStringLiteral("ZRPEVRA.Mode"), QStringLiteral("autostage"));
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(output, stopping + c.said);
        EXPECT_TRUE(journalHas("start"));
        // The same single 20 s as for a daemon that was not running; the ending of the old one
        // adds no wait of its own here.
        EXPECT_EQ(clock.slept, 20000);
    }
}

// The host's daemon control is not scaled: under a small time scale the 20 s
// are a moment, and the start goes on looking, in real time, until the
// daemon runs (as the stop until it is gone).
TEST_F(StartTest, UnderASmallTimeScaleTheDaemonIsWaitedForInRealTime)
{
    // At a scale of 0.01 the 20 s shrink to 200 ms. With a larger scale the test would spend
    // noticeable real time, so it is skipped.
    if (CClock::scale() > 0.01)
        GTEST_SKIP() << "needs a small time scale (PEVRA_TIME_SCALE) for the 20 s to be a moment";
    // Takes the fixture's fake clock out, because this test is about real time passing. That is
    // why clock.slept is not checked below.
    CClock::setFunctions({}, {});
    const int pending = CZRToolsServiceManager::StartRequested;
    // One answer before the request and three pending ones after it: the executor has to look a
    // fourth time to see Running. Giving up at the first pending answer would print the "accepted"
    // text instead.
    scripted().statuses = {CZRToolsServiceManager::NotRunning, pending, pending, pending,
                           CZRToolsServiceManager::Running};
    daemonMetadata->set(QStringLiteral("ZRPEVRA.Mode"), QStringLiteral("autostage"));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(output, "PEVRA Service started successfully\n");

    // The same wait is now tried from the other side, using the manager and metadata the start has
    // just worked with.
    CStopCommandExecutor stop(false, false, manager, daemonAdapter.get(), daemonMetadata.get());
    const int stopping = CZRToolsServiceManager::StopRequested;
    // Clears the settings as well as the journal and statuses, so the mode has to be set again
    // before the stop runs.
    resetRow({CZRToolsServiceManager::Running, stopping, stopping, stopping, CZRToolsServiceManager::NotRunning});
    daemonMetadata->set(QStringLiteral("ZRPEVRA.Mode"), QStringLiteral("autostage"));
    EXPECT_EQ(runCaptured(stop), 0);
    EXPECT_EQ(output, std::string(kStopAccepted) +
                          "PEVRA Service is running; stopping it\nPEVRA Service stopped successfully\n")
        << "the first look past the 20 s is not the last";
}

// Each row ends with 1, but they differ in how far the start got. The audit is written only once a
// start was attempted, and the 20 s are slept only if the request was accepted.
TEST_F(StartTest, DaemonStatesThatEndAStart)
{
    // Statuses are given as plain numbers: 10 is NotRunning, as in the rows where the request is
    // made, while 11 and 14 end the start before any request. In the last row the request succeeds
    // but the second 10, seen after 20000 ms, still counts as a failure.
    const struct {
        const char *name;
        std::deque<int> statuses;
        int startAnswer;
        int result;
        std::string output;
        std::vector<std::string> audit;
        qint64 slept;
    } cases[] = {
        {"NotRegistered", {11}, 0, 1,
         "Failed to get details of PEVRA Service; PEVRA may not be registered as a service\n", {}, 0},
        {"StopPending", {14}, 0, 1, "", {}, 0},
        {"RequestRefused", {10}, 1, 1, "Failed to start PEVRA Service\n", {"PEVRA failed to start its service"}, 0},
        {"StillNotRunning", {10, 10}, 0, 1, "Failed to start PEVRA Service\n",
         {"PEVRA failed to start its service"}, 20000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetRow(c.statuses);
        // Set for every row, because resetRow does not touch the manager's answers and a refusal
        // would otherwise carry over to the next row.
        scripted().startAnswer = c.startAnswer;
        daemonMetadata->set(QStringLiteral("ZRPEVRA.Mode"), QStringLiteral("autostage"));
        EXPECT_EQ(run(), c.result);
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(auditTexts(), c.audit);
        EXPECT_EQ(clock.slept, c.slept);
    }
}

// Silence concerns the console only; the log entry and the audit entry are the same as for an
// ordinary successful start.
TEST_F(StartTest, ASilentStartStillLogsAndAudits)
{
    scripted().statuses = {CZRToolsServiceManager::NotRunning, CZRToolsServiceManager::Running};
    daemonMetadata->set(QStringLiteral("ZRPEVRA.Mode"), QStringLiteral("autostage"));
    // The arguments are queueSync, then silent.
    EXPECT_EQ(run(false, true), 0);
    EXPECT_EQ(output, "");
    EXPECT_EQ(log.takeEntriesOf(QStringLiteral("commandexecutor")),
              std::vector<std::string>{infoEntry(QStringLiteral("PEVRA Service started successfully"))});
    EXPECT_EQ(auditTexts(), std::vector<std::string>{"PEVRA Service started successfully"});
}

// Stop tests run the real stop executor over the scripted manager. Unless a test says otherwise,
// the adapter reports an existing namespace and sufficient firmware, so the request checks take
// part.
class StopTest : public DaemonControlTest
{
protected:
    int run()
    {
        CStopCommandExecutor stop(false, false, manager, daemonAdapter.get(), daemonMetadata.get());
        return runCaptured(stop);
    }
};

// One row of the stop table: the first settings decide whether the stop is refused, and result and
// output are what the user then gets.
struct StopCase
{
    const char *name;
    int updateMode;
    // Matters in the rows with mode 88: "OS Administrator" is judged apart from any request state,
    // another requestor by the request state.
    const char *requestor;
    const char *requestStatus;
    bool isSelfUpdate;
    int result;
    std::string output;
};

// Which check applies depends on the update mode. With 88 the operator's own update refuses the
// stop unless it is a self-update; with 88 for another requestor, and with 85, the request state
// decides. With 84 even Staging does not refuse.
TEST_F(StopTest, UpdateModesAndRequestStatesThatRefuseAStop)
{
    const std::string deployStatus = ". stop command is not allowed\n";
    // Where the state decides, Installing passes only for a self-update and Staging is refused
    // even then. The operator's self-update row also lacks the "accepted" line. Scheduled does not
    // refuse, but its notice comes before that line.
    const StopCase cases[] = {
        {"QueuedForTheOperatorSelfUpdate", 88, "OS Administrator", "Staging", true, 0, kNotRunning},
        {"QueuedForTheOperator", 88, "OS Administrator", "Idle", false, 15,
         "Stop command is not allowed when Zol queued update is in progress\n"},
        {"QueuedForAManagerIdle", 88, "Quinsar", "Idle", false, 0, kStopAccepted + std::string(kNotRunning)},
        {"QueuedForAManagerSelfUpdateInstall", 88, "Quinsar", "Installing", true, 0,
         kStopAccepted + std::string(kNotRunning)},
        {"QueuedForAManagerInstalling", 88, "Quinsar", "Installing", false, 15,
         "Current deploy status is Installing" + deployStatus},
        {"QueuedForAManagerStaging", 88, "Quinsar", "Staging", true, 15,
         "Current deploy status is Staging" + deployStatus},
        {"LegacySelfUpdateInstall", 85, "OS Administrator", "Installing", true, 0,
         kStopAccepted + std::string(kNotRunning)},
        {"LegacyStaging", 85, "OS Administrator", "Staging", false, 15,
         "Current deploy status is Staging" + deployStatus},
        {"LegacyActivating", 85, "Quinsar", "Activating", false, 0, kStopAccepted + std::string(kNotRunning)},
        {"NothingQueuedStaging", 84, "OS Administrator", "Staging", false, 0,
         kStopAccepted + std::string(kNotRunning)},
        {"Scheduled", 84, "OS Administrator", "Scheduled", false, 0,
         "A deploy request has been Scheduled at 2027-01-02T03:04:05. Scheduled deploy request will not be "
         "processed when the service is stopped.\n" +
             std::string(kStopAccepted) + kNotRunning},
    };
    for (const StopCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The daemon is already down, so an allowed stop finishes at once, with nothing to request
        // or wait for.
        resetRow({CZRToolsServiceManager::NotRunning});
        daemonMetadata->updateMode = c.updateMode;
        daemonMetadata->set(QStringLiteral("ZRPEVRA.OperationRequestor"), QString::fromLatin1(c.requestor));
        daemonMetadata->set(QStringLiteral("Settings.RequestStatus"), QString::fromLatin1(c.requestStatus));
        daemonMetadata->set(QStringLiteral("ZRPEVRA.IsSelfUpdate"), c.isSelfUpdate);
        // An "auto" mode makes the recorded state Stopped; an on-demand mode would record
        // Disabled.
        daemonMetadata->set(QStringLiteral("ZRPEVRA.Mode"), QStringLiteral("autostage"));
        EXPECT_EQ(run(), c.result);
        EXPECT_EQ(output, c.output);
        // A stop that finds the daemon down still succeeds and records the state, while a refused
        // one leaves ServiceState unwritten.
        EXPECT_EQ(journalHas("set ZRPEVRA.ServiceState=Stopped"), c.result == 0);
        // NotRunning is journalled as "status 10". A refusal comes before the daemon is asked, so
        // no such entry may exist for the rows with 15.
        EXPECT_EQ(journalHas("status 10"), c.result == 0);
    }
}

// Request settings are consulted only if the namespace exists and the firmware suffices. Each
// variant takes away one of the two conditions and keeps the other.
TEST_F(StopTest, WithoutTheNamespaceOrTheMinimumFirmwareNoRequestIsRead)
{
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant == 0 ? "no namespace" : "type 4 at 2.10");
        resetRow({CZRToolsServiceManager::NotRunning});
        daemonAdapter->namespaceExists = variant != 0;
        daemonAdapter->firmwareAnswer = variant == 0 ? 0 : 25;
        // Together with the operator as requestor this would refuse the stop with 15 if it were
        // read, so the result of 0 shows that it was not.
        daemonMetadata->updateMode = 88;
        daemonMetadata->set(QStringLiteral("ZRPEVRA.OperationRequestor"), QStringLiteral("OS Administrator"));
        EXPECT_EQ(run(), 0);
        // The "accepted" line is absent too: the stop goes straight to the daemon's status.
        EXPECT_EQ(output, kNotRunning);
        // The namespace is asked for in either case.
        EXPECT_TRUE(journalHas("namespace exists?"));
        EXPECT_FALSE(journalHas("read Settings.RequestStatus"));
        EXPECT_FALSE(journalHas("read update mode"));
    }
}

// The complete stop of a running daemon: request under the lock, release, 20 s wait, second look,
// then record, audit and log.
TEST_F(StopTest, ARunningDaemonIsStoppedUnderTheToolLockAndRecorded)
{
    // The two modes differ only in the state recorded at the end: Stopped for autostage, Disabled
    // for onDemand.
    for (const char *mode : {"autostage", "onDemand"}) {
        SCOPED_TRACE(mode);
        resetRow({CZRToolsServiceManager::Running, CZRToolsServiceManager::NotRunning});
        daemonMetadata->set(QStringLiteral("ZRPEVRA.Mode"), QString::fromLatin1(mode));
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(output, std::string(kStopAccepted) +
                              "PEVRA Service is running; stopping it\nPEVRA Service stopped successfully\n");
        // The manager tries the lock at the moment stopService is called. A flock belongs to an
        // open file description, so a second open in this same process is refused while the
        // executor holds it. The later check that the lock is free also needs the file to exist,
        // as a failed open counts as not free.
        EXPECT_TRUE(journalHas("stop under the tool lock"));
        // Released before the wait.
        EXPECT_TRUE(toolLockIsFree());
        EXPECT_EQ(clock.slept, 20000);
        EXPECT_TRUE(journalHas(std::string("set ZRPEVRA.ServiceState=") +
                               (std::string(mode) == "onDemand" ? "Disabled" : "Stopped")));
        EXPECT_EQ(auditTexts(), std::vector<std::string>{"PEVRA Service stopped successfully"});
        EXPECT_EQ(log.takeEntriesOf(QStringLiteral("stopcommandexecutor")),
                  std::vector<std::string>{infoEntry(QStringLiteral("PEVRA Service stopped successfully"))});
    }
}

// One that has begun its end is asked again and waited for, as a running one.
TEST_F(StopTest, AStoppingDaemonIsWaitedForAndRecorded)
{
    // Stopping is seen first and the stop is still requested. StopRequested after the 20 s starts
    // the longer wait, and NotRunning one 10 s step later ends it.
    scripted().statuses = {CZRToolsServiceManager::Stopping, CZRToolsServiceManager::StopRequested,
                           CZRToolsServiceManager::NotRunning};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(output, std::string(kStopAccepted) +
                          "PEVRA Service is stopping\nWaiting for PEVRA Service to stop\nPEVRA Service stopped "
                          "successfully\n");
    EXPECT_TRUE(journalHas("stop under the tool lock"));
    // One first wait and one further step, 30000 ms in all.
    EXPECT_EQ(clock.slept, 20000 + 10000);
    EXPECT_TRUE(journalHas("set ZRPEVRA.ServiceState=Stopped"));
}

// The wait has an upper bound. When it is reached the stop gives up looking, tells the user to
// check later, and still returns 0.
TEST_F(StopTest, ADaemonStillStoppingAfterFiveMinutesCountsAsStopped)
{
    // The last answer stays, so the daemon does not reach an end however long it is asked.
    scripted().statuses = {CZRToolsServiceManager::Running, CZRToolsServiceManager::StopRequested};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(output, std::string(kStopAccepted) +
                          "PEVRA Service is running; stopping it\nWaiting for PEVRA Service to stop\n"
                          "PEVRA Service is performing an operation, Check the service status after the operation "
                          "is completed\n");
    // 20 s, then 10 s steps until more than 299999 ms have passed.
    EXPECT_EQ(clock.slept, 20000 + 30 * 10000);
    // One sleep of 20 s and thirty of 10 s. After twenty-nine steps 290000 ms have passed, which
    // is still within the limit; the thirtieth makes 300000 and ends the loop.
    EXPECT_EQ(clock.sleeps, 31);
    // The state is recorded although the daemon was last seen stopping, just as for one that has
    // gone.
    EXPECT_TRUE(journalHas("set ZRPEVRA.ServiceState=Stopped"));
}

// Stops that pass the request checks but fail at the daemon: each gives 1, records no Stopped
// state and leaves no audit entry.
TEST_F(StopTest, DaemonStatesThatEndAStopUndone)
{
    // The statuses tell where each row fails. {9, 9} is still running after the 20 s, so no
    // waiting line appears. {9, 14, 14, 11} enters the wait on the first 14, stays on the second,
    // and ends on 11, which is not the expected NotRunning.
    const struct {
        const char *name;
        std::deque<int> statuses;
        const char *mode;
        std::string output;
    } cases[] = {
        {"StillRunning", {9, 9}, "autostage",
         std::string(kStopAccepted) + "PEVRA Service is running; stopping it\nPEVRA Service could not be stopped\n"},
        {"EndsOtherwiseWhileWaiting", {9, 14, 14, 11}, "autostage",
         std::string(kStopAccepted) + "PEVRA Service is running; stopping it\nWaiting for PEVRA Service to stop\n"
                                      "PEVRA Service could not be stopped\n"},
        // A stop that fails says why on the console too (the daemon
        // control script missing, a state the stop does not act on).
        {"NotRegistered", {11}, "autostage",
         std::string(kStopAccepted) + "Failed to get details of PEVRA Service; PEVRA may not be registered as a service\n"},
        {"NotRegisteredOnDemand", {11}, "ondemand",
         std::string(kStopAccepted) + "Failed to get details of PEVRA Service; PEVRA may not be registered as a service\n"
                                      "This operation is not allowed as the mode is onDemand\n"},
        {"StartPending", {13}, "autostage", std::string(kStopAccepted) + "PEVRA Service could not be stopped\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetRow(c.statuses);
        daemonMetadata->set(QStringLiteral("ZRPEVRA.Mode"), QString::fromLatin1(c.mode));
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(output, c.output);
        EXPECT_FALSE(journalHas("set ZRPEVRA.ServiceState=Stopped"));
        EXPECT_TRUE(auditTexts().empty());
        const std::vector<std::string> entries = log.takeEntriesOf(QStringLiteral("stopcommandexecutor"));
        // A prefix test: rfind with position 0 matches only at the start, so it covers both
        // NotRegistered rows whatever their mode.
        if (std::string(c.name).rfind("NotRegistered", 0) == 0) {
            // The logged text keeps its closing newline, unlike the success entries. The on-demand
            // line that one of the rows prints on the console is not logged as a second entry.
            EXPECT_EQ(entries, std::vector<std::string>{warnEntry(QStringLiteral(
                                   "Failed to get details of PEVRA Service; PEVRA may not be registered as a "
                                   "service\n"))});
        } else {
            EXPECT_TRUE(entries.empty());
        }
    }
}

// Registration is tested with the start step replaced, so the status questions in the journal are
// those of the registration itself.
class RegisterTest : public DaemonControlTest
{
protected:
    // The value startAnswer is what the replaced start returns. The other two are passed to the
    // registration: ignoreMode and skipStart.
    int run(bool ignoreMode = false, bool skipStart = false, int startAnswer = 0)
    {
        // Only journals "start executor" and returns its answer. It makes no request of the
        // manager, so a test can see whether and when the start step was reached.
        const CCommandExecutorSharedPtr start(new StubStartExecutor(daemonMetadata.get(), journal, startAnswer));
        CRegisterCommandExecutor registration(false, false, manager, start, QStringLiteral("/opt/pevra/bin/pevra"),
                                              daemonMetadata.get(), ignoreMode, skipStart);
        return runCaptured(registration);
    }
};

// Stricter than a start: Activating is refused here. Installing passes only for a self-update, and
// Staging is refused even for one.
TEST_F(RegisterTest, RequestStatesThatRefuseARegistration)
{
    const struct {
        const char *requestStatus;
        bool isSelfUpdate;
        bool allowed;
    } cases[] = {{"Pending", false, true},    {"Idle", false, true},      {"Installing", true, true},
                 {"Installing", false, false}, {"Staging", true, false}, {"Activating", false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.requestStatus) + (c.isSelfUpdate ? " self-update" : ""));
        resetRow({CZRToolsServiceManager::Running});
        // The directory tree outlives a row, and an allowed row may leave this directory behind.
        // Removing it makes the later check tell about the current row only.
        QDir(root.real(QStringLiteral("/tmp/staged"))).removeRecursively();
        daemonMetadata->set(QStringLiteral("Settings.RequestStatus"), QString::fromLatin1(c.requestStatus));
        daemonMetadata->set(QStringLiteral("ZRPEVRA.IsSelfUpdate"), c.isSelfUpdate);
        daemonMetadata->set(QStringLiteral("ZRPEVRA.Mode"), QStringLiteral("autostage"));
        daemonMetadata->set(QStringLiteral("ZRPEVRA.StagingDirectory"), QStringLiteral("/tmp/staged"));
        const int result = run();
        if (c.allowed) {
            EXPECT_EQ(result, 0);
            // The daemon is running, so it counts as registered and nothing is installed; the
            // start step still follows.
            EXPECT_EQ(output, "Service already registered\nRegistration successful\n");
        } else {
            // The refusal has its own exit code, distinct from the 1 that a failing start step
            // returns in the tests below.
            EXPECT_EQ(result, 15);
            EXPECT_EQ(output, "Current deploy status is " + std::string(c.requestStatus) +
                                  ". Register command is not allowed\n");
            // Nothing else happens: no accessibility line, no staging directory.
            EXPECT_TRUE(log.takeEntriesOf(QStringLiteral("registercommandexecutor")).empty());
            EXPECT_FALSE(QFileInfo::exists(root.real(QStringLiteral("/tmp/staged"))));
            EXPECT_FALSE(journalHas("start executor"));
        }
    }
}

// In on-demand mode a registration neither asks for the daemon's status nor installs or starts it,
// yet it succeeds, makes the staging directory and is audited.
TEST_F(RegisterTest, OnDemandLeavesTheDaemonAloneAndMakesTheStagingDirectory)
{
    daemonMetadata->set(QStringLiteral("ZRPEVRA.Mode"), QStringLiteral("ondemand"));
    daemonMetadata->set(QStringLiteral("ZRPEVRA.StagingDirectory"), QStringLiteral("/tmp/a/staging"));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(output, "Registration successful\n");
    // No statuses are scripted, so a question would have been answered with NotRunning and
    // journalled as "status 10".
    EXPECT_FALSE(journalHas("status 10"));
    // The path is nested, so the parent directory is made along with the last one.
    EXPECT_TRUE(QFileInfo(root.real(QStringLiteral("/tmp/a/staging"))).isDir());
    EXPECT_EQ(auditTexts(), std::vector<std::string>{"PEVRA service is registered successfully"});
    // The value is 1 because the firmware answer is 0; below the minimum firmware the same line
    // says 0.
    EXPECT_EQ(log.takeEntriesOf(QStringLiteral("registercommandexecutor")),
              std::vector<std::string>{infoEntry(QStringLiteral("Zol Accessibility = 1"))});
}

// The staging path is judged by where it leads, not by how it is written. A refusal is only logged
// and does not fail the registration.
TEST_F(RegisterTest, MakesNoStagingDirectoryTheRuleRefuses)
{
    daemonMetadata->set(QStringLiteral("ZRPEVRA.Mode"), QStringLiteral("ondemand"));
    daemonMetadata->set(QStringLiteral("ZRPEVRA.StagingDirectory"), QStringLiteral("/tmp/link/staging"));
    // Both directories have to exist before the link: one is its target, the other holds it.
    root.makeDirectory(QStringLiteral("/etc"));
    root.makeDirectory(QStringLiteral("/tmp"));
    // Makes /tmp/link/staging lead to /etc/staging inside the test's own tree. Without the link
    // the path would be an ordinary one under /tmp, hence the fatal check.
    ASSERT_TRUE(QFile::link(root.real(QStringLiteral("/etc")), root.real(QStringLiteral("/tmp/link"))));
    EXPECT_EQ(run(), 0) << "the registration goes on";
    EXPECT_FALSE(QFileInfo::exists(root.real(QStringLiteral("/etc/staging"))));
    EXPECT_EQ(log.takeEntriesOf(QStringLiteral("registercommandexecutor")),
              (std::vector<std::string>{infoEntry(QStringLiteral("Zol Accessibility = 1")),
                                        errorEntry(QStringLiteral("Staging directory /tmp/link/staging is not made: it "
                                                                  "leads to /etc/staging and it lies in the system "
                                                                  "tree /etc"))}));
}

// Statuses 9, 10 and 15 count as registered and go straight to the start step. The others listed,
// 11, 13 and 14, are installed first, followed by a 5 s wait. The first failing step gives the
// exit code: 4 from the installation, 1 from the start.
TEST_F(RegisterTest, TheDaemonStepsByStatus)
{
    // The wait belongs to the installation and not to its success: InstallFails also sleeps 5000
    // ms, then ends without the start step. Only one status question is expected in each row, so
    // the result of the installation is not looked up again.
    const struct {
        const char *name;
        int status;
        bool ignoreMode;
        bool skipStart;
        int installAnswer;
        int startAnswer;
        int result;
        std::vector<std::string> daemonSteps;
        qint64 slept;
    } cases[] = {
        {"RegisteredAndStarted", 10, false, false, 0, 0, 0, {"status 10", "start executor"}, 0},
        {"RegisteredStartFails", 9, false, false, 0, 1, 1, {"status 9", "start executor"}, 0},
        {"RegisteredSkipStart", 9, true, true, 0, 0, 0, {"status 9"}, 0},
        {"RegisteredAndStopping", 15, false, false, 0, 0, 0, {"status 15", "start executor"}, 0},
        {"NotRegisteredInstalledAndStarted", 11, false, false, 0, 0, 0,
         {"status 11", "install /opt/pevra/bin/pevra", "start executor"}, 5000},
        {"InstallFails", 13, false, false, 4, 0, 4, {"status 13", "install /opt/pevra/bin/pevra"}, 5000},
        {"InstalledSkipStart", 14, true, true, 0, 0, 0, {"status 14", "install /opt/pevra/bin/pevra"}, 5000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetRow({c.status});
        scripted().installAnswer = c.installAnswer;
        daemonMetadata->set(QStringLiteral("ZRPEVRA.Mode"), QStringLiteral("autodeploy"));
        EXPECT_EQ(run(c.ignoreMode, c.skipStart, c.startAnswer), c.result);
        std::vector<std::string> steps;
        // Setting reads are left out, which keeps the comparison to the order of the status
        // question, the installation and the start.
        for (const std::string &entry : journal)
            if (entry.rfind("read ", 0) != 0)
                steps.push_back(entry);
        EXPECT_EQ(steps, c.daemonSteps);
        EXPECT_EQ(clock.slept, c.slept);
        // One audit entry in either case: a failed registration is audited too, unlike one refused
        // for its request state.
        EXPECT_EQ(auditTexts(), std::vector<std::string>{c.result == 0 ? "PEVRA service is registered successfully"
                                                                       : "PEVRA service registration failed"});
        const std::string last = c.result == 0 ? "Registration successful\n" : "Registration failed\n";
        // Only the end of the output is compared, as the lines before it differ by row. Taking the
        // smaller size keeps the subtraction from wrapping around when the output is shorter than
        // the expected line.
        EXPECT_EQ(output.substr(output.size() - std::min(output.size(), last.size())), last);
    }
}

// Below the minimum firmware the settings are passed over and the daemon is registered and started
// whatever they say.
TEST_F(RegisterTest, BelowTheMinimumFirmwareTheModeAndStagingDirectoryAreNotLookedAt)
{
    daemonMetadata->firmwareAnswer = 25;
    daemonMetadata->set(QStringLiteral("ZRPEVRA.Mode"), QStringLiteral("ondemand"));
    // Each of these settings would show if it were used: Staging would refuse with 15, ondemand
    // would leave the daemon alone, and the directory would be made.
    daemonMetadata->set(QStringLiteral("Settings.RequestStatus"), QStringLiteral("Staging"));
    daemonMetadata->set(QStringLiteral("ZRPEVRA.StagingDirectory"), QStringLiteral("/tmp/b"));
    scripted().statuses = {CZRToolsServiceManager::NotRunning};
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(journalHas("start executor"));
    EXPECT_FALSE(journalHas("read ZRPEVRA.Mode"));
    EXPECT_FALSE(QFileInfo::exists(root.real(QStringLiteral("/tmp/b"))));
    const std::vector<std::string> entries = log.takeEntriesOf(QStringLiteral("registercommandexecutor"));
    // Guards the two index accesses that follow.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], infoEntry(QStringLiteral("Zol Accessibility = 0")));
    EXPECT_EQ(entries[1], infoEntry(QStringLiteral("start command retCode is = 0")));
}

// Deregistration tests choose for each call whether the provider and the lock files are removed as
// well.
class DeregisterTest : public DaemonControlTest
{
protected:
    int run(bool removeProvider, bool removeLockFiles)
    {
        // The executor pointer is empty, so a needed stop goes to the manager itself and is
        // journalled there as "stop".
        CDeregisterCommandExecutor deregistration(false, false, manager, CCommandExecutorSharedPtr(),
                                                  daemonAdapter.get(), daemonMetadata.get(), removeProvider,
                                                  removeLockFiles);
        return runCaptured(deregistration);
    }
};

// The daemon is stopped if it is running or stopping, then uninstalled, and after that the
// provider is removed if asked for. A failing stop skips the uninstall and its 60 s wait, but not
// the provider removal.
TEST_F(DeregisterTest, TheDaemonStepsAndTheProviderRemoval)
{
    // What a successful removal adds to the journal, in order. The three namespaces are
    // invalidated only after the provider is gone; a failed removal invalidates none.
    const std::vector<std::string> removed = {"namespace exists?", "deregister provider", "invalidate ZRPEVRA",
                                              "invalidate Settings", "invalidate SystemInventory"};
    // How the two results combine: a stop failing with 3 ends as 0 if the provider is then
    // removed, and stays 3 if the removal fails with 7 or was not asked for. An absent namespace
    // is no failure and prints nothing.
    const struct {
        const char *name;
        int status;
        int stopAnswer;
        bool removeProvider;
        bool namespaceExists;
        int deregisterAnswer;
        int result;
        std::string output;
        std::vector<std::string> steps;
        qint64 slept;
    } cases[] = {
        {"StoppingStopped", 15, 0, false, true, 0, 0, "Service deregistration successful\n",
         {"status 15", "stop", "uninstall"}, 60000},
        {"NotRunningProviderRemoved", 10, 0, true, true, 0, 0,
         "PEVRA is not running as a service\nService deregistration successful\n"
         "Successfully removed PEVRA NORVA Provider\n",
         {"status 10", "uninstall"}, 60000},
        {"RunningStopped", 9, 0, false, true, 0, 0, "Service deregistration successful\n",
         {"status 9", "stop", "uninstall"}, 60000},
        {"StopFailsProviderRemoved", 9, 3, true, true, 0, 0,
         "Failed to stop service. Service deregistration failed\nSuccessfully removed PEVRA NORVA Provider\n",
         {"status 9", "stop"}, 0},
        {"StopFailsWithoutRemoval", 9, 3, false, true, 0, 3,
         "Failed to stop service. Service deregistration failed\n", {"status 9", "stop"}, 0},
        {"StopFailsRemovalFails", 9, 3, true, true, 7, 3,
         "Failed to stop service. Service deregistration failed\nFailed to remove the PEVRA NORVA Provider\n",
         {"status 9", "stop", "namespace exists?", "deregister provider"}, 0},
        {"NoNamespace", 11, 0, true, false, 0, 0,
         "PEVRA is not running as a service\nService deregistration successful\n",
         {"status 11", "uninstall", "namespace exists?"}, 60000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetRow({c.status});
        scripted().stopAnswer = c.stopAnswer;
        daemonAdapter->namespaceExists = c.namespaceExists;
        daemonAdapter->deregisterAnswer = c.deregisterAnswer;
        EXPECT_EQ(run(c.removeProvider, false), c.result);
        EXPECT_EQ(output, c.output);
        std::vector<std::string> steps = c.steps;
        // Rows without a namespace or with a failing removal list their shorter sequence
        // themselves, so the common ending is added only where the removal succeeds.
        if (c.removeProvider && c.namespaceExists && c.deregisterAnswer == 0)
            steps.insert(steps.end(), removed.begin(), removed.end());
        // The whole journal is compared, so an extra request or setting read would fail the row.
        // The plain "stop" also says that the tool lock was free at that moment, unlike in the
        // stop command.
        EXPECT_EQ(journal, steps);
        EXPECT_EQ(clock.slept, c.slept);
    }
}

// Lock files are deleted only on request. The files that exist are deleted and logged one by one,
// and without the flag they stay and nothing is logged.
TEST_F(DeregisterTest, TheInstallerHasTheLockFilesDeleted)
{
    const QStringList names = {QStringLiteral("zolrest.lock"), QStringLiteral("ondemand.lock"),
                               QStringLiteral("service.lock")};
    for (bool removeLockFiles : {false, true}) {
        SCOPED_TRACE(removeLockFiles ? "installer" : "operator");
        resetRow({CZRToolsServiceManager::NotRunning});
        // Also brings /opt/pevra into being, where the lock files are created next.
        root.makeDirectory(QStringLiteral("/opt/pevra/bin"));
        // service.lock is missing and passed over silently.
        for (const QString &name : names.mid(0, 2)) {
            QFile file(root.real(QStringLiteral("/opt/pevra/") + name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(run(false, removeLockFiles), 0);
        // Stays empty in the operator's round, so the log comparison below then demands that no
        // deletion was reported.
        std::vector<std::string> expected;
        for (const QString &name : names.mid(0, 2)) {
            const QString path = root.real(QStringLiteral("/opt/pevra/") + name);
            EXPECT_EQ(QFileInfo::exists(path), !removeLockFiles);
            if (removeLockFiles)
                expected.push_back(infoEntry(QStringLiteral("Deleted %1").arg(path)));
        }
        EXPECT_EQ(log.takeEntriesOf(QStringLiteral("deregistercommandexecutor")), expected);
    }
}

// Provider registration needs none of the daemon steps, so the common fixture is used without a
// run helper. It goes ahead without first asking whether the namespace exists.
TEST_F(DaemonControlTest, TheProviderIsRegisteredAgainEvenWhenRegistered)
{
    // Both answers come back unchanged as the exit code: 0 for success and 9 for a failure.
    for (int answer : {0, 9}) {
        resetRow({});
        daemonMetadata->initializeAnswer = answer;
        CRegisterProviderCommandExecutor registration(false, false, daemonMetadata.get());
        EXPECT_TRUE(registration.isCommandAllowed());
        EXPECT_EQ(registration.execute(), answer);
        // The only journal entry, and the forced kind: an unforced call would be journalled
        // without that word.
        EXPECT_EQ(journal, std::vector<std::string>{"initialize namespaces forced"});
        EXPECT_EQ(log.takeEntriesOf(QStringLiteral("registerprovidercommandexecutor")),
                  std::vector<std::string>{infoEntry(QStringLiteral("Performing provider registration"))});
    }
}

} // namespace
