// The task-queue accessor against the simulated controller's queue: an item
// and the component it names read into the flat records, the five tries of
// a component that does not answer, and the text conversions.
#include "dataservice_fixture.h"

#include "state/zoltaskqueuens.h"
#include "taskqueue/zoltaskqueueaccessor.h"

#include <algorithm>
#include <ostream>

namespace {

using namespace dataservicetest;

const std::string kComponentPath = "/redfish/v1/UpdateService/ComponentRepository/7/";

class TaskQueueAccessor : public DataServiceTest
{
protected:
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
                                      kComponentPath + R"(","Result":{"MessageId":"Update.1.0.Success"}})");
    ASSERT_FALSE(uri.empty());
    CZOLTaskQueueAccessor accessor(adapter.get());
    HSharedPtr item;
    ASSERT_EQ(accessor.readTaskQueueItem(QString::fromStdString(uri), item), 0);
    ASSERT_TRUE(item);
    const HSharedPtr component = item->getHIntentValue("component");
    ASSERT_TRUE(component);
    item->removeMember("component");
    EXPECT_EQ(sortedMembers(item), "Expire=\"2024-05-02T11:00:00Z\"\n"
                            "Filename=\"nic.zip\"\n"
                            "StartAfter=\"2024-05-01T11:00:00Z\"\n"
                            "command=\"ApplyUpdate\"\n"
                            "date=\"2024-05-01T10:00:00Z\"\n"
                            "executiontimeoutminutes=90\n"
                            "id=\"T" + uri + "\"\n"
                            "name=\"Update NIC\"\n"
                            "result={\"MessageId\":\"Update.1.0.Success\"}\n"
                            "scheduledatetime=\"2024-05-01T11:00:00Z\"\n"
                            "state=2\n"
                            "updatableby=[\"Bmc\"]\n"
                            "uri=\"" + uri + "\"\n");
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
                                 "sizebytes=-1\n"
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
    std::vector<std::string> entries;
};

std::string retryLine(int attempt)
{
    return errorEntry(QStringLiteral("Component URI [%1] is unavailable, retry count %2, total waited time=%3\n")
                          .arg(QString::fromStdString(kComponentPath))
                          .arg(attempt)
                          .arg(attempt * 5));
}

const ComponentRetryCase kComponentRetries[] = {
    {"AnswersAtTheThirdTry", 2, 0, {retryLine(1), retryLine(2)}},
    {"NeverAnswers", 5, 20, {retryLine(1), retryLine(2), retryLine(3), retryLine(4)}},
};

void PrintTo(const ComponentRetryCase &c, std::ostream *os) { *os << c.name; }

class ComponentRetries : public TaskQueueAccessor, public ::testing::WithParamInterface<ComponentRetryCase>
{
};

TEST_P(ComponentRetries, PauseFiveSecondsAfterEachOfTheFirstFourFailures)
{
    const ComponentRetryCase &c = GetParam();
    ASSERT_TRUE(store(kComponentPath, R"({"Filename":"bios.bin"})"));
    const std::string uri = queueItem(R"({"State":"Pending","Filename":"bios.bin","Component":")" + kComponentPath +
                                      R"("})");
    ASSERT_TRUE(sim.Fault(R"({"kind":"dataservice_status","status":204,"method":"GET","path":")" + kComponentPath +
                          R"(","count":)" + std::to_string(c.failedTries) + "}"));
    accessorEntries();
    CZOLTaskQueueAccessor accessor(adapter.get());
    HSharedPtr item;
    EXPECT_EQ(accessor.readTaskQueueItem(QString::fromStdString(uri), item), c.result);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->hasMember("component"), c.result == 0);
    EXPECT_EQ(item->getStringValue("Filename").toStdString(), "bios.bin");
    EXPECT_EQ(componentPauses(), std::vector<qint64>(c.entries.size(), 5000));
    Entries errors = accessorEntries();
    errors.erase(std::remove_if(errors.begin(), errors.end(),
                                [](const std::string &e) { return e.rfind("[ERROR]", 0) != 0; }),
                 errors.end());
    EXPECT_EQ(errors, c.entries);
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
}

} // namespace
