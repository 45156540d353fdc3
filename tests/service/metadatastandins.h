#pragma once
// Stand-ins around the metadata interface: a data service whose answers the
// test plans, which records every call with the etag it came with, and an
// adapter whose provider registration is recorded instead of sent; and the
// checks of the log entries an operation wrote.
//
//   RecordingAdapter adapter;                 // registration answers 0
//   PlannedDataService dataService(&adapter);
//   dataService.plan("setString", {{72}, {72}});
//   CPEVRAMetadataInterface metadata(&dataService, &store, false);
#include "dataservice/norvainterface.h"
#include "hintent/hintent.h"
#include "zol/norvaadapter.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace metadatatest {

typedef std::vector<std::string> LogEntries;

// One SET parameter as the command line hands it in: a key's id and its text.
struct Parameter
{
    int keyId;
    const char *value;
};

inline HIntentList parameterList(std::initializer_list<Parameter> parameters)
{
    HIntentList list;
    for (const Parameter &p : parameters) {
        HSharedPtr record(new CHIntent());
        record->setString(QStringLiteral("parameter_name"), QStringLiteral("key"));
        record->setString(QStringLiteral("parameter_value"), QString::fromUtf8(p.value));
        record->setLongLong(QStringLiteral("parameter_index"), p.keyId);
        list << record;
    }
    return list;
}


inline bool hasEntry(const LogEntries &entries, const std::string &entry)
{
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// Whether expected appear in entries in this order (others between them).
inline bool inOrder(const LogEntries &entries, const LogEntries &expected)
{
    auto at = entries.begin();
    for (const std::string &entry : expected) {
        at = std::find(at, entries.end(), entry);
        if (at == entries.end())
            return false;
        ++at;
    }
    return true;
}

inline std::string joined(const LogEntries &entries)
{
    std::string text;
    for (const std::string &entry : entries)
        text += entry + "\n";
    return text;
}

// One answer of a data-service call. Without an etag the call leaves the
// caller's etag as it was, as a call that sent no request does; with
// numberedEtag a taken call answers "e<n>", n the call's position among all
// calls, and a refused one an empty etag, as an error body without ETag.
struct Answer
{
    int rc = 0;
    std::optional<QString> etag;
    bool numberedEtag = true;
};

inline Answer answered(int rc) { return Answer{rc, std::nullopt, true}; }
inline Answer withEtag(int rc, const QString &etag) { return Answer{rc, etag, false}; }
inline Answer withoutRequest(int rc) { return Answer{rc, std::nullopt, false}; }

struct Call
{
    std::string name;
    QString key;
    std::optional<QString> etagOnEntry;
};

struct Registration
{
    QString pevra, settings, inventory; // as JSON
    bool force = false;
};

// The adapter, built as the program builds it, with the registration
// recorded and answered by the test. It sends nothing unless asked to.
class RecordingAdapter : public CNORVAAdapter
{
public:
    RecordingAdapter() : CNORVAAdapter(QStringLiteral("/opt/pevra/bin"), false, true) {}

    int registerProvider(CHIntent &pevra, const CHIntent &settings, const CHIntent &inventory, bool force) override
    {
        registrations.push_back({CHIntent::toJson(pevra), CHIntent::toJson(settings), CHIntent::toJson(inventory), force});
        return registrationAnswer;
    }

    std::vector<Registration> registrations;
    int registrationAnswer = 0;
};

// Every data-service operation the metadata interface calls answers from
// the plan of its name (in order), then with 0 and a numbered etag. The
// namespace copies come from the documents below, copied whatever the rc.
class PlannedDataService : public CNORVAInterface
{
public:
    explicit PlannedDataService(CNORVAAdapter *adapter = nullptr) : CNORVAInterface(adapter, false, false) {}

    void plan(const std::string &name, std::vector<Answer> answers) { m_plans[name] = std::move(answers); }

    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const Call &call : calls)
            result.push_back(call.name);
        return result;
    }
    int count(const std::string &name) const
    {
        int n = 0;
        for (const Call &call : calls)
            n += call.name == name ? 1 : 0;
        return n;
    }

    // ---- what the calls see and send ----
    std::vector<Call> calls;
    std::vector<QString> sent; // the whole-namespace objects written, as JSON
    CZRToolsNS pevra;
    CZRToolsSettingsNS settings;
    COperatingSystemSettingsNS qn;
    CZRToolsSystemInventoryNS inventory;
    QString providerType = QStringLiteral("#PEVRA.v6_9_0.PEVRA");
    QString operationMode = QStringLiteral("Online");
    QString zolTime = QStringLiteral("2024-05-01T13:45:00Z");
    QStringList clearedFlags;

    // ---- one-member access ----
    int setString(const QString &key, const QString &, const QString &, std::optional<QString> &etag) override
    {
        return take("setString", key, etag);
    }
    int setInt(const QString &key, const QString &, int, std::optional<QString> &etag) override
    {
        return take("setInt", key, etag);
    }
    int setDouble(const QString &key, const QString &, double, std::optional<QString> &etag) override
    {
        return take("setDouble", key, etag);
    }
    int setBool(const QString &key, const QString &, bool, std::optional<QString> &etag) override
    {
        return take("setBool", key, etag);
    }
    int setHIntent(const QString &key, const QString &, const HSharedPtr &, std::optional<QString> &etag) override
    {
        return take("setHIntent", key, etag);
    }
    int setHIntentList(const QString &key, const QString &, const HIntentList &, std::optional<QString> &etag) override
    {
        return take("setHIntentList", key, etag);
    }
    QString getString(const QString &key, const QString &member, std::optional<QString> &etag) override
    {
        take("getString", key, etag);
        return QStringLiteral("remote ") + member;
    }

    // ---- namespaces ----
    int loadNamespace(const QString &key, std::optional<QString> &etag, bool) override
    {
        return take("loadNamespace", key, etag);
    }
    void clearFetchedFlag(const QString &key) override { clearedFlags << key; }
    int getPEVRANamespace(CZRToolsNS &out, std::optional<QString> &etag, bool) override
    {
        const int rc = take("getPEVRANamespace", QStringLiteral("ZRPEVRA"), etag);
        out.assign(pevra);
        return rc;
    }
    int getSettingsNamespace(CZRToolsSettingsNS &out, std::optional<QString> &etag, bool) override
    {
        const int rc = take("getSettingsNamespace", QStringLiteral("Settings"), etag);
        out.assign(settings);
        return rc;
    }
    int getZrServerSettings(COperatingSystemSettingsNS &out, std::optional<QString> &etag, bool) override
    {
        const int rc = take("getZrServerSettings", QStringLiteral("ZrServerSettings"), etag);
        out.assign(qn);
        return rc;
    }
    int getSystemInventory(CZRToolsSystemInventoryNS &out, std::optional<QString> &etag, bool) override
    {
        const int rc = take("getSystemInventory", QStringLiteral("SystemInventory"), etag);
        if (rc == 0)
            out.assign(inventory);
        return rc;
    }
    int setSettingsNamespace(const CZRToolsSettingsNS &ns, std::optional<QString> &etag) override
    {
        sent.push_back(CHIntent::toJson(ns));
        return take("setSettingsNamespace", QStringLiteral("Settings"), etag);
    }
    int setPEVRANamespace(const CZRToolsNS &ns, std::optional<QString> &etag) override
    {
        sent.push_back(CHIntent::toJson(ns));
        return take("setPEVRANamespace", QStringLiteral("ZRPEVRA"), etag);
    }
    int setSystemInventory(const CZRToolsSystemInventoryNS &ns, std::optional<QString> &etag) override
    {
        sent.push_back(CHIntent::toJson(ns));
        return take("setSystemInventory", QStringLiteral("SystemInventory"), etag);
    }
    int setTaskSettingsNamespace(const CTaskSettingsNS &, std::optional<QString> &etag) override
    {
        return take("setTaskSettingsNamespace", QStringLiteral("tasksettings"), etag);
    }
    int setQNTaskSettingsNamespace(const CQNTaskSettingsNS &, std::optional<QString> &etag) override
    {
        return take("setQNTaskSettingsNamespace", QStringLiteral("qntasksettings"), etag);
    }
    int clearSystemInventory() override
    {
        std::optional<QString> etag;
        return take("clearSystemInventory", QStringLiteral("SystemInventory"), etag);
    }
    int getZRPEVRAProviderType(QString &out, std::optional<QString> &etag) override
    {
        const int rc = take("getZRPEVRAProviderType", QStringLiteral("ZRPEVRA"), etag);
        out = rc == 0 ? providerType : QString();
        return rc;
    }
    int getOperationMode(QString &out) override
    {
        std::optional<QString> etag;
        const int rc = take("getOperationMode", QStringLiteral("Settings"), etag);
        out = operationMode;
        return rc;
    }

    // ---- time, schedule, mode ----
    QString getCurrentZolTime(std::optional<QString> &etag) override
    {
        return take("getCurrentZolTime", QStringLiteral("ZRPEVRA"), etag) == 0 ? zolTime : QString();
    }
    int setLastOperationTime(std::optional<QString> &etag) override
    {
        return take("setLastOperationTime", QStringLiteral("ZRPEVRA"), etag);
    }
    int setScheduleStatus(int, std::optional<QString> &etag) override
    {
        return take("setScheduleStatus", QStringLiteral("Settings"), etag);
    }
    int refreshUpdateMode() override
    {
        std::optional<QString> etag;
        return take("refreshUpdateMode", QString(), etag);
    }

    // ---- the manager's requests ----
    int syncQNToSettings(std::optional<QString> &etag, bool) override
    {
        return take("syncQNToSettings", QStringLiteral("ZrServerSettings"), etag);
    }
    int updateOperationRequestor(std::optional<QString> &etag) override
    {
        return take("updateOperationRequestor", QStringLiteral("ZRPEVRA"), etag);
    }
    int resetRequest(std::optional<QString> &etag) override
    {
        return take("resetRequest", QStringLiteral("Settings"), etag);
    }
    int refreshNamespaces(bool, bool, bool, bool, std::optional<QString> &etag) override
    {
        return take("refreshNamespaces", QString(), etag);
    }
    int syncStateToQN(std::optional<QString> &etag, bool, bool) override
    {
        return take("syncStateToQN", QStringLiteral("ZrServerSettings"), etag);
    }
    int setAdditionalMessageIDs(const QString &, const QString &, bool) override
    {
        std::optional<QString> etag;
        return take("setAdditionalMessageIDs", QStringLiteral("Settings"), etag);
    }

private:
    int take(const std::string &name, const QString &key, std::optional<QString> &etag)
    {
        calls.push_back({name, key, etag});
        Answer answer;
        std::vector<Answer> &plan = m_plans[name];
        if (!plan.empty()) {
            answer = plan.front();
            plan.erase(plan.begin());
        }
        if (answer.numberedEtag)
            etag = answer.rc == 0 ? QStringLiteral("e%1").arg(calls.size()) : QString(QLatin1String(""));
        else if (answer.etag)
            etag = answer.etag;
        return answer.rc;
    }

    std::map<std::string, std::vector<Answer>> m_plans;
};

} // namespace metadatatest
