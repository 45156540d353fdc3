#pragma once
// The data-service interface over the REST adapter against the simulated
// data service. The adapter answers for itself the controller facts and the
// start-up pre-checks the interface asks of it (whether a manager manages
// the server, the controller's time), and counts the pre-checks, so a test
// says what the controller is like and sees what the interface made of it.
#include "norvaadapter_fixture.h"

#include "dataservice/norvainterface.h"
#include "hintent/hintent.h"

#include <json/json.h>

#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace interfacetest {

using namespace adaptertest;

const std::string kRoot = "/redfish/v1/systems/1/zrpevra/";
const std::string kSettings = "/redfish/v1/systems/1/zrpevra/Settings/";
const std::string kInventory = "/redfish/v1/systems/1/zrpevra/SystemInventory/";
const std::string kTaskSettings = "/redfish/v1/systems/1/zrpevra/tasksettings/";
const std::string kBaseline = "/redfish/v1/systems/1/zrserversettings/firmwaredriverbaselinesettings/";
const std::string kManagerTaskSettings = "/redfish/v1/systems/1/zrserversettings/tasksettings/";
const std::string kTaskQueue = "/redfish/v1/updateService/updatetaskqueue/";
const std::string kLegacyRoot = "/rest/v1/systems/1/zrpevra";

// Two tasks the manager's task-settings check accepts.
constexpr char kTaskList[] =
    R"([{"Properties":{"BaselineSettings":{"Type":"bios","ProgramName":"biosconfig","Order":1},)"
    R"("TaskResults":{"TaskState":"Pending"}}},)"
    R"({"Properties":{"BaselineSettings":{"Type":"storage","ProgramName":"storageconfig","Order":2},)"
    R"("TaskResults":{"TaskState":"Idle"}}}])";

class FactsAdapter : public zolsimclient::Adapter
{
public:
    explicit FactsAdapter(zolsimclient::Controller &controller, bool isRedfish = true)
        : zolsimclient::Adapter(controller, isRedfish)
    {
    }

    bool isManagedBySkyve() override { return skyve; }
    bool isManagedByQuinsar() override { return quinsar; }
    void runStartupPrechecks() override { ++prechecks; }
    // The next of the given answers; no time once they are used up.
    QString getZolDateTime(QString &etag) override
    {
        ++timeReads;
        etag = QStringLiteral("time-etag");
        if (times.empty())
            return QString();
        const QString time = times.front();
        times.pop_front();
        return time;
    }

    bool skyve = false;
    bool quinsar = false;
    int prechecks = 0;
    int timeReads = 0;
    std::deque<QString> times;
};

inline std::string line(const std::string &method, const std::string &path) { return method + " " + path; }

// The parsed JSON of a text; a null value when it is not JSON.
inline Json::Value parsedJson(const std::string &text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
        return Json::Value();
    return value;
}

class InterfaceTest : public AdapterTest
{
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        if (HasFatalFailure())
            return;
        make(true, false);
    }
    void TearDown() override
    {
        norva.reset();
        adapter.reset();
        AdapterTest::TearDown();
    }

    // A new adapter and interface pair in place of the old.
    void make(bool isRedfish, bool miniImageMode)
    {
        norva.reset();
        adapter.reset(new FactsAdapter(controller, isRedfish));
        norva.reset(new CNORVAInterface(adapter.get(), false, miniImageMode));
    }

    // The requests since the last call (or since the journal was cleared).
    std::vector<std::string> takeRequests()
    {
        std::vector<std::string> lines = requestLines();
        EXPECT_TRUE(sim.ClearJournal());
        return lines;
    }

    // The body of the first request of that method and path since the
    // journal was cleared, parsed; null when there is none.
    Json::Value bodyOf(const std::string &method, const std::string &path)
    {
        for (const zolsimtest::HttpsRequest &r : sim.HttpsRequests()) {
            if (r.method == method && r.target == path)
                return parsedJson(r.body);
        }
        return Json::Value();
    }

    // What the simulated data service holds at path, parsed.
    Json::Value stored(const std::string &path)
    {
        rapidjson::Document doc;
        if (!sim.Op("dataservice_read", "{\"path\":\"" + path + "\"}", doc) || !doc.HasMember("body"))
            return Json::Value();
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        doc["body"].Accept(writer);
        return parsedJson(buffer.GetString());
    }

    // Loads key and forgets what the journal holds, so a test sees only
    // what its own step sends.
    int primed(const QString &key)
    {
        std::optional<QString> etag;
        const int result = norva->loadNamespace(key, etag, false);
        EXPECT_TRUE(sim.ClearJournal());
        return result;
    }

    std::unique_ptr<FactsAdapter> adapter;
    std::unique_ptr<CNORVAInterface> norva;
};

inline HSharedPtr record(const std::string &json) { return recordFromJson(json); }

inline Json::Value json(const std::string &text) { return parsedJson(text); }

} // namespace interfacetest
