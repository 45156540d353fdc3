// When the data-service interface reads a namespace, and what a missing or
// failing namespace causes: one read per namespace until its flag is
// cleared, a namespace made on a no-content answer, the pre-checks on a
// failure other than not-found, the manager's document read once per flag
// and not at all while the manager's requests cannot apply, the manager's
// task settings never read here, the task queue read on every load.
#include "namespacedocuments.h"
#include "norvainterface_fixture.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <thread>

namespace {

using namespace interfacetest;

TEST_F(InterfaceTest, ANamespaceIsReadOnceUntilItsFlagIsCleared)
{
    ASSERT_TRUE(store(kSettings, namespacedocuments::kSettingsDocument));
    std::optional<QString> etag;
    // No load comes first: asking for a member reads the namespace when its flag is not set, and
    // hands out the tag of the answer through etag.
    EXPECT_EQ(norva->getString("Settings", "OperationMode", etag), "Online");
    EXPECT_EQ(takeRequests(), std::vector<std::string>{line("GET", kSettings)});
    ASSERT_TRUE(etag.has_value());
    EXPECT_EQ(etag->toStdString(), "1");

    // Another member of the same namespace comes from the cache, so no request may follow.
    EXPECT_EQ(norva->getString("Settings", "RequestStatus", etag), "Idle");
    EXPECT_TRUE(takeRequests().empty());

    // Clearing the flag sends nothing by itself. The next access pays for it with one GET.
    norva->clearFetchedFlag("Settings");
    EXPECT_EQ(norva->getString("Settings", "OperationMode", etag), "Online");
    EXPECT_EQ(takeRequests(), std::vector<std::string>{line("GET", kSettings)});
    EXPECT_EQ(adapter->prechecks, 0);
}

TEST_F(InterfaceTest, AForcedLoadReadsAgain)
{
    ASSERT_TRUE(store(kRoot, namespacedocuments::kRootDocument));
    EXPECT_EQ(primed("ZRPEVRA"), 0);
    std::optional<QString> etag;
    // The namespace is already fetched through primed, whose read is not in the list below. The
    // forced load accounts for the single GET, and the unforced one after it adds none.
    EXPECT_EQ(norva->loadNamespace("ZRPEVRA", etag, true), 0);
    EXPECT_EQ(norva->loadNamespace("ZRPEVRA", etag, false), 0);
    EXPECT_EQ(takeRequests(), std::vector<std::string>{line("GET", kRoot)});
}

// ---- the program's own namespaces ---------------------------------------------------------

enum class Setup {
    Valid,                  // a document that passes its check is stored
    NoContentWithValidCache, // read once, flag cleared, then answered 204
    NeverWritten,           // registered, never written: every GET answers 204
    Missing,                // the resource is absent: 404
    ServerError,            // every attempt answered 500
};

// One state of the data service for one namespace, with the answer, the exact traffic and the
// number of pre-checks the first load must cause.
struct LoadCase
{
    const char *name;
    const char *key;
    Setup setup;
    int expected;
    // The requests of the first load, in order. A read that fails for good appears three times,
    // once per attempt of the adapter.
    std::vector<std::string> requests;
    int prechecks;
    bool fetched; // a second unforced load sends nothing
};

// These strings are copied into kLoads during start-up. Within one source file such objects are
// initialized in the order of their definition, so they have to stay above the table.
const std::string kGetRoot = line("GET", kRoot);
const std::string kGetSettings = line("GET", kSettings);
const std::string kGetInventory = line("GET", kInventory);

// After a no-content answer the namespace is written and read back: GET, PUT, GET. Settings and
// root do this only when the cached document passes its check; a default cache gives 1 with no
// PUT, while the inventory's default object is written. A missing root answers 72 without
// pre-checks so that the caller can act on it. Server errors run the pre-checks once and give 1
// for the root but 18 for the inventory.
const LoadCase kLoads[] = {
    {"SettingsValid", "Settings", Setup::Valid, 0, {kGetSettings}, 0, true},
    {"SettingsNoContentPutsTheValidCache", "Settings", Setup::NoContentWithValidCache, 0,
     {kGetSettings, line("PUT", kSettings), kGetSettings}, 0, true},
    {"SettingsNoContentWithTheDefaultCacheFailsItsCheck", "Settings", Setup::NeverWritten, 1, {kGetSettings}, 1,
     false},
    // The adapter folds a missing Settings namespace into 1.
    {"SettingsMissingRunsThePrechecks", "Settings", Setup::Missing, 1, {kGetSettings, kGetSettings, kGetSettings}, 1,
     false},
    {"RootValid", "ZRPEVRA", Setup::Valid, 0, {kGetRoot}, 0, true},
    {"RootMissingIsLeftToTheCaller", "ZRPEVRA", Setup::Missing, 72, {kGetRoot, kGetRoot, kGetRoot}, 0, false},
    {"RootServerErrorRunsThePrechecks", "ZRPEVRA", Setup::ServerError, 1, {kGetRoot, kGetRoot, kGetRoot}, 1, false},
    // The root read tries once more after no content.
    {"RootNoContentPutsTheInitialValues", "ZRPEVRA", Setup::NoContentWithValidCache, 0,
     {kGetRoot, kGetRoot, line("PUT", kRoot), kGetRoot}, 0, true},
    {"RootNoContentWithTheDefaultCacheFailsItsCheck", "ZRPEVRA", Setup::NeverWritten, 1, {kGetRoot, kGetRoot}, 1,
     false},
    {"InventoryNoContentPutsTheDefaultObject", "SystemInventory", Setup::NeverWritten, 0,
     {kGetInventory, line("PUT", kInventory), kGetInventory}, 0, true},
    {"InventoryServerErrorRunsThePrechecks", "SystemInventory", Setup::ServerError, 18,
     {kGetInventory, kGetInventory, kGetInventory}, 1, false},
};

void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }

class ProgramNamespaceLoads : public InterfaceTest, public ::testing::WithParamInterface<LoadCase>
{
protected:
    // A key other than the two tested for gets the inventory's path, and documentOf falls back in
    // the same way. A case for a further namespace needs a branch in both.
    std::string pathOf(const std::string &key)
    {
        return key == "ZRPEVRA" ? kRoot : key == "Settings" ? kSettings : kInventory;
    }
    const char *documentOf(const std::string &key)
    {
        return key == "ZRPEVRA" ? namespacedocuments::kRootDocument
               : key == "Settings" ? namespacedocuments::kSettingsDocument
                                   : R"({"NodeStatus":"OK"})";
    }
};

TEST_P(ProgramNamespaceLoads, AnswerAsTheDataServiceAnswers)
{
    const LoadCase &c = GetParam();
    const QString key = QString::fromLatin1(c.key);
    const std::string path = pathOf(c.key);
    switch (c.setup) {
    case Setup::Valid:
        ASSERT_TRUE(store(path, documentOf(c.key)));
        break;
    case Setup::NoContentWithValidCache:
        ASSERT_TRUE(store(path, documentOf(c.key)));
        // The order matters. Priming fills the cache with a valid document, clearing the flag
        // makes the next load ask again, and the 204 is set up last because the priming read would
        // otherwise use it up.
        ASSERT_EQ(primed(key), 0);
        norva->clearFetchedFlag(key);
        // The root read asks twice before it takes the answer.
        ASSERT_TRUE(answerWith(204, "GET", key == "ZRPEVRA" ? 2 : 1));
        break;
    case Setup::NeverWritten:
        break;
    case Setup::Missing:
        ASSERT_TRUE(drop(path));
        break;
    case Setup::ServerError:
        // Three answers cover the three attempts of one load, so the load under test finds no good
        // answer.
        ASSERT_TRUE(answerWith(500, "GET", 3));
        break;
    }
    std::optional<QString> etag;
    EXPECT_EQ(norva->loadNamespace(key, etag, false), c.expected);
    EXPECT_EQ(takeRequests(), c.requests);
    EXPECT_EQ(adapter->prechecks, c.prechecks);
    // The tag is set after failed loads too, so its presence says nothing about success.
    EXPECT_TRUE(etag.has_value());

    // The result of the second load does not matter here. Whether it sends anything tells if the
    // first one marked the namespace as fetched.
    norva->loadNamespace(key, etag, false);
    EXPECT_EQ(takeRequests().empty(), c.fetched);
}

INSTANTIATE_TEST_SUITE_P(Interface, ProgramNamespaceLoads, ::testing::ValuesIn(kLoads),
                         [](const ::testing::TestParamInfo<LoadCase> &info) { return std::string(info.param.name); });

TEST_F(InterfaceTest, ACreatedRootCarriesTheInitialValues)
{
    ASSERT_TRUE(store(kRoot, namespacedocuments::kRootDocument));
    ASSERT_EQ(primed("ZRPEVRA"), 0);
    norva->clearFetchedFlag("ZRPEVRA");
    ASSERT_TRUE(answerWith(204, "GET", 2));
    std::optional<QString> etag;
    ASSERT_EQ(norva->loadNamespace("ZRPEVRA", etag, false), 0);
    // The body of the PUT is checked first and the value is then read through the interface, so
    // what was sent and what the cache serves must agree.
    const Json::Value sent = bodyOf("PUT", kRoot);
    EXPECT_EQ(sent["ServiceVersion"].asString(), "6.9.0.0");
    EXPECT_EQ(sent["Mode"].asString(), "AutoDeploy");
    EXPECT_EQ(norva->getString("ZRPEVRA", "ServiceVersion", etag), "6.9.0.0");
}

// ---- the manager's baseline document ------------------------------------------------------

TEST_F(InterfaceTest, AFailedManagerDocumentReadIsNotRepeatedUntilCleared)
{
    ASSERT_TRUE(answerWith(500, "GET", 3));
    std::optional<QString> etag;
    // Unlike the program's own namespaces, a failing manager document runs no pre-checks, and its
    // flag is set although the read failed.
    EXPECT_EQ(norva->loadNamespace("ZrServerSettings", etag, false), 18);
    EXPECT_EQ(takeRequests().size(), 3u);
    EXPECT_EQ(adapter->prechecks, 0);

    // The 0 means only that there was nothing to do. The document is still unread, and a caller
    // cannot tell that from this result.
    EXPECT_EQ(norva->loadNamespace("ZrServerSettings", etag, false), 0);
    EXPECT_TRUE(takeRequests().empty());

    ASSERT_TRUE(sim.Op("dataservice_fixture", R"({"name":"firmwaredriverbaselinesettings"})"));
    // Storing the document is not enough, because the flag of the failed read still holds the load
    // back until it is cleared.
    norva->clearFetchedFlag("ZrServerSettings");
    EXPECT_EQ(norva->getString("ZrServerSettings", "InstallType", etag), "FirmwareOnly");
    EXPECT_EQ(takeRequests(), std::vector<std::string>{line("GET", kBaseline)});
}

struct StoppedCase
{
    const char *name;
    // Handed to make, while cloudManager is set on the adapter afterwards. Either one alone stops
    // the reading.
    bool miniImageMode;
    bool cloudManager;
    Entries entries;
};

const std::string kMiniImage = infoEntry(" In miniiso, QN sync stopped");
const std::string kCloudManager = infoEntry(" External Manager is EKV , QN sync stopped");

// The two conditions are checked independently: when both hold, both entries are written, the mini
// image first.
const StoppedCase kStopped[] = {
    {"MiniImageMode", true, false, {kMiniImage}},
    {"MiniImageModeUnderTheCloudManager", true, true, {kMiniImage, kCloudManager}},
    {"CloudManager", false, true, {kCloudManager}},
};

void PrintTo(const StoppedCase &c, std::ostream *os) { *os << c.name; }

class ManagerDocumentStopped : public InterfaceTest, public ::testing::WithParamInterface<StoppedCase>
{
};

TEST_P(ManagerDocumentStopped, ReadsNothingAndSaysWhyOnEveryLoad)
{
    const StoppedCase &c = GetParam();
    make(true, c.miniImageMode);
    adapter->skyve = c.cloudManager;
    // The document is available on the service, so the absence of requests comes from the stop and
    // not from a missing resource.
    ASSERT_TRUE(sim.Op("dataservice_fixture", R"({"name":"firmwaredriverbaselinesettings"})"));
    ASSERT_TRUE(sim.ClearJournal());
    log.takeEntries();
    std::optional<QString> etag;
    // Two loads, because the reason has to be logged each time and not only on the first.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        EXPECT_EQ(norva->loadNamespace("ZrServerSettings", etag, false), 0);
        EXPECT_EQ(log.takeEntries(), c.entries);
    }
    EXPECT_FALSE(norva->hasMember("ZrServerSettings", "InstallType", etag));
    EXPECT_TRUE(sim.HttpsRequests().empty());
    EXPECT_FALSE(etag.has_value());
}

INSTANTIATE_TEST_SUITE_P(Interface, ManagerDocumentStopped, ::testing::ValuesIn(kStopped),
                         [](const ::testing::TestParamInfo<StoppedCase> &info) {
                             return std::string(info.param.name);
                         });

// ---- the manager's task settings and the task queue ---------------------------------------

TEST_F(InterfaceTest, TheManagerTaskSettingsAreNeverReadHere)
{
    ASSERT_TRUE(sim.Op("dataservice_fixture", R"({"name":"tasksettings"})"));
    ASSERT_TRUE(sim.ClearJournal());
    adapter->quinsar = true;
    std::optional<QString> etag;
    // Even a forced load with the document in place sends nothing and answers 0. The copy fetched
    // below is therefore empty, though its getter also reports success.
    EXPECT_EQ(norva->loadNamespace("qntasksettings", etag, true), 0);
    CQNTaskSettingsNS copy;
    EXPECT_EQ(norva->getQNTaskSettingsNamespace(copy, etag), 0);
    EXPECT_FALSE(copy.hasMember("TaskSettings"));
    EXPECT_TRUE(sim.HttpsRequests().empty());
}

TEST_F(InterfaceTest, TheTaskQueueIsReadOnEveryLoad)
{
    std::optional<QString> etag;
    EXPECT_EQ(norva->loadNamespace("updatetaskqueue", etag, false), 0);
    EXPECT_EQ(norva->loadNamespace("updatetaskqueue", etag, false), 0);
    EXPECT_EQ(norva->getInt("updatetaskqueue", "Members@odata.count", etag), 0);
    // Two loads and one getInt make three reads: the queue has no fetched state that would spare
    // one.
    EXPECT_EQ(takeRequests(), std::vector<std::string>(3, line("GET", kTaskQueue)));

    // A task queued since is seen by the next read, counted.
    QByteArray response;
    QString tag;
    const HSharedPtr task = record(R"({"Name":"bios","State":"Pending"})");
    ASSERT_TRUE(task);
    // The task is posted through the adapter, past the interface, so only a fresh read can bring
    // the count from 0 to 1.
    ASSERT_EQ(adapter->performOperation("rawpost", QString::fromStdString(kTaskQueue), response, tag, *task), 0);
    EXPECT_EQ(norva->getInt("updatetaskqueue", "Members@odata.count", etag), 1);
    EXPECT_EQ(norva->getHIntentList("updatetaskqueue", "Members", etag).size(), 1);
}

TEST_F(InterfaceTest, TheLegacyAddressSetHasNoTaskQueue)
{
    // The first argument selects the address set. Without a queue address even a forced load
    // answers 0, and the accessors give an empty list and no member.
    make(false, false);
    std::optional<QString> etag;
    EXPECT_EQ(norva->loadNamespace("updatetaskqueue", etag, true), 0);
    EXPECT_TRUE(norva->getHIntentList("updatetaskqueue", "Members", etag).isEmpty());
    EXPECT_FALSE(norva->hasMember("updatetaskqueue", "Members", etag));
    EXPECT_TRUE(sim.HttpsRequests().empty());
    EXPECT_FALSE(etag.has_value());
}

TEST_F(InterfaceTest, AnyOtherKeyLoadsNothing)
{
    std::optional<QString> etag;
    // Keys are matched with their case: "Settings" names a namespace, "settings" does not. An
    // unmatched key is answered with 0 like a successful load.
    for (const char *key : {"DeployResults", "settings", ""}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(norva->loadNamespace(key, etag, true), 0);
    }
    EXPECT_TRUE(sim.HttpsRequests().empty());
    EXPECT_FALSE(etag.has_value());
}

} // namespace

namespace {

using namespace interfacetest;

// The update-progress thread reaches the cache too: while another thread
// holds the adapter's operation lock, no operation of the interface gets in.
TEST_F(InterfaceTest, OperationsWaitForTheAdaptersOperationLock)
{
    ASSERT_TRUE(store(kSettings, namespacedocuments::kSettingsDocument));
    ASSERT_EQ(primed("Settings"), 0);
    std::atomic<int> done{0};
    // Declared outside the block so that it can be joined after the lock is released. Joining
    // while the lock is held would wait forever, as the worker needs that lock.
    std::thread worker;
    {
        // The lock is taken before the thread starts, so the worker cannot slip an operation in
        // first.
        std::lock_guard<std::recursive_mutex> held(adapter->operationMutex());
        worker = std::thread([this, &done] {
            std::optional<QString> etag;
            norva->clearFetchedFlag("Settings");
            ++done;
            norva->getNamespaceCopy("Settings");
            ++done;
            norva->getString("Settings", "OperationMode", etag);
            ++done;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Not a fatal check on purpose: returning here with the thread still joinable would end
        // the whole program. A worker that is slow to start leaves the count at 0 as well, so
        // timing alone cannot fail this.
        EXPECT_EQ(done.load(), 0);
    }
    worker.join();
    EXPECT_EQ(done.load(), 3);
    // The worker cleared the flag, so its operations cost exactly one GET between them.
    EXPECT_EQ(requestLines(), std::vector<std::string>{line("GET", kSettings)});
}

} // namespace
