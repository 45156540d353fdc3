/*
 * Drives the real interface code through a subclass that reads and writes over the adapter, and
 * gives tests a fixture to prepare and inspect the simulated controller. A typed call picks a
 * cached object by its key, loads it if its flag is not set, then reads the member or changes it
 * and sends the change. Tests store the documents first, call the interface, and then compare the
 * cached objects, the recorded writes and stamps, the request journal and the document now held by
 * the simulator. Documents must be stored before the first load of their key, since later loads
 * may answer from the cache.
 */
#pragma once
// The data-service interface against the simulated controller: the
// adapter's fixture (zolsim, the stand-in controller client, the main log,
// waits recorded instead of slept) and an interface whose loading and typed
// member access stand in for the namespace cache over that adapter, so the
// update mode, the request intake and push and the log upload meet a real
// data service and a real BLOB store.
#include "namespacedocuments.h"
#include "norvaadapter_fixture.h"

#include "dataservice/norvainterface.h"
#include "state/operatingsystemsettingsns.h"
#include "zol/norvaadapter.h"

#include <QMetaType>

#include <algorithm>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace dataservicetest {

using adaptertest::Entries;
using testsupport::errorEntry;
using testsupport::infoEntry;
using testsupport::warnEntry;

// The namespace cache as the interface keeps it: each namespace read once
// through the adapter until its flag is cleared (the task queue on every
// load, the manager's document once per attempt), typed reads that throw
// for a missing or mistyped member, and typed writes that skip an unchanged
// value, set the cached member and send it with the namespace's one-member
// PATCH (the inventory and the manager's task settings whole). Besides, it
// notes every typed write as "Key.Member", answers the controller's time
// from controllerTime and notes the time stamps it is asked for.
class DataService : public CNORVAInterface
{
public:
    // The adapter is used through a plain pointer by each load and write, so it has to outlive
    // this object.
    explicit DataService(CNORVAAdapter *adapter, bool offlineEnvironment = false, bool miniImageMode = false)
        : CNORVAInterface(adapter, offlineEnvironment, miniImageMode)
    {
    }

    // Returns 0 for success, for a cache hit and for a key with nothing to load, so 0 alone does
    // not prove that a request was made. Other values are the adapter's result.
    int loadNamespace(const QString &key, std::optional<QString> &etag, bool force) override
    {
        // An absent etag goes to the adapter as a null string. The caller's etag is replaced only
        // after a request, at the end of the function, so the early returns leave it as it was.
        QString text = etag.value_or(QString());
        int result = 0;
        if (key == QLatin1String("ZRPEVRA")) {
            if (m_pevraFetched && !force)
                return 0;
            result = m_adapter->getPevraNamespace(m_pevra, text);
            // A failed read leaves a clear flag clear, so the next access tries again. A flag
            // already set stays set when a forced reload fails.
            m_pevraFetched = m_pevraFetched || result == 0;
        } else if (key == QLatin1String("Settings")) {
            if (m_settingsFetched && !force)
                return 0;
            result = m_adapter->getSettingsNamespace(m_settings, text);
            m_settingsFetched = m_settingsFetched || result == 0;
        } else if (key == QLatin1String("SystemInventory")) {
            if (m_systemInventoryFetched && !force)
                return 0;
            result = m_adapter->getSystemInventory(m_systemInventory, text);
            m_systemInventoryFetched = m_systemInventoryFetched || result == 0;
        } else if (key == QLatin1String("tasksettings")) {
            if (m_taskSettingsFetched && !force)
                return 0;
            result = m_adapter->getTaskSettings(m_taskSettings, text);
            m_taskSettingsFetched = m_taskSettingsFetched || result == 0;
        } else if (key == QLatin1String("ZrServerSettings")) {
            if (m_zrServerSettingsFetched && !force)
                return 0;
            // In this mode no request is made and both flags stay clear. The caller still gets 0,
            // so reads go on with whatever the cached object holds.
            if (m_miniImageMode) {
                m_zrServerSettingsFetched = m_qnNamespaceRead = false;
                return 0;
            }
            result = m_adapter->getBaselineSettings(m_zrServerSettings, text);
            // Set even when the read failed, unlike the flags above: the second load then returns
            // 0 without a request. For example, a first load that fails with 5 returns 5 and the
            // next returns 0, while m_qnNamespaceRead stays false.
            m_zrServerSettingsFetched = true;
            m_qnNamespaceRead = result == 0;
        } else if (key == QLatin1String("updatetaskqueue")) {
            // Without Redfish the queue is left as it is and counts as loaded.
            if (!m_adapter->isRedfish())
                return 0;
            // No flag guards this read, so two member reads from the queue make two requests and
            // may see different contents.
            result = m_adapter->getZolTaskQueue(m_taskQueue, text);
        } else {
            // Reached for unknown keys and also for qntasksettings, which has a cached object to
            // write to but is not read here.
            return 0;
        }
        etag = text;
        return result;
    }

    // Clears only the flag: the cached object keeps its members until the next load. Keys not
    // named here are ignored.
    void clearFetchedFlag(const QString &key) override
    {
        if (key == QLatin1String("ZRPEVRA"))
            m_pevraFetched = false;
        else if (key == QLatin1String("Settings"))
            m_settingsFetched = false;
        else if (key == QLatin1String("SystemInventory"))
            m_systemInventoryFetched = false;
        else if (key == QLatin1String("ZrServerSettings"))
            m_zrServerSettingsFetched = m_qnNamespaceRead = false;
    }

    bool hasMember(const QString &key, const QString &member, std::optional<QString> &etag) override
    {
        // Taking the pointer before the load is fine, because it addresses a member of this object
        // that the load fills in place. A failed load answers false, the same as an absent member.
        const CHIntent *object = cached(key);
        return loadNamespace(key, etag, false) == 0 && object && object->hasMember(member);
    }

    int getInt(const QString &key, const QString &member, std::optional<QString> &etag) override
    {
        // The member's type code must be LongLong. The fallback 0 makes T an int, so the value is
        // already narrowed when read returns it.
        return static_cast<int>(read(key, member, etag, QMetaType::LongLong, 0,
                                     [](const CHIntent &o, const QString &m, bool *ok) { return o.getLongLong(m, ok); }));
    }
    QString getString(const QString &key, const QString &member, std::optional<QString> &etag) override
    {
        return read(key, member, etag, QMetaType::QString, QString(),
                    [](const CHIntent &o, const QString &m, bool *ok) { return o.getStringValue(m, ok); });
    }
    double getDouble(const QString &key, const QString &member, std::optional<QString> &etag) override
    {
        // The type code must match exactly: a number held as LongLong throws here and is not
        // converted.
        return read(key, member, etag, QMetaType::Double, 0.0,
                    [](const CHIntent &o, const QString &m, bool *ok) { return o.getDoubleValue(m, ok); });
    }
    bool getBool(const QString &key, const QString &member, std::optional<QString> &etag) override
    {
        return read(key, member, etag, QMetaType::Bool, false,
                    [](const CHIntent &o, const QString &m, bool *ok) { return o.getBoolValue(m, ok); });
    }
    HSharedPtr getHIntent(const QString &key, const QString &member, std::optional<QString> &etag) override
    {
        // Records and lists skip the type check of read and do not throw from this class. A failed
        // load or an unknown key gives a null pointer, or an empty list in the two methods below.
        const CHIntent *object = cached(key);
        if (loadNamespace(key, etag, false) != 0 || !object)
            return HSharedPtr();
        return CHIntent(*object).getHIntentValue(member);
    }
    HIntentList getHIntentList(const QString &key, const QString &member, std::optional<QString> &etag) override
    {
        const CHIntent *object = cached(key);
        if (loadNamespace(key, etag, false) != 0 || !object)
            return HIntentList();
        return CHIntent(*object).getHIntentListValue(member);
    }
    QStringList getStringList(const QString &key, const QString &member, std::optional<QString> &etag) override
    {
        const CHIntent *object = cached(key);
        if (loadNamespace(key, etag, false) != 0 || !object)
            return QStringList();
        return object->getStringListValue(member);
    }

    int setString(const QString &key, const QString &member, const QString &value, std::optional<QString> &etag) override
    {
        // The lambda runs after the load, so the comparison is with the loaded value. Returning
        // false for an equal value keeps write from sending a request.
        return write(key, member, etag, CNORVAAdapter::StringMember, [&](CHIntent &o) {
            return o.getStringValue(member) == value ? false : o.setStringValue(member, value);
        });
    }
    int setInt(const QString &key, const QString &member, int value, std::optional<QString> &etag) override
    {
        return write(key, member, etag, CNORVAAdapter::IntMember, [&](CHIntent &o) {
            return o.getInt(member) == value ? false : o.setIntValue(member, value);
        });
    }
    int setDouble(const QString &key, const QString &member, double value, std::optional<QString> &etag) override
    {
        return write(key, member, etag, CNORVAAdapter::DoubleMember, [&](CHIntent &o) {
            return o.getDoubleValue(member) == value ? false : o.setDoubleValue(member, value);
        });
    }
    int setBool(const QString &key, const QString &member, bool value, std::optional<QString> &etag) override
    {
        return write(key, member, etag, CNORVAAdapter::BoolMember, [&](CHIntent &o) {
            return o.getBoolValue(member) == value ? false : o.setBoolValue(member, value);
        });
    }
    int setHIntent(const QString &key, const QString &member, const HSharedPtr &value,
                   std::optional<QString> &etag) override
    {
        // There is no comparison with the old record, so setting an equal one is still sent. The
        // old member is removed first and the setter's answer decides whether the request follows.
        return write(key, member, etag, CNORVAAdapter::RecordMember, [&](CHIntent &o) {
            o.removeMember(member);
            return o.setHIntentValue(member, value);
        });
    }
    int setHIntentList(const QString &key, const QString &member, const HIntentList &value,
                       std::optional<QString> &etag) override
    {
        return write(key, member, etag, CNORVAAdapter::RecordListMember, [&](CHIntent &o) {
            o.removeMember(member);
            return o.setHIntentListValue(member, value);
        });
    }

    QString getCurrentZolTime(std::optional<QString> &) override
    {
        // Counts the calls so that a test can tell how often the time was asked for. No request is
        // made and the etag is not touched.
        ++timeReads;
        return controllerTime;
    }
    int setLastOperationTime(std::optional<QString> &) override
    {
        // Only the name is noted, with no request and no entry in writes. Both stamp methods share
        // the list, so it also shows their order.
        stamps.push_back("LastOperationTime");
        return 0;
    }
    void setLastUpdatedZolTimeStamp(std::optional<QString> &) override { stamps.push_back("LastUpdatedZolTimeStamp"); }
    int fillInstallationOptions(const CHIntent &document, const HSharedPtr &options) override
    {
        // Downgrade is the one option copied. A null options pointer is accepted and still answers
        // 0.
        if (options)
            options->setBoolValue(QStringLiteral("Downgrade"), document.getBoolValue(QStringLiteral("Downgrade")));
        return 0;
    }

    // The cached objects, as the operations left them.
    const COperatingSystemSettingsNS &cachedManagerDocument() const { return m_zrServerSettings; }
    const CZRToolsSettingsNS &cachedSettings() const { return m_settings; }
    // Tells a manager document that was really read from one whose load merely returned 0 after an
    // earlier failure or in mini image mode.
    bool managerNamespaceRead() const { return m_qnNamespaceRead; }
    int taskQueueCount() const { return m_taskQueueCount; }

    // Set by the test before the call. Until then it is a null string.
    QString controllerTime;
    int timeReads = 0;
    // In call order, including writes that were skipped as unchanged, failed to load or named an
    // unknown key. Requests actually sent have to be looked up in the simulator's journal.
    std::vector<std::string> writes;
    std::vector<std::string> stamps;

private:
    // Maps a key to the object inherited from the interface, which keeps ownership. Unknown keys
    // give null, and callers must check for it.
    CHIntent *cached(const QString &key)
    {
        if (key == QLatin1String("ZRPEVRA"))
            return &m_pevra;
        if (key == QLatin1String("Settings"))
            return &m_settings;
        if (key == QLatin1String("SystemInventory"))
            return &m_systemInventory;
        if (key == QLatin1String("ZrServerSettings"))
            return &m_zrServerSettings;
        if (key == QLatin1String("qntasksettings"))
            return &m_qnTaskSettings;
        if (key == QLatin1String("tasksettings"))
            return &m_taskSettings;
        if (key == QLatin1String("updatetaskqueue"))
            return &m_taskQueue;
        return nullptr;
    }

    template <typename T, typename Getter>
    T read(const QString &key, const QString &member, std::optional<QString> &etag, int type, T fallback, Getter get)
    {
        // A failed load returns the fallback without throwing; exceptions are kept for a load that
        // succeeded but gave no usable member. Callers therefore can't tell a fallback of 0 or
        // false from a real value.
        const CHIntent *object = cached(key);
        if (loadNamespace(key, etag, false) != 0)
            return fallback;
        // Copied after the load so that it holds the fresh members. An unknown key gets an empty
        // record and goes on to the checks below.
        const CHIntent copy = object ? CHIntent(*object) : CHIntent();
        // Only an empty member name gives this message. A named member is judged by its type code
        // in the next check.
        if (member.isEmpty())
            throw std::runtime_error(QStringLiteral("Field %1 is missing while reading from Zol").arg(member).toStdString());
        if (copy.getMemberType(member) != type)
            throw std::runtime_error(
                QStringLiteral("Type mismatch when reading field %1 from Zol").arg(member).toStdString());
        bool ok = false;
        const T value = get(copy, member, &ok);
        if (!ok)
            throw std::runtime_error(
                QStringLiteral("Unable to read %1 from %2 name space").arg(member, key).toStdString());
        return value;
    }

    // change answers whether it changed the cached object (false: the
    // value was unchanged, nothing is sent).
    template <typename Change>
    int write(const QString &key, const QString &member, std::optional<QString> &etag, int typeCode, Change change)
    {
        // Noted before anything can return early, so the list shows what the interface tried to
        // write. Key Settings with member A gives "Settings.A".
        writes.push_back((key + QLatin1Char('.') + member).toStdString());
        CHIntent *object = cached(key);
        if (!object)
            return 0;
        // The load must come before the change: a later first load would fill the object from the
        // controller and drop the new value. Its error is returned with the cached object
        // unchanged by this write.
        const int loaded = loadNamespace(key, etag, false);
        if (loaded != 0)
            return loaded;
        // This call both edits the cached object and decides about sending. The object keeps the
        // new value whatever the request then answers.
        if (!change(*object))
            return 0;
        QString text = etag.value_or(QString());
        int result = 0;
        // The two whole-document requests have no use for member and typeCode. A key without a
        // branch, such as updatetaskqueue, changes only the cached object and returns 0.
        if (key == QLatin1String("ZRPEVRA"))
            result = m_adapter->patchPevraNamespace(*object, member, typeCode, text);
        else if (key == QLatin1String("Settings"))
            result = m_adapter->patchSettingsNamespace(*object, member, typeCode, text);
        else if (key == QLatin1String("ZrServerSettings"))
            result = m_adapter->patchBaselineSettings(*object, member, typeCode, text);
        else if (key == QLatin1String("tasksettings"))
            result = m_adapter->patchTaskSettings(*object, member, typeCode, text);
        else if (key == QLatin1String("SystemInventory"))
            result = m_adapter->putSystemInventory(*object, text);
        else if (key == QLatin1String("qntasksettings"))
            result = m_adapter->patchQNTaskSettings(*object, text);
        etag = text;
        return result;
    }
};

// Resources of the simulated data service.
const std::string kRootPath = "/redfish/v1/systems/1/zrpevra/";
const std::string kSettingsPath = "/redfish/v1/systems/1/zrpevra/Settings/";
const std::string kManagerPath = "/redfish/v1/systems/1/zrserversettings/firmwaredriverbaselinesettings/";
const std::string kTaskQueuePath = "/redfish/v1/updateService/updatetaskqueue/";

// A JSON object text with the members of extra added to (or put in place
// of) those of base; a null in extra removes the member.
inline std::string withMembers(const std::string &base, const std::string &extra)
{
    // With base {"A":1,"B":2} and extra {"B":null,"C":3} the result is {"A":1,"C":3}. Member order
    // is not kept, because rapidjson's RemoveMember moves the last member into the gap; compare
    // results by name, not as text.
    rapidjson::Document merged;
    merged.Parse(base.c_str());
    rapidjson::Document add;
    add.Parse(extra.c_str());
    // Text that does not parse ends up here too. The failure is not fatal and base is returned, so
    // the test goes on but is reported as failed.
    if (!merged.IsObject() || !add.IsObject()) {
        ADD_FAILURE() << "not a JSON object: " << base << " / " << extra;
        return base;
    }
    for (auto &member : add.GetObject()) {
        // AddMember moves its arguments, so name and value are first copied into merged's own
        // allocator and add stays intact while it is iterated.
        rapidjson::Value name(member.name, merged.GetAllocator());
        rapidjson::Value value(member.value, merged.GetAllocator());
        // Needed before adding, since AddMember does not look for an existing name and would leave
        // two members with the same one.
        merged.RemoveMember(name);
        // A null removes the member.
        if (!value.IsNull())
            merged.AddMember(name, value, merged.GetAllocator());
    }
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    merged.Accept(writer);
    return out.GetString();
}

// A record's members in their JSON form, one "name=value" line each, in
// name order (the record keeps them in hash order).
inline std::string sortedMembers(const HSharedPtr &record)
{
    // The marker texts let a comparison fail with a readable message where a null record would
    // otherwise be dereferenced.
    if (!record)
        return "<null>";
    rapidjson::Document doc;
    doc.Parse(CHIntent::toJson(*record).toStdString().c_str());
    if (!doc.IsObject())
        return "<not an object>";
    std::vector<std::string> parts;
    for (auto &m : doc.GetObject()) {
        rapidjson::StringBuffer out;
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        m.value.Accept(writer);
        // Values keep their JSON form, so the string 1 gives A="1" and the number gives A=1.
        parts.push_back(std::string(m.name.GetString()) + "=" + out.GetString());
    }
    // Whole lines are sorted, so the equals sign takes part when one name begins another: A1=2
    // comes before A=1.
    std::sort(parts.begin(), parts.end());
    std::string joined;
    for (const std::string &p : parts)
        joined += p + "\n";
    return joined;
}

// Builds a fresh adapter and interface for each test, so no cached document or flag carries over
// to the next one.
class DataServiceTest : public adaptertest::AdapterTest
{
protected:
    void SetUp() override
    {
        // The base must run first because the adapter is built on its controller. A fatal
        // assertion in there only leaves that function, hence the check before going on.
        AdapterTest::SetUp();
        if (HasFatalFailure())
            return;
        // The virtual choices are asked here and not in a constructor, so the overrides of a
        // derived fixture take effect.
        adapter.reset(new zolsimclient::Adapter(controller, isRedfish()));
        // Mini image mode keeps its default of false; a test for it has to build its own
        // DataService.
        dataService.reset(new DataService(adapter.get(), offlineEnvironment()));
    }
    void TearDown() override
    {
        // Reverse order of creation: the interface uses the adapter and the adapter uses the
        // controller. After a failed SetUp the pointers are null and reset does nothing.
        dataService.reset();
        adapter.reset();
        AdapterTest::TearDown();
    }

    virtual bool isRedfish() const { return true; }
    virtual bool offlineEnvironment() const { return false; }

    // The program's root namespace and Settings, passing their checks, with
    // the members of extra besides.
    void storeRoot(const std::string &extra = "{}")
    {
        // A failed assertion leaves only this helper, and the calling test continues unless it
        // checks for fatal failures itself.
        ASSERT_TRUE(store(kRootPath, withMembers(namespacedocuments::kRootDocument, extra))) << sim.LastError();
    }
    void storeSettings(const std::string &extra = "{}")
    {
        ASSERT_TRUE(store(kSettingsPath, withMembers(namespacedocuments::kSettingsDocument, extra)))
            << sim.LastError();
    }
    void storeManager(const std::string &document)
    {
        // Stored exactly as given; no default document is merged in as for the root and Settings.
        ASSERT_TRUE(store(kManagerPath, document)) << sim.LastError();
    }
    // A new last item of the controller's task queue; its URI.
    std::string queueItem(const std::string &item)
    {
        // The item is pasted in unquoted, so it must itself be JSON text. ASSERT macros need a
        // void function, so a failure is added by hand and an empty URI returned.
        rapidjson::Document answer;
        if (!sim.Op("taskqueue_add", "{\"item\":" + item + "}", answer)) {
            ADD_FAILURE() << sim.LastError();
            return std::string();
        }
        return answer["uri"].GetString();
    }

    // The document the data service holds at path (null when it holds none).
    HSharedPtr document(const std::string &path)
    {
        // Asks the simulator directly, past the interface and its cache, so it shows what really
        // arrived. The path is pasted in without escaping and must not contain quotes or
        // backslashes.
        rapidjson::Document answer;
        if (!sim.Op("dataservice_read", "{\"path\":\"" + path + "\"}", answer) || !answer["body"].IsObject())
            return HSharedPtr();
        rapidjson::StringBuffer out;
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        answer["body"].Accept(writer);
        return CHIntent::fromJsonString(QString::fromUtf8(out.GetString()));
    }
    std::string member(const std::string &path, const char *name)
    {
        // The marker keeps a missing document apart from a document whose member is empty.
        const HSharedPtr body = document(path);
        return body ? body->getStringValue(QString::fromLatin1(name)).toStdString() : std::string("<no document>");
    }

    // The requests of one method the data service answered since the
    // journal was last cleared, as their targets.
    std::vector<std::string> targetsOf(const std::string &method)
    {
        // Kept in journal order with repeats, so tests can check both the number and the sequence
        // of requests. The method is compared exactly, including case.
        std::vector<std::string> targets;
        for (const zolsimtest::HttpsRequest &r : sim.HttpsRequests())
            if (r.method == method)
                targets.push_back(r.target);
        return targets;
    }

    // The entries of the data-service interface's own unit since the last
    // call.
    Entries interfaceEntries() { return log.takeEntriesOf(QStringLiteral("norvainterface")); }

    // Declared before dataService so that, even without TearDown, it is destroyed after the
    // interface that uses it.
    std::unique_ptr<zolsimclient::Adapter> adapter;
    std::unique_ptr<DataService> dataService;
};

} // namespace dataservicetest
