// The task-queue accessor against the simulated controller's queue: an item
// and the component it names read into the flat records, the five tries of
// a component that does not answer, the PATCH of changes, the component
// download, the accessor's life beside its adapter, the queue's scripts and
// the text conversions.
#include "dataservice_fixture.h"

#include "dataservice/zoltaskqueueaccessor.h"
#include "state/zoltaskqueuens.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <ostream>

namespace {

using namespace dataservicetest;

const std::string kComponentPath = "/redfish/v1/UpdateService/ComponentRepository/7/";
const std::string kClock = "2024-05-01T09:00:00Z";

class TaskQueueAccessor : public DataServiceTest
{
protected:
    void SetUp() override
    {
        DataServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(sim.Op("taskqueue_clock", "{\"time\":\"" + kClock + "\"}")) << sim.LastError();
    }
    // A new entry of the component repository whose first fail GETs find it
    // unavailable; its URI.
    std::string repositoryEntry(const std::string &entry, int fail = 0)
    {
        rapidjson::Document answer;
        if (!sim.Op("taskqueue_component", "{\"entry\":" + entry + ",\"fail\":" + std::to_string(fail) + "}",
                    answer)) {
            ADD_FAILURE() << sim.LastError();
            return std::string();
        }
        return answer["uri"].GetString();
    }
    // The requests of one method the web service received, as their bodies.
    std::vector<std::string> bodiesOf(const std::string &method)
    {
        std::vector<std::string> bodies;
        for (const zolsimtest::HttpsRequest &r : sim.HttpsRequests())
            if (r.method == method)
                bodies.push_back(r.body);
        return bodies;
    }
    // The waits of the component retries, without the adapter's own.
    std::vector<qint64> componentPauses()
    {
        std::vector<qint64> pauses = waits.sleeps();
        pauses.erase(std::remove(pauses.begin(), pauses.end(), 2000), pauses.end());
        return pauses;
    }
    Entries accessorEntries() { return log.takeEntriesOf(QStringLiteral("zoltaskqueuens")); }
};

TEST_F(TaskQueueAccessor, AnItemAndItsComponentBecomeTheFlatRecords)
{
    ASSERT_TRUE(store(kComponentPath, R"({"@odata.id":")" + kComponentPath + R"(","Name":"NIC firmware",)"
                      R"("Filename":"nic.zip","Version":"2.1","Locked":true,"ComponentType":"Firmware",)"
                      R"("ComponentUri":"/fwrepo/nic.zip","Activates":"afterreboot",)"
                      R"("UpdatableBy":["bmc","RuntimeAgent","Uefi"],"Criticality":"critical",)"
                      R"("SizeBytes":4294967295,"DeviceClass":"guid-1","Targets":"target-1","Configuration":""})"));
    const std::string uri = queueItem(R"({"Name":"Update NIC","Filename":"nic.zip","ExecutionTimeoutMinutes":90,)"
                                      R"("State":"inprogress","UpdatableBy":"Bmc","Command":"ApplyUpdate",)"
                                      R"("Created":"2024-05-01T10:00:00Z","StartAfter":"2024-05-01T11:00:00Z",)"
                                      R"("Expire":"2024-05-02T11:00:00Z","ResultLog":"","Component":")" +
                                      kComponentPath + R"(","Result":{"MessageId":"Update.1.0.Success"},)"
                                      R"("WaitTimeSeconds":0})");
    ASSERT_FALSE(uri.empty());
    CZOLTaskQueueAccessor accessor(adapter.get());
    HSharedPtr item;
    ASSERT_EQ(accessor.readTaskQueueItem(QString::fromStdString(uri), item), 0);
    ASSERT_TRUE(item);
    const HSharedPtr component = item->getHIntentValue("component");
    ASSERT_TRUE(component);
    item->removeMember("component");
    EXPECT_EQ(sortedMembers(item), "CurrentTime=\"" + kClock + "\"\n"
                            "Expire=\"2024-05-02T11:00:00Z\"\n"
                            "Filename=\"nic.zip\"\n"
                            "StartAfter=\"2024-05-01T11:00:00Z\"\n"
                            "command=\"ApplyUpdate\"\n"
                            "date=\"2024-05-01T10:00:00Z\"\n"
                            "executiontimeoutminutes=90\n"
                            "id=\"T" + uri + "\"\n"
                            "modified=\"" + kClock + "\"\n"
                            "name=\"Update NIC\"\n"
                            "result={\"MessageId\":\"Update.1.0.Success\"}\n"
                            "scheduledatetime=\"2024-05-01T11:00:00Z\"\n"
                            "state=2\n"
                            "updatableby=[\"Bmc\"]\n"
                            "uri=\"" + uri + "\"\n"
                            "waittimeseconds=\"0\"\n");
    EXPECT_EQ(sortedMembers(component), "activates=2\n"
                                 "componenttype=\"Firmware\"\n"
                                 "componenturi=\"/fwrepo/nic.zip\"\n"
                                 "criticality=3\n"
                                 "deviceguid=\"guid-1\"\n"
                                 "executionparameters=\"\"\n"
                                 "filename=\"nic.zip\"\n"
                                 "id=\"C" + kComponentPath + "\"\n"
                                 "locked=true\n"
                                 "name=\"NIC firmware\"\n"
                                 "sizebytes=4294967295\n"
                                 "targetguids=[\"target-1\"]\n"
                                 "updatableby=[\"ZOL\",\"TRELM/PEVRA\",\"Uefi\"]\n"
                                 "version=\"2.1\"\n");
    EXPECT_TRUE(componentPauses().empty());
}

TEST_F(TaskQueueAccessor, AnItemTheControllerDoesNotKnowLeavesAnEmptyRecord)
{
    CZOLTaskQueueAccessor accessor(adapter.get());
    HSharedPtr item(new CHIntent());
    item->setStringValue("stale", "yes");
    EXPECT_EQ(accessor.readTaskQueueItem(QString::fromStdString(kTaskQueuePath + "99/"), item), 72);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->getMemberNames().isEmpty());
}

TEST_F(TaskQueueAccessor, AnItemWithoutAComponentAsksForNone)
{
    const std::string uri = queueItem(R"({"State":"Pending"})");
    sim.ClearJournal();
    CZOLTaskQueueAccessor accessor(adapter.get());
    HSharedPtr item;
    EXPECT_EQ(accessor.readTaskQueueItem(QString::fromStdString(uri), item), 0);
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->hasMember("component"));
    EXPECT_EQ(item->getLongLongValue("executiontimeoutminutes"), 0);
    EXPECT_EQ(item->getLongLongValue("state"), TaskQueueItemPending);
    EXPECT_EQ(targetsOf("GET"), std::vector<std::string>{uri});
}

struct ComponentRetryCase
{
    const char *name;
    int failedTries;  // tries answered "no content" before the entry answers
    int result;
};

std::string retryLine(const std::string &uri, int attempt)
{
    return errorEntry(QStringLiteral("Component URI [%1] is unavailable, retry count %2, total waited time=%3\n")
                          .arg(QString::fromStdString(uri))
                          .arg(attempt)
                          .arg(attempt * 5));
}

const ComponentRetryCase kComponentRetries[] = {
    {"AnswersAtTheThirdTry", 2, 0},
    {"NeverAnswers", 5, 20},
};

void PrintTo(const ComponentRetryCase &c, std::ostream *os) { *os << c.name; }

class ComponentRetries : public TaskQueueAccessor, public ::testing::WithParamInterface<ComponentRetryCase>
{
};

TEST_P(ComponentRetries, PauseFiveSecondsAfterEachOfTheFirstFourFailures)
{
    const ComponentRetryCase &c = GetParam();
    // An entry the repository answers "no content" for its first tries.
    const std::string component = repositoryEntry(R"({"Filename":"bios.bin"})", c.failedTries);
    ASSERT_FALSE(component.empty());
    const std::string uri = queueItem(R"({"State":"Pending","Filename":"bios.bin","Component":")" + component +
                                      R"("})");
    accessorEntries();
    CZOLTaskQueueAccessor accessor(adapter.get());
    HSharedPtr item;
    EXPECT_EQ(accessor.readTaskQueueItem(QString::fromStdString(uri), item), c.result);
    ASSERT_TRUE(item);
    const HSharedPtr read = item->getHIntentValue("component");
    EXPECT_EQ(read != nullptr, c.result == 0);
    if (read) {
        EXPECT_EQ(read->getStringValue("filename").toStdString(), "bios.bin");
    }
    // The other members are there whatever became of the component.
    EXPECT_EQ(item->getStringValue("Filename").toStdString(), "bios.bin");
    EXPECT_EQ(item->getLongLongValue("state"), TaskQueueItemPending);
    EXPECT_EQ(item->getStringValue("uri").toStdString(), uri);
    const int pauses = std::min(c.failedTries, 4);
    EXPECT_EQ(componentPauses(), std::vector<qint64>(static_cast<size_t>(pauses), 5000));
    std::vector<std::string> expected;
    for (int attempt = 1; attempt <= pauses; ++attempt)
        expected.push_back(retryLine(component, attempt));
    Entries errors = accessorEntries();
    errors.erase(std::remove_if(errors.begin(), errors.end(),
                                [](const std::string &e) { return e.rfind("[ERROR]", 0) != 0; }),
                 errors.end());
    EXPECT_EQ(errors, expected);
    EXPECT_EQ(targetsOf("GET").size(), static_cast<size_t>(1 + std::min(c.failedTries + 1, 5)));
}

INSTANTIATE_TEST_SUITE_P(Accessor, ComponentRetries, ::testing::ValuesIn(kComponentRetries),
                         [](const ::testing::TestParamInfo<ComponentRetryCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(TaskQueueConversions, TextsAndCodesOfTheComponentEnumerations)
{
    struct Row
    {
        int (*fromString)(const QString &);
        QString (*toString)(int);
        std::vector<std::pair<const char *, int>> texts;
    };
    const Row rows[] = {
        {&CZOLTaskQueueAccessor::activationFromString,
         &CZOLTaskQueueAccessor::activationToString,
         {{"Immediately", 1}, {"AfterReboot", 2}, {"AfterDeviceReset", 3}, {"AfterHardPowerCycle", 4}}},
        {&CZOLTaskQueueAccessor::criticalityFromString,
         &CZOLTaskQueueAccessor::criticalityToString,
         {{"Optional", 1}, {"Recommended", 2}, {"Critical", 3}}},
    };
    for (const Row &row : rows) {
        for (const auto &text : row.texts) {
            EXPECT_EQ(row.fromString(QString::fromLatin1(text.first).toLower()), text.second) << text.first;
            EXPECT_EQ(row.toString(text.second).toStdString(), text.first);
        }
        EXPECT_EQ(row.fromString("Critically"), 0);
        EXPECT_EQ(row.fromString(""), 0);
        EXPECT_EQ(row.toString(0).toStdString(), "unknown");
        EXPECT_EQ(row.toString(static_cast<int>(row.texts.size()) + 1).toStdString(), "unknown");
    }
    EXPECT_EQ(CZOLTaskQueueNS::stateToString(7).toStdString(), "Unknown");
    EXPECT_EQ(CZOLTaskQueueNS::stateFromString("cOmPlEtE"), 3);
    EXPECT_EQ(CZOLTaskQueueNS::stateFromString("Completed"), 0);
}

// ---- the readers, member by member --------------------------------------------

const std::string kItemPath = "/redfish/v1/UpdateService/UpdateTaskQueue/3/";
const std::string kEntryPath = "/redfish/v1/UpdateService/ComponentRepository/2/";

struct ReaderCase
{
    const char *name;
    std::string item;               // the item document, stored at kItemPath
    std::string component;          // the entry at kEntryPath the item names ("" none)
    std::string itemMembers;        // the item record without component
    std::string componentMembers;   // its component ("" none)
};

const ReaderCase kReaders[] = {
    {"StateInAnyCaseTimeOutBelowOneAndASingleUpdater",
     R"({"@odata.id":"/redfish/v1/UpdateService/UpdateTaskQueue/3/","State":"pEnDiNg",)"
     R"("ExecutionTimeoutMinutes":-5,"UpdatableBy":"Bmc","Created":"x"})",
     "",
     "date=\"x\"\nexecutiontimeoutminutes=0\nid=\"T/redfish/v1/UpdateService/UpdateTaskQueue/3/\"\nstate=1\n"
     "updatableby=[\"Bmc\"]\nuri=\"/redfish/v1/UpdateService/UpdateTaskQueue/3/\"\n",
     ""},
    {"NoStateAndEmptyTexts",
     R"({"Name":"n","State":"","ExecutionTimeoutMinutes":"soon","Command":"","UpdatableBy":[],"Result":"x"})",
     "", "executiontimeoutminutes=0\nname=\"n\"\n", ""},
    {"WaitSecondsAsANumber", R"({"WaitTimeSeconds":30})", "",
     "executiontimeoutminutes=0\nwaittimeseconds=\"30\"\n", ""},
    {"WaitSecondsAsText", R"({"WaitTimeSeconds":"30"})", "", "executiontimeoutminutes=0\nwaittimeseconds=\"30\"\n",
     ""},
    {"WaitSecondsNotANumber", R"({"WaitTimeSeconds":"soon"})", "", "executiontimeoutminutes=0\n", ""},
    {"AComponentInTheAgentsNames",
     R"({"ExecutionTimeoutMinutes":90,"Component":"/redfish/v1/UpdateService/ComponentRepository/2/"})",
     R"({"@odata.id":"/redfish/v1/UpdateService/ComponentRepository/2/","UpdatableBy":["bmc","RuntimeAgent","Uefi"],)"
     R"("Targets":"g","Criticality":"critical","Activates":"afterreboot","SizeBytes":3221225472})",
     "executiontimeoutminutes=90\n",
     "activates=2\ncriticality=3\nexecutionparameters=\"\"\nid=\"C/redfish/v1/UpdateService/ComponentRepository/2/\"\n"
     "sizebytes=3221225472\ntargetguids=[\"g\"]\nupdatableby=[\"ZOL\",\"TRELM/PEVRA\",\"Uefi\"]\n"},
    {"AComponentWithoutUpdatersAndAnUnknownCriticality",
     R"({"Component":"/redfish/v1/UpdateService/ComponentRepository/2/"})",
     R"({"UpdatableBy":[],"Criticality":"severe","Activates":"","ExecutionParameters":"-x","Locked":false,)"
     R"("SizeBytes":"big","Name":""})",
     "executiontimeoutminutes=0\n", "criticality=0\nexecutionparameters=\"-x\"\nlocked=false\n"},
};

void PrintTo(const ReaderCase &c, std::ostream *os) { *os << c.name; }

class Readers : public TaskQueueAccessor, public ::testing::WithParamInterface<ReaderCase>
{
};

TEST_P(Readers, TakeOnlyTheMembersTheirRulesCreate)
{
    const ReaderCase &c = GetParam();
    ASSERT_TRUE(store(kItemPath, c.item)) << sim.LastError();
    if (!c.component.empty()) {
        ASSERT_TRUE(store(kEntryPath, c.component)) << sim.LastError();
    }
    CZOLTaskQueueAccessor accessor(adapter.get());
    HSharedPtr item;
    ASSERT_EQ(accessor.readTaskQueueItem(QString::fromStdString(kItemPath), item), 0);
    ASSERT_TRUE(item);
    const HSharedPtr component = item->getHIntentValue("component");
    EXPECT_EQ(component ? sortedMembers(component) : std::string(), c.componentMembers);
    item->removeMember("component");
    EXPECT_EQ(sortedMembers(item), c.itemMembers);
    bool ok = true;
    if (!item->hasMember("state")) {
        EXPECT_EQ(item->getInt("state", &ok), -3276890);
        EXPECT_FALSE(ok);
    }
}

INSTANTIATE_TEST_SUITE_P(Accessor, Readers, ::testing::ValuesIn(kReaders),
                         [](const ::testing::TestParamInfo<ReaderCase> &info) { return std::string(info.param.name); });

// ---- writing back, downloading, the accessor's life ---------------------------

TEST_F(TaskQueueAccessor, AnUpdateIsOnePatchOfTheChangedMembersOnly)
{
    ASSERT_TRUE(sim.Op("taskqueue_clock", R"({"step":60})"));
    const std::string uri = queueItem(R"({"State":"Pending"})");
    sim.ClearJournal();
    CZOLTaskQueueAccessor accessor(adapter.get());
    HSharedPtr changes(new CHIntent());
    changes->setStringValue("State", "InProgress");
    EXPECT_EQ(accessor.updateTask(QString::fromStdString(uri), changes), 0);
    EXPECT_EQ(bodiesOf("PATCH"), std::vector<std::string>{R"({"State":"InProgress"})"});
    EXPECT_EQ(member(uri, "State"), "InProgress");
    // The controller moves Modified on with its clock.
    EXPECT_EQ(member(uri, "Modified"), "2024-05-01T09:01:00Z");

    // A member the agent may not write is refused and nothing changes.
    sim.ClearJournal();
    HSharedPtr refused(new CHIntent());
    refused->setStringValue("Command", "Wait");
    EXPECT_EQ(accessor.updateTask(QString::fromStdString(uri), refused), 21);
    EXPECT_EQ(member(uri, "Command"), "ApplyUpdate");
    EXPECT_EQ(member(uri, "Modified"), "2024-05-01T09:01:00Z");
}

TEST_F(TaskQueueAccessor, ADownloadNeedsANameAndADestination)
{
    sim.ClearJournal();
    CZOLTaskQueueAccessor accessor(adapter.get());
    EXPECT_EQ(accessor.downloadComponent("", "/opt/pevra/staging/nic.zip"), 1);
    EXPECT_EQ(accessor.downloadComponent("nic.zip", ""), 1);
    EXPECT_TRUE(sim.HttpsRequests().empty());
}

TEST_F(TaskQueueAccessor, ADownloadCutShortIsTriedAgainWhole)
{
    // The repository holds NIC.zip; the component names it in lower case.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(sim.StateDir() + "/repository")));
    QFile held(QString::fromStdString(sim.StateDir() + "/repository/NIC.zip"));
    ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    held.close();
    const std::string content = "component bytes, twenty-nine";
    ASSERT_TRUE(sim.Op("redfish_route", R"({"method":"GET","path":"/fwrepo/NIC.zip","body":")" + content +
                                            R"(","content_type":"application/octet-stream"})"))
        << sim.LastError();
    ASSERT_TRUE(sim.Fault(R"({"kind":"fwrepo_drop","name":"nic.ZIP","sent":5})")) << sim.LastError();
    ASSERT_TRUE(QDir().mkpath(real("/opt/pevra/staging")));
    sim.ClearJournal();
    CZOLTaskQueueAccessor accessor(adapter.get());
    EXPECT_EQ(accessor.downloadComponent("nic.zip", "/opt/pevra/staging/nic.zip"), 0);
    QFile written(real("/opt/pevra/staging/nic.zip"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().toStdString(), content);
    EXPECT_EQ(targetsOf("GET"), (std::vector<std::string>{"/fwrepo/nic.zip", "/fwrepo/nic.zip"}));
    EXPECT_EQ(componentPauses(), std::vector<qint64>{});
}

TEST_F(TaskQueueAccessor, TheAdapterOutlivesAnAccessorBuiltOverIt)
{
    const std::string uri = queueItem(R"({"State":"Pending"})");
    {
        CZOLTaskQueueAccessor accessor(adapter.get());
        HSharedPtr item;
        ASSERT_EQ(accessor.readTaskQueueItem(QString::fromStdString(uri), item), 0);
    }
    HSharedPtr document;
    QString etag;
    EXPECT_EQ(adapter->getUri(QString::fromStdString(uri), document, etag), 0);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->getStringValue("State").toStdString(), "Pending");

    // Without an adapter nothing can be asked.
    CZOLTaskQueueAccessor alone;
    HSharedPtr item;
    EXPECT_EQ(alone.readTaskQueueItem(QString::fromStdString(uri), item), 1);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->getMemberNames().isEmpty());
    EXPECT_EQ(alone.updateTask(QString::fromStdString(uri), HSharedPtr(new CHIntent())), 1);
    EXPECT_EQ(alone.downloadComponent("nic.zip", "/opt/pevra/staging/nic.zip"), 1);
}

// ---- the controller's own changes to its queue --------------------------------

struct ScriptCase
{
    const char *name;
    std::string script;   // the taskqueue_script arguments besides uri and after
    int secondRead;       // readTaskQueueItem's result at the second read
    long long state;      // the item's state then (-3276890: none)
    std::string messageId;
};

const ScriptCase kScripts[] = {
    {"TheControllerCompletesTheItem", R"("state":"Complete","message_id":"Update.1.0.Success")", 0, 3,
     "Update.1.0.Success"},
    {"TheControllerDeletesTheItem", R"("delete":true)", 72, -3276890, ""},
    {"TheControllerChangesANamespace", R"("path":")" + kSettingsPath + R"(","members":{"MessageID":"Done"})", 0, 2,
     ""},
};

void PrintTo(const ScriptCase &c, std::ostream *os) { *os << c.name; }

class QueueScripts : public TaskQueueAccessor, public ::testing::WithParamInterface<ScriptCase>
{
};

TEST_P(QueueScripts, TakeEffectAfterTheGivenNumberOfReads)
{
    const ScriptCase &c = GetParam();
    storeSettings();
    const std::string uri = queueItem(R"({"State":"InProgress","UpdatableBy":"Bmc"})");
    ASSERT_TRUE(sim.Op("taskqueue_script", R"({"uri":")" + uri + R"(","after":1,)" + c.script + "}"))
        << sim.LastError();
    CZOLTaskQueueAccessor accessor(adapter.get());
    HSharedPtr item;
    ASSERT_EQ(accessor.readTaskQueueItem(QString::fromStdString(uri), item), 0);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->getLongLongValue("state"), 2);
    EXPECT_NE(member(kSettingsPath, "MessageID"), "Done");

    EXPECT_EQ(accessor.readTaskQueueItem(QString::fromStdString(uri), item), c.secondRead);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->getLongLongValue("state"), c.state);
    const HSharedPtr result = item->getHIntentValue("result");
    EXPECT_EQ(result ? result->getStringValue("MessageId").toStdString() : std::string(), c.messageId);
    if (std::string(c.name) == "TheControllerChangesANamespace") {
        EXPECT_EQ(member(kSettingsPath, "MessageID"), "Done");
    }
    if (c.secondRead == 72) {
        rapidjson::Document queue;
        ASSERT_TRUE(sim.Op("taskqueue_read", "{}", queue));
        EXPECT_EQ(queue["items"].Size(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Accessor, QueueScripts, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<ScriptCase> &info) { return std::string(info.param.name); });

} // namespace
