// SET against the simulated controller through the data-service interface
// and the adapter: what zolsim holds after a run, in the order the writes
// reached it, and the controller's task queue closing the baseline URI.
#include "namespacedocuments.h"
#include "norvaadapter_fixture.h"
#include "settingsstore_fixture.h"
#include "zolsimexecutorstack.h"

#include "config/importconfigcommandexecutor.h"
#include "config/setcommandexecutor.h"
#include "dataservice/jsoninterface.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "state/command.h"

#include <rapidjson/document.h>

#include <QDir>
#include <QFile>

#include <memory>

namespace {

using namespace adaptertest;

// Both paths are used to plant the documents, to read members back and to build the expected "PUT
// " targets, which are compared as whole strings, trailing slash included.
const std::string kRootPath = "/redfish/v1/systems/1/zrpevra/";
const std::string kSettingsPath = "/redfish/v1/systems/1/zrpevra/Settings/";

// A command executor whose run does nothing except add one to a counter and answer 0. Passed to
// CSetCommandExecutor as the backup, it lets a test see from the counter whether that step was
// started.
class Counted : public CCommandExecutor
{
public:
    explicit Counted(CPEVRAMetadataInterface *metadata) : CCommandExecutor(false, true, metadata) {}
    int execute() override
    {
        ++runs;
        return 0;
    }
    int runs = 0;
};

// Builds the record list the SET executor works on: the key id goes in as a number, the value as
// text even where it means a number or a boolean. The polling interval is passed as "30", for
// example, and the first test then reads the number 30 back.
HIntentList parameterList(std::initializer_list<std::pair<int, const char *>> parameters)
{
    HIntentList list;
    for (const auto &p : parameters) {
        // A new record is needed for each pair, since the list holds shared pointers and one
        // reused record would show the last pair in every place.
        HSharedPtr record(new CHIntent());
        record->setLongLong(QStringLiteral("parameter_index"), p.first);
        record->setString(QStringLiteral("parameter_value"), QString::fromUtf8(p.second));
        list << record;
    }
    return list;
}

// The settings live in two places here: the documents the simulated controller holds, read through
// member(), and the local JSON files, read through CHIntent::loadFromJsonFile. A test can
// therefore check the two sides of a run apart from each other.
class SetAgainstZolsim : public zolsimexecutors::ZolsimExecutorTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the lines below already use the simulator and
        // the local store.
        AdapterTest::SetUp();
        ASSERT_TRUE(store(kRootPath, namespacedocuments::kRootDocument));
        ASSERT_TRUE(store(kSettingsPath, namespacedocuments::kSettingsDocument));
        plantLocal(QStringLiteral("CPEVRAData"), [](CHIntent &r) {
            r.setString("Mode", "ondemand");
            r.setString("OperationRequestor", "OS Administrator");
        });
        // SaveLogs starts as false so that the true which the first test loads from this file must
        // come from the run itself.
        plantLocal(QStringLiteral("CPEVRASettingsData"), [](CHIntent &r) {
            r.setString("RequestStatus", "Idle");
            r.setBool("SaveLogs", false);
            r.setBool("DirectDeploy", true);
            r.setBool("EnableZolQueuedUpdates", false);
        });
        // The stack is made before the backup because the backup is handed the address of the
        // stack's metadata object.
        stack.reset(new Stack(controller));
        backup.reset(new Counted(&stack->metadata));
        // Cleared last, so that nothing recorded during set-up is left over for the exact
        // comparison of the write list.
        ASSERT_TRUE(sim.Op("clear_journal"));
    }
    // Undoes SetUp in reverse: the backup holds a pointer into the stack, so it goes first, and
    // the base fixture goes last. If an assertion ended SetUp early, both pointers are still null
    // and resetting them does nothing.
    void TearDown() override
    {
        backup.reset();
        stack.reset();
        AdapterTest::TearDown();
    }


    // Runs one new SET executor, returns its exit code and leaves its console output in printed,
    // replacing that of an earlier call. The stack and the backup are the fixture's own, so
    // backup->runs adds up over several calls in one test.
    int run(const HIntentList &parameters)
    {
        // One counter fills both other executor slots; its count is not looked at.
        const CCommandExecutorSharedPtr none(new Counted(&stack->metadata));
        CSetCommandExecutor set(false, false, &stack->metadata, parameters, none, none, backup,
                                QStringLiteral("/opt/pevra/bin"), false);
        testsupport::ConsoleCapture console;
        const int result = set.execute();
        printed = console.take();
        return result;
    }

    // A member of a document zolsim holds, as JSON text; "absent" when the
    // document or the member is missing.
    std::string member(const std::string &path, const char *name)
    {
        rapidjson::Document doc;
        // The order of the checks matters: rapidjson's operator[] needs the name to exist, so each
        // HasMember stands before the access it guards. The path goes into the request without
        // escaping, which works for the two constants because they hold no quotes or backslashes.
        if (!sim.Op("dataservice_read", "{\"path\":\"" + path + "\"}", doc) || !doc.HasMember("body") ||
            !doc["body"].IsObject() || !doc["body"].HasMember(name))
            return "absent";
        // Strings come back without quotes, so the string "true" and the boolean true give the
        // same answer.
        const rapidjson::Value &value = doc["body"][name];
        if (value.IsString())
            return value.GetString();
        if (value.IsBool())
            return value.GetBool() ? "true" : "false";
        if (value.IsInt64())
            return std::to_string(value.GetInt64());
        // Null, arrays, objects and numbers that are no signed 64-bit integer, such as 1.5, end
        // here.
        return "other";
    }

    // The writes zolsim received, as "METHOD target".
    std::vector<std::string> writeTargets()
    {
        // Reads are left out so that the expected list does not depend on how often the documents
        // are fetched; the order of the remaining requests is kept.
        std::vector<std::string> lines;
        for (const zolsimtest::HttpsRequest &r : sim.HttpsRequests())
            if (r.method != "GET")
                lines.push_back(r.method + " " + r.target);
        return lines;
    }

    // The member order is a rule: C++ builds members in the order they are declared, and the data
    // service takes the address of the adapter, the metadata those of the data service and the
    // local store. Destruction runs the other way round, so no object outlives one it points to.
    struct Stack
    {
        explicit Stack(zolsimclient::Controller &controller) : adapter(controller) {}
        zolsimclient::Adapter adapter;
        CNORVAInterface dataService{&adapter, false, false};
        CJsonInterface localStore{false, nullptr};
        CPEVRAMetadataInterface metadata{&dataService, &localStore, false};
    };
    std::unique_ptr<Stack> stack;
    QSharedPointer<Counted> backup;
    std::string printed;
};

// The two keys belong to different documents, so a single run makes two PUT requests, yet the
// backup runs once and not once per key.
TEST_F(SetAgainstZolsim, BothKeysReachTheControllerSettingsFirst)
{
    EXPECT_EQ(run(parameterList({{SetKeySaveLogs, "true"}, {SetKeyPollingIntervalInMinutes, "30"}})), 0);
    EXPECT_EQ(printed, "Set SaveLogs: True\n\nSet PollingIntervalInMinutes : 30\n\n");
    EXPECT_EQ(member(kSettingsPath, "SaveLogs"), "true");
    EXPECT_EQ(member(kRootPath, "PollingIntervalInMinutes"), "30");
    EXPECT_EQ(writeTargets(), (std::vector<std::string>{"PUT " + kSettingsPath, "PUT " + kRootPath}));
    EXPECT_EQ(backup->runs, 1);
    const HSharedPtr settings = CHIntent::loadFromJsonFile(QStringLiteral("CPEVRASettingsData"));
    const HSharedPtr root = CHIntent::loadFromJsonFile(QStringLiteral("CPEVRAData"));
    // Ends the test before the checks below would dereference a null record.
    ASSERT_TRUE(settings && root);
    EXPECT_TRUE(settings->getBoolValue("SaveLogs"));
    EXPECT_EQ(root->getInt("PollingIntervalInMinutes"), 30);
}

// One key changes several members: besides the address, the request status becomes Pending,
// DirectDeploy false and UpdateSubOperationAllowed Ignore. The controller receives the credentials
// in full, while the log must not contain "pw@", the end of the password with its separator.
TEST_F(SetAgainstZolsim, ANewBaselineReachesTheControllerWholeAndPending)
{
    EXPECT_EQ(run(parameterList({{SetKeyBaselineUri, "https://user:pw@host/sp.iso"}})), 0);
    EXPECT_EQ(member(kSettingsPath, "UriBaseline"), "https://user:pw@host/sp.iso");
    EXPECT_EQ(member(kSettingsPath, "RequestStatus"), "Pending");
    EXPECT_EQ(member(kSettingsPath, "DirectDeploy"), "false");
    EXPECT_EQ(member(kSettingsPath, "UpdateSubOperationAllowed"), "Ignore");
    EXPECT_EQ(member(kRootPath, "OperationRequestor"), "OS Administrator");
    EXPECT_FALSE(log.wholeLog().contains("pw@"));
    EXPECT_EQ(backup->runs, 1);
}

TEST_F(SetAgainstZolsim, QueueEntriesCloseTheBaselineUri)
{
    ASSERT_TRUE(sim.Op("dataservice_collection",
                       R"({"path":"/redfish/v1/updateService/updatetaskqueue/","members":[)"
                       R"({"Command":"ApplyUpdate","Filename":"a.zip","UpdatableBy":["RuntimeAgent"],)"
                       R"("Name":"Zol firmware","State":"Pending"}]})"));
    // The update mode is computed from the queue and the controller's own
    // queued-updates flag.
    std::string settings = namespacedocuments::kSettingsDocument;
    // Position 1 is just behind the opening brace, so the new member becomes the first one; its
    // trailing comma relies on another member following.
    settings.insert(1, "\"EnableZolQueuedUpdates\":true,");
    ASSERT_TRUE(store(kSettingsPath, settings));
    // The stack was made in SetUp, before the queue had an entry, so the mode has to be worked out
    // again. The assertion after it makes sure the refusal below is tested with a filled queue.
    stack->metadata.refreshUpdateMode();
    ASSERT_TRUE(stack->metadata.hasTaskQueueEntries());
    // The address is well formed, so its form is no ground for the refusal. The run ends with 15,
    // the stored baseline still reads None and no backup is started.
    EXPECT_EQ(run(parameterList({{SetKeyBaselineUri, "https://host/sp.iso"}})), 15);
    EXPECT_EQ(printed, "Set baselineuri can be set only when Zol task queue is empty\n");
    EXPECT_EQ(member(kSettingsPath, "UriBaseline"), "None");
    EXPECT_EQ(backup->runs, 0);
}

// ---- the settings-file import over the same chain ----

// A full restore of the installer's backup: the masked baseline leaves the
// stored one with its credentials, "yes" allows reboots, and the inventory
// the backup left comes back without its address, also when the settings
// file is missing.
TEST_F(SetAgainstZolsim, AFullRestoreKeepsTheStoredBaselineAndBringsTheInventoryBack)
{
    plantLocal(QStringLiteral("CPEVRAData"), [](CHIntent &r) {
        r.setString("Mode", "ondemand");
        r.setString("OperationRequestor", "OS Administrator");
        r.setString("StagingDirectory", "/stage");
    });
    plantLocal(QStringLiteral("CPEVRASettingsData"), [](CHIntent &r) {
        r.setString("RequestStatus", "Idle");
        r.setString("UriBaseline", "https://user:pw@host/sp.iso");
        r.setBool("RebootAllowed", false);
    });
    ASSERT_TRUE(QDir().mkpath(real(QStringLiteral("/stage"))));
    // An ASSERT inside a lambda leaves the lambda and not the test. Truncating lets the second
    // inventory replace the first one under the same name.
    const auto write = [this](const char *systemPath, const char *text) {
        QFile file(real(QLatin1String(systemPath)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    write("/opt/pevra/config.dat", "[<REBOOTALLOWED>]\nyes\n[<BASELINEURI>]\nhttps://<********>host/sp.iso\n");
    // Runs an import with two named records, the file name and the wish to import everything. The
    // SET executor passed along has an empty parameter list, so what it is to set has to come from
    // the import.
    const auto restore = [this](const char *settingsFile) {
        HSharedPtr fileName(new CHIntent());
        fileName->setString("parameter_name", "FILENAME");
        fileName->setString("parameter_value", QLatin1String(settingsFile));
        HSharedPtr everything(new CHIntent());
        everything->setString("parameter_name", "importeverything");
        const CCommandExecutorSharedPtr none(new Counted(&stack->metadata));
        const CCommandExecutorSharedPtr set(new CSetCommandExecutor(false, true, &stack->metadata, HIntentList(), none,
                                                                    none, backup, QStringLiteral("/opt/pevra/bin"),
                                                                    true));
        CImportConfigCommandExecutor import(false, true, &stack->metadata, HIntentList{fileName, everything}, set, true,
                                            false);
        return import.execute();
    };
    // Answers the node status only when both "@odata.id" and "Type" are gone, so "Ready" proves
    // that the file was restored and also stripped.
    const auto inventoryStatus = [] {
        const HSharedPtr inventory = CHIntent::loadFromJsonFile(QStringLiteral("CSystemInventory"));
        if (!inventory || inventory->hasMember("@odata.id") || inventory->hasMember("Type"))
            return std::string("not restored");
        return inventory->getString("NodeStatus").toStdString();
    };

    write("/stage/ExportedSystemInventoryData.json", R"({"@odata.id":"/i","Type":"t","NodeStatus":"Ready"})");
    EXPECT_EQ(restore("/opt/pevra/config.dat"), 0);
    const HSharedPtr settings = CHIntent::loadFromJsonFile(QStringLiteral("CPEVRASettingsData"));
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->getBoolValue("RebootAllowed"));
    EXPECT_EQ(settings->getString("UriBaseline"), "https://user:pw@host/sp.iso");
    EXPECT_EQ(member(kSettingsPath, "RebootAllowed"), "true");
    EXPECT_EQ(inventoryStatus(), "Ready");

    // A different status shows that the inventory was restored anew and is not left from the first
    // run. The exit code is 1 because of the missing settings file, yet the inventory still comes
    // back.
    write("/stage/ExportedSystemInventoryData.json", R"({"@odata.id":"/i","NodeStatus":"Again"})");
    EXPECT_EQ(restore("/opt/pevra/missing.dat"), 1);
    EXPECT_EQ(inventoryStatus(), "Again");
}

} // namespace
