// The metadata interface against the simulated data service: every event of
// the sync rule as one table (set-up, event, then isWriteSynced, etag and
// what was logged), the first run from the initial-values files, a dropped
// provider and writes the data service does not find. The data service is
// reached through the REST adapter; in place of the data-service interface
// stands a thin one of the test's own that hands each operation to the one
// adapter call behind it, and the provider registration stores the three
// namespaces it is handed, as the controller creates them.
#include "metadatastandins.h"
#include "namespacedocuments.h"
#include "norvaadapter_fixture.h"
#include "settingsstore_fixture.h"

#include "dataservice/jsoninterface.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "state/operatingsystemsettingsns.h"
#include "state/zrtoolsns.h"
#include "state/zrtoolssettingsns.h"
#include "state/zrtoolssysteminventoryns.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace {

using adaptertest::AdapterTest;
using adaptertest::Entries;
using metadatatest::Registration;
using metadatatest::hasEntry;
using metadatatest::inOrder;
using metadatatest::joined;
using testsupport::errorEntry;
using testsupport::infoEntry;

// These paths are used to store documents, to aim faults and, put after a method name as in "GET "
// + kRootPath, to match recorded request lines. The match is on the whole text, so the trailing
// slash belongs to the value.
const std::string kRootPath = "/redfish/v1/systems/1/zrpevra/";
const std::string kSettingsPath = "/redfish/v1/systems/1/zrpevra/Settings/";
const std::string kInventoryPath = "/redfish/v1/systems/1/zrpevra/SystemInventory/";
const std::string kManagerPath = "/redfish/v1/systems/1/zrserversettings/firmwaredriverbaselinesettings/";

// ServiceState is "Disabled" here so that rows which write "Running" can tell from the remote
// document whether the write arrived: R01 then reads "Running", while R02 and R16 still read
// "Disabled".
const char kRootDocument[] = R"({"PollingIntervalInMinutes":5,"StagingDirectory":"/tmp/stagingdirectory",)"
                             R"("Mode":"AutoStage","OperationRequestor":"OS Administrator","ServiceState":"Disabled",)"
                             R"("@odata.type":"#PEVRA.v6_9_0.PEVRA"})";
const char kManagerDocument[] = R"({"BaselineUri":"None","InstallType":"Baseline",)"
                                R"("InstallState":{"State":"Uninitialized"}})";
// NodeStatus "remote" is the counterpart of the "local" planted in R19 and R20. Which of the two
// the local record holds afterwards tells whether the pull replaced it.
const char kInventoryDocument[] = R"({"ComponentInventory":[],"NodeStatus":"remote"})";

// The record names double as file names: plant() writes /opt/pevra/vital/<name>.json and local()
// loads by the same name.
const QString kPevraData = QLatin1String(CJsonInterface::PEVRA_DATA);
const QString kSettings = QLatin1String(CJsonInterface::PEVRA_SETTINGS_DATA);
const QString kQNData = QLatin1String(CJsonInterface::QN_DATA);
const QString kInventory = QLatin1String(CJsonInterface::SYSTEM_INVENTORY);
// Deliberately not a number. remoteEtag() yields decimal text such as "7", so a record that kept
// its etag can't be mistaken for one that took the data service's.
const QString kOldEtag = QStringLiteral("old-etag");

std::string jsonText(const CHIntent &record) { return CHIntent::toJson(record).toStdString(); }

// A JSON string literal holding text.
std::string quoted(const std::string &text)
{
    // A fault carries its answer body as text inside another JSON document, so quotes and
    // backslashes in it must be escaped. The writer adds the surrounding quotes too, and callers
    // must not add their own.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
    return buffer.GetString();
}

// The provider registration as the controller takes it: the three
// namespaces are created with what is handed over.
class RegisteringAdapter : public zolsimclient::Adapter
{
public:
    RegisteringAdapter(zolsimclient::Controller &controller, zolsimtest::ZolSim &sim) : Adapter(controller), m_sim(sim)
    {
    }

    // Answers in place of the real provider registration. The call is recorded before anything can
    // fail, so a refused registration still counts in the tests' size checks. The arguments are
    // kept as JSON text, a snapshot that later changes to the records can't alter.
    int registerProvider(CHIntent &pevra, const CHIntent &settings, const CHIntent &inventory, bool force) override
    {
        registrations.push_back({CHIntent::toJson(pevra), CHIntent::toJson(settings), CHIntent::toJson(inventory), force});
        // A non-zero answer returns before anything is stored, so the remote namespaces stay as
        // they were. R16 relies on that to find "Disabled" still in the remote root document.
        if (registrationAnswer != 0)
            return registrationAnswer;
        // The stores run in this order and stop at the first that fails. The result is then 1, and
        // namespaces stored before the failure stay in place.
        const bool stored = storeAt(kRootPath, pevra) && storeAt(kSettingsPath, settings) &&
                            storeAt(kInventoryPath, inventory);
        return stored ? 0 : 1;
    }

    std::vector<Registration> registrations;
    // Zero means the registration is carried out; any other value is handed back to the caller as
    // the failure code.
    int registrationAnswer = 0;

private:
    // The body goes in unquoted, as a nested JSON object, unlike the fault body, which is quoted
    // text. The path is not escaped, so it must hold no quote or backslash.
    bool storeAt(const std::string &path, const CHIntent &body)
    {
        return m_sim.Op("dataservice_store", "{\"path\":\"" + path + "\",\"body\":" + jsonText(body) + "}");
    }

    zolsimtest::ZolSim &m_sim;
};

// Each operation the metadata interface uses, as one call of the adapter:
// one cached document per namespace, read once unless forced, one-member
// PATCHes, whole PUTs.
class AdapterDataService : public CNORVAInterface
{
public:
    // Fills the cache table with the adapter calls of the four namespaces this class serves. The
    // lambdas capture this, so the object must stay where it was built; the fixture keeps it
    // behind a unique_ptr.
    AdapterDataService(CNORVAAdapter &adapter, bool miniImageMode)
        : CNORVAInterface(&adapter, false, miniImageMode), m_adapter(adapter)
    {
        m_cache["ZRPEVRA"].read = [this](CHIntent &out, QString &etag) { return m_adapter.getPevraNamespace(out, etag); };
        m_cache["ZRPEVRA"].send = [this](const CHIntent &d, const QString &member, int type, QString &etag) {
            return m_adapter.patchPevraNamespace(d, member, type, etag);
        };
        m_cache["Settings"].read = [this](CHIntent &out, QString &etag) {
            return m_adapter.getSettingsNamespace(out, etag);
        };
        m_cache["Settings"].send = [this](const CHIntent &d, const QString &member, int type, QString &etag) {
            return m_adapter.patchSettingsNamespace(d, member, type, etag);
        };
        m_cache["SystemInventory"].read = [this](CHIntent &out, QString &etag) {
            return m_adapter.getSystemInventory(out, etag);
        };
        // The inventory has no one-member PATCH: member name and type are ignored and the whole
        // document is PUT.
        m_cache["SystemInventory"].send = [this](const CHIntent &d, const QString &, int, QString &etag) {
            return m_adapter.putSystemInventory(d, etag);
        };
        m_cache["ZrServerSettings"].read = [this](CHIntent &out, QString &etag) {
            return m_adapter.getBaselineSettings(out, etag);
        };
        m_cache["ZrServerSettings"].send = [this](const CHIntent &d, const QString &member, int type, QString &etag) {
            return m_adapter.patchBaselineSettings(d, member, type, etag);
        };
    }

    // Brings the cached document up to date. Three cases answer 0 without a request and leave etag
    // as it came: an unknown key, the manager's namespace in mini image mode, and a namespace
    // already fetched when force is false. The caller can therefore tell "nothing read" from
    // "read" by whether etag was filled.
    int loadNamespace(const QString &key, std::optional<QString> &etag, bool force) override
    {
        Cached *cached = find(key);
        if (!cached || (key == QLatin1String("ZrServerSettings") && isMiniImageMode()))
            return 0;
        if (cached->fetched && !force)
            return 0;
        // From here on etag is present even if the read fails or brings no ETag: an absent value
        // becomes an empty string. R14 depends on the difference between absent and present but
        // empty.
        QString tag = etag.value_or(QString());
        const int rc = cached->read(cached->document, tag);
        etag = tag;
        // Set only on success and not cleared on failure, so after one good read a failed forced
        // read still leaves the namespace counted as fetched.
        if (rc == 0)
            cached->fetched = true;
        return rc;
    }
    void clearFetchedFlag(const QString &key) override
    {
        // Only the flag is dropped. The cached document stays and can still be copied out until
        // the next load reads it afresh.
        if (Cached *cached = find(key))
            cached->fetched = false;
    }

    int setString(const QString &key, const QString &member, const QString &value, std::optional<QString> &etag) override
    {
        // The typed setters differ only in the member type they name and in how they change the
        // cached document; loading, sending and etag handling are shared in write().
        return write(key, member, CNORVAAdapter::StringMember, etag, [&](CHIntent &d) { d.setString(member, value); });
    }
    int setInt(const QString &key, const QString &member, int value, std::optional<QString> &etag) override
    {
        return write(key, member, CNORVAAdapter::IntMember, etag, [&](CHIntent &d) { d.setInt(member, value); });
    }
    int setBool(const QString &key, const QString &member, bool value, std::optional<QString> &etag) override
    {
        return write(key, member, CNORVAAdapter::BoolMember, etag, [&](CHIntent &d) { d.setBool(member, value); });
    }
    int setHIntent(const QString &key, const QString &member, const HSharedPtr &value,
                   std::optional<QString> &etag) override
    {
        return write(key, member, CNORVAAdapter::RecordMember, etag, [&](CHIntent &d) { d.setHIntent(member, value); });
    }

    int getPEVRANamespace(CZRToolsNS &out, std::optional<QString> &etag, bool force) override
    {
        return copy("ZRPEVRA", out, etag, force);
    }
    int getSettingsNamespace(CZRToolsSettingsNS &out, std::optional<QString> &etag, bool force) override
    {
        return copy("Settings", out, etag, force);
    }
    int getZrServerSettings(COperatingSystemSettingsNS &out, std::optional<QString> &etag, bool force) override
    {
        return copy("ZrServerSettings", out, etag, force);
    }
    int getSystemInventory(CZRToolsSystemInventoryNS &out, std::optional<QString> &etag, bool force) override
    {
        // The load's result is ignored on purpose of the contract below: what counts is whether
        // the inventory was ever fetched. If not, the answer is 1 and out is left alone, which R20
        // sees as a result of 1 and an unchanged local record.
        loadNamespace("SystemInventory", etag, force);
        if (!m_cache["SystemInventory"].fetched)
            return 1;
        out.assign(m_cache["SystemInventory"].document);
        return 0;
    }

    int setSettingsNamespace(const CZRToolsSettingsNS &ns, std::optional<QString> &etag) override
    {
        return put("Settings", ns, etag, &CNORVAAdapter::putSettingsNamespace);
    }
    int setPEVRANamespace(const CZRToolsNS &ns, std::optional<QString> &etag) override
    {
        return put("ZRPEVRA", ns, etag, &CNORVAAdapter::putPevraNamespace);
    }
    int setSystemInventory(const CZRToolsSystemInventoryNS &ns, std::optional<QString> &etag) override
    {
        return put("SystemInventory", ns, etag, &CNORVAAdapter::putSystemInventory);
    }

    int resetRequest(std::optional<QString> &etag) override
    {
        return setString(QStringLiteral("Settings"), QStringLiteral("RequestStatus"), QStringLiteral("Idle"), etag);
    }
    int updateOperationRequestor(std::optional<QString> &etag) override
    {
        // The requestor is read and then sent back unchanged. The value stays the same, but the
        // PATCH still brings an etag, which is what R10 expects in the local record. If the read
        // fails nothing is sent.
        const int rc = loadNamespace(QStringLiteral("ZRPEVRA"), etag, false);
        if (rc != 0)
            return rc;
        const QString requestor = m_cache["ZRPEVRA"].document.getStringValue(QStringLiteral("OperationRequestor"));
        return setString(QStringLiteral("ZRPEVRA"), QStringLiteral("OperationRequestor"), requestor, etag);
    }
    int setLastOperationTime(std::optional<QString> &etag) override
    {
        return setString(QStringLiteral("ZRPEVRA"), QStringLiteral("LastOperationTime"),
                         QDateTime::currentDateTimeUtc().toString(Qt::ISODate), etag);
    }
    int setScheduleStatus(int code, std::optional<QString> &etag) override
    {
        // The Schedule record sent here holds the ScheduleStatus text for the code and no other
        // member.
        HSharedPtr schedule(new CHIntent(QStringLiteral("Schedule")));
        schedule->setString(QStringLiteral("ScheduleStatus"), CJsonInterface::scheduleStatusText(code));
        return setHIntent(QStringLiteral("Settings"), QStringLiteral("Schedule"), schedule, etag);
    }
    int getZRPEVRAProviderType(QString &out, std::optional<QString> &etag) override
    {
        const int rc = loadNamespace(QStringLiteral("ZRPEVRA"), etag, false);
        // Filled in even when the load failed, from whatever the cached document then holds, so
        // callers have to look at the result first.
        out = m_cache["ZRPEVRA"].document.getStringValue(QStringLiteral("@odata.type"));
        return rc;
    }
    // The exchange with the manager itself sends nothing here.
    int syncStateToQN(std::optional<QString> &, bool, bool) override { return 0; }
    int syncQNToSettings(std::optional<QString> &, bool) override { return 0; }

private:
    // One namespace: the last document read or written, whether it has been fetched, and the two
    // adapter calls that read it and send it. The int given to send is the adapter's member type.
    struct Cached
    {
        CHIntent document;
        bool fetched = false;
        std::function<int(CHIntent &, QString &)> read;
        std::function<int(const CHIntent &, const QString &, int, QString &)> send;
    };

    // Looks up without inserting. Indexing the map with an unknown key would create an entry whose
    // read and send are empty, and calling an empty std::function throws.
    Cached *find(const QString &key)
    {
        auto at = m_cache.find(key);
        return at == m_cache.end() ? nullptr : &at->second;
    }

    // Common path of the typed setters: load, change the cached document, send, hand back the
    // etag. An unknown key answers 0 with nothing sent and etag untouched, so to the caller it
    // looks like a write that was taken.
    int write(const QString &key, const QString &member, int type, std::optional<QString> &etag,
              const std::function<void(CHIntent &)> &set)
    {
        Cached *cached = find(key);
        if (!cached)
            return 0;
        // The load has to come before the change. Otherwise the first read would replace the
        // document and lose the new value. When the load fails the change is not made and nothing
        // is sent.
        const int rc = loadNamespace(key, etag, false);
        if (rc != 0)
            return rc;
        set(cached->document);
        // The tag goes to the adapter as an in and out argument. After the send etag is always
        // present, possibly empty, whatever the result.
        QString tag = etag.value_or(QString());
        const int sent = cached->send(cached->document, member, type, tag);
        etag = tag;
        return sent;
    }

    // Copies the document out even when the load failed, so out may then hold old or empty content
    // and only the result tells. The key must be one the constructor set up, because the map is
    // indexed directly.
    int copy(const QString &key, CHIntent &out, std::optional<QString> &etag, bool force)
    {
        const int rc = loadNamespace(key, etag, force);
        out.assign(m_cache[key].document);
        return rc;
    }

    // Replaces the whole cached document and sends it with the adapter call passed as a member
    // pointer. Nothing is read first, since no old member survives. The fetched flag is left as it
    // was, so a namespace never read is still read by the next load.
    int put(const QString &key, const CHIntent &ns, std::optional<QString> &etag,
            int (CNORVAAdapter::*send)(const CHIntent &, QString &))
    {
        m_cache[key].document.assign(ns);
        QString tag = etag.value_or(QString());
        const int rc = (m_adapter.*send)(m_cache[key].document, tag);
        etag = tag;
        return rc;
    }

    // Not owned; the adapter must outlive this object.
    CNORVAAdapter &m_adapter;
    std::map<QString, Cached> m_cache;
};

// What a row expects of isWriteSynced. NoSyncMembers is for the inventory record, which carries
// neither isWriteSynced nor etag; for such rows the etag column is not looked at.
enum SyncState { Synced, NotSynced, NoSyncMembers };
// KeptEtag means the planted kOldEtag, RemoteEtag the one the data service gives the row's
// remotePath after the event, and DefaultEtag the empty string of a record built from its
// defaults.
enum EtagAfter { KeptEtag, RemoteEtag, DefaultEtag };

// Sets up a sandboxed file tree, the simulated data service and the metadata interface joined to
// it, and offers helpers that look at the local and the remote side separately. A sync test needs
// both views, because a write may reach one side and not the other.
class MetadataOverZolsim : public AdapterTest
{
public:
    void SetUp() override
    {
        // A fatal assertion inside the base set-up only returns from that function, so the check
        // after it is needed to stop before a half-built fixture is used.
        AdapterTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        QDir().mkpath(real("/opt/pevra/bin"));
        QDir().mkpath(real("/opt/pevra/data"));
        // QFile::copy does not overwrite, so the copy also fails if the target is already there.
        // The tests can remove or rely on these copies without touching the source tree.
        for (const char *name : {"PEVRA_Vyr10.json", "PEVRASettings_Vyr10.json", "PEVRASettings.json"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(PEVRA_SOURCE_DIR "/data/") + QLatin1String(name),
                                    real(QStringLiteral("/opt/pevra/data/") + QLatin1String(name))));
        ASSERT_TRUE(remoteStore(kRootPath, kRootDocument));
        ASSERT_TRUE(remoteStore(kSettingsPath, namespacedocuments::kSettingsDocument));
        ASSERT_TRUE(remoteStore(kManagerPath, kManagerDocument));
        ASSERT_TRUE(remoteStore(kInventoryPath, kInventoryDocument));
        // Each object is handed the one built before it: adapter, then data service, then metadata
        // interface. The members are declared in the same order, so they are destroyed in reverse
        // and none outlives what it points to.
        adapter.reset(new RegisteringAdapter(controller, sim));
        dataService.reset(new AdapterDataService(*adapter, false));
        metadata.reset(new CPEVRAMetadataInterface(dataService.get(), &localStore, false));
    }

    // ---- the data service ----
    bool remoteStore(const std::string &path, const std::string &json) { return store(path, json); }
    bool remoteDrop(const std::string &path) { return drop(path); }
    // The next count requests of method to path answered with status (and
    // body, as text, when given).
    bool remoteFault(int status, const std::string &method, const std::string &path, int count,
                     const std::string &body = std::string())
    {
        // The closing brace is left off until the return, since the body field is optional. An
        // empty body means the field is not sent at all, not that an empty answer is asked for.
        std::string fault = "{\"kind\":\"dataservice_status\",\"status\":" + std::to_string(status) + ",\"method\":\"" +
                            method + "\",\"path\":\"" + path + "\",\"count\":" + std::to_string(count);
        if (!body.empty())
            fault += ",\"body\":" + quoted(body);
        return sim.Fault(fault + "}");
    }
    // The ETag the data service now gives the resource, as the adapter reads it.
    QString remoteEtag(const std::string &path)
    {
        // Reads through a simulator operation, not through the adapter, so the result doesn't
        // depend on the code under test. The number becomes decimal text, 7 giving "7". A failed
        // read gives a text no record holds, so a comparison fails instead of matching an empty
        // etag by chance.
        rapidjson::Document doc;
        if (!sim.Op("dataservice_read", "{\"path\":\"" + path + "\"}", doc) || !doc["etag"].IsInt())
            return QStringLiteral("<unreadable>");
        return QString::number(doc["etag"].GetInt());
    }
    // The stored document as a record, or null if it can't be read or is not an object. Callers
    // assert on the pointer before using it.
    HSharedPtr remoteBody(const std::string &path)
    {
        rapidjson::Document doc;
        if (!sim.Op("dataservice_read", "{\"path\":\"" + path + "\"}", doc) || !doc["body"].IsObject())
            return HSharedPtr();
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        doc["body"].Accept(writer);
        return CHIntent::fromJsonString(QString::fromUtf8(buffer.GetString()));
    }
    std::vector<std::string> requests() { return requestLines(); }
    void clearRequests() { sim.ClearJournal(); }

    // ---- the local records ----
    void plant(const QString &className, bool synced, const QString &etag = kOldEtag,
               const std::function<void(CHIntent &)> &edit = {})
    {
        // Starts from the class's default record, so a planted record has the members the class
        // expects and a row need only state what differs. The assertions here return from plant()
        // alone; the caller has to check HasFatalFailure() to stop.
        const HSharedPtr record = settingsstore::defaultRecord(className);
        ASSERT_TRUE(record);
        // The inventory record has no sync members, so synced and etag have no effect for it.
        // Adding them would break the NoSyncMembers rows.
        if (className != kInventory) {
            record->setBool("isWriteSynced", synced);
            record->setString("etag", etag);
        }
        // Applied last, so an edit can also override the sync members set above.
        if (edit)
            edit(*record);
        // Written straight to the file, past the local store, so the store's own handling of etag
        // and isWriteSynced can't alter the planted state. The file is flushed and closed when it
        // goes out of scope at the end of the function.
        QFile file(real(QStringLiteral("/opt/pevra/vital/") + className + QStringLiteral(".json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(CHIntent::toJson(*record).toUtf8());
    }
    // Loads from the file at each call, so it shows what was really saved. Null means there is no
    // such record, as R24 checks after an invalidation.
    HSharedPtr local(const QString &className) const { return CHIntent::loadFromJsonFile(className); }
    std::string localText(const QString &className, const char *member) const
    {
        const HSharedPtr record = local(className);
        // The marker keeps an absent record apart from a member that is empty.
        return record ? record->getStringValue(member).toStdString() : "<no record>";
    }
    // Takes the entries logged so far. Tests also call it and drop the result, so that the log of
    // the set-up is not taken for that of the event.
    Entries entries() { return log.takeEntries(); }

    CJsonInterface localStore{false, nullptr};
    std::unique_ptr<RegisteringAdapter> adapter;
    std::unique_ptr<AdapterDataService> dataService;
    std::unique_ptr<CPEVRAMetadataInterface> metadata;
};

// A full settings object as a caller would hand it over, built from the document the data service
// starts with. The edit runs last, so a row can change or remove any member, including the ones
// added here.
CZRToolsSettingsNS settingsObject(const std::function<void(CHIntent &)> &edit = {})
{
    CZRToolsSettingsNS ns;
    ns.assign(*CHIntent::fromJsonString(QString::fromLatin1(namespacedocuments::kSettingsDocument)));
    // A caller's object may carry the record's sync members.
    ns.setString("etag", "caller-etag");
    ns.setBool("isWriteSynced", false);
    if (edit)
        edit(ns);
    return ns;
}

// ---- the sync rule, event by event ----------------------------------------------------

typedef std::function<void(MetadataOverZolsim &)> Step;

// One row of the table: a state to set up, one event, and what the record must look like
// afterwards. The steps receive the fixture as an argument because the table is built before any
// fixture exists.
struct SyncRow
{
    std::string name;
    const char *className; // the record the row is about
    Step setUp;
    Step event;
    SyncState sync;        // afterwards
    EtagAfter etag;
    std::string remotePath; // whose etag RemoteEtag means
    std::string entry;      // logged by the event, or ""
    Step check;             // what else the row shows, or empty
};

// Found by googletest through the argument's namespace; without it a failing row would be printed
// as raw bytes instead of its name.
void PrintTo(const SyncRow &row, std::ostream *os) { *os << row.name; }

class MetadataSyncTable : public MetadataOverZolsim, public ::testing::WithParamInterface<SyncRow>
{
};

TEST_P(MetadataSyncTable, LeavesTheSyncMembersAsTheTableSays)
{
    const SyncRow &row = GetParam();
    const QString className = QLatin1String(row.className);
    row.setUp(*this);
    // Assertions in a set-up step return only from that step's lambda, so the failure has to be
    // picked up here before the event runs on a wrong state.
    ASSERT_FALSE(HasFatalFailure());
    entries();

    row.event(*this);

    // Taken before the record is loaded and the row's check runs, so that anything those log can't
    // satisfy the expected entry.
    const Entries logged = entries();
    const HSharedPtr record = local(className);
    ASSERT_TRUE(record) << "no " << row.className << " record";
    if (row.sync == NoSyncMembers) {
        EXPECT_FALSE(record->hasMember("isWriteSynced"));
    } else {
        EXPECT_EQ(record->getBoolValue("isWriteSynced"), row.sync == Synced);
        // The remote etag is fetched now, after the event, because a write or registration changes
        // it. With KeptEtag the record must still hold the planted text.
        const QString expected = row.etag == KeptEtag     ? kOldEtag
                                 : row.etag == RemoteEtag ? remoteEtag(row.remotePath)
                                                          : QString();
        EXPECT_EQ(record->getStringValue("etag"), expected);
    }
    // An empty entry means the row makes no claim about the log, not that nothing was logged.
    if (!row.entry.empty()) {
        EXPECT_TRUE(hasEntry(logged, row.entry)) << joined(logged);
    }
    // Rows without a further check give {}, an empty std::function, which must not be called.
    if (row.check)
        row.check(*this);
}

// Plants with kOldEtag, which the KeptEtag column presumes. The lambda copies its captures, as in
// the helpers below: it runs long after this call has returned, when references to the parameters
// would dangle.
Step plantOnly(const QString &className, bool synced, const std::function<void(CHIntent &)> &edit = {})
{
    return [=](MetadataOverZolsim &t) { t.plant(className, synced, kOldEtag, edit); };
}

// Runs two steps in order; nesting it gives more, as R15 does for three records. A fatal failure
// in the first does not keep the second from running.
Step both(Step first, Step second)
{
    return [=](MetadataOverZolsim &t) {
        first(t);
        second(t);
    };
}

// Rows pass a count of 3 to use up the adapter's three attempts; with 2 the last attempt would get
// through and the write would count as taken.
Step faultOf(int status, const std::string &method, const std::string &path, int count)
{
    return [=](MetadataOverZolsim &t) { ASSERT_TRUE(t.remoteFault(status, method, path, count)); };
}

Step remoteChange(const std::string &path, const std::string &json)
{
    return [=](MetadataOverZolsim &t) { ASSERT_TRUE(t.remoteStore(path, json)); };
}

// With 1 the registration fails, which blocks the push that would otherwise settle a refused pull.
Step registrationAnswers(int answer)
{
    return [=](MetadataOverZolsim &t) { t.adapter->registrationAnswer = answer; };
}

Step expectLocal(const QString &className, const char *member, const std::string &value)
{
    return [=](MetadataOverZolsim &t) { EXPECT_EQ(t.localText(className, member), value) << member; };
}

Step expectRemote(const std::string &path, const char *member, const std::string &value)
{
    return [=](MetadataOverZolsim &t) {
        const HSharedPtr body = t.remoteBody(path);
        ASSERT_TRUE(body) << path;
        EXPECT_EQ(body->getStringValue(member).toStdString(), value) << member;
    };
}

// Differs from kRootDocument in Mode, so "AutoDeploy" in the local record shows that a pull was
// taken, as in R13 and R22, and its absence that it was refused, as in R23.
const char kRootChanged[] = R"({"PollingIntervalInMinutes":5,"StagingDirectory":"/tmp/stagingdirectory",)"
                            R"("Mode":"AutoDeploy","OperationRequestor":"OS Administrator","ServiceState":"Disabled"})";
// Readable JSON without Mode. In R12 the read itself works and it is the check of the content that
// refuses it, leaving the record marked not synced.
const char kRootWithoutMode[] = R"({"PollingIntervalInMinutes":5,"StagingDirectory":"/tmp/stagingdirectory",)"
                                R"("OperationRequestor":"OS Administrator"})";
const char kMismatch[] =
    "The ETAG and isWriteSynced flags are not matching, invalidate the current write operation and wait for sync";

// A local value that differs from the "Disabled" of the remote document, so the two sides can be
// told apart. staging does the same against "Idle".
void running(CHIntent &r) { r.setString("ServiceState", "Running"); }
void staging(CHIntent &r) { r.setString("RequestStatus", "Staging"); }

// The rows are built at program start, in definition order with the constants above, which
// therefore have to stay above the table. A row's isWriteSynced false before a pull stands for a
// local change not yet pushed, except for the manager's record, whose pull is taken either way.
const SyncRow kSyncRows[] = {
    {"R01TypedWriteTaken", "CPEVRAData", plantOnly(kPevraData, false),
     [](MetadataOverZolsim &t) { t.metadata->setString("ZRPEVRA", "ServiceState", "Running"); }, Synced, RemoteEtag,
     kRootPath, "", expectRemote(kRootPath, "ServiceState", "Running")},
    // Mended: the local change stays marked, so the next pull pushes it.
    {"R02TypedWriteNotTaken", "CPEVRAData", both(plantOnly(kPevraData, true), faultOf(500, "PATCH", kRootPath, 3)),
     [](MetadataOverZolsim &t) { t.metadata->setString("ZRPEVRA", "ServiceState", "Running"); }, NotSynced, KeptEtag,
     "", errorEntry("Unable to perform set string in NORVA for ZRPEVRA"),
     both(expectLocal(kPevraData, "ServiceState", "Running"), expectRemote(kRootPath, "ServiceState", "Disabled"))},
    {"R03WholeWriteLocalStepPasses", "CPEVRASettingsData",
     [](MetadataOverZolsim &t) {
         // The etag the PUT will bring back is the one the record holds.
         const QString next = QString::number(t.remoteEtag(kSettingsPath).toInt() + 1);
         // With the data service at etag 7 the record gets "8", and the PUT then brings back "8".
         // The local store sees no change of etag and logs that, yet the record must still end up
         // synced.
         t.plant(kSettings, false, next);
     },
     [](MetadataOverZolsim &t) { t.metadata->setSettingsNamespace(settingsObject(staging)); }, Synced, RemoteEtag,
     kSettingsPath, infoEntry("The ETAG value has not changed, not updated on DB"),
     expectLocal(kSettings, "RequestStatus", "Staging")},
    {"R04WholeWriteLocalStepFailsItsCheck", "CPEVRASettingsData", plantOnly(kSettings, false),
     [](MetadataOverZolsim &t) {
         // Without RebootOptions the object fails the local check. Both sides must keep "Idle",
         // which shows that an invalid object is not sent either.
         t.metadata->setSettingsNamespace(settingsObject([](CHIntent &ns) {
             staging(ns);
             ns.removeMember("RebootOptions");
         }));
     },
     NotSynced, KeptEtag, "", errorEntry("Setting data to PEVRA settings failed as data is not valid"),
     both(expectLocal(kSettings, "RequestStatus", "Idle"), expectRemote(kSettingsPath, "RequestStatus", "Idle"))},
    {"R05WholeWriteNotTaken", "CPEVRASettingsData", both(plantOnly(kSettings, true), faultOf(500, "PUT", kSettingsPath, 3)),
     [](MetadataOverZolsim &t) { EXPECT_EQ(t.metadata->setSettingsNamespace(settingsObject(staging)), 0); }, NotSynced,
     KeptEtag, "", errorEntry("Unable to set ZR Tools Settings in NORVA"),
     both(expectLocal(kSettings, "RequestStatus", "Staging"), expectRemote(kSettingsPath, "RequestStatus", "Idle"))},
    {"R06WholeWriteTaken", "CPEVRASettingsData", plantOnly(kSettings, false),
     [](MetadataOverZolsim &t) { t.metadata->setSettingsNamespace(settingsObject(staging)); }, Synced, RemoteEtag,
     kSettingsPath, "",
     [](MetadataOverZolsim &t) {
         const HSharedPtr body = t.remoteBody(kSettingsPath);
         ASSERT_TRUE(body);
         EXPECT_EQ(body->getStringValue("RequestStatus"), "Staging");
         EXPECT_FALSE(body->hasMember("etag"));
         EXPECT_FALSE(body->hasMember("isWriteSynced"));
     }},
    {"R07EtagUpdateAfterAFailedCall", "CPEVRAData", both(plantOnly(kPevraData, true), faultOf(500, "PATCH", kRootPath, 3)),
     [](MetadataOverZolsim &t) { t.metadata->setLastOperationTime(); }, Synced, KeptEtag, "",
     errorEntry("The ETAG value is Empty, not updated on DB"),
     [](MetadataOverZolsim &t) { EXPECT_NE(t.localText(kPevraData, "LastOperationTime"), "None"); }},
    {"R08ResetNotTaken", "CPEVRASettingsData",
     both(plantOnly(kSettings, true, staging), faultOf(500, "PATCH", kSettingsPath, 3)),
     [](MetadataOverZolsim &t) { t.metadata->resetRequest(); }, NotSynced, KeptEtag, "", "",
     expectLocal(kSettings, "RequestStatus", "Idle")},
    {"R09ResetTaken", "CPEVRASettingsData", plantOnly(kSettings, false, staging),
     [](MetadataOverZolsim &t) { t.metadata->resetRequest(); }, NotSynced, KeptEtag, "", "",
     expectLocal(kSettings, "RequestStatus", "Idle")},
    {"R10RequestorTaken", "CPEVRAData", plantOnly(kPevraData, false),
     [](MetadataOverZolsim &t) { t.metadata->updateOperationRequestor(); }, Synced, RemoteEtag, kRootPath, "", {}},
    {"R11LocalManagerRecord", "CQNData", plantOnly(kQNData, false),
     [](MetadataOverZolsim &t) {
         // Written to the local record only: it ends marked synced, but keeps the old etag because
         // no answer from the data service was involved.
         COperatingSystemSettingsNS ns;
         ns.setString("BaselineUri", "https://server/b.iso");
         EXPECT_EQ(t.metadata->setQNData(ns), 0);
     },
     Synced, KeptEtag, "", "", expectLocal(kQNData, "BaselineUri", "https://server/b.iso")},
    {"R12PullFailsItsCheck", "CPEVRAData", both(plantOnly(kPevraData, true), remoteChange(kRootPath, kRootWithoutMode)),
     [](MetadataOverZolsim &t) { t.metadata->syncFromNORVAToDB(true, false); }, NotSynced, KeptEtag, "",
     errorEntry("In SyncFromNORVAToDB(): Unable to read ZRTOOLS NS, sync operation failed"), {}},
    {"R13PullTaken", "CPEVRAData", both(plantOnly(kPevraData, true), remoteChange(kRootPath, kRootChanged)),
     [](MetadataOverZolsim &t) { t.metadata->syncFromNORVAToDB(true, false); }, Synced, RemoteEtag, kRootPath,
     infoEntry("In SyncFromNORVAToDB(): Sync of ZRTOOLS NS is successful"), expectLocal(kPevraData, "Mode", "AutoDeploy")},
    // Present but empty is refused like any present etag.
    {"R14PullRefusedWithAnEmptyEtag", "CPEVRASettingsData",
     [](MetadataOverZolsim &t) {
         // The pull is refused because the record is marked not synced. The fault answers one GET
         // with status 200 and a valid document, so the read succeeds but brings an empty etag.
         // The refused registration keeps the push from settling the conflict, which would hide
         // the result.
         t.plant(kSettings, false, kOldEtag, staging);
         t.adapter->registrationAnswer = 1;
         ASSERT_TRUE(t.remoteFault(200, "GET", kSettingsPath, 1, namespacedocuments::kSettingsDocument));
     },
     [](MetadataOverZolsim &t) { t.metadata->syncFromNORVAToDB(true, false); }, NotSynced, KeptEtag, "",
     errorEntry(kMismatch), expectLocal(kSettings, "RequestStatus", "Staging")},
    {"R15PullRefusedPushTaken", "CPEVRAData",
     both(plantOnly(kPevraData, false, running), both(plantOnly(kSettings, false), plantOnly(kQNData, false))),
     [](MetadataOverZolsim &t) { t.metadata->syncFromNORVAToDB(true, false); }, Synced, RemoteEtag, kRootPath,
     infoEntry("In SyncFromNORVAToDB(): Sync of ZRTOOLS NS is successful"),
     [](MetadataOverZolsim &t) {
         // The local change won: pushed, then read back.
         EXPECT_EQ(t.localText(kPevraData, "ServiceState"), "Running");
         // Looks at the remote side as well, since the local value alone would also be "Running"
         // if the push had never happened. The two other records were planted as not synced and
         // must be settled by the same push.
         const HSharedPtr body = t.remoteBody(kRootPath);
         ASSERT_TRUE(body);
         EXPECT_EQ(body->getStringValue("ServiceState"), "Running");
         EXPECT_FALSE(body->hasMember("isWriteSynced"));
         EXPECT_TRUE(t.local(kQNData)->getBoolValue("isWriteSynced"));
         EXPECT_TRUE(t.local(kSettings)->getBoolValue("isWriteSynced"));
     }},
    {"R16PullRefusedPushFailed", "CPEVRAData", both(plantOnly(kPevraData, false, running), registrationAnswers(1)),
     [](MetadataOverZolsim &t) { t.metadata->syncFromNORVAToDB(true, false); }, NotSynced, KeptEtag, "",
     errorEntry(kMismatch),
     both(expectLocal(kPevraData, "ServiceState", "Running"), expectRemote(kRootPath, "ServiceState", "Disabled"))},
    {"R17ManagerPullTaken", "CQNData",
     both(plantOnly(kQNData, true),
          remoteChange(kManagerPath, R"({"BaselineUri":"https://server/b.iso","InstallState":{"State":"Pending"}})")),
     [](MetadataOverZolsim &t) { t.metadata->syncFromNORVAToDB(false, true); }, Synced, RemoteEtag, kManagerPath,
     infoEntry("In SyncFromNORVAToDB(): Sync of QN NS is successful"),
     expectLocal(kQNData, "BaselineUri", "https://server/b.iso")},
    // After a failed read marked the copy not write-synced, the next read
    // still takes the manager's document: the program never changes that
    // copy for a push of its own.
    {"R17ManagerPullAfterAnUnreadPull", "CQNData",
     both(plantOnly(kQNData, false),
          remoteChange(kManagerPath, R"({"BaselineUri":"https://server/b.iso","InstallState":{"State":"Pending"}})")),
     [](MetadataOverZolsim &t) { t.metadata->syncFromNORVAToDB(false, true); }, Synced, RemoteEtag, kManagerPath,
     infoEntry("In SyncFromNORVAToDB(): Sync of QN NS is successful"),
     expectLocal(kQNData, "BaselineUri", "https://server/b.iso")},
    {"R18ManagerPullUnread", "CQNData",
     both(plantOnly(kQNData, true), [](MetadataOverZolsim &t) { ASSERT_TRUE(t.remoteDrop(kManagerPath)); }),
     [](MetadataOverZolsim &t) { t.metadata->syncFromNORVAToDB(false, true); }, NotSynced, KeptEtag, "",
     errorEntry("In SyncFromNORVAToDB(): Unable to read QN NS, sync operation failed"), {}},
    {"R19InventoryPulled", "CSystemInventory",
     plantOnly(kInventory, true, [](CHIntent &r) { r.setString("NodeStatus", "local"); }),
     [](MetadataOverZolsim &t) { EXPECT_EQ(t.metadata->syncFromNORVAToDB(false, false), 0); }, NoSyncMembers,
     KeptEtag, "", "", expectLocal(kInventory, "NodeStatus", "remote")},
    {"R20InventoryNeverFetched", "CSystemInventory",
     both(plantOnly(kInventory, true, [](CHIntent &r) { r.setString("NodeStatus", "local"); }),
          faultOf(500, "GET", kInventoryPath, 3)),
     [](MetadataOverZolsim &t) { EXPECT_EQ(t.metadata->syncFromNORVAToDB(false, false), 1); }, NoSyncMembers,
     KeptEtag, "", "", expectLocal(kInventory, "NodeStatus", "local")},
    {"R21FirstRunReadBack", "CPEVRAData", [](MetadataOverZolsim &) {},
     [](MetadataOverZolsim &t) { EXPECT_EQ(t.metadata->initializeNamespaces(true), 0); }, Synced, RemoteEtag,
     kRootPath, "",
     [](MetadataOverZolsim &t) {
         // The row itself covers only the root record, so the settings record is checked here. Its
         // presence is asserted first because the next lines dereference it.
         ASSERT_TRUE(t.local(kSettings));
         EXPECT_TRUE(t.local(kSettings)->getBoolValue("isWriteSynced"));
         EXPECT_EQ(t.local(kSettings)->getStringValue("etag"), t.remoteEtag(kSettingsPath));
     }},
    {"R22ReloadAfterIntake", "CPEVRAData", both(plantOnly(kPevraData, true), remoteChange(kRootPath, kRootChanged)),
     [](MetadataOverZolsim &t) { EXPECT_EQ(t.metadata->syncQNToPEVRA(), 0); }, Synced, RemoteEtag, kRootPath, "",
     expectLocal(kPevraData, "Mode", "AutoDeploy")},
    {"R23ReloadRefused", "CPEVRAData", both(plantOnly(kPevraData, false), remoteChange(kRootPath, kRootChanged)),
     [](MetadataOverZolsim &t) { t.metadata->syncQNToPEVRA(); }, NotSynced, KeptEtag, "", errorEntry(kMismatch),
     [](MetadataOverZolsim &t) {
         // Unlike the pull in R15, a refused reload does not push: the local record stays as it
         // was and no registration is made.
         EXPECT_NE(t.localText(kPevraData, "Mode"), "AutoDeploy");
         EXPECT_TRUE(t.adapter->registrations.empty());
     }},
    {"R24Invalidated", "CPEVRAData", plantOnly(kPevraData, false, running),
     [](MetadataOverZolsim &t) {
         // The record was planted with "Running"; finding "Disabled" at the end shows that it was
         // rebuilt from defaults and not restored. The write passes no etag, hence DefaultEtag.
         t.metadata->invalidateNamespace("ZRPEVRA");
         EXPECT_FALSE(t.local(kPevraData));
         // The next write recreates the record from its defaults.
         EXPECT_EQ(t.localStore.setString(kPevraData, "Mode", "OnDemand", QString(), false), 0);
     },
     Synced, DefaultEtag, "", "", expectLocal(kPevraData, "ServiceState", "Disabled")},
};

// googletest needs test names that are unique and made of letters, digits and underscores, so row
// names have to keep to that. The two R17 rows differ in the rest of the name.
INSTANTIATE_TEST_SUITE_P(Rows, MetadataSyncTable, ::testing::ValuesIn(kSyncRows),
                         [](const ::testing::TestParamInfo<SyncRow> &info) { return info.param.name; });

// ---- first run --------------------------------------------------------------------------

TEST_F(MetadataOverZolsim, FirstRunRegistersFromTheInitialValuesThenTheLocalRecordsWin)
{
    entries();
    EXPECT_EQ(metadata->initializeNamespaces(true), 0);

    // A fatal check, because front() on an empty vector would be undefined.
    ASSERT_EQ(adapter->registrations.size(), 1u);
    EXPECT_TRUE(adapter->registrations.front().force);
    QString file;
    ASSERT_TRUE(CGlobal::readFileToString(file, QStringLiteral("/opt/pevra/data/PEVRA_Vyr10.json")));
    const HSharedPtr handed = CHIntent::fromJsonString(adapter->registrations.front().pevra);
    ASSERT_TRUE(handed);
    // Both sides are parsed and compared as records, so differences in the JSON layout don't
    // matter.
    EXPECT_EQ(describeRecord(*handed), describeRecord(*CHIntent::fromJsonString(file)));
    EXPECT_EQ(CHIntent::fromJsonString(adapter->registrations.front().settings)->getStringValue("@odata.type"),
              "#PEVRASettings.v6_9_0.PEVRASettings");
    // The logged paths keep the "bin/.." part: they are expected as built, not in resolved form.
    EXPECT_TRUE(inOrder(entries(), {infoEntry("zrpevraschemafile: /opt/pevra/bin/../data/PEVRA_Vyr10.json"),
                                    infoEntry("zrpevrasettingsschemafiles: /opt/pevra/bin/../data/PEVRASettings_Vyr10.json")}));
    // The namespaces the registration made are read back into the records.
    const std::vector<std::string> lines = requests();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GET " + kRootPath), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GET " + kSettingsPath), lines.end());
    for (const QString &className : {kPevraData, kSettings, kInventory})
        EXPECT_TRUE(local(className)) << className.toStdString();
    // The lower-case spelling differs from the "AutoStage" in kRootDocument, so the record must
    // come from what the registration stored and not from the document set up before.
    EXPECT_EQ(localText(kPevraData, "Mode"), "autostage");
    EXPECT_EQ(local(kPevraData)->getStringValue("etag"), remoteEtag(kRootPath));

    // A later call pushes the local records and reads nothing back.
    clearRequests();
    // Gives the local record a value the initial-values file can't be credited with, so that the
    // second registration shows which source it used.
    ASSERT_TRUE(localStore.setString(kSettings, "RequestStatus", "Staging", QString(), false) == 0);
    EXPECT_EQ(metadata->initializeNamespaces(true), 0);

    // Two in total, one for each call; back() is the second.
    ASSERT_EQ(adapter->registrations.size(), 2u);
    const HSharedPtr pushed = CHIntent::fromJsonString(adapter->registrations.back().settings);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->getStringValue("RequestStatus"), "Staging");
    // The sync members are bookkeeping of the local records and must be gone from what is handed
    // to the data service.
    for (const QString &json : {adapter->registrations.back().pevra, adapter->registrations.back().settings}) {
        const HSharedPtr object = CHIntent::fromJsonString(json);
        ASSERT_TRUE(object);
        EXPECT_FALSE(object->hasMember("etag"));
        EXPECT_FALSE(object->hasMember("isWriteSynced"));
    }
    // The registration stores through simulator operations, which don't appear among the requests,
    // so an empty list means that nothing was read back.
    EXPECT_TRUE(requests().empty());
}

// Chooses the data service interface under the metadata interface: the thin one of this file, or
// CNORVAInterface itself when realInterface is true.
struct MissingFileCase
{
    std::string name;
    bool realInterface;
};

void PrintTo(const MissingFileCase &c, std::ostream *os) { *os << c.name; }

class FirstRunWithoutTheRootFile : public MetadataOverZolsim, public ::testing::WithParamInterface<MissingFileCase>
{
};

TEST_P(FirstRunWithoutTheRootFile, RegistersNothingAndStillReadsBack)
{
    const MissingFileCase &c = GetParam();
    // The fixture has just copied the file into the sandbox, so only that copy is removed.
    ASSERT_TRUE(QFile::remove(real("/opt/pevra/data/PEVRA_Vyr10.json")));
    // Built over the fixture's adapter, so registrations are recorded in the same place whichever
    // interface the case picks. It is declared before overReal, which keeps a pointer to it.
    CNORVAInterface realInterface(adapter.get(), false, false);
    CPEVRAMetadataInterface overReal(&realInterface, &localStore, false);
    CPEVRAMetadataInterface &subject = c.realInterface ? overReal : *metadata;
    entries();
    clearRequests();

    // The unreadable file must show in the result, even though the read-back still takes place.
    EXPECT_EQ(subject.initializeNamespaces(true), 1);

    EXPECT_TRUE(adapter->registrations.empty());
    const std::string path = "/opt/pevra/bin/../data/PEVRA_Vyr10.json";
    const Entries logged = entries();
    EXPECT_TRUE(inOrder(logged, {infoEntry(QStringLiteral("zrpevraschemafile: %1").arg(path.c_str())),
                                 infoEntry(QStringLiteral("Failed to read initial values from %1").arg(path.c_str()))}))
        << joined(logged);
    // The settings file comes second, so its path must not be logged once the root file has
    // failed.
    EXPECT_FALSE(hasEntry(logged, infoEntry("zrpevrasettingsschemafiles: /opt/pevra/bin/../data/PEVRASettings_Vyr10.json")));
    // The read-back is looked for only over the thin interface; for the real one the case makes no
    // claim about requests.
    if (!c.realInterface) {
        const std::vector<std::string> lines = requests();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "GET " + kRootPath), lines.end());
    }
}

const MissingFileCase kMissingFileCases[] = {{"OverTheAdapter", false}, {"OverTheDataServiceInterface", true}};

INSTANTIATE_TEST_SUITE_P(Interfaces, FirstRunWithoutTheRootFile, ::testing::ValuesIn(kMissingFileCases),
                         [](const ::testing::TestParamInfo<MissingFileCase> &info) { return info.param.name; });

// ---- namespaces the data service does not find ---------------------------------------------

TEST_F(MetadataOverZolsim, AWriteNotFoundTwiceRegistersOnceAndStaysLocal)
{
    // Both records are planted so that the registration after the first failed write has local
    // records to work from.
    plant(kPevraData, true);
    plant(kSettings, true);
    // Three attempts of the adapter per write, two writes.
    ASSERT_TRUE(remoteFault(404, "PATCH", kSettingsPath, 6));
    entries();

    // The answer is 0 although the data service took nothing: the local write succeeded, and the
    // failure shows in the log and in isWriteSynced.
    EXPECT_EQ(metadata->setString("Settings", "RequestStatus", "Staging"), 0);

    EXPECT_EQ(adapter->registrations.size(), 1u);
    const std::vector<std::string> lines = requests();
    // Exactly 6: three attempts, one registration, three more attempts. A higher count would mean
    // that the write is repeated after the second failure as well.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "PATCH " + kSettingsPath), 6);
    EXPECT_TRUE(hasEntry(entries(), errorEntry("Unable to perform set string in NORVA for Settings")));
    EXPECT_EQ(localText(kSettings, "RequestStatus"), "Staging");
    EXPECT_FALSE(local(kSettings)->getBoolValue("isWriteSynced"));
}

TEST_F(MetadataOverZolsim, ADroppedProviderIsRegisteredAgainAndTheWriteGoesThrough)
{
    // "Running" differs from the "Disabled" in kRootDocument, so it can appear remotely only if
    // the namespace was created from the local record.
    plant(kPevraData, true, kOldEtag, running);
    ASSERT_TRUE(remoteDrop(kRootPath));

    EXPECT_EQ(metadata->setString("ZRPEVRA", "Mode", "AutoDeploy"), 0);

    ASSERT_EQ(adapter->registrations.size(), 1u);
    const HSharedPtr body = remoteBody(kRootPath);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->getStringValue("Mode"), "AutoDeploy");
    // The local record was what the registration created the namespace from.
    EXPECT_EQ(body->getStringValue("ServiceState"), "Running");
    // The write counts as synced only with the etag of the recreated namespace; the planted one
    // belonged to the dropped document.
    EXPECT_TRUE(local(kPevraData)->getBoolValue("isWriteSynced"));
    EXPECT_EQ(local(kPevraData)->getStringValue("etag"), remoteEtag(kRootPath));
}

// A key without a namespace of its own is written locally and marked
// synced: the data-service interface sends nothing for it.
TEST_F(MetadataOverZolsim, DeployResultsAreWrittenOnlyLocally)
{
    // CNORVAInterface itself is used, since its handling of such a key is what is tested; the thin
    // interface has a rule of its own for unknown keys.
    CNORVAInterface realInterface(adapter.get(), false, false);
    CPEVRAMetadataInterface overReal(&realInterface, &localStore, false);
    QFile file(real("/opt/pevra/vital/DeployResults.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // isWriteSynced starts as false, so the true expected below can only come from the write.
    file.write(R"({"Probe":"old","isWriteSynced":false})");
    // QFile buffers its output, and the object lives to the end of the test. Without the close,
    // the write below could load a file that is still empty.
    file.close();
    clearRequests();

    EXPECT_EQ(overReal.setString("DeployResults", "Probe", "new"), 0);

    EXPECT_EQ(localText(QStringLiteral("DeployResults"), "Probe"), "new");
    EXPECT_TRUE(local(QStringLiteral("DeployResults"))->getBoolValue("isWriteSynced"));
    EXPECT_TRUE(requests().empty());
}

} // namespace
