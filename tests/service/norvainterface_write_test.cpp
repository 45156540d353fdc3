// Typed writes of one member: what each key sends (one member by PATCH,
// two namespaces whole), how each value type is carried, which writes are
// skipped as unchanged, and that a write the data service did not take
// leaves the cache as it was, so the same write is sent again.
#include "namespacedocuments.h"
#include "norvainterface_fixture.h"

#include <functional>
#include <ostream>

namespace {

using namespace interfacetest;

// ---- how each value type travels ------------------------------------------------------------

// One write and the body it must send.
struct WriteCase
{
    const char *name;
    std::function<int(CNORVAInterface &, std::optional<QString> &)> write;
    const char *body;
};

void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

std::string writeCaseName(const ::testing::TestParamInfo<WriteCase> &info) { return info.param.name; }

const WriteCase kTypes[] = {
    {"String", [](CNORVAInterface &n, std::optional<QString> &e) { return n.setString("Settings", "Probe", "text", e); },
     R"({"Probe":"text"})"},
    {"Int", [](CNORVAInterface &n, std::optional<QString> &e) { return n.setInt("Settings", "Probe", 42, e); },
     R"({"Probe":42})"},
    {"Double", [](CNORVAInterface &n, std::optional<QString> &e) { return n.setDouble("Settings", "Probe", 2.5, e); },
     R"({"Probe":2.5})"},
    {"Bool", [](CNORVAInterface &n, std::optional<QString> &e) { return n.setBool("Settings", "Probe", true, e); },
     R"({"Probe":true})"},
    {"Record",
     [](CNORVAInterface &n, std::optional<QString> &e) {
         return n.setHIntent("Settings", "Probe", record(R"({"Action":"Never","DelaySeconds":0})"), e);
     },
     R"({"Probe":{"Action":"Never","DelaySeconds":0}})"},
    {"RecordList",
     [](CNORVAInterface &n, std::optional<QString> &e) {
         const HSharedPtr first = record(R"({"MessageID":"one"})");
         const HSharedPtr second = record(R"({"MessageID":"two","MessageArgs":["a"]})");
         return n.setHIntentList("Settings", "AdditionalMessageIDs", HIntentList{first, second}, e);
     },
     R"({"AdditionalMessageIDs":[{"MessageID":"one"},{"MessageID":"two","MessageArgs":["a"]}]})"},
};

class OneMemberWrites : public InterfaceTest, public ::testing::WithParamInterface<WriteCase>
{
};

TEST_P(OneMemberWrites, PatchExactlyThatMemberWithItsType)
{
    const WriteCase &c = GetParam();
    ASSERT_TRUE(store(kSettings, namespacedocuments::kSettingsDocument));
    ASSERT_EQ(primed("Settings"), 0);
    std::optional<QString> etag;
    EXPECT_EQ(c.write(*norva, etag), 0);
    EXPECT_EQ(requestLines(), (std::vector<std::string>{line("PATCH", kSettings), line("GET", kSettings)}));
    EXPECT_EQ(bodyOf("PATCH", kSettings), json(c.body));
    ASSERT_TRUE(etag.has_value());
    EXPECT_EQ(etag->toStdString(), "2");
    // The data service merged it into the namespace.
    const Json::Value sent = json(c.body);
    const std::string member = sent.getMemberNames().front();
    EXPECT_EQ(stored(kSettings)[member], sent[member]);
    EXPECT_EQ(stored(kSettings)["OperationMode"].asString(), "Online");
}

INSTANTIATE_TEST_SUITE_P(Interface, OneMemberWrites, ::testing::ValuesIn(kTypes), writeCaseName);

// ---- what each key sends ---------------------------------------------------------------------

struct KeyCase
{
    const char *name;
    const char *key;
    std::function<bool(InterfaceTest &)> setUp; // puts the namespace in place
    std::vector<std::string> requests;          // after the load
    const char *body;                           // of the first request; nullptr: none sent
};

class KeyedWrites : public InterfaceTest, public ::testing::WithParamInterface<KeyCase>
{
public:
    using InterfaceTest::primed;
    using InterfaceTest::store;
    bool fixture(const char *name) { return sim.Op("dataservice_fixture", std::string("{\"name\":\"") + name + "\"}"); }
    bool managerTaskSettings()
    {
        CQNTaskSettingsNS tasks;
        tasks.setString("Existing", "kept");
        std::optional<QString> etag;
        return norva->setQNTaskSettingsNamespace(tasks, etag) == 0;
    }
};

const KeyCase kKeys[] = {
    {"RootPatchesTheMember", "ZRPEVRA",
     [](InterfaceTest &t) { return static_cast<KeyedWrites &>(t).store(kRoot, namespacedocuments::kRootDocument); },
     {line("PATCH", kRoot), line("GET", kRoot)}, R"({"Probe":"value"})"},
    {"ManagerDocumentPatchesTheMember", "ZrServerSettings",
     [](InterfaceTest &t) { return static_cast<KeyedWrites &>(t).fixture("firmwaredriverbaselinesettings"); },
     {line("PATCH", kBaseline), line("GET", kBaseline)}, R"({"Probe":"value"})"},
    {"TaskSettingsPatchTheMember", "tasksettings",
     [](InterfaceTest &t) {
         return static_cast<KeyedWrites &>(t).store(kTaskSettings, std::string(R"({"TaskSettings":)") + kTaskList + "}");
     },
     {line("PATCH", kTaskSettings), line("GET", kTaskSettings)}, R"({"Probe":"value"})"},
    {"InventoryIsPutWhole", "SystemInventory",
     [](InterfaceTest &t) { return static_cast<KeyedWrites &>(t).store(kInventory, R"({"Existing":"kept"})"); },
     {line("PUT", kInventory), line("GET", kInventory)}, R"({"Existing":"kept","Probe":"value"})"},
    {"ManagerTaskSettingsArePatchedWhole", "qntasksettings",
     [](InterfaceTest &t) { return static_cast<KeyedWrites &>(t).managerTaskSettings(); },
     {line("PATCH", kManagerTaskSettings), line("GET", kManagerTaskSettings)},
     R"({"Existing":"kept","Probe":"value"})"},
    {"DeployResultsSendNothing", "DeployResults", [](InterfaceTest &) { return true; }, {}, nullptr},
    {"TheTaskQueueIsOnlyRead", "updatetaskqueue", [](InterfaceTest &) { return true; },
     {line("GET", kTaskQueue)}, nullptr},
};

void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

TEST_P(KeyedWrites, SendWhatTheirNamespaceTakes)
{
    const KeyCase &c = GetParam();
    ASSERT_TRUE(c.setUp(*this)) << sim.LastError();
    const QString key = QString::fromLatin1(c.key);
    ASSERT_EQ(primed(key), 0);
    std::optional<QString> etag;
    EXPECT_EQ(norva->setString(key, "Probe", "value", etag), 0);
    const std::vector<std::string> requests = requestLines();
    EXPECT_EQ(requests, c.requests);
    if (c.body) {
        ASSERT_FALSE(requests.empty());
        const std::string first = requests.front();
        const size_t blank = first.find(' ');
        Json::Value sent = bodyOf(first.substr(0, blank), first.substr(blank + 1));
        // The inventory object starts with its identity on new-generation
        // controllers; only the members matter here.
        sent.removeMember("@odata.id");
        sent.removeMember("@odata.context");
        EXPECT_EQ(sent, json(c.body));
    }
    EXPECT_EQ(norva->getNamespaceCopy(key)->hasMember("Probe"), c.body != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Interface, KeyedWrites, ::testing::ValuesIn(kKeys),
                         [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

TEST_F(InterfaceTest, TheManagerDocumentIsPatchedInTheMiniImageModeUnread)
{
    make(true, true);
    std::optional<QString> etag;
    EXPECT_EQ(norva->setString("ZrServerSettings", "MessageID", "id", etag), 0);
    EXPECT_EQ(requestLines(), (std::vector<std::string>{line("PATCH", kBaseline), line("GET", kBaseline)}));
    EXPECT_EQ(bodyOf("PATCH", kBaseline), json(R"({"MessageID":"id"})"));
}

// ---- skipped and sent ----------------------------------------------------------------------------

TEST_F(InterfaceTest, AnUnchangedValueSendsNothing)
{
    ASSERT_TRUE(store(kSettings, namespacedocuments::kSettingsDocument));
    ASSERT_EQ(primed("Settings"), 0);
    std::optional<QString> etag;
    EXPECT_EQ(norva->setString("Settings", "OperationMode", "Online", etag), 0);
    EXPECT_EQ(norva->setBool("Settings", "RebootAllowed", true, etag), 0);
    EXPECT_TRUE(sim.HttpsRequests().empty());
    EXPECT_FALSE(etag.has_value());
}

// A member the cache lacks reads as its getter's default; writing that
// default must still reach the data service.
const WriteCase kDefaults[] = {
    {"FalseToAnAbsentFlag",
     [](CNORVAInterface &n, std::optional<QString> &e) { return n.setBool("ZRPEVRA", "RebootAllowed", false, e); },
     R"({"RebootAllowed":false})"},
    {"EmptyTextToAnAbsentText",
     [](CNORVAInterface &n, std::optional<QString> &e) { return n.setString("ZRPEVRA", "LastOperationTime", "", e); },
     R"({"LastOperationTime":""})"},
    {"TheIntSentinelToAnAbsentInt",
     [](CNORVAInterface &n, std::optional<QString> &e) {
         return n.setInt("ZRPEVRA", "ZRTRELMPID", CHIntent::INT_SENTINEL, e);
     },
     R"({"ZRTRELMPID":-3276890})"},
    {"TheDoubleSentinelToAnAbsentDouble",
     [](CNORVAInterface &n, std::optional<QString> &e) {
         return n.setDouble("ZRPEVRA", "Ratio", CHIntent::DOUBLE_SENTINEL, e);
     },
     // The record form writes a whole double without its fraction.
     R"({"Ratio":-65335})"},
};

class AbsentMemberDefaults : public InterfaceTest, public ::testing::WithParamInterface<WriteCase>
{
};

TEST_P(AbsentMemberDefaults, AreSent)
{
    const WriteCase &c = GetParam();
    ASSERT_TRUE(store(kRoot, namespacedocuments::kRootDocument));
    ASSERT_EQ(primed("ZRPEVRA"), 0);
    std::optional<QString> etag;
    EXPECT_EQ(c.write(*norva, etag), 0);
    EXPECT_EQ(bodyOf("PATCH", kRoot), json(c.body));
    // Now it is there, and the same write is unchanged.
    ASSERT_TRUE(sim.ClearJournal());
    EXPECT_EQ(c.write(*norva, etag), 0);
    EXPECT_TRUE(sim.HttpsRequests().empty());
}

INSTANTIATE_TEST_SUITE_P(Interface, AbsentMemberDefaults, ::testing::ValuesIn(kDefaults), writeCaseName);

// ---- writes the data service did not take ------------------------------------------------------

struct FailedCase
{
    const char *name;
    const char *method; // of the request answered 500
    std::function<int(CNORVAInterface &, std::optional<QString> &)> write;
};

CZRToolsSettingsNS offlineSettings()
{
    CZRToolsSettingsNS settings;
    const HSharedPtr document = record(namespacedocuments::kSettingsDocument);
    if (document)
        settings.assign(*document);
    settings.setString("OperationMode", "Offline");
    return settings;
}

const FailedCase kFailed[] = {
    {"TypedWrite", "PATCH",
     [](CNORVAInterface &n, std::optional<QString> &e) { return n.setString("Settings", "OperationMode", "Offline", e); }},
    {"WholeWrite", "PUT",
     [](CNORVAInterface &n, std::optional<QString> &e) { return n.setSettingsNamespace(offlineSettings(), e); }},
};

void PrintTo(const FailedCase &c, std::ostream *os) { *os << c.name; }

class FailedWrites : public InterfaceTest, public ::testing::WithParamInterface<FailedCase>
{
};

TEST_P(FailedWrites, LeaveTheCacheAsItWasAndAreSentAgain)
{
    const FailedCase &c = GetParam();
    ASSERT_TRUE(store(kSettings, namespacedocuments::kSettingsDocument));
    ASSERT_EQ(primed("Settings"), 0);
    ASSERT_TRUE(answerWith(500, c.method, 3));
    std::optional<QString> etag;
    EXPECT_EQ(c.write(*norva, etag), 18);
    EXPECT_EQ(norva->getString("Settings", "OperationMode", etag), "Online");
    EXPECT_EQ(takeRequests(), std::vector<std::string>(3, line(c.method, kSettings)));

    EXPECT_EQ(c.write(*norva, etag), 0);
    EXPECT_EQ(takeRequests(), (std::vector<std::string>{line(c.method, kSettings), line("GET", kSettings)}));
    EXPECT_EQ(norva->getString("Settings", "OperationMode", etag), "Offline");
    EXPECT_EQ(stored(kSettings)["OperationMode"].asString(), "Offline");
}

INSTANTIATE_TEST_SUITE_P(Interface, FailedWrites, ::testing::ValuesIn(kFailed),
                         [](const ::testing::TestParamInfo<FailedCase> &info) { return std::string(info.param.name); });

TEST_F(InterfaceTest, AWriteTheNamespaceCheckRefusesLeavesTheCacheAsItWas)
{
    ASSERT_TRUE(store(kSettings, namespacedocuments::kSettingsDocument));
    ASSERT_EQ(primed("Settings"), 0);
    CZRToolsSettingsNS incomplete;
    incomplete.setString("OperationMode", "Offline");
    std::optional<QString> etag;
    EXPECT_EQ(norva->setSettingsNamespace(incomplete, etag), 1);
    EXPECT_TRUE(sim.HttpsRequests().empty());
    EXPECT_EQ(norva->getString("Settings", "RequestStatus", etag), "Idle");
}

TEST_F(InterfaceTest, AValueOfAnotherTypeThanTheCachedMemberIsNotSent)
{
    ASSERT_TRUE(store(kRoot, namespacedocuments::kRootDocument));
    ASSERT_EQ(primed("ZRPEVRA"), 0);
    log.takeEntries();
    std::optional<QString> etag;
    EXPECT_EQ(norva->setString("ZRPEVRA", "PollingIntervalInMinutes", "often", etag), 1);
    EXPECT_EQ(norva->setHIntent("ZRPEVRA", "Mode", HSharedPtr(), etag), 1);
    EXPECT_TRUE(sim.HttpsRequests().empty());
    EXPECT_EQ(log.takeEntries(), (Entries{errorEntry("Unable to set PollingIntervalInMinutes in ZRPEVRA name space"),
                                          errorEntry("Unable to set Mode in ZRPEVRA name space")}));
    EXPECT_EQ(norva->getInt("ZRPEVRA", "PollingIntervalInMinutes", etag), 5);
}

TEST_F(InterfaceTest, AWriteWhoseLoadFailsAnswersTheLoad)
{
    ASSERT_TRUE(drop(kRoot));
    std::optional<QString> etag;
    EXPECT_EQ(norva->setString("ZRPEVRA", "Mode", "OnDemand", etag), 72);
    EXPECT_EQ(takeRequests(), std::vector<std::string>(3, line("GET", kRoot)));
}

} // namespace
