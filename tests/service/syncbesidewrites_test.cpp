// The service's syncs beside another run that writes the same records at
// the worst moment, made to happen every time: the other run's write (a
// SET of a whole namespace, a member write, its own pull of the manager's
// namespace, an inventory) lands on a thread of its own while the service
// holds the controller's copy it has read and not yet stored; or the
// service's sync runs while the other run's SET has stored its record and
// not yet reached the controller. Either way the record must end with the
// other run's newer value, as the controller does, never with the older
// copy the service read.
#include "metadatastandins.h"
#include "namespacedocuments.h"
#include "settingsstore_fixture.h"

#include "dataservice/jsoninterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "state/operatingsystemsettingsns.h"
#include "state/zrtoolsns.h"
#include "state/zrtoolssettingsns.h"
#include "state/zrtoolssysteminventoryns.h"

#include <QFile>

#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

using namespace settingsstore;
using namespace metadatatest;

namespace {

const char kManagerDocument[] = R"({"BaselineUri":"None","InstallType":"Baseline",)"
                                R"("InstallState":{"State":"Uninitialized"}})";
const char kInventoryDocument[] = R"({"ComponentInventory":[],"NodeStatus":"remote"})";

// The controller's namespaces, shared by the data services of both runs;
// every write gives its namespace a new etag.
class Controller
{
public:
    void put(const QString &key, const CHIntent &document)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_documents[key] = CHIntent::toJson(document);
        m_etags[key] = QStringLiteral("c%1").arg(++m_serial);
    }
    void put(const QString &key, const char *json) { put(key, *recordFromJson(json)); }
    HSharedPtr get(const QString &key, QString &etag)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        etag = m_etags[key];
        return CHIntent::fromJsonString(m_documents[key]);
    }
    void change(const QString &key, const std::function<void(CHIntent &)> &edit)
    {
        QString etag;
        const HSharedPtr document = get(key, etag);
        edit(*document);
        put(key, *document);
    }

private:
    std::mutex m_mutex;
    std::map<QString, QString> m_documents;
    std::map<QString, QString> m_etags;
    int m_serial = 0;
};

// The registration creates the three namespaces from what it is handed, as
// the controller does.
class RegisteringAdapter : public RecordingAdapter
{
public:
    explicit RegisteringAdapter(Controller &controller) : m_controller(controller) {}
    int registerProvider(CHIntent &pevra, const CHIntent &settings, const CHIntent &inventory, bool force) override
    {
        RecordingAdapter::registerProvider(pevra, settings, inventory, force);
        m_controller.put(QStringLiteral("ZRPEVRA"), pevra);
        m_controller.put(QStringLiteral("Settings"), settings);
        m_controller.put(QStringLiteral("SystemInventory"), inventory);
        return 0;
    }

private:
    Controller &m_controller;
};

// The namespaces read from and written to the shared controller. A hook
// runs once: when the n-th read of its namespace has made its copy, before
// the caller gets it, or when a whole write of its namespace is about to
// reach the controller.
class ControllerDataService : public PlannedDataService
{
public:
    ControllerDataService(CNORVAAdapter *adapter, Controller &controller)
        : PlannedDataService(adapter), m_controller(controller)
    {
    }

    void onRead(const QString &key, int n, std::function<void()> hook)
    {
        m_reads[key] = 0;
        m_readHook = {key, n, std::move(hook)};
    }
    void onWrite(const QString &key, std::function<void()> hook) { m_writeHook = {key, 0, std::move(hook)}; }
    bool hookRan() const { return m_hookRan; }

    int getPEVRANamespace(CZRToolsNS &out, std::optional<QString> &etag, bool) override
    {
        return read(QStringLiteral("ZRPEVRA"), out, etag);
    }
    int getSettingsNamespace(CZRToolsSettingsNS &out, std::optional<QString> &etag, bool) override
    {
        return read(QStringLiteral("Settings"), out, etag);
    }
    int getZrServerSettings(COperatingSystemSettingsNS &out, std::optional<QString> &etag, bool) override
    {
        return read(QStringLiteral("ZrServerSettings"), out, etag);
    }
    int getSystemInventory(CZRToolsSystemInventoryNS &out, std::optional<QString> &etag, bool) override
    {
        return read(QStringLiteral("SystemInventory"), out, etag);
    }
    int setPEVRANamespace(const CZRToolsNS &ns, std::optional<QString> &etag) override
    {
        return write(QStringLiteral("ZRPEVRA"), ns, etag);
    }
    int setSettingsNamespace(const CZRToolsSettingsNS &ns, std::optional<QString> &etag) override
    {
        return write(QStringLiteral("Settings"), ns, etag);
    }
    int setSystemInventory(const CZRToolsSystemInventoryNS &ns, std::optional<QString> &etag) override
    {
        return write(QStringLiteral("SystemInventory"), ns, etag);
    }
    int setScheduleStatus(int code, std::optional<QString> &etag) override
    {
        if (m_writeHook.run && m_writeHook.key == QLatin1String("Settings"))
            fire(m_writeHook);
        m_controller.change(QStringLiteral("Settings"), [&](CHIntent &document) {
            const HSharedPtr schedule = document.getHIntentValue(QStringLiteral("Schedule"));
            schedule->setStringValue(QStringLiteral("ScheduleStatus"), CJsonInterface::scheduleStatusText(code));
        });
        QString tag;
        m_controller.get(QStringLiteral("Settings"), tag);
        etag = tag;
        return 0;
    }
    int setInt(const QString &key, const QString &member, int value, std::optional<QString> &etag) override
    {
        m_controller.change(key, [&](CHIntent &document) { document.setInt(member, value); });
        QString tag;
        m_controller.get(key, tag);
        etag = tag;
        return 0;
    }

private:
    struct Hook
    {
        QString key;
        int n = 0;
        std::function<void()> run;
    };

    void fire(Hook &hook)
    {
        const std::function<void()> run = std::move(hook.run);
        hook.run = nullptr;
        m_hookRan = true;
        run();
    }
    int read(const QString &key, CHIntent &out, std::optional<QString> &etag)
    {
        QString tag;
        out.assign(*m_controller.get(key, tag));
        etag = tag;
        if (m_readHook.run && m_readHook.key == key && ++m_reads[key] == m_readHook.n)
            fire(m_readHook);
        return 0;
    }
    int write(const QString &key, const CHIntent &ns, std::optional<QString> &etag)
    {
        if (m_writeHook.run && m_writeHook.key == key)
            fire(m_writeHook);
        m_controller.put(key, ns);
        QString tag;
        m_controller.get(key, tag);
        etag = tag;
        return 0;
    }

    Controller &m_controller;
    std::map<QString, int> m_reads;
    Hook m_readHook;
    Hook m_writeHook;
    bool m_hookRan = false;
};

// One run of the program: its own adapter, data service, store and
// metadata interface, over the one root and the one controller.
struct ProgramRun
{
    explicit ProgramRun(Controller &controller)
        : adapter(controller), dataService(&adapter, controller), store(false, nullptr),
          metadata(&dataService, &store, false)
    {
    }
    RegisteringAdapter adapter;
    ControllerDataService dataService;
    CJsonInterface store;
    CPEVRAMetadataInterface metadata;
};

// Work of another run, on a thread of its own, waited for.
void onAnotherThread(const std::function<void()> &work)
{
    std::thread thread(work);
    thread.join();
}

// ---- what the service does ----

void pull(ProgramRun &run) { run.metadata.syncFromNORVAToDB(true, true); }
void pushToManager(ProgramRun &run) { run.metadata.syncPEVRAToQN(false, false); }
void takeManagersRequest(ProgramRun &run) { run.metadata.syncQNToPEVRA(true); }

// ---- what the other run writes, and what the record holds afterwards ----

void setPollingInterval(ProgramRun &run, Controller &)
{
    CZRToolsNS ns = run.metadata.getPEVRANamespace();
    ns.setInt("PollingIntervalInMinutes", 9);
    ASSERT_EQ(run.metadata.setPEVRANamespace(ns), 0);
}
void setRebootAllowed(ProgramRun &run, Controller &)
{
    CZRToolsSettingsNS ns = run.metadata.getSettingsNamespace();
    ns.setBool("RebootAllowed", false);
    ASSERT_EQ(run.metadata.setSettingsNamespace(ns), 0);
}
void writePollingIntervalMember(ProgramRun &run, Controller &)
{
    ASSERT_EQ(run.metadata.setInt(QStringLiteral("ZRPEVRA"), QStringLiteral("PollingIntervalInMinutes"), 9), 0);
}
// The manager sends a new baseline and the other run takes it in first.
void pullNewManagerRequest(ProgramRun &run, Controller &controller)
{
    controller.change(QStringLiteral("ZrServerSettings"),
                      [](CHIntent &document) { document.setString("BaselineUri", "https://server/new.iso"); });
    run.metadata.syncFromNORVAToDB(false, true);
}
void writeInventory(ProgramRun &run, Controller &)
{
    CZRToolsSystemInventoryNS inventory;
    inventory.assign(*recordFromJson(kInventoryDocument));
    inventory.setString("NodeStatus", "local");
    ASSERT_EQ(run.metadata.setSystemInventory(inventory), 0);
}

// A schedule the manager's time could not honour, as the schedule command
// records it.
void recordMissedSchedule(ProgramRun &run, Controller &) { run.metadata.setScheduleStatus(CJsonInterface::ScheduleCouldNotHonor); }

QString pollingInterval(const CHIntent &record)
{
    return QString::number(record.getLongLongValue(QStringLiteral("PollingIntervalInMinutes")));
}
QString rebootAllowed(const CHIntent &record)
{
    return record.getBoolValue(QStringLiteral("RebootAllowed")) ? QStringLiteral("true") : QStringLiteral("false");
}
QString baselineUri(const CHIntent &record) { return record.getStringValue(QStringLiteral("BaselineUri")); }
QString scheduleStatus(const CHIntent &record)
{
    const HSharedPtr schedule = record.getHIntentValue(QStringLiteral("Schedule"));
    return schedule ? schedule->getStringValue(QStringLiteral("ScheduleStatus")) : QStringLiteral("<no schedule>");
}
QString nodeStatus(const CHIntent &record) { return record.getStringValue(QStringLiteral("NodeStatus")); }

enum class Moment {
    // The other run's write lands while the service holds the copy of the
    // n-th read of the namespace, not yet stored.
    InsideTheServicesRead,
    // The service's sync runs while the other run's write of the namespace
    // has stored its record and not yet reached the controller.
    InsideTheOtherRunsWrite
};

// A write of the other run: what it does, the record it changes and what
// a probe of that record (and of the controller's copy) shows before and
// after it.
struct OtherWrite
{
    std::function<void(ProgramRun &, Controller &)> write;
    const char *className;
    std::function<QString(const CHIntent &)> probe;
    const char *before;
    const char *after;
};

const OtherWrite kSetOfTheRoot{setPollingInterval, CJsonInterface::PEVRA_DATA, pollingInterval, "5", "9"};
const OtherWrite kSetOfTheSettings{setRebootAllowed, CJsonInterface::PEVRA_SETTINGS_DATA, rebootAllowed, "true",
                                   "false"};
const OtherWrite kMemberWrite{writePollingIntervalMember, CJsonInterface::PEVRA_DATA, pollingInterval, "5", "9"};
const OtherWrite kManagersNewRequest{pullNewManagerRequest, CJsonInterface::QN_DATA, baselineUri, "None",
                                     "https://server/new.iso"};
const OtherWrite kScheduleStatus{recordMissedSchedule, CJsonInterface::PEVRA_SETTINGS_DATA, scheduleStatus, "",
                                 "Missed"};
const OtherWrite kInventoryWrite{writeInventory, CJsonInterface::SYSTEM_INVENTORY, nodeStatus, "remote", "local"};

struct InterleavingCase
{
    std::string name;
    Moment moment;
    const char *key; // the namespace read or written at that moment
    int read;        // which read of it, for InsideTheServicesRead
    std::function<void(ProgramRun &)> serviceSync;
    const OtherWrite *other;
};

void PrintTo(const InterleavingCase &c, std::ostream *os) { *os << c.name; }

class SyncBesideWritesTest : public SettingsStoreTest
{
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        controller.put(QStringLiteral("ZRPEVRA"), namespacedocuments::kRootDocument);
        controller.put(QStringLiteral("Settings"), namespacedocuments::kSettingsDocument);
        controller.change(QStringLiteral("Settings"), [](CHIntent &document) {
            document.setHIntent("Schedule", recordFromJson(R"({"DateTime":"","Recurrence":0,"ScheduleType":"",)"
                                                           R"("ScheduleStatus":"","ScheduleOptions":""})"));
        });
        controller.put(QStringLiteral("ZrServerSettings"), kManagerDocument);
        controller.put(QStringLiteral("SystemInventory"), kInventoryDocument);
        for (const QString &className : {kPevraData, kSettings, kQNData, kInventory})
            plantDefaults(className, [](CHIntent &record) {
                if (record.hasMember("isWriteSynced"))
                    record.setBool("isWriteSynced", true);
            });
        // The records take the controller's namespaces, as after a pull.
        pull(service);
        takeEntries();
    }

    HSharedPtr controllerCopy(const char *className)
    {
        static const std::map<QString, QString> keys = {{kPevraData, QStringLiteral("ZRPEVRA")},
                                                        {kSettings, QStringLiteral("Settings")},
                                                        {kQNData, QStringLiteral("ZrServerSettings")},
                                                        {kInventory, QStringLiteral("SystemInventory")}};
        QString etag;
        return controller.get(keys.at(QLatin1String(className)), etag);
    }

    Controller controller;
    ProgramRun service{controller};
    ProgramRun other{controller};
};

class ANewerLocalValue : public SyncBesideWritesTest, public ::testing::WithParamInterface<InterleavingCase>
{
};

TEST_P(ANewerLocalValue, IsNeverReplacedByTheOlderCopyTheServiceRead)
{
    const InterleavingCase &c = GetParam();
    const OtherWrite &w = *c.other;
    const QString className = QLatin1String(w.className);
    ASSERT_TRUE(stored(className));
    ASSERT_EQ(w.probe(*stored(className)), w.before);

    if (c.moment == Moment::InsideTheServicesRead) {
        service.dataService.onRead(QLatin1String(c.key), c.read,
                                   [&] { onAnotherThread([&] { w.write(other, controller); }); });
        c.serviceSync(service);
        EXPECT_TRUE(service.dataService.hookRan()) << "the other run's write never landed inside the read";
    } else {
        other.dataService.onWrite(QLatin1String(c.key), [&] { onAnotherThread([&] { c.serviceSync(service); }); });
        w.write(other, controller);
        EXPECT_TRUE(other.dataService.hookRan()) << "the service's sync never ran inside the write";
    }

    EXPECT_EQ(w.probe(*controllerCopy(w.className)), w.after);
    const HSharedPtr record = stored(className);
    ASSERT_TRUE(record);
    EXPECT_EQ(w.probe(*record), w.after) << describe(record);
    // The record ends as one the next pull takes the controller's content
    // into: nothing of it is left waiting to be pushed.
    if (record->hasMember("isWriteSynced")) {
        EXPECT_TRUE(record->getBoolValue("isWriteSynced")) << describe(record);
    }
    // And the next pull of the service, with nothing in between, agrees.
    pull(service);
    EXPECT_EQ(w.probe(*stored(className)), w.after);
}

const InterleavingCase kInterleavingCases[] = {
    {"PullBesideASetOfTheRootNamespace", Moment::InsideTheServicesRead, "ZRPEVRA", 1, pull, &kSetOfTheRoot},
    {"PullBesideASetOfTheSettings", Moment::InsideTheServicesRead, "Settings", 1, pull, &kSetOfTheSettings},
    {"PullBesideAMemberWrite", Moment::InsideTheServicesRead, "ZRPEVRA", 1, pull, &kMemberWrite},
    {"PullBesideAnotherRunsPullOfTheManagersNamespace", Moment::InsideTheServicesRead, "ZrServerSettings", 1, pull,
     &kManagersNewRequest},
    {"PullBesideAnInventoryWrite", Moment::InsideTheServicesRead, "SystemInventory", 1, pull, &kInventoryWrite},
    {"PushReloadBesideASetOfTheSettings", Moment::InsideTheServicesRead, "Settings", 1, pushToManager,
     &kSetOfTheSettings},
    {"PushReloadBesideAnotherRunsPullOfTheManagersNamespace", Moment::InsideTheServicesRead, "ZrServerSettings", 1,
     pushToManager, &kManagersNewRequest},
    {"IntakeReloadBesideASetOfTheRootNamespace", Moment::InsideTheServicesRead, "ZRPEVRA", 1, takeManagersRequest,
     &kSetOfTheRoot},
    // The intake's first read of Settings is its comparison; the second is
    // stored.
    {"IntakeReloadBesideASetOfTheSettings", Moment::InsideTheServicesRead, "Settings", 2, takeManagersRequest,
     &kSetOfTheSettings},
    {"PullInsideASetOfTheRootNamespace", Moment::InsideTheOtherRunsWrite, "ZRPEVRA", 0, pull, &kSetOfTheRoot},
    {"PullInsideASetOfTheSettings", Moment::InsideTheOtherRunsWrite, "Settings", 0, pull, &kSetOfTheSettings},
    {"PushReloadInsideASetOfTheSettings", Moment::InsideTheOtherRunsWrite, "Settings", 0, pushToManager,
     &kSetOfTheSettings},
    {"IntakeReloadInsideASetOfTheRootNamespace", Moment::InsideTheOtherRunsWrite, "ZRPEVRA", 0, takeManagersRequest,
     &kSetOfTheRoot},
    {"PullBesideAScheduleStatusWrite", Moment::InsideTheServicesRead, "Settings", 1, pull, &kScheduleStatus},
    {"PullInsideAScheduleStatusWrite", Moment::InsideTheOtherRunsWrite, "Settings", 0, pull, &kScheduleStatus},
    {"PullInsideAnInventoryWrite", Moment::InsideTheOtherRunsWrite, "SystemInventory", 0, pull, &kInventoryWrite},
};

// The first run's read-back of the namespaces it has just registered from
// the initial-values files: another run that wrote a member meanwhile (and
// so made the record) keeps its value.
TEST_F(SyncBesideWritesTest, TheFirstRunsReadBackLeavesARecordAnotherRunWroteMeanwhile)
{
    root.makeDirectory(QStringLiteral("/opt/pevra/bin"));
    root.makeDirectory(QStringLiteral("/opt/pevra/data"));
    for (const char *name : {"PEVRA_Vyr10.json", "PEVRASettings_Vyr10.json", "PEVRASettings.json"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(PEVRA_SOURCE_DIR "/data/") + QLatin1String(name),
                                root.real(QStringLiteral("/opt/pevra/data/") + QLatin1String(name))));
    for (const QString &className : {kPevraData, kSettings, kQNData, kInventory})
        QFile::remove(vitalPath(className));
    // Runs that have not looked at the records yet, as on a first start.
    ProgramRun firstRun(controller);
    ProgramRun beside(controller);
    firstRun.dataService.onRead(QStringLiteral("ZRPEVRA"), 1,
                                [&] { onAnotherThread([&] { writePollingIntervalMember(beside, controller); }); });

    firstRun.metadata.initializeNamespaces(true);

    ASSERT_TRUE(firstRun.dataService.hookRan());
    EXPECT_EQ(pollingInterval(*controllerCopy(CJsonInterface::PEVRA_DATA)), "9");
    ASSERT_TRUE(stored(kPevraData));
    EXPECT_EQ(pollingInterval(*stored(kPevraData)), "9") << describe(stored(kPevraData));
    EXPECT_TRUE(stored(kSettings)) << "the read-back stored nothing at all";
}

INSTANTIATE_TEST_SUITE_P(WritesBesideTheSync, ANewerLocalValue, ::testing::ValuesIn(kInterleavingCases),
                         [](const ::testing::TestParamInfo<InterleavingCase> &info) { return info.param.name; });

} // namespace
