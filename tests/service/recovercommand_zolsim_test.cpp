// The recovery of a request a dead run left behind, built by the factory
// and run against the simulated controller: a row per case of its state
// table, with the process listing that decides whether the run is dead,
// the schedule that decides the new state, the image eject and the
// self-update's hand-over to the deploy-finish.
#include "hosttools.h"
#include "norvaadapter_fixture.h"
#include "settingsstore_fixture.h"
#include "standinpath.h"
#include "zolsimexecutorstack.h"

#include "entry/commandexecutorfactory.h"
#include "state/command.h"

#include <rapidjson/document.h>

namespace {

using namespace adaptertest;

const std::string kSettingsPath = "/redfish/v1/systems/1/zrpevra/Settings/";
const char kCaller[] = R"({"args": "/opt/pevra/bin/pevra -status"})";
const char kService[] = R"({"args": "/opt/pevra/bin/pevra /svc"})";
const char kLiveStage[] = R"({"args": "/opt/pevra/bin/pevra -stage"})";
const char kManagerService[] = R"({"args": "/scratch/zrtrelm_service_x64"})";

// The schedule as the store would answer it.
class ScheduledMetadata : public zolsimexecutors::ZolsimMetadata
{
public:
    using ZolsimMetadata::ZolsimMetadata;
    bool isScheduleActive() override { return !scheduleStatus.isEmpty(); }
    QString scheduleStatusToString() override { return scheduleStatus; }
    QString getScheduleOptions() override { return scheduleOption; }

    int setString(const QString &key, const QString &member, const QString &value) override
    {
        if (member == refusedMember)
            return 1;
        return ZolsimMetadata::setString(key, member, value);
    }

    QString scheduleStatus; // empty: no active schedule
    QString scheduleOption;
    QString refusedMember;
};

struct RecoveryCase
{
    const char *name;
    const char *requestStatus;
    bool selfUpdate;
    bool serviceCaller;
    std::vector<const char *> processes;
    const char *scheduleStatus;
    const char *scheduleOption;
    bool installDetails;
    const char *operationMode;
    int result;
    const char *stateAfter;    // nullptr: as before
    const char *additionalId;  // the first additional message, "" for none
    bool ejected;
    bool selfUpdateAfter;
};

const RecoveryCase kRows[] = {
    {"StagingWithoutSchedule", "Staging", false, false, {kCaller}, "", "", false, "Online", 57, "StageFailed", "",
     true, false},
    {"StagingInLowerCaseFromTheService", "staging", false, true, {kService}, "", "", false, "Online", 57,
     "StageFailed", "", true, false},
    {"StagingOfflineKeepsTheBootedImage", "Staging", false, false, {}, "", "", false, "Offline", 57, "StageFailed",
     "", false, false},
    {"StagingWhileTheScheduledStageRan", "Staging", false, false, {}, "In Progress", "StageAtScheduleTime", false,
     "Online", 57, "StageFailed", "", true, false},
    {"StagingWaitingToRetryAtDeployTime", "Staging", false, false, {}, "Waiting",
     "StageImmediatelyAndRetryAtDeployTime", false, "Online", 57, "Scheduled", "RetryStageAtScheduleTime", true,
     false},
    {"StagingUnderAnotherSchedule", "Staging", false, false, {}, "Waiting", "StageAtScheduleTime", false, "Online",
     57, "ScheduleFailed", "ScheduleMissed", true, false},
    {"StagingOfALiveCommandSeenByTheService", "Staging", false, true, {kService, kLiveStage}, "", "", false,
     "Online", 28, nullptr, "", false, false},
    {"StagingOfALiveCommandSeenByAnother", "Staging", false, false, {kCaller, kLiveStage}, "", "", false, "Online",
     28, nullptr, "", false, false},
    {"StagingWhileTheServiceRuns", "Staging", false, false, {kCaller, kService}, "", "", false, "Online", 28,
     nullptr, "", false, false},
    {"InstallingOfAnotherProduct", "Installing", false, false, {}, "", "", false, "Online", 58, "InstallFailed", "",
     false, false},
    {"InstallingInLowerCase", "installing", false, true, {}, "", "", false, "Online", 58, "InstallFailed", "", false,
     false},
    {"SelfUpdateWithInstallDetailsGoesToTheFinish", "Installing", true, false, {}, "", "", true, "Online", 28,
     nullptr, "", false, false},
    {"SelfUpdateWhileTheManagerRuns", "Installing", true, false, {kManagerService}, "", "", false, "Online", 28,
     nullptr, "", false, true},
    {"SelfUpdateOfADeadManager", "Installing", true, false, {}, "", "", false, "Online", 58, "InstallFailed", "",
     false, false},
    {"StagedIsLeftAlone", "Staged", false, false, {}, "", "", false, "Online", 28, nullptr, "", false, false},
};

class RecoveryAgainstZolsim : public zolsimexecutors::ZolsimExecutorTest
{
protected:
    void SetUp() override
    {
        ZolsimExecutorTest::SetUp();
        if (HasFatalFailure())
            return;
        adapter.reset(new zolsimclient::Adapter(controller));
        dataService.reset(new zolsimexecutors::ZolsimDataService(adapter.get()));
        metadata.reset(new ScheduledMetadata(dataService.get(), &localStore));
    }
    void TearDown() override
    {
        metadata.reset();
        dataService.reset();
        adapter.reset();
        ZolsimExecutorTest::TearDown();
    }

    void plantRow(const RecoveryCase &c)
    {
        ASSERT_TRUE(store(kSettingsPath, std::string(R"({"RequestStatus":")") + c.requestStatus +
                                             R"(","MessageID":"Before","OperationMode":")" + c.operationMode +
                                             R"("})"));
        plantLocal(QStringLiteral("CPEVRASettingsData"), [&](CHIntent &r) {
            r.setString("RequestStatus", QString::fromUtf8(c.requestStatus));
            r.setString("MessageID", "Before");
            r.setString("OperationMode", QString::fromUtf8(c.operationMode));
        });
        plantLocal(QStringLiteral("CPEVRAData"), [&](CHIntent &r) {
            r.setBool("IsSelfUpdate", c.selfUpdate);
            r.setString("StagingDirectory", "/opt/pevra/staging");
            r.setInt("ZRTRELMPID", 0);
        });
        QStringList listing;
        for (const char *process : c.processes)
            listing << QString::fromUtf8(process);
        ASSERT_TRUE(hosttools::writeToolState(QString::fromStdString(sim.Root()), QStringLiteral("ps"),
                                              QStringLiteral("processes.json"),
                                              ("[" + listing.join(QLatin1Char(',')) + "]").toUtf8()));
        const QString details = real(QStringLiteral("/var/zr/log/localhost/ZRTRELM_InstallDetails.xml"));
        QFile::remove(details);
        if (c.installDetails) {
            QDir().mkpath(QFileInfo(details).path());
            QFile file(details);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("<InstallDetails/>");
        }
        // A fresh data service: it keeps the controller's Settings it read.
        metadata.reset();
        dataService.reset(new zolsimexecutors::ZolsimDataService(adapter.get()));
        metadata.reset(new ScheduledMetadata(dataService.get(), &localStore));
        metadata->scheduleStatus = QString::fromUtf8(c.scheduleStatus);
        metadata->scheduleOption = QString::fromUtf8(c.scheduleOption);
    }
    std::string firstAdditionalId()
    {
        rapidjson::Document doc;
        if (!readSettings(doc) || !doc["body"].HasMember("AdditionalMessageIDs") ||
            !doc["body"]["AdditionalMessageIDs"].IsArray())
            return "";
        for (const auto &entry : doc["body"]["AdditionalMessageIDs"].GetArray())
            if (entry.IsObject() && entry.HasMember("MessageID") && entry["MessageID"].IsString() &&
                entry["MessageID"].GetStringLength() > 0) {
                const std::string id = entry["MessageID"].GetString();
                return id.substr(id.rfind('.') + 1);
            }
        return "";
    }
    bool ejectSent()
    {
        for (const zolsimtest::HttpsRequest &r : sim.HttpsRequests())
            if (r.method == "PATCH" && r.target.find("/VirtualMedia/") != std::string::npos &&
                r.body == R"({"Image":null})")
                return true;
        return false;
    }

    hosttools::StandInsOnPath standIns;
    std::unique_ptr<zolsimclient::Adapter> adapter;
    std::unique_ptr<zolsimexecutors::ZolsimDataService> dataService;
    CJsonInterface localStore{false, nullptr};
    std::unique_ptr<ScheduledMetadata> metadata;
};

// One simulated controller serves every row.
TEST_F(RecoveryAgainstZolsim, EachRowOfTheStateTable)
{
    for (const RecoveryCase &c : kRows) {
        SCOPED_TRACE(c.name);
        plantRow(c);
        ASSERT_TRUE(sim.Op("clear_journal"));
        log.takeEntries();

        CCommandExecutorFactory factory(metadata.get(), adapter.get(), dataService.get(), c.serviceCaller, false,
                                        true, false);
        CCommandExecutorSharedPtr executor;
        ASSERT_TRUE(factory.createCommandExecutor(RecoveryCommandIndex, HIntentList(), executor, false));
        ASSERT_TRUE(executor);
        EXPECT_EQ(executor->execute(), c.result);

        const std::string expectedState = c.stateAfter ? c.stateAfter : c.requestStatus;
        if (c.stateAfter || !c.installDetails) {
            EXPECT_EQ(settingsText("RequestStatus"), expectedState);
            EXPECT_EQ(metadata->getString(SETTINGS_NS, QStringLiteral("RequestStatus")).toStdString(), expectedState);
        }
        if (c.stateAfter) {
            EXPECT_EQ(settingsText("MessageID"), c.result == 57 ? "RecoveryStageFailed" : "RecoveryDeployFailed");
            EXPECT_EQ(firstAdditionalId(), c.additionalId);
        } else {
            EXPECT_EQ(settingsText("MessageID"), "Before") << "nothing recorded";
        }
        EXPECT_EQ(ejectSent(), c.ejected);
        EXPECT_EQ(metadata->getBool(PROVIDER_NAME, QStringLiteral("IsSelfUpdate")), c.selfUpdateAfter);

        bool recoveredLine = false;
        bool handedOver = false;
        for (const std::string &entry : log.takeEntries()) {
            recoveredLine |= entry.find("Successfully recovered from") != std::string::npos;
            handedOver |= entry.find("running deploy finish as part of recovery") != std::string::npos;
        }
        EXPECT_EQ(recoveredLine, c.stateAfter != nullptr);
        EXPECT_EQ(handedOver, c.installDetails);
        if (std::string(c.name) == "StagingWaitingToRetryAtDeployTime")
            EXPECT_EQ(settingsText("RequestStatus"), "Scheduled") << "the log still says StageFailed";
    }
}

// A state that could not be recorded (the writer then hands the code itself
// back) is no settled request: the result is a failure, no recovery is
// logged and the self-update flag stays as it was.
TEST_F(RecoveryAgainstZolsim, AnUnrecordedOutcomeIsAFailure)
{
    const RecoveryCase c = kRows[13];
    ASSERT_STREQ(c.name, "SelfUpdateOfADeadManager");
    plantRow(c);
    metadata->refusedMember = QStringLiteral("RequestStatus");
    log.takeEntries();
    CCommandExecutorFactory factory(metadata.get(), adapter.get(), dataService.get(), false, false, true, false);
    CCommandExecutorSharedPtr executor;
    ASSERT_TRUE(factory.createCommandExecutor(RecoveryCommandIndex, HIntentList(), executor, false));
    ASSERT_TRUE(executor);
    EXPECT_EQ(executor->execute(), 1);
    EXPECT_TRUE(metadata->getBool(PROVIDER_NAME, QStringLiteral("IsSelfUpdate")));
    for (const std::string &entry : log.takeEntries())
        EXPECT_EQ(entry.find("Successfully recovered"), std::string::npos) << entry;
}

} // namespace
