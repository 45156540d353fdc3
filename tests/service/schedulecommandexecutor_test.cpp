// The scheduled stage and deploy over the real settings store, with stage
// and deploy executors that answer chosen codes: one table of runs (schedule
// state, option, controller and scheduled time, request state, manager
// install state, mode), each checked for its result, the schedule states it
// wrote in order around the stage and deploy runs, the request record it
// wrote and its log entries.
#include "executorsupport.h"
#include "metadatastandins.h"

#include "platform/global.h"
#include "staging/schedulecommandexecutor.h"

#include <QFile>

#include <algorithm>
#include <functional>
#include <ostream>

using namespace executortest;
using settingsstore::kPevraData;
using settingsstore::kQNData;
using settingsstore::kSettings;
using metadatatest::inOrder;
using testsupport::errorEntry;
using testsupport::infoEntry;

namespace {

const char kNow[] = "2025-03-01T10:00:00Z";

// A stage or deploy executor: notes its run in the journal, leaves the
// request state it is told to, and answers its code.
class SubExecutorStandIn : public CCommandExecutor
{
public:
    SubExecutorStandIn(Journal &journal, const char *name, int answer, std::function<void()> effect)
        : CCommandExecutor(true, true, nullptr), m_journal(journal), m_name(name), m_answer(answer),
          m_effect(std::move(effect))
    {
    }
    int execute() override
    {
        m_journal.push_back(m_name);
        if (m_effect)
            m_effect();
        return m_answer;
    }
    bool isCommandAllowed() override { return true; }

private:
    Journal &m_journal;
    std::string m_name;
    int m_answer;
    std::function<void()> m_effect;
};

// The controller's clock as the row says; every schedule state write
// journaled as "schedule N" and kept by the real settings store.
class ScheduleMetadata : public RecordingMetadata
{
public:
    ScheduleMetadata(Journal &journal, CNORVAInterface *dataService, CJsonInterface *store)
        : RecordingMetadata(journal, dataService, store), m_journal(journal)
    {
    }
    QString getCurrentZolTime() override
    {
        ++clockReads;
        return controllerTime;
    }
    void setScheduleStatus(int code) override
    {
        m_journal.push_back("schedule " + std::to_string(code));
        getJsonInterface()->setScheduleStatus(code);
    }

    QString controllerTime;
    int clockReads = 0;

private:
    Journal &m_journal;
};

// The request record as the journal shows its writes, the message IDs by
// their names alone (the prefix depends on the controller's generation).
std::string messageWrite(const char *name) { return std::string("set Settings.MessageID=") + name; }
std::string stateWrite(const char *state) { return std::string("set Settings.RequestStatus=") + state; }
std::string additionalWrite(int code, const char *arguments = nullptr)
{
    return "list Settings.AdditionalMessageIDs=" + getAuditEventName(code).toStdString() +
           (arguments ? std::string("[") + arguments + "]" : std::string());
}

struct ScheduleRow
{
    explicit ScheduleRow(const char *rowName) : name(rowName) {}

    // The run's inputs.
    ScheduleRow &inState(int code, const char *scheduleOption)
    {
        state = code;
        option = scheduleOption;
        return *this;
    }
    ScheduleRow &at(const char *controller, const char *scheduledAt)
    {
        controllerTime = controller;
        scheduled = scheduledAt;
        return *this;
    }
    ScheduleRow &request(const char *requestState, const char *updateMode = "autodeploy")
    {
        requestStatus = requestState;
        mode = updateMode;
        return *this;
    }
    // The codes of the two runs and the request state each leaves.
    ScheduleRow &stage(int code, const char *leaves = nullptr)
    {
        stageCode = code;
        stageLeaves = leaves;
        return *this;
    }
    ScheduleRow &deploy(int code, const char *leaves = nullptr)
    {
        deployCode = code;
        deployLeaves = leaves;
        return *this;
    }
    ScheduleRow &selfUpdate(bool isSelf, const char *status)
    {
        isSelfUpdate = isSelf;
        selfUpdateStatus = status;
        return *this;
    }
    // nullptr: the manager's namespace has no InstallState.
    ScheduleRow &managerState(const char *installState)
    {
        managerInstallState = installState;
        return *this;
    }
    ScheduleRow &baselines(const char *local, const char *manager, const char *requestorName)
    {
        localBaseline = local;
        managerBaseline = manager;
        requestor = requestorName;
        return *this;
    }

    // What the run must do.
    ScheduleRow &gives(int code, std::vector<int> writes, std::vector<std::string> subRuns)
    {
        result = code;
        scheduleWrites = std::move(writes);
        runs = std::move(subRuns);
        return *this;
    }
    ScheduleRow &records(std::vector<std::string> writes)
    {
        requestWrites = std::move(writes);
        return *this;
    }
    ScheduleRow &logs(std::vector<std::string> expected)
    {
        logged = std::move(expected);
        return *this;
    }
    ScheduleRow &neverLogs(std::vector<std::string> entries)
    {
        notLogged = std::move(entries);
        return *this;
    }

    std::string name;
    int state = 2;
    const char *option = "StageImmediately";
    const char *controllerTime = kNow;
    const char *scheduled = "2025-03-01T10:00:30Z";
    const char *requestStatus = "Pending";
    const char *mode = "autodeploy";
    int stageCode = Success;
    const char *stageLeaves = "Staged";
    int deployCode = Success;
    const char *deployLeaves = "Activated";
    bool isSelfUpdate = false;
    const char *selfUpdateStatus = "None";
    const char *managerInstallState = "Staged";
    const char *localBaseline = "https://h/sp.iso";
    const char *managerBaseline = "https://h/sp.iso";
    const char *requestor = "ZRQuinsar";

    int result = 1;
    std::vector<int> scheduleWrites;
    std::vector<std::string> runs;
    std::vector<std::string> requestWrites; // MessageID, RequestStatus and AdditionalMessageIDs writes, in order
    std::vector<std::string> logged;        // in this order, others between them
    std::vector<std::string> notLogged;
};

void PrintTo(const ScheduleRow &row, std::ostream *out)
{
    *out << row.name;
}

bool startsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// An AdditionalMessageIDs write without the empty records that pad it and
// without the message IDs' common prefix.
std::string withoutPadding(std::string entry)
{
    QString id;
    CGlobal::getMessageIdForEvent(ScheduleMissed, id);
    const std::string prefix = id.left(id.size() - getAuditEventName(ScheduleMissed).size()).toStdString();
    for (size_t at = entry.find(prefix); !prefix.empty() && at != std::string::npos; at = entry.find(prefix, at))
        entry.erase(at, prefix.size());
    const std::string empty = " \"\"";
    while (entry.size() >= empty.size() && entry.compare(entry.size() - empty.size(), empty.size(), empty) == 0)
        entry.erase(entry.size() - empty.size());
    return entry;
}

class ScheduleRun : public ExecutorTest, public ::testing::WithParamInterface<ScheduleRow>
{
protected:
    void plantRow(const ScheduleRow &row)
    {
        plantDefaults(kPevraData, [&](CHIntent &r) {
            r.setString("Mode", row.mode);
            r.setString("OperationRequestor", row.requestor);
            r.setBool("IsSelfUpdate", row.isSelfUpdate);
            r.setString("SelfUpdateStatus", row.selfUpdateStatus);
        });
        plantDefaults(kSettings, [&](CHIntent &r) {
            r.setString("RequestStatus", row.requestStatus);
            r.setString("UriBaseline", row.localBaseline);
            const HSharedPtr schedule(new CHIntent());
            schedule->setStringValue(QStringLiteral("DateTime"), QString::fromLatin1(row.scheduled));
            schedule->setStringValue(QStringLiteral("ScheduleOptions"), QString::fromLatin1(row.option));
            schedule->setStringValue(QStringLiteral("ScheduleStatus"), CJsonInterface::scheduleStatusText(row.state));
            r.removeMember("Schedule");
            r.setHIntent("Schedule", schedule);
        });
        plantDefaults(kQNData, [&](CHIntent &r) {
            r.setString("BaselineUri", row.managerBaseline);
            r.removeMember("InstallState");
            if (row.managerInstallState) {
                const HSharedPtr installState(new CHIntent());
                installState->setStringValue(QStringLiteral("State"), QString::fromLatin1(row.managerInstallState));
                r.setHIntent("InstallState", installState);
            }
        });
        store.setScheduleStatus(row.state);
        metadata.controllerTime = QString::fromLatin1(row.controllerTime);
    }

    std::function<void()> leavesRequest(const char *state)
    {
        if (!state)
            return {};
        return [this, state] {
            store.setString(kSettings, QStringLiteral("RequestStatus"), QString::fromLatin1(state), QString(), false);
        };
    }

    std::vector<std::string> scheduleEntries()
    {
        const QByteArray all = testsupport::readAll(logPath());
        const std::vector<std::string> entries =
            testsupport::parseLogEntries(QString::fromUtf8(all.mid(m_logStart)), QStringLiteral("schedulecommandexecutor"));
        m_logStart = all.size();
        return entries;
    }

    ScheduleMetadata metadata{journal, &dataService, &store};
    int m_logStart = 0;
};

TEST_P(ScheduleRun, MovesTheScheduleOn)
{
    const ScheduleRow &row = GetParam();
    plantRow(row);
    m_logStart = testsupport::readAll(logPath()).size();
    CScheduleCommandExecutor executor(
        true, true, &metadata,
        CCommandExecutorSharedPtr(new SubExecutorStandIn(journal, "stage", row.stageCode, leavesRequest(row.stageLeaves))),
        CCommandExecutorSharedPtr(
            new SubExecutorStandIn(journal, "deploy", row.deployCode, leavesRequest(row.deployLeaves))),
        false);
    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor.execute(), row.result);
    EXPECT_EQ(console.take(), "") << "an automatic run prints nothing";

    std::vector<std::string> runs, scheduleWrites, requestWrites;
    for (const std::string &entry : journal) {
        if (entry == "stage" || entry == "deploy")
            runs.push_back(entry);
        if (entry == "stage" || entry == "deploy" || startsWith(entry, "schedule "))
            scheduleWrites.push_back(entry);
        if (startsWith(entry, "set Settings.MessageID=") || startsWith(entry, "set Settings.RequestStatus="))
            requestWrites.push_back(entry);
        if (startsWith(entry, "list Settings.AdditionalMessageIDs="))
            requestWrites.push_back(withoutPadding(entry));
    }
    EXPECT_EQ(runs, row.runs);
    std::vector<std::string> expectedWrites;
    for (int code : row.scheduleWrites)
        expectedWrites.push_back("schedule " + std::to_string(code));
    std::vector<std::string> writesOnly;
    for (const std::string &entry : scheduleWrites)
        if (startsWith(entry, "schedule "))
            writesOnly.push_back(entry);
    EXPECT_EQ(writesOnly, expectedWrites) << ::testing::PrintToString(scheduleWrites);
    EXPECT_EQ(requestWrites, row.requestWrites) << ::testing::PrintToString(journal);

    // The state the store now holds, and the status text it wrote.
    const int finalState = row.scheduleWrites.empty() ? row.state : row.scheduleWrites.back();
    EXPECT_EQ(metadata.getScheduleStatus(), finalState);
    const HSharedPtr settings = stored(kSettings);
    ASSERT_TRUE(settings);
    const HSharedPtr schedule = settings->getHIntentValue(QStringLiteral("Schedule"));
    ASSERT_TRUE(schedule);
    EXPECT_EQ(schedule->getStringValue(QStringLiteral("ScheduleStatus")), CJsonInterface::scheduleStatusText(finalState));

    const std::vector<std::string> entries = scheduleEntries();
    EXPECT_TRUE(inOrder(entries, row.logged)) << ::testing::PrintToString(entries);
    for (const std::string &entry : row.notLogged)
        EXPECT_EQ(std::count(entries.begin(), entries.end(), entry), 0) << entry;
    // Baselines are logged with their credentials masked.
    for (const std::string &entry : entries)
        EXPECT_TRUE(entry.find("secret") == std::string::npos && entry.find("hidden") == std::string::npos) << entry;
}

const std::string kMissed16 = infoEntry(QStringLiteral("Scheduled time passed by 16 minutes."));
const std::string kArrived0 =
    infoEntry(QStringLiteral("Schedule time arrived with 0 minutes difference in scheduled time."));
const std::string kStaging = infoEntry(QStringLiteral("Performing schedule stage."));
const std::string kDeploying = infoEntry(QStringLiteral("Performing schedule deploy."));
const std::string kNotPermitted = infoEntry(QStringLiteral("Deploy not permitted at this moment."));
const std::string kSelfUpdate = infoEntry(QStringLiteral("This is self update case, deploy is in progress."));
const std::string kNotAtScheduleTime = errorEntry(QStringLiteral(
    "Unable to honor the schedule request, it can happen if service is not running or the mode is not "
    "AutoDeploy/AutoDeployReboot at the schedule time."));
const std::string kOnDemandRan =
    errorEntry(QStringLiteral("Unable to honor the schedule request as onDemand stage/deploy was executed."));

// Failing the request as ScheduleFailed with a code that is its own
// additional message.
std::vector<std::string> scheduleFailed(const char *name, int code, const char *arguments = nullptr)
{
    return {messageWrite(name), stateWrite("ScheduleFailed"), additionalWrite(code, arguments)};
}

const ScheduleRow kRows[] = {
    // ---- the window around the scheduled time ----
    ScheduleRow("SixteenMinutesLateIsMissed")
        .inState(2, "stageimmediately")
        .at(kNow, "2025-03-01T09:44:00Z")
        .gives(1, {3}, {})
        .records(scheduleFailed("ScheduleMissed", ScheduleMissed))
        .logs({infoEntry(QStringLiteral("Schedule current State = Pending.")),
               infoEntry(QStringLiteral("Schedule Option = stageimmediately.")), kMissed16,
               errorEntry(QStringLiteral("Unable to honor the schedule request, it can happen if schedule time "
                                         "selected is already passed."))})
        .neverLogs({kStaging}),
    ScheduleRow("FifteenMinutesFiftyNineLateStillStagesAndDeploys")
        .inState(2, "StageImmediately")
        .at(kNow, "2025-03-01T09:44:01Z")
        .gives(Success, {7, 8}, {"stage", "deploy"})
        .logs({kStaging, infoEntry(QStringLiteral("Schedule stage completed with return code : Success.")),
               kDeploying, infoEntry(QStringLiteral("Schedule deploy completed with return code Success."))}),
    ScheduleRow("ThirtySecondsAheadHasArrived")
        .inState(4, "StageAlongWithDeploy")
        .at(kNow, "2025-03-01T10:00:30Z")
        .gives(Success, {7, 8}, {"deploy"})
        .logs({infoEntry(QStringLiteral("Schedule current State = WaitingForStageAndDeploy.")), kArrived0, kDeploying}),
    ScheduleRow("AZoneOffsetIsTheSameInstant")
        .inState(4, "StageAlongWithDeploy")
        .at(kNow, "2025-03-01T11:00:00+01:00")
        .gives(Success, {7, 8}, {"deploy"})
        .logs({kArrived0}),
    ScheduleRow("FifteenMinutesLateArrives")
        .inState(6, "StageImmediately")
        .at("2025-03-01T10:15:59Z", "2025-03-01T10:00:00Z")
        .request("Staged")
        .gives(Success, {7, 8}, {"deploy"})
        .logs({infoEntry(QStringLiteral("Schedule time arrived with -15 minutes difference in scheduled time."))}),
    // More minutes than an int holds: still ahead, not wrapped into the past.
    ScheduleRow("AFarFutureTimeWaits")
        .inState(6, "StageImmediately")
        .at(kNow, "9999-12-31T23:59:59Z")
        .request("Staged")
        .gives(1, {}, {})
        .logs({infoEntry(QStringLiteral("Waiting .... 2147483647 minutes left for schedule time."))}),
    ScheduleRow("AMinuteAheadWaits")
        .inState(6, "StageImmediately")
        .at(kNow, "2025-03-01T10:01:00Z")
        .request("Staged")
        .gives(1, {}, {})
        .logs({infoEntry(QStringLiteral("Waiting .... 1 minutes left for schedule time."))}),

    // ---- the controller's clock unreadable ----
    ScheduleRow("NoControllerTimeStillStagesAtOnceThenWaits")
        .inState(2, "StageImmediately")
        .at("", "2025-03-01T09:00:00Z")
        .gives(Success, {6}, {"stage"})
        .logs({infoEntry(QStringLiteral("Zol DateTime [] is not valid at this moment.")), kStaging})
        .neverLogs({kDeploying}),
    ScheduleRow("NoControllerTimeWaitsToStageAlongWithDeploy")
        .inState(2, "")
        .at("", "2025-03-01T09:00:00Z")
        .gives(1, {4}, {}),
    ScheduleRow("NoControllerTimeKeepsWaitingForDeploy")
        .inState(6, "StageImmediately")
        .at("", "2025-03-01T09:00:00Z")
        .request("Staged")
        .gives(1, {}, {}),

    // ---- the update mode ----
    ScheduleRow("AutostageBeforeTheTimeOnlyTellsTheMode")
        .inState(2, "StageImmediately")
        .at(kNow, "2025-03-01T10:10:00Z")
        .request("Pending", "autostage")
        .gives(0, {}, {})
        .records({additionalWrite(UnsupportedModeForSchedule)})
        .logs({infoEntry(QStringLiteral("Cannot process schedule request at this moment as the current mode is not "
                                        "supported for schedule."))}),
    ScheduleRow("AutostageAfterTheTimeGivesUp")
        .inState(6, "StageImmediately")
        .at(kNow, "2025-03-01T09:40:00Z")
        .request("Staged", "autostage")
        .gives(0, {3}, {})
        .records(scheduleFailed("ScheduleMissed", ScheduleMissed))
        .logs({infoEntry(QStringLiteral("Scheduled time passed by 20 minutes.")), kNotAtScheduleTime}),
    ScheduleRow("AutoDeployRebootIsAccepted")
        .inState(4, "StageAlongWithDeploy")
        .request("Pending", "AutoDeployReboot")
        .gives(Success, {7, 8}, {"deploy"}),

    // ---- a new schedule (state 2) ----
    ScheduleRow("AnInvalidScheduledTimeIsRefusedWithTheText")
        .inState(2, "StageImmediately")
        .at(kNow, "next tuesday")
        .gives(1, {3}, {})
        .records(scheduleFailed("InvalidScheduleTime", InvalidScheduleTime, "next tuesday"))
        .logs({infoEntry(QStringLiteral("Schedule time is not valid, can not accept the request."))}),
    ScheduleRow("StageAlongWithDeployAheadWaits")
        .inState(2, "StageAlongWithDeploy")
        .at(kNow, "2025-03-01T11:00:00Z")
        .gives(1, {4}, {}),
    ScheduleRow("StageAlongWithDeployAtTheTimeDeploysAtOnce")
        .inState(2, "StageAlongWithDeploy")
        .gives(Success, {4, 7, 8}, {"deploy"}),
    ScheduleRow("ADeployFromANewScheduleIsNotExamined")
        .inState(2, "StageAlongWithDeploy")
        .deploy(15, nullptr)
        .gives(15, {4, 7, 8}, {"deploy"}),
    ScheduleRow("ARefusedStageStaysPending")
        .inState(2, "StageImmediately")
        .stage(TrelmRunningInstanceFound, nullptr)
        .gives(TrelmRunningInstanceFound, {}, {"stage"})
        .logs({kNotPermitted}),
    ScheduleRow("AStagedRequestAheadWaitsForDeploy")
        .inState(2, "StageImmediatelyAndRetryAtDeployTime")
        .at(kNow, "2025-03-01T12:00:00Z")
        .gives(Success, {6}, {"stage"}),
    ScheduleRow("AStageThatActivatedCompletes")
        .inState(2, "StageImmediately")
        .at(kNow, "2025-03-01T12:00:00Z")
        .stage(Success, "Activated")
        .gives(Success, {8}, {"stage"}),
    ScheduleRow("AStageAtTheTimeDeploys")
        .inState(2, "StageImmediately")
        .gives(Success, {7, 8}, {"stage", "deploy"}),
    ScheduleRow("ASelfUpdateDeployStaysInProgress")
        .inState(2, "StageImmediately")
        .selfUpdate(true, "InProgress")
        .gives(Success, {7, 7}, {"stage", "deploy"})
        .logs({kDeploying, kSelfUpdate}),
    ScheduleRow("AFailedDeployStillCompletes")
        .inState(2, "StageImmediately")
        .deploy(ZRTRELMDeploymentFailed, "InstallFailed")
        .gives(ZRTRELMDeploymentFailed, {7, 8}, {"stage", "deploy"}),
    ScheduleRow("AFailedImmediateStageGivesUpWithItsCode")
        .inState(2, "StageImmediately")
        .stage(FileCopyError, "StageFailed")
        .gives(FileCopyError, {3}, {"stage"})
        .records(scheduleFailed("FileCopyError", FileCopyError))
        .logs({infoEntry(QStringLiteral("Could not honor the schedule as schedule stage failed."))}),
    ScheduleRow("AFailedStageRetriesAtTheTime")
        .inState(2, "StageImmediatelyAndRetryAtDeployTime")
        .stage(FileCopyError, "Scheduled")
        .gives(FileCopyError, {5}, {"stage"}),

    // ---- waiting to stage and deploy (states 4 and 5) ----
    ScheduleRow("ARefusedRetryWaitsAsAFirstTry")
        .inState(5, "StageImmediatelyAndRetryAtDeployTime")
        .request("Scheduled")
        .deploy(15, nullptr)
        .gives(15, {7, 4}, {"deploy"})
        .logs({infoEntry(QStringLiteral("Stage/Deploy not permitted at this moment."))}),
    ScheduleRow("ARequestThatMovedOnIsGivenUp")
        .inState(4, "StageAlongWithDeploy")
        .request("Idle")
        .gives(1, {3}, {})
        .records({additionalWrite(ScheduleMissed)})
        .logs({infoEntry(QStringLiteral("Command is not allowed when the request status is Idle.")),
               errorEntry(QStringLiteral("Unable to honor the schedule request as deploy not allowed in the state "
                                         "Idle"))}),
    ScheduleRow("MissedWhileWaitingToStage")
        .inState(4, "StageAlongWithDeploy")
        .at(kNow, "2025-03-01T09:44:00Z")
        .managerState("Pending")
        .gives(1, {3}, {})
        .records(scheduleFailed("ScheduleMissed", ScheduleMissed))
        .logs({kMissed16, kNotAtScheduleTime}),

    // ---- waiting to deploy (state 6) ----
    ScheduleRow("AnUnreadableScheduledTimeCountsAsArrived")
        .inState(6, "StageImmediately")
        .at(kNow, "not a time")
        .request("Staged")
        .gives(Success, {7, 8}, {"deploy"})
        .logs({kArrived0}),
    ScheduleRow("ARefusedDeployWaitsAgain")
        .inState(6, "StageImmediately")
        .request("Staged")
        .deploy(TrelmRunningInstanceFound, nullptr)
        .gives(TrelmRunningInstanceFound, {7, 6}, {"deploy"})
        .logs({kNotPermitted}),
    ScheduleRow("PendingInLowerCaseCountsAsAnOnDemandRun")
        .inState(6, "StageImmediately")
        .at(kNow, "2025-03-01T10:30:00Z")
        .request("Staged")
        .managerState("pending")
        .gives(1, {3}, {})
        .records({additionalWrite(ScheduleMissed)})
        .logs({kOnDemandRan}),
    ScheduleRow("NoManagerInstallStateCountsAsAnOnDemandRun")
        .inState(5, "StageImmediatelyAndRetryAtDeployTime")
        .at(kNow, "2025-03-01T10:30:00Z")
        .request("Scheduled")
        .managerState(nullptr)
        .gives(1, {3}, {})
        .records({additionalWrite(ScheduleMissed)})
        .logs({kOnDemandRan}),
    ScheduleRow("AChangedBaselineBeforeTheTimeCountsAsAnOnDemandRun")
        .inState(6, "StageImmediately")
        .at(kNow, "2025-03-01T10:30:00Z")
        .request("Staged")
        .managerState("Staged")
        .baselines("https://h/other.iso", "https://h/sp.iso", "ZRQuinsar")
        .gives(1, {3}, {})
        .records({additionalWrite(ScheduleMissed)}),
    ScheduleRow("TheManagerDeploysDespiteAChangedBaseline")
        .inState(6, "StageImmediately")
        .request("Staged")
        .baselines("https://h/other.iso", "https://h/sp.iso", "zrquinsar")
        .gives(Success, {7, 8}, {"deploy"}),
    ScheduleRow("AnotherRequestorsChangedBaselineGivesUp")
        .inState(6, "StageImmediately")
        .request("Staged")
        .baselines("https://op:secret@h/other.iso", "https://qn:hidden@h/sp.iso", "OS Administrator")
        .gives(1, {3}, {})
        .records(scheduleFailed("ScheduleMissed", ScheduleMissed))
        .logs({infoEntry(QStringLiteral("Baseline URI has been changed from https://<********>h/sp.iso to "
                                        "https://<********>h/other.iso in onDemand command/mode.")),
               errorEntry(QStringLiteral("Unable to honor the schedule request, baseline URI has been changed."))}),
    ScheduleRow("ADeployThatIsNotAllowedGivesUp")
        .inState(6, "StageImmediately")
        .request("InstallFailed")
        .gives(1, {3}, {})
        .records({additionalWrite(ScheduleMissed)}),

    // ---- deploy in progress, and the states with nothing to do ----
    ScheduleRow("AFinishedSelfUpdateDeploysAgain")
        .inState(7, "StageImmediately")
        .request("STAGED")
        .selfUpdate(false, "completed")
        .gives(Success, {8}, {"deploy"})
        .logs({infoEntry(QStringLiteral("Self update completed.")), kDeploying}),
    ScheduleRow("ADeployInProgressWaits")
        .inState(7, "StageImmediately")
        .request("Staged")
        .selfUpdate(true, "InProgress")
        .gives(0, {}, {})
        .logs({infoEntry(QStringLiteral("Scheduled deploy in progress."))}),
    ScheduleRow("ACompletedScheduleDoesNothing")
        .inState(8, "StageImmediately")
        .gives(0, {}, {})
        .logs({infoEntry(QStringLiteral("Nothing to do... Schedule request completed or discarded."))}),
    ScheduleRow("AGivenUpScheduleDoesNothing").inState(3, "StageImmediately").gives(0, {}, {}),
};

INSTANTIATE_TEST_SUITE_P(Schedule, ScheduleRun, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<ScheduleRow> &info) { return info.param.name; });

// The controller's clock is read once at the start and once more after an
// immediate stage: a stage that ran past the scheduled time deploys at once
// instead of waiting in state 6.
class ScheduleClock : public ExecutorTest
{
};

TEST_F(ScheduleClock, IsTheControllersAndIsReadAgainAfterAStage)
{
    plantDefaults(kPevraData, [](CHIntent &r) { r.setString("Mode", "autodeploy"); });
    plantDefaults(kSettings, [](CHIntent &r) {
        r.setString("RequestStatus", "Pending");
        const HSharedPtr schedule(new CHIntent());
        schedule->setStringValue(QStringLiteral("DateTime"), QStringLiteral("2025-03-01T10:20:00Z"));
        schedule->setStringValue(QStringLiteral("ScheduleOptions"), QStringLiteral("StageImmediately"));
        r.removeMember("Schedule");
        r.setHIntent("Schedule", schedule);
    });
    store.setScheduleStatus(CJsonInterface::SchedulePending);
    ScheduleMetadata clockMetadata(journal, &dataService, &store);
    clockMetadata.controllerTime = QStringLiteral("2025-03-01T10:00:00Z");
    // The stage takes long: by its end the controller's clock shows the
    // scheduled time, so the deploy follows at once.
    const CCommandExecutorSharedPtr stage(new SubExecutorStandIn(journal, "stage", Success, [&] {
        clockMetadata.controllerTime = QStringLiteral("2025-03-01T10:25:00Z");
    }));
    const CCommandExecutorSharedPtr deploy(new SubExecutorStandIn(journal, "deploy", Success, {}));
    CScheduleCommandExecutor executor(true, true, &clockMetadata, stage, deploy, false);
    EXPECT_EQ(executor.execute(), Success);
    EXPECT_EQ(clockMetadata.clockReads, 2);
    EXPECT_TRUE(inOrder(journal, {"stage", "schedule 7", "deploy", "schedule 8"})) << ::testing::PrintToString(journal);
}

} // namespace
