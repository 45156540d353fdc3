// Copies of whole cached namespaces and the writers that replace a whole
// namespace: a copy by key (empty for a key without a namespace), the
// copies that load first, the whole writes with their verb and resource,
// the cleared inventory, and the two single-purpose reads.
#include "generationflag.h"
#include "namespacedocuments.h"
#include "norvainterface_fixture.h"

#include <functional>
#include <ostream>

namespace {

using namespace interfacetest;
using testsupport::GenerationFlag;

TEST_F(InterfaceTest, ACopyByKeyIsDeepAndOnlyForTheSevenKeys)
{
    ASSERT_TRUE(store(kSettings, namespacedocuments::kSettingsDocument));
    ASSERT_EQ(primed("Settings"), 0);
    for (const char *key : {"settings", "DeployResults", "Unknown", ""}) {
        SCOPED_TRACE(key);
        const HSharedPtr copy = norva->getNamespaceCopy(key);
        ASSERT_TRUE(copy);
        EXPECT_TRUE(copy->getMemberNames().isEmpty());
    }
    const HSharedPtr copy = norva->getNamespaceCopy("Settings");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getClassName(), "CZRToolsSettingsNS");
    const HSharedPtr options = copy->getHIntentValue("RebootOptions");
    ASSERT_TRUE(options);
    options->setString("Action", "Never");
    copy->setString("OperationMode", "Offline");
    const HSharedPtr again = norva->getNamespaceCopy("Settings");
    EXPECT_EQ(again->getStringValue("OperationMode"), "Online");
    EXPECT_EQ(again->getHIntentByPath({"RebootOptions"})->getStringValue("Action"), "IfNeeded");
}

TEST_F(InterfaceTest, TheInventoryCopyNeedsAFetchedNamespace)
{
    ASSERT_TRUE(answerWith(500, "GET", 3));
    CZRToolsSystemInventoryNS out;
    out.setString("Untouched", "yes");
    std::optional<QString> etag;
    EXPECT_EQ(norva->getSystemInventory(out, etag, false), 1);
    EXPECT_TRUE(out.hasMember("Untouched"));

    ASSERT_TRUE(store(kInventory, R"({"NodeStatus":"OK"})"));
    log.takeEntries();
    EXPECT_EQ(norva->getSystemInventory(out, etag, false), 0);
    EXPECT_FALSE(out.hasMember("Untouched"));
    EXPECT_EQ(out.getStringValue("NodeStatus"), "OK");
    EXPECT_EQ(out.getClassName(), "CZRToolsSystemInventoryNS");
    // The audit flush that follows may log what it made of the health log.
    const Entries entries = log.takeEntries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), infoEntry("Reading from the System Inventory NORVA")),
              entries.end());

    // Forced, it reads again.
    ASSERT_TRUE(store(kInventory, R"({"NodeStatus":"Degraded"})"));
    ASSERT_TRUE(sim.ClearJournal());
    EXPECT_EQ(norva->getSystemInventory(out, etag, false), 0);
    EXPECT_EQ(out.getStringValue("NodeStatus"), "OK");
    EXPECT_EQ(norva->getSystemInventory(out, etag, true), 0);
    EXPECT_EQ(out.getStringValue("NodeStatus"), "Degraded");
    EXPECT_EQ(requestLines(), std::vector<std::string>{line("GET", kInventory)});
}

TEST_F(InterfaceTest, TheOtherCopiesAreMadeWhateverTheLoadAnswers)
{
    ASSERT_TRUE(drop(kRoot));
    CZRToolsNS root;
    root.setString("Untouched", "yes");
    std::optional<QString> etag;
    EXPECT_EQ(norva->getPEVRANamespace(root, etag, false), 72);
    EXPECT_TRUE(root.getMemberNames().isEmpty());
    EXPECT_EQ(root.getClassName(), "CZRToolsNS");

    ASSERT_TRUE(sim.Op("dataservice_fixture", R"({"name":"firmwaredriverbaselinesettings"})"));
    COperatingSystemSettingsNS document;
    EXPECT_EQ(norva->getZrServerSettings(document, etag, false), 0);
    EXPECT_EQ(document.getStringValue("InstallType"), "FirmwareOnly");
    EXPECT_EQ(document.getClassName(), "COperatingSystemSettingsNS");
}

// ---- whole-namespace writes ----------------------------------------------------------------

struct WholeCase
{
    const char *name;
    const char *key;
    std::function<int(CNORVAInterface &, const CHIntent &, std::optional<QString> &)> write;
    const char *document;
    std::string method;
    std::string path;
};

template <typename Namespace>
Namespace as(const CHIntent &content)
{
    Namespace object;
    object.assign(content);
    return object;
}

const WholeCase kWholes[] = {
    {"Inventory", "SystemInventory",
     [](CNORVAInterface &n, const CHIntent &c, std::optional<QString> &e) {
         return n.setSystemInventory(as<CZRToolsSystemInventoryNS>(c), e);
     },
     R"({"NodeStatus":"OK","Components":[{"Name":"bios"}]})", "PUT", kInventory},
    {"Settings", "Settings",
     [](CNORVAInterface &n, const CHIntent &c, std::optional<QString> &e) {
         return n.setSettingsNamespace(as<CZRToolsSettingsNS>(c), e);
     },
     namespacedocuments::kSettingsDocument, "PUT", kSettings},
    {"Root", "ZRPEVRA",
     [](CNORVAInterface &n, const CHIntent &c, std::optional<QString> &e) {
         return n.setPEVRANamespace(as<CZRToolsNS>(c), e);
     },
     namespacedocuments::kRootDocument, "PUT", kRoot},
    {"ManagerTaskSettings", "qntasksettings",
     [](CNORVAInterface &n, const CHIntent &c, std::optional<QString> &e) {
         return n.setQNTaskSettingsNamespace(as<CQNTaskSettingsNS>(c), e);
     },
     R"({"TaskSettings":[{"Properties":{"TaskResults":{"TaskState":"Idle"}}}]})", "PATCH", kManagerTaskSettings},
    {"TaskSettings", "tasksettings",
     [](CNORVAInterface &n, const CHIntent &c, std::optional<QString> &e) {
         return n.setTaskSettingsNamespace(as<CTaskSettingsNS>(c), e);
     },
     R"({"TaskSettings":[{"anything":true}]})", "PUT", kTaskSettings},
};

void PrintTo(const WholeCase &c, std::ostream *os) { *os << c.name; }

class WholeWrites : public InterfaceTest, public ::testing::WithParamInterface<WholeCase>
{
};

TEST_P(WholeWrites, ReplaceTheCacheAndSendTheWholeNamespace)
{
    const WholeCase &c = GetParam();
    const HSharedPtr content = record(c.document);
    ASSERT_TRUE(content);
    std::optional<QString> etag;
    EXPECT_EQ(c.write(*norva, *content, etag), 0);
    EXPECT_EQ(requestLines(), (std::vector<std::string>{line(c.method, c.path), line("GET", c.path)}));
    EXPECT_EQ(bodyOf(c.method, c.path), json(c.document));
    ASSERT_TRUE(etag.has_value());
    EXPECT_FALSE(etag->isEmpty());
    const HSharedPtr cached = norva->getNamespaceCopy(c.key);
    EXPECT_EQ(json(CHIntent::toJson(*cached).toStdString()), json(c.document));
}

INSTANTIATE_TEST_SUITE_P(Interface, WholeWrites, ::testing::ValuesIn(kWholes),
                         [](const ::testing::TestParamInfo<WholeCase> &info) { return std::string(info.param.name); });

TEST_F(InterfaceTest, AClearedInventoryHoldsOnlyItsIdentity)
{
    GenerationFlag newGeneration(true);
    ASSERT_TRUE(store(kInventory, R"({"NodeStatus":"OK","Components":[{"Name":"bios"}]})"));
    ASSERT_EQ(primed("SystemInventory"), 0);
    EXPECT_EQ(norva->clearSystemInventory(), 0);
    const Json::Value identity = json(R"({"@odata.id":"/redfish/v1/Systems/1/zrpevra/systeminventory/",)"
                                      R"("@odata.context":"/redfish/v1/$metadata#pevra.pevra/"})");
    EXPECT_EQ(bodyOf("PUT", kInventory), identity);
    EXPECT_EQ(stored(kInventory), identity);
    EXPECT_FALSE(norva->getNamespaceCopy("SystemInventory")->hasMember("NodeStatus"));
}

// ---- the single-purpose reads --------------------------------------------------------------------

struct ProviderTypeCase
{
    const char *name;
    bool isRedfish;
    const char *document; // of the root namespace in its address set
    const char *expected;
};

const ProviderTypeCase kProviderTypes[] = {
    {"RedfishReadsTheODataType", true,
     R"({"PollingIntervalInMinutes":5,"StagingDirectory":"/tmp/s","Mode":"AutoDeploy",)"
     R"("OperationRequestor":"OS Administrator","@odata.type":"#ZrPevra.v1_0_0.ZrPevra","Type":"legacy"})",
     "#ZrPevra.v1_0_0.ZrPevra"},
    {"LegacyReadsTheType", false,
     R"({"PollingIntervalInMinutes":5,"StagingDirectory":"/tmp/s","Mode":"AutoDeploy",)"
     R"("OperationRequestor":"OS Administrator","@odata.type":"#ZrPevra.v1_0_0.ZrPevra","Type":"ZrPevra.1.0.0"})",
     "ZrPevra.1.0.0"},
    {"AnAbsentTypeIsEmpty", true, namespacedocuments::kRootDocument, ""},
};

void PrintTo(const ProviderTypeCase &c, std::ostream *os) { *os << c.name; }

class ProviderTypes : public InterfaceTest, public ::testing::WithParamInterface<ProviderTypeCase>
{
};

TEST_P(ProviderTypes, ComeFromTheMemberOfTheAddressSet)
{
    const ProviderTypeCase &c = GetParam();
    make(c.isRedfish, false);
    ASSERT_TRUE(store(c.isRedfish ? kRoot : kLegacyRoot, c.document));
    QString type = QStringLiteral("stale");
    std::optional<QString> etag;
    EXPECT_EQ(norva->getZRPEVRAProviderType(type, etag), 0);
    EXPECT_EQ(type.toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Interface, ProviderTypes, ::testing::ValuesIn(kProviderTypes),
                         [](const ::testing::TestParamInfo<ProviderTypeCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(InterfaceTest, TheOperationModeIsEmptyWhenSettingsCannotBeRead)
{
    QString mode = QStringLiteral("stale");
    ASSERT_TRUE(answerWith(500, "GET", 3));
    log.takeEntries();
    EXPECT_EQ(norva->getOperationMode(mode), 1);
    EXPECT_TRUE(mode.isEmpty());
    const Entries entries = log.takeEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), infoEntry("operationMode is empty"));

    ASSERT_TRUE(store(kSettings, namespacedocuments::kSettingsDocument));
    EXPECT_EQ(norva->getOperationMode(mode), 0);
    EXPECT_EQ(mode, "Online");
}

} // namespace
