// Provider registration against the simulated controller: what a full
// registration sends in each address set, a failed namespace page with and
// without a successful withdrawal, the recovery file, the pages that may
// fail, the provider lookup and the withdrawal itself.
#include "adapterdatafiles.h"
#include "namespacedocuments.h"
#include "norvaadapter_fixture.h"

#include "hintent/hintent.h"
#include "state/zrtoolssysteminventoryns.h"
#include "zol/norvaadapter.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <ostream>

namespace {

using namespace adaptertest;
using testsupport::ConsoleCapture;
using testsupport::warnEntry;

const char kRecoveryFile[] = "/opt/pevra/data/PEVRARegisterSequence.json";
const std::string kRedfishProviders = "/redfish/v1/Providers/";
const std::string kOurRedfishProvider = "/redfish/v1/Providers/2/";

const std::vector<std::string> kRedfishGzipPuts = {
    "PUT /redfish/v1/registrystore/registries/en/pevrareg.v6_9_0.pevrareg/",
    "PUT /redfish/v1/registrystore/registries/jp/pevrareg.v6_9_0.pevrareg/",
    "PUT /redfish/v1/schemastore/jp/PEVRA.v6_9_0.json/",
    "PUT /redfish/v1/schemastore/en/PEVRA.v6_9_0.json/",
    "PUT /redfish/v1/schemastore/jp/PEVRASettings.v6_9_0.json/",
    "PUT /redfish/v1/schemastore/en/PEVRASettings.v6_9_0.json/",
    "PUT /redfish/v1/schemastore/jp/PEVRATaskSettings.v6_9_0.json/",
    "PUT /redfish/v1/schemastore/en/PEVRATaskSettings.v6_9_0.json/",
    "PUT /redfish/v1/schemastore/jp/PEVRASystemInventory.v6_9_0.json/",
    "PUT /redfish/v1/schemastore/en/PEVRASystemInventory.v6_9_0.json/",
};

bool hasEntry(const Entries &entries, const std::string &entry)
{
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

std::vector<std::string> gzipPutsOf(const std::vector<std::string> &lines)
{
    std::vector<std::string> puts;
    for (const std::string &line : lines) {
        if (line.find("store/") != std::string::npos)
            puts.push_back(line);
    }
    return puts;
}

class RegistrationTest : public AdapterTest
{
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        ASSERT_TRUE(adapterdata::installDataFiles(QString::fromStdString(sim.Root())));
        pevra = recordFromJson(namespacedocuments::kRootDocument);
        settings = recordFromJson(namespacedocuments::kSettingsDocument);
        ASSERT_TRUE(pevra && settings);
    }

    int registerWith(CNORVAAdapter &adapter, bool force = false)
    {
        return adapter.registerProvider(*pevra, *settings, inventory, force);
    }
    bool recoveryFileExists() const { return QFileInfo::exists(real(kRecoveryFile)); }
    void plantRecoveryFile(const QByteArray &content) const
    {
        QFile file(real(kRecoveryFile));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // The state of a data-service resource: "absent", "registered", "present".
    std::string stateOf(const std::string &path)
    {
        rapidjson::Document doc;
        if (!sim.Op("dataservice_read", "{\"path\":\"" + path + "\"}", doc))
            return "unreadable";
        return doc["state"].GetString();
    }
    std::vector<std::string> providerPaths()
    {
        rapidjson::Document doc;
        std::vector<std::string> paths;
        if (sim.Op("providers", "{}", doc)) {
            for (const auto &p : doc["providers"].GetArray())
                paths.push_back(p["path"].GetString());
        }
        return paths;
    }
    bool failEvery(const std::string &method, const std::string &path, int status = 500)
    {
        return sim.Fault("{\"kind\":\"dataservice_status\",\"status\":" + std::to_string(status) + ",\"method\":\"" +
                         method + "\",\"path\":\"" + path + "\",\"count\":-1}");
    }

    HSharedPtr pevra, settings;
    CZRToolsSystemInventoryNS inventory;
};

// ---- a full registration ---------------------------------------------------------------

struct FullCase
{
    const char *name;
    bool isRedfish;
    std::vector<std::string> requests;
    const char *registryPath;  // where the English registry went
    const char *registryFile;  // its source in data/
};

void PrintTo(const FullCase &c, std::ostream *os) { *os << c.name; }

class FullRegistration : public RegistrationTest, public ::testing::WithParamInterface<FullCase>
{
};

TEST_P(FullRegistration, PublishesThePagesRegistriesAndSchemasOnce)
{
    const FullCase &c = GetParam();
    zolsimclient::Adapter adapter(controller, c.isRedfish);
    EXPECT_EQ(registerWith(adapter), 0);
    EXPECT_TRUE(adapter.isProviderRegistered());
    EXPECT_EQ(requestLines(), c.requests);
    EXPECT_FALSE(recoveryFileExists());

    // The compressed files arrive whole: the store holds the data file's document.
    rapidjson::Document stores;
    ASSERT_TRUE(sim.Op("stores", std::string("{\"path\":\"") + c.registryPath + "\"}", stores)) << sim.LastError();
    ASSERT_TRUE(stores["documents"].HasMember(c.registryPath));
    EXPECT_EQ(adapterdata::toQt(stores["documents"][c.registryPath]), adapterdata::sourceDocument(c.registryFile));
    for (const zolsimtest::HttpsRequest &r : sim.HttpsRequests()) {
        if (r.target.find("store/") == std::string::npos)
            continue;
        const auto encoding = std::find(r.headers.begin(), r.headers.end(),
                                        std::make_pair(std::string("Content-Encoding"), std::string("gzip")));
        EXPECT_NE(encoding, r.headers.end()) << r.target;
    }
    const std::string root = c.isRedfish ? "/redfish/v1/systems/1/zrpevra/" : "/rest/v1/systems/1/zrpevra";
    EXPECT_EQ(stateOf(root), "present");

    // Registered once per process: an unforced call sends nothing more.
    ASSERT_TRUE(sim.ClearJournal());
    EXPECT_EQ(registerWith(adapter), 0);
    EXPECT_TRUE(sim.HttpsRequests().empty());
    EXPECT_EQ(registerWith(adapter, true), 0);
    ASSERT_FALSE(sim.HttpsRequests().empty());
    EXPECT_EQ(sim.HttpsRequests().front().method, "POST");
}

INSTANTIATE_TEST_SUITE_P(
    AddressSets, FullRegistration,
    ::testing::Values(
        FullCase{"Redfish",
                 true,
                 [] {
                     std::vector<std::string> lines = {
                         "POST /redfish/v1/Providers/",
                         "GET /redfish/v1/Providers/",
                         "PUT /redfish/v1/systems/1/zrpevra/",
                         "GET /redfish/v1/systems/1/zrpevra/",
                         "PUT /redfish/v1/systems/1/zrpevra/Settings/",
                         "GET /redfish/v1/systems/1/zrpevra/Settings/",
                         "PUT /redfish/v1/systems/1/zrpevra/SystemInventory/",
                         "GET /redfish/v1/systems/1/zrpevra/SystemInventory/",
                         "PUT /redfish/v1/systems/1/zrpevra/tasksettings/",
                         "GET /redfish/v1/systems/1/zrpevra/tasksettings/"};
                     lines.insert(lines.end(), kRedfishGzipPuts.begin(), kRedfishGzipPuts.end());
                     return lines;
                 }(),
                 "/redfish/v1/registrystore/registries/en/pevrareg.v6_9_0.pevrareg/", "PEVRARegistryEN_Redfish.json"},
        FullCase{"Legacy",
                 false,
                 {"POST /rest/v1/Providers",
                  "GET /rest/v1/Providers",
                  "PUT /rest/v1/systems/1/zrpevra",
                  "GET /rest/v1/systems/1/zrpevra",
                  "PUT /rest/v1/systems/1/zrpevra/Settings",
                  "GET /rest/v1/systems/1/zrpevra/Settings",
                  "PUT /rest/v1/systems/1/zrpevra/SystemInventory",
                  "GET /rest/v1/systems/1/zrpevra/SystemInventory",
                  "PUT /rest/v1/systems/1/zrpevra/tasksettings",
                  "GET /rest/v1/systems/1/zrpevra/tasksettings",
                  "PUT /rest/v1/registrystore/registries/en/pevrareg.6.9.0",
                  "PUT /rest/v1/registrystore/registries/jp/pevrareg.6.9.0",
                  "PUT /rest/v1/schemastore/jp/pevra.6.9.0",
                  "PUT /rest/v1/schemastore/en/pevra.6.9.0",
                  "PUT /rest/v1/schemastore/jp/pevrasettings.6.9.0",
                  "PUT /rest/v1/schemastore/en/pevrasettings.6.9.0",
                  "PUT /redfish/v1/schemastore/jp/PEVRATaskSettings.6.9.0",
                  "PUT /redfish/v1/schemastore/en/PEVRATaskSettings.6.9.0",
                  "PUT /rest/v1/schemastore/jp/pevrasysteminventory.6.9.0",
                  "PUT /rest/v1/schemastore/en/pevrasysteminventory.6.9.0"},
                 "/rest/v1/registrystore/registries/en/pevrareg.6.9.0", "PEVRARegistryEN_Legacy.json"}),
    [](const ::testing::TestParamInfo<FullCase> &info) { return std::string(info.param.name); });

// ---- a namespace page that fails ---------------------------------------------------------

struct PageFailureCase
{
    const char *name;
    const char *failingPage;    // its PUT answers 500; nullptr: the task-settings file is missing
    bool withdrawalFails;       // the provider's DELETE answers 500 as well
    int result;
    const char *recoveryFile;   // what the recovery file held while the registries went in; "" none
    std::vector<std::string> errors;
};

void PrintTo(const PageFailureCase &c, std::ostream *os) { *os << c.name; }

class PageFailure : public RegistrationTest, public ::testing::WithParamInterface<PageFailureCase>
{
};

TEST_P(PageFailure, WithdrawsTheProviderOrLeavesTheRecoveryWork)
{
    const PageFailureCase &c = GetParam();
    if (c.failingPage) {
        ASSERT_TRUE(failEvery("PUT", c.failingPage)) << sim.LastError();
    } else {
        ASSERT_TRUE(QFile::remove(real("/opt/pevra/data/PEVRATasksettings.json")));
    }
    if (c.withdrawalFails) {
        ASSERT_TRUE(failEvery("DELETE", kOurRedfishProvider));
    }
    QByteArray whileRegistering;
    bool seen = false;
    controller.beforeGzipPut = [&](const QString &) {
        if (!seen) {
            seen = true;
            whileRegistering = testsupport::readAll(real(kRecoveryFile));
        }
    };

    zolsimclient::Adapter adapter(controller);
    EXPECT_EQ(registerWith(adapter), c.result);
    const Entries entries = log.takeEntries();
    for (const std::string &error : c.errors)
        EXPECT_TRUE(hasEntry(entries, errorEntry(QString::fromStdString(error)))) << error;
    // Nothing was registered: the next call tries again from the start.
    EXPECT_FALSE(adapter.isProviderRegistered());
    EXPECT_FALSE(recoveryFileExists()) << "the recovery work is done in the same call";
    EXPECT_EQ(whileRegistering.toStdString(), c.recoveryFile);
    const std::vector<std::string> lines = requestLines();
    if (c.withdrawalFails) {
        EXPECT_EQ(gzipPutsOf(lines), kRedfishGzipPuts);
        EXPECT_TRUE(hasEntry(entries, infoEntry("PEVRA Message Catalog or schema registration is success during "
                                                "recovery attempt")));
    } else {
        EXPECT_TRUE(gzipPutsOf(lines).empty());
        EXPECT_TRUE(hasEntry(entries, infoEntry("PEVRA provider deregistered successfully")));
        const std::vector<std::string> providers = providerPaths();
        EXPECT_EQ(std::count(providers.begin(), providers.end(), kOurRedfishProvider), 0);
        EXPECT_EQ(stateOf("/redfish/v1/systems/1/zrpevra/"), "absent");
    }

    ASSERT_TRUE(sim.Op("clear_faults"));
    if (!c.failingPage) {
        ASSERT_TRUE(adapterdata::installDataFiles(QString::fromStdString(sim.Root())));
    }
    EXPECT_EQ(registerWith(adapter), 0) << "a later unforced call registers";
    EXPECT_TRUE(adapter.isProviderRegistered());
}

const std::string kWithdrawalFailed = "Failed to deregister the external provider PEVRA";
const std::string kRecoveryCreated = "Recovery file /opt/pevra/data/PEVRARegisterSequence.json is created";

INSTANTIATE_TEST_SUITE_P(
    Pages, PageFailure,
    ::testing::Values(
        PageFailureCase{"SettingsPageWithdrawn", "/redfish/v1/systems/1/zrpevra/Settings/", false, 18, "",
                        {"Failed to PUT values to Pevra Settings page"}},
        PageFailureCase{"SettingsPageNotWithdrawn", "/redfish/v1/systems/1/zrpevra/Settings/", true, 18,
                        R"({"RegisterSequence":4})",
                        {"Failed to PUT values to Pevra Settings page", kWithdrawalFailed, kRecoveryCreated}},
        PageFailureCase{"ProgramPageNotWithdrawn", "/redfish/v1/systems/1/zrpevra/", true, 18,
                        R"({"RegisterSequence":5})",
                        {"Failed to PUT values to PEVRA.json page", kWithdrawalFailed, kRecoveryCreated}},
        PageFailureCase{"TaskSettingsPageNotWithdrawn", "/redfish/v1/systems/1/zrpevra/tasksettings/", true, 18,
                        R"({"RegisterSequence":2})",
                        {"Failed to PUT values to /redfish/v1/registrystore/registries/en/pevrareg.v6_9_0.pevrareg/ "
                         "registries",
                         kWithdrawalFailed, kRecoveryCreated}},
        PageFailureCase{"TaskSettingsFileMissingWithdrawn", nullptr, false, 1, "", {}}),
    [](const ::testing::TestParamInfo<PageFailureCase> &info) { return std::string(info.param.name); });

TEST_F(RegistrationTest, OptionalPagesRegistriesAndSchemasMayFail)
{
    const std::string registryJp = "/redfish/v1/registrystore/registries/jp/pevrareg.v6_9_0.pevrareg/";
    const std::string settingsSchemaJp = "/redfish/v1/schemastore/jp/PEVRASettings.v6_9_0.json/";
    ASSERT_TRUE(failEvery("PUT", "/redfish/v1/systems/1/zrpevra/SystemInventory/"));
    ASSERT_TRUE(failEvery("PUT", registryJp));
    ASSERT_TRUE(failEvery("PUT", settingsSchemaJp));
    zolsimclient::Adapter adapter(controller);
    EXPECT_EQ(registerWith(adapter), 0);
    EXPECT_TRUE(adapter.isProviderRegistered());
    EXPECT_FALSE(recoveryFileExists());
    const Entries entries = log.takeEntries();
    for (const std::string &entry :
         {infoEntry("Unable to PUT default value in zrpevra/systeminventory namespace"),
          infoEntry(QString::fromStdString("Failed to register schema for " + registryJp)),
          warnEntry("Failed to PUT values to /redfish/v1/registrystore/registries/en/pevrareg.v6_9_0.pevrareg/ "
                    "registries"),
          infoEntry(QString::fromStdString("Failed to register schema for " + settingsSchemaJp)),
          warnEntry("Failed to PUT values to /redfish/v1/schemastore/en/PEVRA.v6_9_0.json/ schemas")})
        EXPECT_TRUE(hasEntry(entries, entry)) << entry;
    // Each sequence stops at its first failure.
    EXPECT_EQ(gzipPutsOf(requestLines()),
              (std::vector<std::string>{kRedfishGzipPuts[0], kRedfishGzipPuts[1], kRedfishGzipPuts[2],
                                        kRedfishGzipPuts[3], kRedfishGzipPuts[4]}));
}

TEST_F(RegistrationTest, ARefusedProviderPageTellsTheLikelyCause)
{
    ASSERT_TRUE(failEvery("POST", kRedfishProviders));
    plantRecoveryFile(R"({"RegisterSequence":1})");
    zolsimclient::Adapter adapter(controller);
    ConsoleCapture console;
    EXPECT_EQ(registerWith(adapter), 18);
    EXPECT_NE(console.take().find("PEVRA application uses virtual NIC (VNIC)"), std::string::npos);
    EXPECT_TRUE(hasEntry(log.takeEntries(), infoEntry("Failed to register PEVRA as external provider")));
    // The recovery still runs: the schemas only, and the file goes.
    EXPECT_EQ(gzipPutsOf(requestLines()),
              std::vector<std::string>(kRedfishGzipPuts.begin() + 2, kRedfishGzipPuts.end()));
    EXPECT_FALSE(recoveryFileExists());
    EXPECT_FALSE(adapter.isProviderRegistered());
}

TEST_F(RegistrationTest, AnUnreadableProviderPageSendsNothing)
{
    ASSERT_TRUE(QFile::remove(real("/opt/pevra/data/PEVRAProvider_Vyr10.json")));
    zolsimclient::Adapter adapter(controller);
    ConsoleCapture console;
    EXPECT_EQ(registerWith(adapter), 1);
    console.take();
    EXPECT_TRUE(sim.HttpsRequests().empty()) << "no empty provider page is posted";
    EXPECT_TRUE(hasEntry(log.takeEntries(),
                         errorEntry("Failed to read the provider page from /opt/pevra/data/PEVRAProvider_Vyr10.json")));
}

TEST_F(RegistrationTest, AnUndetectedControllerSkipsTheRegistrationAndTheRecovery)
{
    controller.detected = false;
    plantRecoveryFile(R"({"RegisterSequence":5})");
    zolsimclient::Adapter adapter(controller);
    EXPECT_EQ(registerWith(adapter), 1);
    EXPECT_TRUE(hasEntry(log.takeEntries(), infoEntry("zol type could not be detected. Provider registration skipped.")));
    EXPECT_TRUE(sim.HttpsRequests().empty());
    EXPECT_TRUE(recoveryFileExists());
}

// ---- the recovery file ---------------------------------------------------------------------

struct RecoveryCase
{
    const char *name;
    const char *content;
    const char *failingPut;  // a store address answering 500, or nullptr
    size_t puts;             // the first puts of the full sequence that were sent...
    size_t skipped;          // ...after skipping this many
    bool fileStays;
    std::string entry;
};

void PrintTo(const RecoveryCase &c, std::ostream *os) { *os << c.name; }

class Recovery : public RegistrationTest, public ::testing::WithParamInterface<RecoveryCase>
{
};

TEST_P(Recovery, RegistersWhatTheFileSaysIsMissing)
{
    const RecoveryCase &c = GetParam();
    plantRecoveryFile(c.content);
    if (c.failingPut) {
        ASSERT_TRUE(failEvery("PUT", c.failingPut));
    }
    zolsimclient::Adapter adapter(controller);
    adapter.recoverProviderRegistration();
    EXPECT_EQ(gzipPutsOf(requestLines()),
              std::vector<std::string>(kRedfishGzipPuts.begin() + c.skipped,
                                       kRedfishGzipPuts.begin() + c.skipped + c.puts));
    EXPECT_EQ(recoveryFileExists(), c.fileStays);
    EXPECT_TRUE(hasEntry(log.takeEntries(), c.entry)) << c.entry;
}

const std::string kRecovered = infoEntry("PEVRA Message Catalog or schema registration is success during recovery attempt");

INSTANTIATE_TEST_SUITE_P(
    Files, Recovery,
    ::testing::Values(
        RecoveryCase{"SequenceOneRegistersTheSchemasOnly", R"({"RegisterSequence":1})", nullptr, 8, 2, false, kRecovered},
        RecoveryCase{"SequenceFiveRegistersEverything", R"({"RegisterSequence":5})", nullptr, 10, 0, false, kRecovered},
        RecoveryCase{"AFileThatDoesNotParseStays", "RegisterSequence=5", nullptr, 0, 0, true,
                     infoEntry("Failed to read from file ../data/PEVRARegisterSequence.json")},
        RecoveryCase{"AFailedRegistryKeepsTheFile", R"({"RegisterSequence":4})",
                     "/redfish/v1/registrystore/registries/en/pevrareg.v6_9_0.pevrareg/", 1, 0, true,
                     errorEntry("PEVRA Message Catalog registration failed")},
        RecoveryCase{"AFailedSchemaStillEndsTheRecovery", R"({"RegisterSequence":1})",
                     "/redfish/v1/schemastore/jp/PEVRA.v6_9_0.json/", 1, 2, false,
                     warnEntry("Failed to PUT values to /redfish/v1/schemastore/en/PEVRA.v6_9_0.json/ schemas")}),
    [](const ::testing::TestParamInfo<RecoveryCase> &info) { return std::string(info.param.name); });

// ---- the provider lookup and the withdrawal --------------------------------------------------

struct LookupCase
{
    const char *name;
    bool isRedfish;
    const char *provider, *href, *type, *serverSettings;
};

void PrintTo(const LookupCase &c, std::ostream *os) { *os << c.name; }

class ProviderLookup : public RegistrationTest, public ::testing::WithParamInterface<LookupCase>
{
};

TEST_P(ProviderLookup, FindsTheProgramsProviderAndTheServerSettings)
{
    const LookupCase &c = GetParam();
    zolsimclient::Adapter adapter(controller, c.isRedfish);
    QString provider, href, type, serverSettings, etag;
    EXPECT_EQ(adapter.findProvider(provider, href, type, serverSettings, etag), 0);
    EXPECT_TRUE(provider.isEmpty()) << "not registered yet";
    EXPECT_EQ(serverSettings.toStdString(), c.serverSettings);

    ASSERT_EQ(registerWith(adapter), 0);
    EXPECT_EQ(adapter.findProvider(provider, href, type, serverSettings, etag), 0);
    EXPECT_EQ(provider.toStdString(), c.provider);
    EXPECT_EQ(href.toStdString(), c.href);
    EXPECT_EQ(type.toStdString(), c.type);
    EXPECT_EQ(serverSettings.toStdString(), c.serverSettings);

    ASSERT_TRUE(sim.ClearJournal());
    EXPECT_EQ(adapter.deregisterProvider(etag), 0);
    const std::vector<std::string> lines = requestLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string("DELETE ") + c.provider);
    EXPECT_EQ(stateOf(c.href), "absent");
}

INSTANTIATE_TEST_SUITE_P(
    AddressSets, ProviderLookup,
    ::testing::Values(LookupCase{"Redfish", true, "/redfish/v1/Providers/2/", "/redfish/v1/systems/1/zrpevra/",
                                 "#PEVRA.v6_9_0.PEVRA", "/redfish/v1/systems/1/zrserversettings/"},
                      LookupCase{"Legacy", false, "/rest/v1/Providers/2", "/rest/v1/systems/1/zrpevra", "PEVRA.6.9.0",
                                 "/rest/v1/systems/1/zrserversettings"}),
    [](const ::testing::TestParamInfo<LookupCase> &info) { return std::string(info.param.name); });

TEST_F(RegistrationTest, WithdrawalWithoutOurProviderSendsNoDelete)
{
    zolsimclient::Adapter adapter(controller);
    QString etag;
    EXPECT_EQ(adapter.deregisterProvider(etag), 0);
    EXPECT_EQ(requestLines(), (std::vector<std::string>{"GET /redfish/v1/Providers/", "GET /redfish/v1/Providers/1/"}));
}

TEST_F(RegistrationTest, AProviderListThatCannotBeReadIsNoWithdrawal)
{
    ASSERT_TRUE(failEvery("GET", kRedfishProviders));
    zolsimclient::Adapter adapter(controller);
    QString etag;
    EXPECT_EQ(adapter.deregisterProvider(etag), 18);
    for (const std::string &line : requestLines())
        EXPECT_EQ(line.rfind("GET ", 0), 0u) << line;
}

} // namespace
