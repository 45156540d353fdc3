// A queued-update run over the simulated controller's task queue: the
// reboot decision after Complete items, an Exception item that stops the
// queue, items the controller applies waited for (finished, deleted, never
// finished), an item the system firmware applies, and a controller clock
// that cannot be read. Settings come from memory; the reboot executor is a
// double; waits pass on a clock that moves only by them.
#include "dataservice_fixture.h"
#include "otherstagerun.h"
#include "queuedupdate_support.h"
#include "platform/processsignals.h"

#include "taskqueue/zolqueuedupdateexecutor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

using namespace queuedupdatetest;

const char kSimClock[] = "2030-01-01T00:00:00Z";
const char kControllerNow[] = "2030-01-01T00:10:00Z";
const char kMissingItem[] = "/redfish/v1/UpdateService/UpdateTaskQueue/99/";

class QueuedUpdateRun : public dataservicetest::DataServiceTest
{
protected:
    void SetUp() override
    {
        DataServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        stepped.reset(new SteppedClock());
        ASSERT_TRUE(sim.Op("taskqueue_clock", std::string("{\"time\":\"") + kSimClock + "\"}")) << sim.LastError();
        QDir().mkpath(real("/stage"));
        metadata.strings["ZRPEVRA.StagingDirectory"] = QStringLiteral("/stage");
        metadata.strings["ZRPEVRA.OperationRequestor"] = QStringLiteral("OS Administrator");
        metadata.strings["Settings.RequestStatus"] = QStringLiteral("InstalledPendingReboot");
        metadata.strings["ZRPEVRA.Mode"] = QStringLiteral("ondemand");
        metadata.controllerTime = QLatin1String(kControllerNow);
        reboot.reset(new RebootDouble(&metadata));
        clear.reset(new ClearDouble(&metadata));
    }
    void TearDown() override
    {
        stepped.reset();
        DataServiceTest::TearDown();
    }

    // returnCode: the result a DEPLOYFINISH hands in ("" for the service's cycle).
    std::unique_ptr<HostedExecutor> newExecutor(bool rebootAllowed = true, const QString &returnCode = QString())
    {
        std::unique_ptr<HostedExecutor> executor(new HostedExecutor(false, true, &metadata, adapter.get(), clear,
                                                                    reboot, CSecurityUtilitySharedPtr(),
                                                                    rebootAllowed, false, returnCode));
        // The host booted an hour after the queue's clock.
        executor->bootTime = QDateTime(QDate(2030, 1, 1), QTime(1, 0), Qt::UTC).toLocalTime();
        return executor;
    }
    // The queue's Members list naming these item URIs.
    void members(const std::vector<std::string> &uris)
    {
        HIntentList list;
        for (const std::string &uri : uris) {
            HSharedPtr entry(new CHIntent());
            entry->setString(QStringLiteral("@odata.id"), QString::fromStdString(uri));
            list << entry;
        }
        metadata.lists["updatetaskqueue.Members"] = list;
    }
    void rebootAction(const char *action)
    {
        HSharedPtr options(new CHIntent());
        options->setString(QStringLiteral("Action"), QLatin1String(action));
        metadata.records["Settings.RebootOptions"] = options;
    }
    // The run's entries, every unit.
    std::vector<std::string> entries() { return log.takeEntries(); }
    static bool has(const std::vector<std::string> &entries, const QString &message)
    {
        return std::find(entries.begin(), entries.end(), testsupport::infoEntry(message)) != entries.end() ||
               std::find(entries.begin(), entries.end(), testsupport::errorEntry(message)) != entries.end();
    }
    static int countOf(const std::vector<std::string> &entries, const std::string &part)
    {
        return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const std::string &entry) {
            return entry.find(part) != std::string::npos;
        }));
    }
    int pauses(qint64 ms) const
    {
        return static_cast<int>(std::count(stepped->sleeps.begin(), stepped->sleeps.end(), ms));
    }
    // The bodies of the PATCHes of one item, compact.
    std::vector<std::string> patchesOf(const std::string &uri)
    {
        std::vector<std::string> bodies;
        for (const zolsimtest::HttpsRequest &r : sim.HttpsRequests())
            if (r.method == "PATCH" && r.target == uri)
                bodies.push_back(r.body);
        return bodies;
    }
    int getsOf(const std::string &uri)
    {
        int n = 0;
        for (const std::string &line : requestLines())
            n += line == "GET " + uri;
        return n;
    }
    // The run's last MessageID write, "" for none (the reset request may
    // write the same one before it).
    std::string messageIdWrites() const
    {
        const Journal writes = metadata.writesOf("Settings.MessageID=");
        return writes.empty() ? std::string() : writes.back() + ";";
    }

    SilentDataService silentService;
    MemoryMetadata metadata{&silentService};
    QSharedPointer<RebootDouble> reboot;
    QSharedPointer<ClearDouble> clear;
    std::unique_ptr<SteppedClock> stepped;
};

TEST_F(QueuedUpdateRun, CompleteItemsEndByTheRebootAction)
{
    const std::string first = queueItem(R"({"State":"Complete","Filename":"a.zip","ExecutionTimeoutMinutes":90})");
    const std::string second = queueItem(R"({"State":"Complete","Filename":"b.zip","UpdatableBy":["Bmc"],)"
                                         R"("ExecutionTimeoutMinutes":40000})");
    const std::string third = queueItem(R"({"State":"Complete","Filename":"c.zip","UpdatableBy":["Uefi"]})");
    // So many minutes that their milliseconds pass what 64 bits hold.
    const std::string fourth =
        queueItem(R"({"State":"Complete","Filename":"d.zip","ExecutionTimeoutMinutes":9000000000000000000})");
    members({first, second, third, fourth});
    const struct
    {
        const char *action;
        const char *messageId;
        bool reboots;
    } rows[] = {{"IfNeeded", "ZolQueuedUpdateCompleted", false},
                {"Always", "ZolQueuedUpdateRebootRequired", true},
                {"always", "ZolQueuedUpdateCompleted", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.action);
        rebootAction(row.action);
        reboot->calls.clear();
        stepped->sleeps.clear();
        metadata.journal.clear();
        entries();
        EXPECT_EQ(newExecutor()->execute(), 0);
        const std::vector<std::string> logged = entries();
        EXPECT_EQ(messageIdWrites(), "Settings.MessageID=" + std::string(row.messageId) + ";");
        EXPECT_EQ(countOf(logged, "Cumulative Reboot  : "), 0);
        // Minutes past what an int of milliseconds holds wait as long as one allows.
        for (const char *timeout : {"5400000", "2147483647", "3600000"})
            EXPECT_TRUE(has(logged, QStringLiteral("Component Execution Timeout is %1 milliseconds.")
                                        .arg(QLatin1String(timeout))))
                << timeout;
        EXPECT_EQ(countOf(logged, "Component Execution Timeout is 2147483647 milliseconds."), 2);
        EXPECT_EQ(reboot->calls, row.reboots ? std::vector<std::string>{"reboot"} : std::vector<std::string>{});
        EXPECT_EQ(pauses(900000), row.reboots ? 1 : 0);
        EXPECT_EQ(clear->runs > 0, true);
        // The controller's clock is read once for all three.
        EXPECT_EQ(metadata.clockReads, 1);
        metadata.clockReads = 0;
    }
    EXPECT_EQ(metadata.writesOf("ZRPEVRA.LastBootUptime=").front(), "ZRPEVRA.LastBootUptime=None");
}

// The host may end the agent any time after the reboot request: the
// managers must already read that the queue waits for that reboot, whoever
// asked for the update.
TEST_F(QueuedUpdateRun, TheRebootIsAnnouncedBeforeTheHostIsAskedToGoDown)
{
    const std::string uri = queueItem(R"({"State":"Complete","Filename":"a.zip",)"
                                      R"("Result":{"MessageId":"SystemResetRequired"}})");
    members({uri});
    rebootAction("IfNeeded");
    for (const char *requestor : {"OS Administrator", "ZRQuinsar"}) {
        SCOPED_TRACE(requestor);
        metadata.strings["ZRPEVRA.OperationRequestor"] = QLatin1String(requestor);
        metadata.strings["ZRPEVRA.LastBootUptime"] = QStringLiteral("None");
        metadata.strings["Settings.MessageID"] = QStringLiteral("ZolQueuedUpdateInProgress");
        reboot->calls.clear();
        reboot->messageIdsAtReboot.clear();
        EXPECT_EQ(newExecutor()->execute(), 0);
        EXPECT_EQ(reboot->calls, std::vector<std::string>{"reboot"});
        EXPECT_EQ(reboot->messageIdsAtReboot, std::vector<std::string>{"ZolQueuedUpdateRebootRequired"});
        EXPECT_EQ(messageIdWrites(), "Settings.MessageID=ZolQueuedUpdateRebootRequired;");
    }
}

// The run installs out of the staging directory, so it must not start
// while another run of the program stages or clears it, and holds it
// against them while it works.
TEST_F(QueuedUpdateRun, WaitsForTheNextCycleWhileAnotherRunHoldsTheStage)
{
    const std::string uri = queueItem(R"({"State":"Complete","Filename":"a.zip"})");
    members({uri});
    testsupport::OtherStageRun other(real(QString()));
    ASSERT_TRUE(other.holding());
    auto executor = newExecutor();
    EXPECT_EQ(executor->execute(), 15);
    EXPECT_EQ(clear->runs, 0) << "nothing of the staging directory is touched";
    EXPECT_EQ(getsOf(uri), 0);
    EXPECT_TRUE(has(entries(), QStringLiteral("Another staging operation is in progress. Zol queued updates are not "
                                              "processed now")));

    other.end();
    EXPECT_EQ(executor->execute(), 0);
    EXPECT_EQ(clear->runs, 1);
    EXPECT_EQ(getsOf(uri), 1);
}

// The new agent's DEPLOYFINISH comes from the install step of its own
// package while the old agent's run, which installs it, still holds the
// stage: the result it hands in completes the agent's item in progress,
// and the staging directory and every other item stay that run's.
TEST_F(QueuedUpdateRun, ASelfUpdateResultIsRecordedWhileTheInstallingRunHoldsTheStage)
{
    const std::string own = queueItem(R"({"State":"InProgress","Filename":"pevra.zip","ResultLog":"!PEVRA!"})");
    const std::string next = queueItem(R"({"State":"Pending","Filename":"b.zip"})");
    members({own, next});
    metadata.bools["ZRPEVRA.IsSelfUpdate"] = true;
    testsupport::OtherStageRun installing(real(QString()));
    ASSERT_TRUE(installing.holding());
    auto finish = newExecutor(true, QStringLiteral("1"));
    EXPECT_EQ(finish->execute(), 0);
    EXPECT_EQ(clear->runs, 0) << "the staging directory is the installing run's";
    EXPECT_EQ(getsOf(next), 1) << "read, left alone";
    const std::vector<std::string> patches = patchesOf(own);
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_NE(patches[0].find(R"("State":"Complete")"), std::string::npos) << patches[0];
    EXPECT_NE(patches[0].find(R"("MessageId":"Success")"), std::string::npos) << patches[0];
    EXPECT_TRUE(patchesOf(next).empty());
    EXPECT_FALSE(metadata.bools.value("ZRPEVRA.IsSelfUpdate"));
    EXPECT_TRUE(metadata.writesOf("Settings.MessageID=").empty()) << "the run's outcome is the installing run's";
    EXPECT_TRUE(has(entries(), QStringLiteral("Another staging operation is in progress. The self-update result is "
                                              "recorded; the other Zol queued updates are left to that operation")));

    // The service's own cycle (no result handed in) and a run without a
    // self-update under way wait for the next cycle, as before.
    for (const auto &row : {std::make_pair(QString(), true), std::make_pair(QStringLiteral("1"), false)}) {
        metadata.bools["ZRPEVRA.IsSelfUpdate"] = row.second;
        auto other = newExecutor(true, row.first);
        EXPECT_EQ(other->execute(), 15);
        EXPECT_EQ(patchesOf(own).size(), 1u);
    }
}

TEST_F(QueuedUpdateRun, DoesNothingWhileTheStageLockCannotBeHad)
{
    const std::string uri = queueItem(R"({"State":"Complete","Filename":"a.zip"})");
    members({uri});
    QDir().mkpath(real(CGlobal::logDirectoryPath() + QStringLiteral("/stage.lock")));
    auto executor = newExecutor();
    EXPECT_EQ(executor->execute(), 15);
    EXPECT_EQ(clear->runs, 0) << "nothing of the staging directory is touched";
    EXPECT_EQ(getsOf(uri), 0);
    EXPECT_TRUE(has(entries(), QStringLiteral("Zol queued updates are not processed now: the stage lock "
                                              "/opt/pevra/tmp/stage.lock could not be made or opened (Is a "
                                              "directory)")));
}

// A missing staging directory is made for the downloads, but never where
// the staging rule refuses it: below a link into a system tree the run
// ends before the queue is read.
TEST_F(QueuedUpdateRun, MakesNoStagingDirectoryTheRuleRefuses)
{
    const std::string uri = queueItem(R"({"State":"Complete","Filename":"a.zip"})");
    members({uri});
    QDir().mkpath(real("/etc"));
    QDir().mkpath(real("/data"));
    ASSERT_TRUE(QFile::link(real("/etc"), real("/data/link")));
    metadata.strings["ZRPEVRA.StagingDirectory"] = QStringLiteral("/data/link/newstaging");
    auto executor = newExecutor();
    EXPECT_EQ(executor->execute(), 1);
    EXPECT_FALSE(QFileInfo::exists(real("/etc/newstaging")));
    EXPECT_EQ(getsOf(uri), 0);
    EXPECT_TRUE(has(entries(), QStringLiteral("Staging directory /data/link/newstaging is not made: it leads to "
                                              "/etc/newstaging and it lies in the system tree /etc")));
}

TEST_F(QueuedUpdateRun, AnExceptionItemStopsTheQueue)
{
    const std::string failed = queueItem(R"({"State":"Exception","Filename":"x.zip"})");
    const std::string behind = queueItem(R"({"State":"Pending","Filename":"y.zip","UpdatableBy":["Bmc"]})");
    members({failed, behind});
    rebootAction("Always");
    auto executor = newExecutor();
    EXPECT_EQ(executor->execute(), 0);
    EXPECT_TRUE(executor->cumulativeFailure());
    EXPECT_EQ(messageIdWrites(), "Settings.MessageID=ZolQueuedUpdateCompleted;");
    EXPECT_TRUE(has(entries(), QStringLiteral("Component state is Exception : further processing of the Zol queue "
                                              "is skipped")));
    EXPECT_EQ(getsOf(behind), 0);
    EXPECT_TRUE(reboot->calls.empty());
}

TEST_F(QueuedUpdateRun, ADueControllerItemIsWaitedForUntilItFinishes)
{
    const std::string uri = queueItem(R"({"State":"Pending","Filename":"c.zip","UpdatableBy":["Bmc"]})");
    ASSERT_TRUE(sim.Op("taskqueue_script", "{\"uri\":\"" + uri + "\",\"after\":3,\"state\":\"Complete\","
                                           "\"message_id\":\"Update.1.0.SystemResetRequired\"}"))
        << sim.LastError();
    members({uri});
    rebootAction("IfNeeded");
    auto executor = newExecutor(false);
    EXPECT_EQ(executor->execute(), 0);
    const std::vector<std::string> logged = entries();
    EXPECT_TRUE(has(logged, QStringLiteral("Wait for the component c.zip to be updated")));
    EXPECT_TRUE(has(logged, QStringLiteral("Component [c.zip] deployment completed")));
    EXPECT_TRUE(has(logged, QStringLiteral("Cumulative Reboot  : TRUE")));
    EXPECT_TRUE(has(logged, QStringLiteral("Cumulative Failure : FALSE")));
    EXPECT_EQ(getsOf(uri), 4);
    EXPECT_EQ(pauses(30000), 2);
    // The reset the controller's item asks for is not the agent's to make.
    EXPECT_EQ(messageIdWrites(), "Settings.MessageID=ZolQueuedUpdateRebootRequired;");
    EXPECT_TRUE(reboot->calls.empty());
}

TEST_F(QueuedUpdateRun, AnItemThatIsGoneIsWaitedForFiveMinutes)
{
    members({kMissingItem});
    auto executor = newExecutor();
    EXPECT_EQ(executor->execute(), 1);
    const std::vector<std::string> logged = entries();
    // Each 404 read costs the adapter's own three tries 2 s apart, so the
    // five minutes after the first one are past after nine pauses (ten or
    // eleven if reads took no time).
    EXPECT_EQ(pauses(2000) % 3, 0);
    EXPECT_EQ(pauses(30000), 9);
    EXPECT_EQ(countOf(logged, "Waited for the Zol task queue"), 0);
    EXPECT_TRUE(has(logged, QStringLiteral("GET command for %1 failed with return code 404, Task queue URI might have "
                                           "deleted. Please retry the operation to update other pending task queue "
                                           "items.")
                                .arg(QLatin1String(kMissingItem))));
    EXPECT_TRUE(has(logged, QStringLiteral("Querying %1 Failed with 72").arg(QLatin1String(kMissingItem))));
}

TEST_F(QueuedUpdateRun, AnItemThatNeverFinishesIsGivenUpAfterAnHour)
{
    const std::string uri = queueItem(R"({"State":"InProgress","Filename":"c.zip","UpdatableBy":["Bmc"]})");
    const std::string behind = queueItem(R"({"State":"Complete","Filename":"d.zip"})");
    members({uri, behind});
    auto executor = newExecutor();
    EXPECT_EQ(executor->execute(), 1);
    const std::vector<std::string> logged = entries();
    EXPECT_EQ(pauses(30000), 121);
    EXPECT_EQ(countOf(logged, "Waited for the Zol task queue for"), 6);
    EXPECT_TRUE(has(logged, QStringLiteral("Waited for the Zol task queue for 10 minutes")));
    EXPECT_TRUE(has(logged, QStringLiteral("Component c.zip not completed within one hour timeout period")));
    EXPECT_EQ(getsOf(behind), 0);
}

TEST_F(QueuedUpdateRun, AStopEndsTheWaitForAControllerItem)
{
    const std::string uri = queueItem(R"({"State":"InProgress","Filename":"c.zip","UpdatableBy":["Bmc"]})");
    members({uri});
    int polls = 0;
    stepped->atEachSleep = [&polls](qint64 ms) {
        if (ms == 30000 && ++polls == 3)
            CProcessSignals::noteStopSignal();
    };
    auto executor = newExecutor();
    const int result = executor->execute();
    CProcessSignals::clearStopSignal();
    EXPECT_EQ(result, 1);
    const std::vector<std::string> logged = entries();
    EXPECT_EQ(pauses(30000), 3) << "the controller was asked again after the stop";
    EXPECT_EQ(getsOf(uri), 4) << "the queue's own read and one look before each pause";
    EXPECT_TRUE(has(logged, QStringLiteral("Stopped waiting for %1 to complete: the run is stopping")
                                .arg(QString::fromStdString(uri))));
    EXPECT_FALSE(has(logged, QStringLiteral("Component c.zip not completed within one hour timeout period")));
}

TEST_F(QueuedUpdateRun, AFirmwareItemRebootsTheHostWhenAllowed)
{
    const std::string uri = queueItem(R"({"State":"Pending","Filename":"u.bin","UpdatableBy":["Uefi"]})");
    const std::string behind = queueItem(R"({"State":"Pending","Filename":"v.zip","UpdatableBy":["Bmc"]})");
    members({uri, behind});
    auto executor = newExecutor(true);
    EXPECT_EQ(executor->execute(), 0);
    const std::vector<std::string> logged = entries();
    EXPECT_TRUE(has(logged, QStringLiteral("Updating the component u.bin requires reboot")));
    EXPECT_TRUE(has(logged, QStringLiteral("There is a Component exists in the Zol Repository which will be deployed "
                                           "by UEFI after a reboot.")));
    EXPECT_TRUE(has(logged, QStringLiteral("The reboot action return code [34]")));
    EXPECT_EQ(reboot->calls, std::vector<std::string>{"reboot"});
    EXPECT_EQ(pauses(900000), 1);
    EXPECT_EQ(messageIdWrites(), "Settings.MessageID=ZolQueuedUpdateRebootRequired;");
    EXPECT_EQ(getsOf(behind), 0);
}

TEST_F(QueuedUpdateRun, ForeignResetAndPowerOffAreLeftToTheController)
{
    const std::string reset = queueItem(R"({"State":"Pending","Command":"ResetServer","UpdatableBy":["Bmc"]})");
    members({reset});
    auto executor = newExecutor();
    EXPECT_EQ(executor->execute(), 0);
    std::vector<std::string> logged = entries();
    EXPECT_TRUE(has(logged, QStringLiteral("PEVRA is not performing the reboot, user needs to wait till the system "
                                           "is rebooted")));
    EXPECT_EQ(metadata.writesOf("ZRPEVRA.LastBootUptime=").back(), "ZRPEVRA.LastBootUptime=" +
                                                                       executor->bootTime.toString("yyyyMMddhhmmss")
                                                                           .toStdString());
    const std::string powerOff = queueItem(R"({"State":"Pending","Command":"HostPoweroff","UpdatableBy":["Bmc"]})");
    members({powerOff});
    EXPECT_EQ(newExecutor()->execute(), 0);
    logged = entries();
    EXPECT_TRUE(has(logged, QStringLiteral("PEVRA is not performing the hostpoweroff, user needs to wait till the "
                                           "system is shutting down")));
    EXPECT_TRUE(reboot->calls.empty());
}

TEST_F(QueuedUpdateRun, AnUnreadableControllerClockTakesNoOffset)
{
    // The reset an earlier run asked for happened: the host booted after
    // the item finished and after the stored boot time.
    const std::string uri = queueItem(R"({"State":"Complete","Filename":"a.zip",)"
                                      R"("Result":{"MessageId":"SystemResetRequired"}})");
    members({uri});
    metadata.updateMode = 87;
    metadata.controllerTime.clear();
    auto executor = newExecutor();
    metadata.strings["ZRPEVRA.LastBootUptime"] = executor->bootTime.addSecs(-600).toString("yyyyMMddhhmmss");
    EXPECT_EQ(executor->execute(), 0);
    const std::vector<std::string> logged = entries();
    EXPECT_EQ(countOf(logged, "[WARN] The controller's clock could not be read"), 1);
    EXPECT_TRUE(has(logged, QStringLiteral("Requested reboot is already performed")));
    EXPECT_EQ(messageIdWrites(), "Settings.MessageID=ZolQueuedUpdateCompleted;");
    EXPECT_TRUE(reboot->calls.empty());
}

} // namespace
