// The items the agent carries out, against the simulated controller's
// queue: a due Pending item taken (InProgress with the agent's marker),
// carried out by its command and closed; the maintenance-mode rule that
// holds a manager's power-off back; the settings writes of a run's first
// due item; the schedule's answers; and the items an earlier run left
// InProgress.
#include "commandtestsupport.h"
#include "zolqueuedupdateapply_support.h"

#include "dataservice/zoltaskqueueaccessor.h"
#include "http/httpsettings.h"
#include "scopedenvironment.h"

#include <ostream>

namespace {

using namespace queuedapplytest;
using Ending = CZOLQueuedUpdateExecutor::LoopEnding;
using testsupport::errorEntry;
using testsupport::infoEntry;

// The bodies in this file are compared as text with what patches() returns, so their members must
// stand in its canonical order.
const std::string kTake = R"({"ResultLog":"!PEVRA!","State":"InProgress"})";
const std::string kDoneSuccess = R"({"Result":{"MessageId":"Success"},"ResultLog":"!PEVRA!","State":"Complete"})";

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// an ending is added. "?" covers a value outside the enumeration.
const char *endingName(Ending ending)
{
    switch (ending) {
    case Ending::Next:
        return "Next";
    case Ending::NextSilent:
        return "NextSilent";
    case Ending::StopAfter:
        return "StopAfter";
    case Ending::Leave:
        return "Leave";
    case Ending::LeaveForFirmware:
        return "LeaveForFirmware";
    }
    return "?";
}

// Items are put in the simulated controller's queue, read back through the adapter and handed
// straight to one handler of the executor, without the loop around it. Results are then read from
// four places: the PATCH requests the simulator saw, the waits asked of the clock, the calls on
// the reboot double and the run's log.
class QueuedItems : public QueuedApplyTest {
protected:
    // The item as the loop hands it over: read from the controller.
    CZOLQueuedUpdateExecutor::QueuedItem itemAt(const std::string &uri)
    {
        CZOLQueuedUpdateExecutor::QueuedItem item;
        item.uri = QString::fromStdString(uri);
        CZOLTaskQueueAccessor accessor(adapter.get());
        // The record comes from a real read, so the handler gets the members as the controller
        // returns them and not as the test wrote them.
        item.readCode = accessor.readTaskQueueItem(item.uri, item.record);
        EXPECT_EQ(item.readCode, 0);
        // The expectation above reports a failed read but does not stop the test. An empty record
        // then keeps the handler from being given a null one.
        if (!item.record)
            item.record = HSharedPtr(new CHIntent());
        item.timeoutMs = 60000;
        return item;
    }
    // The PATCH bodies the controller received, in a canonical form.
    std::vector<std::string> patches()
    {
        // Requests are kept in order of arrival, and methods other than PATCH are passed over.
        // Tests call sim.ClearJournal() first, or bodies of an earlier step would be counted too.
        std::vector<std::string> bodies;
        for (const zolsimtest::HttpsRequest &r : sim.HttpsRequests())
            if (r.method == "PATCH")
                bodies.push_back(commandtest::canonicalJson(r.body));
        return bodies;
    }
    // The waits asked of the clock, without the adapter's own retry pauses.
    std::vector<qint64> itemWaits()
    {
        // Every pause of exactly 2000 ms is dropped, whoever asked for it. A Wait item of 2
        // seconds would therefore vanish here, so rows must use another length.
        std::vector<qint64> pauses = waits.sleeps();
        pauses.erase(std::remove(pauses.begin(), pauses.end(), 2000), pauses.end());
        return pauses;
    }
    // A component of the repository for the agent; its URI.
    std::string repositoryComponent(const std::string &fileName)
    {
        // ASSERT macros need a function returning void, so a failed simulator call is recorded
        // with ADD_FAILURE and the caller gets an empty URI.
        rapidjson::Document answer;
        if (!sim.Op("taskqueue_component",
                    R"({"entry":{"Filename":")" + fileName + R"(","UpdatableBy":["RuntimeAgent"]}})", answer)) {
            ADD_FAILURE() << sim.LastError();
            return std::string();
        }
        return answer["uri"].GetString();
    }
    // These three values together decide whether a power-off is held back: who asked, in which
    // mode, and whether maintenance mode is set.
    void settings(const char *requestor, const char *mode, bool maintenanceMode)
    {
        metadata.strings[QStringLiteral("ZRPEVRA.OperationRequestor")] = QString::fromLatin1(requestor);
        metadata.strings[QStringLiteral("ZRPEVRA.Mode")] = QString::fromLatin1(mode);
        metadata.bools[QStringLiteral("ZRPEVRA.IsMaintenanceModeSet")] = maintenanceMode;
    }
};

// ---- a due Pending item, by its command -------------------------------------

struct PendingCase {
    // One row gives the queue item, the settings and the answers of the reboot double, followed by
    // all that handling the item must leave behind.
    const char *name;
    const char *item; // members of the queue item
    const char *requestor;
    const char *mode;
    bool maintenanceMode;
    int rebootAnswer;
    int powerOffAnswer;
    // expected
    Ending ending;
    // The list is complete and in order; an empty one states that the controller's item was not
    // touched.
    std::vector<std::string> patches;
    std::vector<qint64> waits;
    std::vector<std::string> rebootCalls;
    // The run's result and the failure flag are separate outcomes: a power-off that fails gives
    // 129 with the flag still false, while a ResetBmc item gives 96 and raises it.
    int runResult;
    bool failureFlag;
    int entryLevel; // and message: one entry of the run's log
    const char *entry;
};

void PrintTo(const PendingCase &c, std::ostream *os)
{
    *os << c.name;
}

// Complete with no Result. In the power-off and reset rows this body goes out before the one that
// depends on the host's answer, so the item is already closed on the controller when that answer
// is written.
const std::string kPowerOffDone = R"({"ResultLog":"!PEVRA!","State":"Complete"})";

// A long wait is cut into slices of one millisecond less than a day: 172800 s is 172800000 ms, or
// 86399999 + 86399999 + 2. A wait of 0 seconds asks no sleep at all. The power-off held back sends
// no PATCH, so its item stays Pending, and the 120000 ms pause is the only wait. Requestor and
// mode are matched without regard to case, as the zrquinsar and ZRQuinsar rows show. After a
// power-off or reset the ending is StopAfter whether or not the host's answer was a success.
const PendingCase kPendingCases[] = {
    {"WaitThreeSeconds",
     R"({"Command":"Wait","WaitTimeSeconds":3})",
     "OS Administrator",
     "ondemand",
     false,
     34,
     34,
     Ending::Next,
     {kTake, kDoneSuccess},
     {3000},
     {},
     0,
     false,
     CLogger::Info,
     "Processing wait request, waiting for 3 number of seconds"},
    {"WaitOfNoSeconds",
     R"({"Command":"wait","WaitTimeSeconds":0})",
     "OS Administrator",
     "ondemand",
     false,
     34,
     34,
     Ending::Next,
     {kTake, kDoneSuccess},
     {},
     {},
     0,
     false,
     CLogger::Info,
     "Executing command wait"},
    {"WaitOfTwoDaysInSlices",
     R"({"Command":"Wait","WaitTimeSeconds":172800})",
     "OS Administrator",
     "ondemand",
     false,
     34,
     34,
     Ending::Next,
     {kTake, kDoneSuccess},
     {86399999, 86399999, 2},
     {},
     0,
     false,
     CLogger::Info,
     "Processing wait request, waiting for 172800 number of seconds"},
    {"ResetBmcIsNotCarriedOut",
     R"({"Command":"ResetBmc"})",
     "OS Administrator",
     "ondemand",
     false,
     34,
     34,
     Ending::Leave,
     {kTake, R"({"Result":{"MessageId":"UpdateNotApplicable"},"ResultLog":"!PEVRA!","State":"Exception"})"},
     {},
     {},
     96,
     true,
     CLogger::Error,
     "Component state is Exception, further processing of the Zol queue is skipped"},
    {"ManagersPowerOffOutsideMaintenanceModeIsHeldBack",
     R"({"Command":"HostPoweroff"})",
     "zrquinsar",
     "AutoDeployReboot",
     false,
     34,
     34,
     Ending::Next,
     {},
     {120000},
     {},
     0,
     false,
     CLogger::Error,
     "setting executeHostPowerOffTask to false"},
    {"ManagersPowerOffInMaintenanceMode",
     R"({"Command":"HostPoweroff"})",
     "ZRQuinsar",
     "autodeployreboot",
     true,
     34,
     34,
     Ending::StopAfter,
     {kTake, kPowerOffDone, kDoneSuccess, kDoneSuccess},
     {},
     {"power off 0"},
     34,
     false,
     CLogger::Info,
     "Processing HostPoweroff server request and overriding present PEVRA settings"},
    {"AdministratorsPowerOffIsNotHeldBack",
     R"({"Command":"HostPoweroff"})",
     "OS Administrator",
     "autodeployreboot",
     false,
     34,
     34,
     Ending::StopAfter,
     {kTake, kPowerOffDone, kDoneSuccess, kDoneSuccess},
     {},
     {"power off 0"},
     34,
     false,
     CLogger::Info,
     "Processing HostPoweroff server request and overriding present PEVRA settings"},
    {"PowerOffThatFails",
     R"({"Command":"HostPoweroff"})",
     "OS Administrator",
     "ondemand",
     false,
     34,
     129,
     Ending::StopAfter,
     {kTake, kPowerOffDone, R"({"Result":{"MessageId":"UpdateFailed"},"ResultLog":"!PEVRA!","State":"Complete"})",
      R"({"Result":{"MessageId":"UpdateFailed"},"ResultLog":"!PEVRA!","State":"Complete"})"},
     {},
     {"power off 0"},
     129,
     false,
     CLogger::Info,
     "Executing command HostPoweroff"},
    {"ResetServerWhoseRebootFails",
     R"({"Command":"ResetServer"})",
     "OS Administrator",
     "ondemand",
     false,
     56,
     34,
     Ending::StopAfter,
     {kTake, kPowerOffDone, R"({"Result":{"MessageId":"UpdateFailed"},"ResultLog":"!PEVRA!","State":"Complete"})",
      R"({"Result":{"MessageId":"UpdateFailed"},"ResultLog":"!PEVRA!","State":"Complete"})"},
     {},
     {"reboot with override"},
     56,
     false,
     CLogger::Info,
     "Processing Reset server request and overriding present PEVRA settings"},
    {"ResetServer",
     R"({"Command":"ResetServer"})",
     "OS Administrator",
     "ondemand",
     false,
     34,
     34,
     Ending::StopAfter,
     {kTake, kPowerOffDone, kDoneSuccess, kDoneSuccess},
     {},
     {"reboot with override"},
     34,
     false,
     CLogger::Info,
     "Executing command ResetServer"},
};

class QueuedPendingItem : public QueuedItems, public ::testing::WithParamInterface<PendingCase> { };

TEST_P(QueuedPendingItem, IsTakenCarriedOutAndClosed)
{
    const PendingCase &c = GetParam();
    settings(c.requestor, c.mode, c.maintenanceMode);
    reboot->rebootAnswer = c.rebootAnswer;
    reboot->powerOffAnswer = c.powerOffAnswer;
    // A reset request without a known boot time asks nothing of the host, so the reset rows need a
    // valid one here.
    executor->bootTime = QDateTime::currentDateTime();
    const std::string uri = queueItem(c.item);
    const CZOLQueuedUpdateExecutor::QueuedItem item = itemAt(uri);
    // Creating and reading the item has already caused requests, log entries and perhaps pauses.
    // Journal and log are emptied here, and the pauses are remembered below, so that what is
    // compared comes from the handler alone.
    sim.ClearJournal();
    entries();
    const std::vector<qint64> before = itemWaits();

    CZOLQueuedUpdateExecutor::QueuedRun run;
    // Comparing the names makes a failure print "Next" or "Leave" where the enumeration would show
    // a number.
    EXPECT_STREQ(endingName(executor->handleDuePendingItem(item, run)), endingName(c.ending));
    EXPECT_EQ(patches(), c.patches);
    std::vector<qint64> slept = itemWaits();
    // The clock's list is not cleared, so the pauses from before the call are cut off its front.
    // Both readings go through the same filter, which keeps the lengths comparable.
    slept.erase(slept.begin(), slept.begin() + static_cast<long>(before.size()));
    EXPECT_EQ(slept, c.waits);
    EXPECT_EQ(reboot->calls, c.rebootCalls);
    EXPECT_EQ(run.resultCode, c.runResult);
    EXPECT_EQ(executor->cumulativeFailure(), c.failureFlag);
    const std::vector<std::string> logged = entries();
    // One entry is looked for and others may stand beside it, which is why the whole log is
    // printed when it is not found.
    EXPECT_TRUE(has(logged, testsupport::logEntry(c.entryLevel, QString::fromUtf8(c.entry))))
        << testing::PrintToString(logged);
    // Only an item the loop left for good counts as the run's first.
    EXPECT_EQ(run.firstItemDone, c.ending != Ending::Leave);
}

INSTANTIATE_TEST_SUITE_P(Rows, QueuedPendingItem, ::testing::ValuesIn(kPendingCases),
                         [](const ::testing::TestParamInfo<PendingCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(QueuedItems, TheHeldBackPowerOffTellsTheManagerOnceItsRequestWaitsForReboot)
{
    // The mode is written in capitals and the state below in lower case, so this also covers
    // comparison without regard to case.
    settings("ZRQuinsar", "AUTODEPLOYREBOOT", false);
    metadata.stateAfterSync = QStringLiteral("installedpendingreboot");
    const CZOLQueuedUpdateExecutor::QueuedItem item = itemAt(queueItem(R"({"Command":"HostPoweroff"})"));
    CZOLQueuedUpdateExecutor::QueuedRun run;
    // With a first item marked as done, the settings writes belonging to a run's first due item
    // stay out of the journal compared below.
    run.firstItemDone = true;
    metadata.journal.clear();
    sim.ClearJournal();
    EXPECT_EQ(executor->handleDuePendingItem(item, run), Ending::Next);
    // The order matters: the request's state is pulled afresh, and once it reads as pending reboot
    // the message is set and then synced. A sync before the message would leave the manager
    // without it.
    EXPECT_EQ(metadata.journal,
              (Journal{"pull 11", "Settings.MessageID=SystemNotInMaintenanceMode", "sync to manager"}));
    EXPECT_TRUE(patches().empty());
    EXPECT_TRUE(reboot->calls.empty());
    EXPECT_TRUE(has(entries(), infoEntry(QStringLiteral("Patch Maintenance mode information to QN namespace"))));
}

TEST_F(QueuedItems, TheFirstDueItemOfARunWritesTheModeAndTheAdministratorsMessageOnce)
{
    settings("OS Administrator", "ondemand", false);
    const std::string first = queueItem(R"({"Command":"Wait","WaitTimeSeconds":0})");
    const std::string second = queueItem(R"({"Command":"Wait","WaitTimeSeconds":0})");
    metadata.journal.clear();
    // Both items share this run, whose firstItemDone carries the mark from the first to the
    // second; a new run object would have the settings written again.
    CZOLQueuedUpdateExecutor::QueuedRun run;
    EXPECT_EQ(executor->handleDuePendingItem(itemAt(first), run), Ending::Next);
    EXPECT_EQ(executor->handleDuePendingItem(itemAt(second), run), Ending::Next);
    // Two items were handled, yet each setting appears once.
    EXPECT_EQ(metadata.journal,
              (Journal{"Settings.InstallOrStageOccurredViaMode=DeployedInOnDemandZolQueuedMode",
                       "Settings.MessageID=ZolQueuedUpdateInProgress"}));
    EXPECT_EQ(executor->runMessageCode(), 88);

    // The service's own run, from the manager: the automatic mark only.
    settings("ZRQuinsar", "autodeployreboot", true);
    // A new executor with a new run, so neither the mark nor the message code of the
    // administrator's run above can carry over.
    ApplyExecutor service(&metadata, adapter.get(), reboot, true);
    metadata.journal.clear();
    CZOLQueuedUpdateExecutor::QueuedRun serviceRun;
    EXPECT_EQ(service.handleDuePendingItem(itemAt(queueItem(R"({"Command":"Wait"})")), serviceRun), Ending::Next);
    // The manager's run writes the mode but no Settings.MessageID, which is the difference from
    // the administrator's journal above.
    EXPECT_EQ(metadata.journal, Journal{"Settings.InstallOrStageOccurredViaMode=DeployedInAutoZolQueuedMode"});
    EXPECT_NE(service.runMessageCode(), 88);
}

TEST_F(QueuedItems, AFailedTakeCarriesNothingOut)
{
    settings("OS Administrator", "ondemand", false);
    const CZOLQueuedUpdateExecutor::QueuedItem item = itemAt(queueItem(R"({"Command":"Wait","WaitTimeSeconds":3})"));
    // The fault is set after the item was created and read, and for PATCH alone, so the first
    // request it meets is the one that should mark the item InProgress.
    ASSERT_TRUE(answerWith(404, "PATCH", 10));
    entries();
    const std::vector<qint64> before = itemWaits();
    CZOLQueuedUpdateExecutor::QueuedRun run;
    EXPECT_EQ(executor->handleDuePendingItem(item, run), Ending::Leave);
    // The item asks for 3 seconds, so an unchanged list shows that the command did not run. Pauses
    // between retries of the PATCH are filtered out of both readings.
    EXPECT_EQ(itemWaits(), before);
    // The item does not count as the run's first, so the next due item still gets the first item's
    // settings writes.
    EXPECT_FALSE(run.firstItemDone);
    EXPECT_TRUE(has(entries(), errorEntry(QStringLiteral("Updating task queue item failed with return code 72"))));
}

TEST_F(QueuedItems, AnApplyUpdateItemIsClosedWithTheInstallsOutcome)
{
    settings("OS Administrator", "ondemand", false);
    offer("c1.zip");
    offer("c2.zip");
    // An ApplyUpdate item names its component by the URI of the repository entry, not by file
    // name, so the entries must exist before the items are queued.
    const std::string component = repositoryComponent("c1.zip");
    const std::string failing = repositoryComponent("c2.zip");
    CZOLQueuedUpdateExecutor::QueuedRun run;
    // The planned message ID stands for the install's outcome and must come back unchanged in the
    // closing PATCH.
    executor->plannedMessageId = QStringLiteral("SystemResetRequired");
    // The items are queued after this point. That does not disturb the count, because patches()
    // looks at PATCH requests only.
    sim.ClearJournal();
    EXPECT_EQ(executor->handleDuePendingItem(
                  itemAt(queueItem(R"({"Command":"ApplyUpdate","Component":")" + component + R"("})")), run),
              Ending::Next);
    // The closing body carries the install's own log, "installed", in place of the marker written
    // when the item was taken.
    EXPECT_EQ(
        patches(),
        (std::vector<std::string>{kTake,
                                  R"({"Result":{"MessageId":"SystemResetRequired"},"ResultLog":"installed","State":)"
                                  R"("Complete"})"}));
    // SystemResetRequired as the message ID is what raises the run's reboot flag.
    EXPECT_TRUE(executor->cumulativeReboot());

    // An install that fails is written back, then the queue is left.
    executor->plannedResult = 96;
    executor->plannedMessageId = QStringLiteral("UpdateFailed");
    sim.ClearJournal();
    EXPECT_EQ(executor->handleDuePendingItem(
                  itemAt(queueItem(R"({"Command":"ApplyUpdate","Component":")" + failing + R"("})")), run),
              Ending::Leave);
    // Two bodies, the take and the closing one: the failure is reported to the controller before
    // the handler answers Leave.
    EXPECT_EQ(patches().size(), 2u);
    EXPECT_TRUE(executor->cumulativeFailure());
}

// ---- a taken item whose command fails --------------------------------------

struct FailedItemCase {
    // A row breaks either the download, through a simulator fault, or the install, through an
    // exception; the other half works normally.
    const char *name;
    const char *fault; // the simulator's fault for the download, or null
    ApplyExecutor::Throw install;
    // expected
    const char *messageId;
    int entryLevel; // and message: one entry of the run's log
    const char *entry;
};

void PrintTo(const FailedItemCase &c, std::ostream *os)
{
    *os << c.name;
}

const FailedItemCase kFailedItems[] = {
    {"DownloadCutShort", R"({"kind":"fwrepo_drop","name":"c.zip","count":10})", ApplyExecutor::Throw::Nothing,
     "UpdateRepositoryUnavailable", CLogger::Error, "Downloading component c.zip to staging directory failed"},
    // 100 bytes every 250 ms, below the lowest rate of a download.
    {"DownloadTricklingBelowTheLowestRate",
     R"({"kind":"https_trickle","path":"/fwrepo/","piece":100,"pause":0.25,"count":10})",
     ApplyExecutor::Throw::Nothing, "UpdateRepositoryUnavailable", CLogger::Error,
     "Downloading component c.zip to staging directory failed"},
    {"InstallRunningOutOfStorage", nullptr, ApplyExecutor::Throw::StorageRanOut, "UpdateFailed", CLogger::Error,
     "Executing command ApplyUpdate failed: std::bad_alloc"},
    {"InstallThrowingAnythingElse", nullptr, ApplyExecutor::Throw::Anything, "UpdateFailed", CLogger::Error,
     "Executing command ApplyUpdate failed: unknown exception"},
};

class QueuedFailedItem : public QueuedItems, public ::testing::WithParamInterface<FailedItemCase> {
protected:
    // As a member it is set before SetUp() runs. One second of low speed ends a download, so the
    // trickling row finishes quickly.
    testsupport::ScopedEnvironment lowSpeedTime{ZRV_HTTP_LOW_SPEED_TIME_VARIABLE, "1"};
};

// However the command ends, an item the run took is closed in Exception and
// the queue is left, as for any failed item; never left InProgress.
TEST_P(QueuedFailedItem, IsClosedInExceptionNeverLeftInProgress)
{
    const FailedItemCase &c = GetParam();
    settings("OS Administrator", "ondemand", false);
    // 20000 bytes at 100 bytes per 0.25 s would take 50 s, far longer than the one second of low
    // speed allowed, so the trickling row cannot complete by chance.
    offer("c.zip", std::string(20000, 'c'));
    const std::string component = repositoryComponent("c.zip");
    const CZOLQueuedUpdateExecutor::QueuedItem item
        = itemAt(queueItem(R"({"Command":"ApplyUpdate","Component":")" + component + R"("})"));
    // Set once the item has been queued and read, so that the fault meets the download and not the
    // preparation.
    if (c.fault) {
        ASSERT_TRUE(sim.Fault(c.fault)) << sim.LastError();
    }
    executor->plannedThrow = c.install;
    sim.ClearJournal();
    entries();

    CZOLQueuedUpdateExecutor::QueuedRun run;
    EXPECT_EQ(executor->handleDuePendingItem(item, run), Ending::Leave);
    // The closing body still carries the agent's marker as its log, since no install log came
    // back, and the message ID tells a failed download from a failed install.
    EXPECT_EQ(patches(), (std::vector<std::string>{kTake, std::string(R"({"Result":{"MessageId":")") + c.messageId
                                                              + R"("},"ResultLog":"!PEVRA!","State":"Exception"})"}));
    EXPECT_EQ(run.resultCode, CZOLQueuedUpdateExecutor::ITEM_EXCEPTION);
    EXPECT_TRUE(executor->cumulativeFailure());
    const std::vector<std::string> logged = entries();
    EXPECT_TRUE(has(logged, testsupport::logEntry(c.entryLevel, QString::fromUtf8(c.entry))))
        << testing::PrintToString(logged);
    EXPECT_TRUE(has(logged, infoEntry(QStringLiteral("Updating taskqueue state to Exception"))));
    // Checked for the download rows alone. In the throwing rows the download itself was not
    // disturbed, so a whole file may lie there.
    if (c.fault) {
        EXPECT_FALSE(inStaging(QStringLiteral("c.zip"))) << "a part of the component was left";
    }
    // The queue is read from the simulator itself, which shows the state the controller now holds
    // and not merely what was sent.
    rapidjson::Document items;
    ASSERT_TRUE(sim.Op("taskqueue_read", "{}", items)) << sim.LastError();
    // GetArray() on a value of another type is a rapidjson assertion, so the type is checked
    // first.
    ASSERT_TRUE(items["items"].IsArray());
    for (const auto &entry : items["items"].GetArray())
        EXPECT_STRNE(entry["State"].GetString(), "InProgress");
}

INSTANTIATE_TEST_SUITE_P(Rows, QueuedFailedItem, ::testing::ValuesIn(kFailedItems),
                         [](const ::testing::TestParamInfo<FailedItemCase> &info) {
                             return std::string(info.param.name);
                         });

// ---- the schedule's answers -------------------------------------------------

TEST_F(QueuedItems, AnItemNotYetDueHoldsTheQueueAndAnExpiredOneIsClosed)
{
    settings("OS Administrator", "ondemand", false);
    // The schedule is judged by the controller's clock, set to the start of 2030: the first item
    // starts a year later and the second expired a year earlier.
    metadata.controllerTime = QStringLiteral("2030-01-01T00:00:00Z");
    const std::string later
        = queueItem(R"({"Command":"Wait","StartAfter":"2031-01-01T00:00:00Z","Expire":"2032-01-01T00:00:00Z"})");
    const std::string expired = queueItem(R"({"Command":"Wait","Expire":"2029-01-01T00:00:00Z"})");
    sim.ClearJournal();
    entries();
    CZOLQueuedUpdateExecutor::QueuedRun run;
    // handleOwnedPendingItem asks the schedule before anything is taken, so an item that is not
    // yet due gets no PATCH and stays Pending.
    EXPECT_EQ(executor->handleOwnedPendingItem(itemAt(later), run), Ending::Leave);
    EXPECT_TRUE(patches().empty());
    EXPECT_TRUE(has(entries(),
                    infoEntry(QStringLiteral("Component state is Pending : updatable by agent but "
                                             "component schedule is not reached, skip polling"))));
    // An expired item also answers Leave, but unlike the waiting one it is written: the controller
    // holds it as Expired afterwards.
    EXPECT_EQ(executor->handleOwnedPendingItem(itemAt(expired), run), Ending::Leave);
    EXPECT_EQ(member(expired, "State"), "Expired");
}

// ---- items an earlier run left InProgress ------------------------------------

struct InProgressCase {
    // A row pairs the boot time stored before the command with the host's boot time on the next
    // run; the difference tells whether the reset took place.
    const char *name;
    const char *command;
    const char *lastBootUptime; // stored before the reset
    qint64 bootAfterSeconds; // the host's boot time after that
    std::string patch;
    int runResult;
};

void PrintTo(const InProgressCase &c, std::ostream *os)
{
    *os << c.name;
}

// With 01:00:00 stored, a boot at 01:00:10 counts as the reset done, so the item is closed with
// Success. A boot at 01:00:05 is taken for the same boot, and with nothing stored there is nothing
// to compare; both are closed with the bare State, claiming no result. ResetBmc ends in Exception
// with 96, yet the handler still answers Next as in the other rows.
const InProgressCase kInProgressCases[] = {
    {"ResetServerAfterTheReset", "ResetServer", "20261227010000", 10, kDoneSuccess, 0},
    {"ResetServerWithinTheTolerance", "ResetServer", "20261227010000", 5, R"({"State":"Complete"})", 0},
    {"ResetServerWithoutAStoredBoot", "ResetServer", "", 10, R"({"State":"Complete"})", 0},
    {"HostPoweroffIsNotPoweredOffAgain", "HostPoweroff", "20261227010000", 10, kPowerOffDone, 0},
    {"ResetBmcIsClosedAsNotApplicable", "ResetBmc", "20261227010000", 10,
     R"({"Result":{"MessageId":"UpdateNotApplicable"},"ResultLog":"!PEVRA!","State":"Exception"})", 96},
};

class QueuedInProgressItem : public QueuedItems, public ::testing::WithParamInterface<InProgressCase> { };

TEST_P(QueuedInProgressItem, IsClosedWithoutBeingCarriedOutAgain)
{
    const InProgressCase &c = GetParam();
    metadata.strings[QStringLiteral("ZRPEVRA.LastBootUptime")] = QString::fromLatin1(c.lastBootUptime);
    // The host's boot is counted from a fixed moment and not from the row's text, so the row
    // without a stored boot has a valid boot time too.
    executor->bootTime = QDateTime::fromString(QStringLiteral("20261227010000"), QStringLiteral("yyyyMMddhhmmss"))
                             .addSecs(c.bootAfterSeconds);
    // InProgress together with the marker as result log is what the take writes, so the item looks
    // as an interrupted run leaves it.
    const CZOLQueuedUpdateExecutor::QueuedItem item = itemAt(
        queueItem(std::string(R"({"State":"InProgress","ResultLog":"!PEVRA!","Command":")") + c.command + "\"}"));
    sim.ClearJournal();
    CZOLQueuedUpdateExecutor::QueuedRun run;
    EXPECT_EQ(executor->handleOwnedInProgressItem(item, run), Ending::Next);
    // Exactly one PATCH: the item is closed without being taken a second time.
    EXPECT_EQ(patches(), std::vector<std::string>{c.patch});
    // The point of the test: a reset or power-off found InProgress must not be issued again, or
    // the host would go down on each run.
    EXPECT_TRUE(reboot->calls.empty());
    EXPECT_EQ(run.resultCode, c.runResult);
}

INSTANTIATE_TEST_SUITE_P(Rows, QueuedInProgressItem, ::testing::ValuesIn(kInProgressCases),
                         [](const ::testing::TestParamInfo<InProgressCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
