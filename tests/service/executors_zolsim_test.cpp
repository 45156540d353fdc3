// The executors against the simulated controller through the REST data
// service adapter: an outcome recorded into the program's Settings
// namespace in the order the controller receives it, the controller's error
// message ID heading the additional messages, and the managed-mode STATUS
// over the controller's task queue and component repository.
//
// The data service's own operations stand in here for the interface's:
// writes are one-member PATCHes of the namespace, the clear a read and a
// PUT without the member, the sync a forced re-read of Settings that folds
// every failure into 1.
#include "namespacedocuments.h"
#include "norvaadapter_fixture.h"
#include "settingsstore_fixture.h"
#include "zolsimexecutorstack.h"

#include "app/kavalorstatuscommandexecutor.h"
#include "commands/commandexecutor.h"
#include "constants/dataservice.h"
#include "dataservice/jsoninterface.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"

#include <rapidjson/document.h>

#include <functional>

namespace {

using namespace adaptertest;
using zolsimexecutors::ZolsimDataService;
using zolsimexecutors::ZolsimMetadata;

const std::string kSettingsPath = "/redfish/v1/systems/1/zrpevra/Settings/";

class Probe : public CCommandExecutor
{
public:
    Probe(bool isAutoMode, CPEVRAMetadataInterface *metadata) : CCommandExecutor(isAutoMode, false, metadata) {}
    int execute() override { return 0; }
};

class ExecutorsAgainstZolsim : public zolsimexecutors::ZolsimExecutorTest
{
protected:
    void SetUp() override
    {
        ZolsimExecutorTest::SetUp();
        ASSERT_TRUE(store(kSettingsPath, namespacedocuments::kSettingsDocument));
        stack.reset(new Stack(controller));
    }
    void TearDown() override
    {
        stack.reset();
        ZolsimExecutorTest::TearDown();
    }


    // The writes zolsim received since the journal was last cleared, as
    // "METHOD target body".
    std::vector<std::string> writes()
    {
        std::vector<std::string> lines;
        for (const zolsimtest::HttpsRequest &r : sim.HttpsRequests())
            if (r.method != "GET")
                lines.push_back(r.method + " " + r.target + " " + r.body);
        return lines;
    }


    // Made once the simulator's root is the agent's: the adapter opens its
    // lock file there.
    struct Stack
    {
        explicit Stack(zolsimclient::Controller &controller) : adapter(controller) {}
        zolsimclient::Adapter adapter;
        ZolsimDataService dataService{&adapter};
        CJsonInterface localStore{false, nullptr};
        ZolsimMetadata metadata{&dataService, &localStore};
    };
    std::unique_ptr<Stack> stack;
};

TEST_F(ExecutorsAgainstZolsim, AnOutcomeReachesTheControllerInOrder)
{
    plantLocal(QStringLiteral("CPEVRAData"), [](CHIntent &r) { r.setString("Mode", "AutoDeployReboot"); });
    plantLocal(QStringLiteral("CPEVRASettingsData"),
               [](CHIntent &r) { r.setString("UpdateSubOperationAllowed", "stagedeploy"); });
    ASSERT_TRUE(sim.Op("clear_journal"));
    log.takeEntries();

    Probe executor(true, &stack->metadata);
    MessageCodeList codes{ClearStagingFailed};
    MessageArgumentLists arguments;
    EXPECT_EQ(executor.setStatusFromReturnCode("ScheduleFailed", ScheduleMissed, codes, false, arguments, QString()),
              0);

    std::string list = "{\"AdditionalMessageIDs\":[{\"MessageID\":\"PEVRA.6.9.0.ClearStagingFailed\"},"
                       "{\"MessageID\":\"PEVRA.6.9.0.WaitingForUpdateManagerInstruction\"}";
    for (int i = 0; i < 8; ++i)
        list += ",{\"MessageID\":\"\"}";
    list += "]}";
    const std::vector<std::string> sent = writes();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].substr(0, sent[0].find(' ', 4)), "PUT " + kSettingsPath) << "the clear";
    EXPECT_EQ(sent[0].find("AdditionalMessageIDs"), std::string::npos);
    EXPECT_EQ(sent[1], "PATCH " + kSettingsPath + " {\"UpdateSubOperationAllowed\":\"Ignore\"}");
    EXPECT_EQ(sent[2], "PATCH " + kSettingsPath + " {\"MessageID\":\"ScheduleMissed\"}");
    EXPECT_EQ(sent[3], "PATCH " + kSettingsPath + " {\"RequestStatus\":\"ScheduleFailed\"}");
    EXPECT_EQ(sent[4], "PATCH " + kSettingsPath + " " + list);
    const std::vector<zolsimtest::HttpsRequest> requests = sim.HttpsRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().method + " " + requests.back().target, "GET " + kSettingsPath) << "the sync's re-read";

    bool warned = false;
    for (const std::string &entry : log.takeEntries())
        warned |= entry == testsupport::warnEntry("Schedule is missed due to WaitingForUpdateManagerInstruction");
    EXPECT_TRUE(warned);
    EXPECT_EQ(codes, MessageCodeList({ClearStagingFailed, WaitingForUpdateManagerInstruction}));
    EXPECT_EQ(settingsText("MessageID"), "ScheduleMissed");
    EXPECT_EQ(settingsText("RequestStatus"), "ScheduleFailed");
}

TEST_F(ExecutorsAgainstZolsim, OnDemandDeployAndAFailedReRead)
{
    ASSERT_TRUE(sim.Op("clear_journal"));
    stack->metadata.beforeSync = [this] {
        ASSERT_TRUE(sim.Fault("{\"kind\":\"dataservice_status\",\"status\":412,\"method\":\"GET\",\"count\":-1}"));
    };
    log.takeEntries();
    Probe executor(false, &stack->metadata);
    MessageCodeList codes;
    MessageArgumentLists arguments;
    EXPECT_EQ(executor.setStatusFromReturnCode("Installing", Success, codes, false, arguments, QString()), 1);

    const std::vector<std::string> sent = writes();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1], "PATCH " + kSettingsPath + " {\"MessageID\":\"Success\"}");
    EXPECT_EQ(sent[2], "PATCH " + kSettingsPath + " {\"RequestStatus\":\"Installing\"}");
    EXPECT_EQ(sent[3], "PATCH " + kSettingsPath + " {\"InstallOrStageOccurredViaMode\":\"DeployedInOnDemandMode\"}");
    EXPECT_EQ(settingsText("MessageID"), "Success");
    EXPECT_EQ(settingsText("RequestStatus"), "Installing");
    EXPECT_EQ(settingsText("InstallOrStageOccurredViaMode"), "DeployedInOnDemandMode");

    const Entries entries = log.takeEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), errorEntry("Failed to sync data from PEVRA namespace to QN namespace\n"));
}

TEST_F(ExecutorsAgainstZolsim, TheControllersErrorMessageIdLeadsTheList)
{
    const std::string missing = "/redfish/v1/systems/1/zrpevra/DeployResults/";
    ASSERT_TRUE(sim.Fault("{\"kind\":\"dataservice_status\",\"status\":404,\"method\":\"GET\",\"path\":\"" + missing +
                          "\",\"message_id\":\"C.1.E\",\"count\":-1}"));
    ASSERT_NE(get(stack->adapter, missing), 0);
    ASSERT_EQ(CNORVAAdapter::lastZolErrorMessageId(), "C.1.E");

    const MessageCodeList twelve{ComponentFailedToDeploy, ZRTRELMUnSupportedOSError, StateChangedInServerSettings,
                                 Success,                 ClearStagingFailed,        InvalidBaselineUri,
                                 InvalidBaselineUriDetail, InsufficientDiskSpace,     InsufficientDiskSpaceDetail,
                                 VirtualMediaMountingFailed, VirtualMediaBusy,        FileCopyError};
    const HIntentList records = CCommandExecutor::createAdditionalMessageIDs(twelve, {}, QStringLiteral("T.1.M"));
    QStringList ids;
    for (const HSharedPtr &record : records)
        ids << (record ? record->getStringValue(QStringLiteral("MessageID")) : QStringLiteral("null"));
    EXPECT_EQ(ids, QStringList({"C.1.E", "T.1.M", "PEVRA.6.9.0.ComponentFailedToDeploy",
                                "PEVRA.6.9.0.ZRTRELMUnSupportedOSError", "PEVRA.6.9.0.StateChangedInServerSettings",
                                "PEVRA.6.9.0.Success", "PEVRA.6.9.0.ClearStagingFailed",
                                "PEVRA.6.9.0.InvalidBaselineUri", "PEVRA.6.9.0.InvalidBaselineUriDetail",
                                "PEVRA.6.9.0.InsufficientDiskSpace"}));
}

// ---- the managed-mode STATUS ------------------------------------------------------------

std::string keyLine(const std::string &key, const std::string &value)
{
    return key + std::string(40 - key.size(), '.') + ": " + value + std::string(40 - value.size(), ' ') + "\n";
}

std::string section(int number, const std::string &file)
{
    return "\nComponent " + std::to_string(number) + ")\n\n" + keyLine("ComponentFileName", file) +
           keyLine("ComponentName", "Zol firmware") + keyLine("RebootRequired", "yes") +
           keyLine("VersionInZolTaskQueue", "2.10") + keyLine("State", "Pending") +
           keyLine("Criticality", "Critical") + keyLine("UpdatableBy", "RuntimeAgent");
}

const char kHeader[] = "\n--------------------\n[ INVENTORY REPORT ]\n--------------------\n\n";

class ManagedStatusAgainstZolsim : public ExecutorsAgainstZolsim
{
protected:
    void queue()
    {
        ASSERT_TRUE(sim.Op("dataservice_collection",
                           R"({"path":"/redfish/v1/updateService/updatetaskqueue/","members":[)"
                           R"({"Command":"ApplyUpdate","Filename":"a.zip","UpdatableBy":["Bmc","Uefi"],)"
                           R"("Name":"Zol firmware","State":"Pending"},)"
                           R"({"Command":"applyupdate","Filename":"a.zip","UpdatableBy":"RuntimeAgent",)"
                           R"("Name":"Zol firmware","State":"Pending"},)"
                           R"({"Command":"ResetServer"}]})"));
        ASSERT_TRUE(sim.Op("dataservice_collection",
                           R"({"path":"/redfish/v1/UpdateService/ComponentRepository/","members":[)"
                           R"({"Filename":"a.zip","Version":"2.10","Criticality":"Critical","Activates":"OnReset"}]})"));
    }

    // What the executor prints after the status report.
    std::string run(int &result)
    {
        CKavalorStatusCommandExecutor status(false, false, &stack->metadata, false, false);
        testsupport::ConsoleCapture console;
        result = status.execute();
        const std::string printed = console.take();
        const size_t inventory = printed.find("\n--------------------\n[ INVENTORY REPORT ]");
        EXPECT_EQ(printed.rfind("System Update Manager", 0), 0u) << "the status report first";
        return inventory == std::string::npos ? printed : printed.substr(inventory);
    }
};

TEST_F(ManagedStatusAgainstZolsim, PrintsTheInventoryByteForByte)
{
    queue();
    int result = -1;
    const std::string printed = run(result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(keyLine("ComponentCountInZolTaskQueue", "2"),
              "ComponentCountInZolTaskQueue" + std::string(12, '.') + ": 2" + std::string(39, ' ') + "\n");
    EXPECT_EQ(printed, kHeader + keyLine("ComponentCountInZolTaskQueue", "2") +
                           keyLine("PEVRAUpdateableComponents", "1") + keyLine("UEFIUpdateableComponents", "1") +
                           keyLine("ZolUpdateableComponents", "1") + keyLine("RebootRequiredAfterDeploy", "yes") +
                           section(1, "a.zip") + section(2, "a.zip"));
}

TEST_F(ManagedStatusAgainstZolsim, AFailedQueueReadFailsTheCommand)
{
    queue();
    ASSERT_TRUE(sim.Fault(R"({"kind":"dataservice_status","status":500,"method":"GET","count":-1,)"
                          R"("path":"/redfish/v1/updateService/updatetaskqueue/"})"));
    int result = -1;
    const std::string printed = run(result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(printed, kHeader + keyLine("ComponentCountInZolTaskQueue", "0") +
                           keyLine("PEVRAUpdateableComponents", "0") + keyLine("UEFIUpdateableComponents", "0") +
                           keyLine("ZolUpdateableComponents", "0") + keyLine("RebootRequiredAfterDeploy", "no"));
}

TEST_F(ManagedStatusAgainstZolsim, AnEmptyQueueIsAGoodAnswer)
{
    int result = -1;
    const std::string printed = run(result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(printed, kHeader + keyLine("ComponentCountInZolTaskQueue", "0") +
                           keyLine("PEVRAUpdateableComponents", "0") + keyLine("UEFIUpdateableComponents", "0") +
                           keyLine("ZolUpdateableComponents", "0") + keyLine("RebootRequiredAfterDeploy", "no"));
}

} // namespace
