// The service's syncs beside another run that writes the same records at
// the worst moment, made to happen every time: the other run's write (a
// SET of a whole namespace, a member write, its own pull of the manager's
// namespace, an inventory) lands on a thread of its own while the service
// holds the controller's copy it has read and not yet stored; or the
// service's sync starts while the other run's SET has stored its record and
// not yet reached the controller (it reads there, and stores once the SET,
// which holds the records' update lock to its end, is through). Either way
// the record must end with the other run's newer value, as the controller
// does, never with the older copy the service read.
//
// And a SET beside another command's writes (a registration, the push of a
// start-up pull, an import's SET of other keys, member writes), either
// landing inside the other: every value either run wrote stays, in the
// records and in the controller's copies.
#include "metadatastandins.h"
#include "namespacedocuments.h"
#include "settingsstore_fixture.h"

#include "dataservice/jsoninterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "state/operatingsystemsettingsns.h"
#include "state/zrtoolsns.h"
#include "state/zrtoolssettingsns.h"
#include "state/zrtoolssysteminventoryns.h"

#include "config/setcommandexecutor.h"
#include "constants/dataservice.h"
#include "hintent/recordfileupdate.h"
#include "state/command.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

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
    // Runs once, when the next registration has been handed its namespaces
    // and has not yet sent them.
    void onRegister(std::function<void()> hook) { m_hook = std::move(hook); }
    int registerProvider(CHIntent &pevra, const CHIntent &settings, const CHIntent &inventory, bool force) override
    {
        if (m_hook) {
            const std::function<void()> hook = std::move(m_hook);
            m_hook = nullptr;
            hook();
        }
        RecordingAdapter::registerProvider(pevra, settings, inventory, force);
        m_controller.put(QStringLiteral("ZRPEVRA"), pevra);
        m_controller.put(QStringLiteral("Settings"), settings);
        m_controller.put(QStringLiteral("SystemInventory"), inventory);
        return 0;
    }

private:
    Controller &m_controller;
    std::function<void()> m_hook;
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
        return patch(key, [&](CHIntent &document) { document.setInt(member, value); }, etag);
    }
    int setString(const QString &key, const QString &member, const QString &value,
                  std::optional<QString> &etag) override
    {
        return patch(key, [&](CHIntent &document) { document.setString(member, value); }, etag);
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
    // A member write: the controller merges it into its copy.
    int patch(const QString &key, const std::function<void(CHIntent &)> &edit, std::optional<QString> &etag)
    {
        m_controller.change(key, edit);
        QString tag;
        m_controller.get(key, tag);
        etag = tag;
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
// The metadata interface with a moment of its own: once, right after the
// next read of the Settings object (a SET reads the root namespace, then
// Settings, and changes them before it writes).
class HookedMetadata : public CPEVRAMetadataInterface
{
public:
    using CPEVRAMetadataInterface::CPEVRAMetadataInterface;
    void afterSettingsRead(std::function<void()> hook) { m_hook = std::move(hook); }
    CZRToolsSettingsNS getSettingsNamespace() override
    {
        const CZRToolsSettingsNS ns = CPEVRAMetadataInterface::getSettingsNamespace();
        if (m_hook) {
            const std::function<void()> hook = std::move(m_hook);
            m_hook = nullptr;
            hook();
        }
        return ns;
    }

private:
    std::function<void()> m_hook;
};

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
    HookedMetadata metadata;
};

// Work of other runs, each started on a thread of its own at a moment of
// this run. It is waited for to its end, unless this run holds the records'
// update lock at that moment: then the work goes on only until it waits
// for that lock, and this run goes on too; join() waits for it all.
class Beside
{
public:
    Beside() = default;
    Beside(const Beside &) = delete;
    Beside &operator=(const Beside &) = delete;
    ~Beside() { join(); }

    void start(const std::function<void()> &work)
    {
        const bool held = CRecordFileUpdate::heldByThisThread();
        const auto done = std::make_shared<std::atomic<bool>>(false);
        m_threads.emplace_back([work, done] {
            work();
            *done = true;
        });
        if (!held) {
            m_threads.back().join();
            return;
        }
        while (!*done && CRecordFileUpdate::waitingThreads() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void join()
    {
        for (std::thread &thread : m_threads)
            if (thread.joinable())
                thread.join();
    }

private:
    std::vector<std::thread> m_threads;
};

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

    Beside beside;
    if (c.moment == Moment::InsideTheServicesRead) {
        service.dataService.onRead(QLatin1String(c.key), c.read,
                                   [&] { beside.start([&] { w.write(other, controller); }); });
        c.serviceSync(service);
        EXPECT_TRUE(service.dataService.hookRan()) << "the other run's write never landed inside the read";
    } else {
        // A whole write holds the records' update lock to its end: the
        // sync started inside it reads the older copy there, and stores
        // after it.
        other.dataService.onWrite(QLatin1String(c.key), [&] { beside.start([&] { c.serviceSync(service); }); });
        w.write(other, controller);
        EXPECT_TRUE(other.dataService.hookRan()) << "the service's sync never ran inside the write";
    }
    beside.join();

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
    ProgramRun secondRun(controller);
    Beside beside;
    firstRun.dataService.onRead(QStringLiteral("ZRPEVRA"), 1,
                                [&] { beside.start([&] { writePollingIntervalMember(secondRun, controller); }); });

    firstRun.metadata.initializeNamespaces(true);
    beside.join();

    ASSERT_TRUE(firstRun.dataService.hookRan());
    EXPECT_EQ(pollingInterval(*controllerCopy(CJsonInterface::PEVRA_DATA)), "9");
    ASSERT_TRUE(stored(kPevraData));
    EXPECT_EQ(pollingInterval(*stored(kPevraData)), "9") << describe(stored(kPevraData));
    EXPECT_TRUE(stored(kSettings)) << "the read-back stored nothing at all";
}

INSTANTIATE_TEST_SUITE_P(WritesBesideTheSync, ANewerLocalValue, ::testing::ValuesIn(kInterleavingCases),
                         [](const ::testing::TestParamInfo<InterleavingCase> &info) { return info.param.name; });

// ---- a SET beside another command's write of whole namespaces ----

// The SET command (or an import's settings step) run whole.
int runSet(ProgramRun &run, const HIntentList &parameters, bool insideImport)
{
    CSetCommandExecutor set(false, true, &run.metadata, parameters, CCommandExecutorSharedPtr(),
                            CCommandExecutorSharedPtr(), CCommandExecutorSharedPtr(), QString(), insideImport);
    return set.execute();
}

// The operator's SET: one member of the root namespace, two of Settings
// (one inside a settings group).
void operatorsSet(ProgramRun &run)
{
    EXPECT_EQ(runSet(run,
                     parameterList({{SetKeyPollingIntervalInMinutes, "7"},
                                    {SetKeyStageRetryCount, "3"},
                                    {SetKeyRebootDelay, "120"}}),
                     false),
              0);
}

// The other command's writes of whole namespaces, and of members.
void registration(ProgramRun &run) { EXPECT_EQ(run.metadata.initializeNamespaces(true), 0); }
// A command's start-up pull that finds a record holding a change on its
// way (left by a failed write) and pushes the records.
void pullThatPushes(ProgramRun &run) { run.metadata.syncFromNORVAToDB(true, false); }
void importOfOtherSettings(ProgramRun &run)
{
    EXPECT_EQ(runSet(run,
                     parameterList({{SetKeySaveLogs, "true"}, {SetKeyLastBootUpTime, "2026-12-29T06:00:00Z"}}),
                     true),
              0);
}
// What a stage or the start-up writes member by member.
void memberWrites(ProgramRun &run)
{
    EXPECT_EQ(run.metadata.setString(SETTINGS_NS, QStringLiteral("MessageID"), QStringLiteral("PEVRA042")), 0);
    EXPECT_EQ(run.metadata.setString(PROVIDER_NAME, QStringLiteral("ServiceState"), QStringLiteral("Running")), 0);
}

enum class SetMoment {
    // The other write lands after the SET read the namespaces and before it
    // writes them.
    BetweenTheSetsReadAndWrite,
    // The other write lands while the SET writes Settings: its record is
    // stored, the controller's copy not yet.
    InsideTheSetsWrite,
    // The SET runs while the other write has read what it sends and not
    // yet sent it.
    SetInsideTheOtherWrite,
};

// A member of one namespace, and the value a run wrote into it.
struct Written
{
    const char *className;
    const char *member;
    const char *field; // inside the member's record, or null
    const char *value;
};

const Written kSetsValues[] = {{CJsonInterface::PEVRA_DATA, "PollingIntervalInMinutes", nullptr, "7"},
                               {CJsonInterface::PEVRA_SETTINGS_DATA, "StageRetryCount", nullptr, "3"},
                               {CJsonInterface::PEVRA_SETTINGS_DATA, "RebootOptions", "DelaySeconds", "120"}};
const std::vector<Written> kNothingOfItsOwn;
const std::vector<Written> kImportsValues = {
    {CJsonInterface::PEVRA_SETTINGS_DATA, "SaveLogs", nullptr, "true"},
    {CJsonInterface::PEVRA_DATA, "LastBootUptime", nullptr, "2026-12-29T06:00:00Z"}};
const std::vector<Written> kMemberWritesValues = {{CJsonInterface::PEVRA_SETTINGS_DATA, "MessageID", nullptr, "PEVRA042"},
                                                  {CJsonInterface::PEVRA_DATA, "ServiceState", nullptr, "Running"}};

std::string shown(const CHIntent &record, const Written &w)
{
    const QString member = QLatin1String(w.member);
    HSharedPtr holder;
    const CHIntent *at = &record;
    QString name = member;
    if (w.field) {
        holder = record.getHIntentValue(member);
        if (!holder)
            return "<no " + member.toStdString() + ">";
        at = holder.get();
        name = QLatin1String(w.field);
    }
    if (!at->hasMember(name))
        return "<absent>";
    const QVariant *value = at->findMemberValue(name);
    if (value->userType() == QMetaType::Bool)
        return value->toBool() ? "true" : "false";
    return value->toString().toStdString();
}

struct SetBesideCase
{
    std::string name;
    SetMoment moment;
    std::function<void(ProgramRun &)> otherWrite;
    // The other run's values that must stay too.
    const std::vector<Written> *othersValues;
    // A record the other run finds holding a change on its way.
    const char *unsyncedRecord;
    // For SetInsideTheOtherWrite: the other write sends through the
    // registration, else as a write of Settings.
    bool registers;
};

void PrintTo(const SetBesideCase &c, std::ostream *os) { *os << c.name; }

class ASetBesideAnotherCommand : public SyncBesideWritesTest, public ::testing::WithParamInterface<SetBesideCase>
{
protected:
    void check(const Written &w, const char *whose)
    {
        const HSharedPtr record = stored(QLatin1String(w.className));
        ASSERT_TRUE(record) << w.className;
        EXPECT_EQ(shown(*record, w), w.value) << whose << " " << w.member << " in the record " << w.className << "\n"
                                              << describe(record);
        EXPECT_EQ(shown(*controllerCopy(w.className), w), w.value)
            << whose << " " << w.member << " in the controller's copy of " << w.className;
    }
};

TEST_P(ASetBesideAnotherCommand, KeepsEveryValueEitherRunWrote)
{
    const SetBesideCase &c = GetParam();
    ProgramRun setter(controller);
    if (c.unsyncedRecord)
        ASSERT_EQ(other.store.setBool(QLatin1String(c.unsyncedRecord), QStringLiteral("isWriteSynced"), false,
                                      QString(), false),
                  0);
    Beside beside;
    bool landed = false;
    const auto otherLands = [&] {
        landed = true;
        beside.start([&] { c.otherWrite(other); });
    };
    switch (c.moment) {
    case SetMoment::BetweenTheSetsReadAndWrite:
        setter.metadata.afterSettingsRead(otherLands);
        operatorsSet(setter);
        break;
    case SetMoment::InsideTheSetsWrite:
        setter.dataService.onWrite(QStringLiteral("Settings"), otherLands);
        operatorsSet(setter);
        break;
    case SetMoment::SetInsideTheOtherWrite: {
        const auto setLands = [&] {
            landed = true;
            beside.start([&] { operatorsSet(setter); });
        };
        if (c.registers)
            other.adapter.onRegister(setLands);
        else
            other.dataService.onWrite(QStringLiteral("Settings"), setLands);
        c.otherWrite(other);
        break;
    }
    }
    beside.join();
    ASSERT_TRUE(landed) << "the two runs never met";

    // And the next pull of the service, with nothing in between, agrees.
    pull(service);
    for (const Written &w : kSetsValues)
        check(w, "the SET's");
    for (const Written &w : *c.othersValues)
        check(w, "the other command's");
}

const SetBesideCase kSetBesideCases[] = {
    // -register, and any command's start-up that finds the namespaces gone.
    {"SetInsideARegistration", SetMoment::SetInsideTheOtherWrite, registration, &kNothingOfItsOwn, nullptr, true},
    // -configure, -stage, -register: the start-up pull.
    {"SetInsideThePushOfAPull", SetMoment::SetInsideTheOtherWrite, pullThatPushes, &kNothingOfItsOwn,
     CJsonInterface::PEVRA_DATA, true},
    {"ImportBetweenTheSetsReadAndWrite", SetMoment::BetweenTheSetsReadAndWrite, importOfOtherSettings,
     &kImportsValues, nullptr, false},
    {"ImportInsideTheSetsWrite", SetMoment::InsideTheSetsWrite, importOfOtherSettings, &kImportsValues, nullptr,
     false},
    {"SetInsideAnImportsWrite", SetMoment::SetInsideTheOtherWrite, importOfOtherSettings, &kImportsValues, nullptr,
     false},
    // -stage's request state, the start-up's requestor and service state.
    {"MemberWritesBetweenTheSetsReadAndWrite", SetMoment::BetweenTheSetsReadAndWrite, memberWrites,
     &kMemberWritesValues, nullptr, false},
    {"MemberWritesInsideTheSetsWrite", SetMoment::InsideTheSetsWrite, memberWrites, &kMemberWritesValues, nullptr,
     false},
};

INSTANTIATE_TEST_SUITE_P(SetBesideWholeWrites, ASetBesideAnotherCommand, ::testing::ValuesIn(kSetBesideCases),
                         [](const ::testing::TestParamInfo<SetBesideCase> &info) { return info.param.name; });

} // namespace
