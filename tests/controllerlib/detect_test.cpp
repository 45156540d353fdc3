// Controller detection against the host-tool stand-ins and the simulated
// controller: the PCI listing (through the esxcli stand-in, which shows the
// lspci listing of sim/fixtures), the service root over the virtual NIC,
// the status command over the host channel, and what detection leaves as
// it found it.
#include "channel/kivo.h"
#include "detect/detectzol.h"
#include "healthlogsim.h"
#include "runtime/clock.h"
#include "recordedpauses.h"
#include "scopedenvironment.h"
#include "security/kivosecurity.h"
#include "standinpath.h"
#include "zolsimfixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

const zrsrv::String kHostAppId("6b1f0c2e-8d4a-4e7b-9f3c-2a5d7e9b1c4f");

std::string Without(std::string text, const std::string &line)
{
    const size_t at = text.find(line);
    if (at != std::string::npos)
        text.erase(at, text.find('\n', at) + 1 - at);
    return text;
}

// A listing of the older controller without its second host-interface
// function: set 100 then misses two ids.
std::string OldWithoutSecondFunction()
{
    return Without(hosttools::fixtureText("lspci/oldgeneration.txt"), "0000:01:00.2");
}

class DetectTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Start({"0", settings()})) << sim.LastError();
        m_vnic.reset(new healthlogtest::VnicAtSimulator(sim));
    }
    virtual std::vector<std::string> settings() const { return {}; }

    void Listing(const std::string &text)
    {
        ASSERT_TRUE(hosttools::writeToolStateFile(sim.Root(), "lspci", "listing", text));
    }
    void Fixture(const char *name) { Listing(hosttools::fixtureText(std::string("lspci/") + name)); }

    int PciListings() const
    {
        std::ifstream calls(sim.Root() + "/sim/calls.jsonl");
        int count = 0;
        for (std::string line; std::getline(calls, line);)
            count += line.find(R"("tool": "esxcli", "args": ["hardware", "pci", "list"])") != std::string::npos;
        return count;
    }
    size_t ChannelPackets() { return sim.Journal("packet").size(); }
    // The service root the controller's Redfish service answers with.
    void ServiceRoot(int status, const std::string &body, const char *contentType = "application/json")
    {
        rapidjson::Document doc;
        rapidjson::Value text(body.c_str(), static_cast<rapidjson::SizeType>(body.size()), doc.GetAllocator());
        rapidjson::StringBuffer escaped;
        rapidjson::Writer<rapidjson::StringBuffer> writer(escaped);
        text.Accept(writer);
        ASSERT_TRUE(sim.Op("redfish_route", R"({"method":"GET","path":"/redfish/v1","status":)" + std::to_string(status) +
                                                R"(,"content_type":")" + contentType + R"(","body":)" +
                                                escaped.GetString() + "}"))
            << sim.LastError();
    }

    zolsimtest::ZolSim sim;
    testsupport::RecordedPauses clock;
    hosttools::StandInsOnPath tools;
    testsupport::ScopedEnvironment ids{ZRV_PCI_IDS_VARIABLE, nullptr};
    std::unique_ptr<healthlogtest::VnicAtSimulator> m_vnic;
};

// ---- the PCI listing ----------------------------------------------------------

struct PciRow
{
    const char *name;
    std::string listing;
    int32_t type;
    ZRSRV_RC result;
    int listings; // esxcli runs
};

void PrintTo(const PciRow &row, std::ostream *out) { *out << row.name; }

class PciListing : public DetectTest, public testing::WithParamInterface<PciRow>
{
};

TEST_P(PciListing, NamesTheControllerType)
{
    const PciRow &row = GetParam();
    Listing(row.listing);
    const Zol::VNIC::TPMLogContext log(zrsrv::String("UTIL"), "DetectZOL", kHostAppId);
    int32_t type = -5;
    EXPECT_EQ(UTIL::DetectZOLUsingPCID(log, type), row.result);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(PciListings(), row.listings);
    // Ten listings at most, nine pauses of 10 seconds between them, all
    // through the library's clock.
    EXPECT_EQ(clock.pauses(), std::vector<int64_t>(static_cast<size_t>(row.listings - 1), 10000));
}

const PciRow kPciRows[] = {
    {"newer_than_generation_7", hosttools::fixtureText("lspci/newgeneration.txt"), 101, 0, 1},
    {"generation_7", hosttools::fixtureText("lspci/generation7.txt"), 7, 0, 1},
    {"older_controller_one_subsystem_id_of_two", hosttools::fixtureText("lspci/oldgeneration.txt"), 100, 0, 1},
    {"both_newer_sets_complete_gives_101",
     hosttools::fixtureText("lspci/generation7.txt") + "0000:03:00.0 1f7e:0a02 1f7e:0a04 255/   /     @ V\n", 101, 0,
     1},
    {"older_controller_missing_two_ids", OldWithoutSecondFunction(), 0, -1, 10},
    {"no_controller", hosttools::fixtureText("lspci/nocontroller.txt"), 0, -1, 10},
    {"empty_listing", "", 0, -1, 10},
};

INSTANTIATE_TEST_SUITE_P(Listings, PciListing, testing::ValuesIn(kPciRows),
                         [](const testing::TestParamInfo<PciRow> &info) { return std::string(info.param.name); });

TEST(PciIds, ListingCommandAndTheSetting)
{
    struct Row
    {
        const char *name;
        const char *setting;
        const char *command;
    };
    const char *builtIn = "esxcli hardware pci list | grep -E 'Vendor ID: 0x1f7e|Device ID: 0x0a01|Device ID: "
                          "0x0a02|SubVendor ID: 0x1f7e|SubDevice ID: 0x0a03|SubDevice ID: 0x0a04|SubDevice ID: "
                          "0x00e4|SubDevice ID: 0x00e5'";
    const Row rows[] = {
        {"built-in ids", nullptr, builtIn},
        {"ids of the setting, lower-cased", "0xABCD,0x0001,0x0002,0x1234,0x0007,0x0008,0x0010,0x0011",
         "esxcli hardware pci list | grep -E 'Vendor ID: 0xabcd|Device ID: 0x0001|Device ID: 0x0002|SubVendor ID: "
         "0x1234|SubDevice ID: 0x0007|SubDevice ID: 0x0008|SubDevice ID: 0x0010|SubDevice ID: 0x0011'"},
        {"seven ids are not used", "0xabcd,0x0001,0x0002,0x1234,0x0007,0x0008,0x0010", builtIn},
        {"five digits are not used", "0xabcd,0x0001,0x0002,0x1234,0x0007,0x0008,0x0010,0x00111", builtIn},
        {"shell text is not used", "0xabcd,0x0001,0x0002,0x1234,0x0007,0x0008,0x0010,'; touch x; '", builtIn},
        {"an empty setting is not used", "", builtIn},
    };
    for (const Row &row : rows) {
        const testsupport::ScopedEnvironment setting(ZRV_PCI_IDS_VARIABLE, row.setting);
        EXPECT_EQ(std::string(UTIL::PciListingCommand(UTIL::GetPciIdTable()).GetText()), row.command) << row.name;
    }
}

TEST_F(DetectTest, IdsFromTheSettingDecide)
{
    const testsupport::ScopedEnvironment setting(ZRV_PCI_IDS_VARIABLE,
                                                 "0x8086,0x2020,0xa1c3,0x8086,0x0000,0x0001,0x0002,0x0003");
    Fixture("nocontroller.txt"); // its Intel functions are this table's generation-7 controller
    int32_t type = 0, security = 0;
    EXPECT_EQ(UTIL::DetectZOL(kHostAppId, type, security), 0);
    EXPECT_EQ(type, 7);
}

TEST(PciIds, HardwareIdClassification)
{
    UTIL::PciIdSet set7, set101, set100;
    UTIL::BuildPciIdSets(UTIL::GetPciIdTable(), set7, set101, set100);
    struct Row
    {
        const char *id;
        int32_t type;
    };
    const Row rows[] = {
        {"PCI\\VEN_1F7E&DEV_0A01&SUBSYS_0A041F7E", 101},
        {"PCI\\VEN_1f7e&DEV_0a02&SUBSYS_0a031f7e&REV_00", 7},
        {"PCI\\VEN_1F7E&DEV_0A01&SUBSYS_00E51F7E", 100},
        {"PCI\\VEN_1F7E&DEV_0A09&SUBSYS_0A041F7E", 0},
        {"PCI\\VEN_1F7E&DEV_0A01", 0},
        {"PCI\\VEN_1F7E&DEV_0A01&SUBSYS_0A", 0},
        {"", 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(UTIL::classifyHardwareId(row.id, set7, set101, set100), row.type) << row.id;
}

// ---- the whole detection --------------------------------------------------------

TEST_F(DetectTest, HostAppIdOfAnotherLengthIsRefused)
{
    for (const char *id : {"6b1f0c2e-8d4a-4e7b-9f3c-2a5d7e9b1c4", "6b1f0c2e-8d4a-4e7b-9f3c-2a5d7e9b1c4ff", ""}) {
        int32_t type = 42, security = 43;
        EXPECT_EQ(UTIL::DetectZOL(zrsrv::String(id), type, security), ZRSRV_RC_InvalidParameter) << id;
        EXPECT_EQ(type, 42);
        EXPECT_EQ(security, 43);
    }
    EXPECT_EQ(PciListings(), 0);
}

TEST_F(DetectTest, PciListingOfGeneration7IsFinal)
{
    Fixture("generation7.txt");
    int32_t type = 42, security = 43;
    EXPECT_EQ(UTIL::DetectZOL(kHostAppId, type, security), 0);
    EXPECT_EQ(type, 7);
    EXPECT_EQ(security, 0);
    EXPECT_EQ(ChannelPackets(), 0u) << "no status command";
    EXPECT_TRUE(sim.RedfishRequests().empty()) << "no service root";
}

class OlderController : public DetectTest
{
protected:
    std::vector<std::string> settings() const override { return {"generation=5", "security_state=4"}; }
};

TEST_F(OlderController, StatusCommandGivesGenerationAndSecurityState)
{
    Fixture("oldgeneration.txt");
    int32_t type = 0, security = 0;
    EXPECT_EQ(UTIL::DetectZOL(kHostAppId, type, security), 0);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(security, 4);
    EXPECT_GT(ChannelPackets(), 0u);
}

TEST_F(OlderController, GenerationAbove7LeavesTheOlderType)
{
    Fixture("oldgeneration.txt");
    ASSERT_TRUE(sim.Set(R"({"generation":8})"));
    int32_t type = 0, security = 0;
    EXPECT_EQ(UTIL::DetectZOL(kHostAppId, type, security), 0);
    EXPECT_EQ(type, 100);
}

TEST_F(OlderController, FailedStatusCommandKeepsTheOlderType)
{
    Fixture("oldgeneration.txt");
    ASSERT_TRUE(sim.Op("node", R"({"index":0,"present":false})"));
    int32_t type = 0, security = 0;
    EXPECT_EQ(UTIL::DetectZOL(kHostAppId, type, security), ZRSRV_RC_GeneralFailure);
    EXPECT_EQ(type, 100);
    EXPECT_EQ(security, 0);
}

TEST_F(OlderController, SecuritySwitchIsLeftAsItWasFound)
{
    Fixture("oldgeneration.txt");
    KivoInitialize(nullptr); // the caller holds the channel module across detection
    for (bool disabled : {false, true}) {
        if (disabled)
            KivoDisableSecurity();
        else
            KivoEnableSecurity();
        int32_t type = 0, security = 0;
        EXPECT_EQ(UTIL::DetectZOL(kHostAppId, type, security), 0);
        EXPECT_EQ(type, 5);
        EXPECT_EQ(KivoIsSecurityDisabled(), disabled);
    }
    KivoTerminate();
}

TEST_F(DetectTest, VirtualNicDecidesWhenThePciListingDoesNot)
{
    Listing(OldWithoutSecondFunction());
    ServiceRoot(200, R"({"Oem":{"Zrv":{"Moniker":{"PRODGEN":"Gen6"}}}})");
    int32_t type = 0, security = 43;
    EXPECT_EQ(UTIL::DetectZOL(kHostAppId, type, security), 0);
    EXPECT_EQ(type, 6);
    EXPECT_EQ(security, 0);
    EXPECT_EQ(PciListings(), 10);
    EXPECT_EQ(ChannelPackets(), 0u) << "a type from the service root is final";
    const std::vector<zolsimtest::RedfishRequest> requests = sim.RedfishRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].transport, "https");
    EXPECT_EQ(requests[0].user, "") << "no login";
}

TEST_F(DetectTest, VirtualNicFailureIsTheResult)
{
    Fixture("nocontroller.txt");
    ServiceRoot(503, R"({"error":{}})");
    int32_t type = 0, security = 0;
    EXPECT_EQ(UTIL::DetectZOL(kHostAppId, type, security), ZRSRV_RC_HttpErrorStatus);
    EXPECT_EQ(type, 0);
}

// ---- the service root -----------------------------------------------------------

struct RootRow
{
    const char *name;
    int status;
    std::string body;
    const char *contentType;
    ZRSRV_RC result;
    int32_t type;
};

void PrintTo(const RootRow &row, std::ostream *out) { *out << row.name; }

class ServiceRootAnswer : public DetectTest, public testing::WithParamInterface<RootRow>
{
};

TEST_P(ServiceRootAnswer, GivesTheType)
{
    const RootRow &row = GetParam();
    ServiceRoot(row.status, row.body, row.contentType);
    int32_t type = 0;
    EXPECT_EQ(UTIL::DetectZOLUsingVNIC(kHostAppId, type), row.result);
    EXPECT_EQ(type, row.type);
}

std::string Prodgen(const std::string &value)
{
    return R"({"Oem":{"Zrv":{"Moniker":{"PRODGEN":)" + value + "}}}}";
}

const RootRow kRootRows[] = {
    {"generation_6", 200, Prodgen(R"("Gen6")"), "application/json", 0, 6},
    {"generation_1_with_media_type_parameter", 200, Prodgen(R"("1")"), "Application/JSON; charset=utf-8", 0, 1},
    {"generation_7", 200, Prodgen(R"("ZOL7 X")"), "application/json", 0, 7},
    {"generation_above_7", 200, Prodgen(R"("Gen12")"), "application/json", 0, 101},
    {"number_past_every_integer", 200, Prodgen(R"("Gen99999999999999999999")"), "application/json", 0, 101},
    {"generation_0_leaves_the_type", 200, Prodgen(R"("Gen0")"), "application/json", 0, 0},
    {"no_digit", 200, Prodgen(R"("GenX")"), "application/json", -16, 0},
    {"prodgen_not_a_string", 200, Prodgen("6"), "application/json", -16, 0},
    {"no_prodgen", 200, R"({"Oem":{"Zrv":{"Moniker":{}}}})", "application/json", -16, 0},
    {"moniker_not_an_object", 200, R"({"Oem":{"Zrv":{"Moniker":"Gen6"}}})", "application/json", -16, 0},
    {"no_zrv", 200, R"({"Oem":{}})", "application/json", -16, 0},
    {"no_oem", 200, R"({"Id":"RootService"})", "application/json", -16, 0},
    {"first_of_two_members_counts", 200, R"({"Oem":{"Zrv":{"Moniker":{"PRODGEN":"Gen6","PRODGEN":"Gen9"}}},"Oem":1})",
     "application/json", 0, 6},
    {"later_member_of_the_name_does_not_count", 200, R"({"Oem":1,"Oem":{"Zrv":{"Moniker":{"PRODGEN":"Gen6"}}}})",
     "application/json", -16, 0},
    {"nesting_past_256_levels", 200, std::string(300, '[') + std::string(300, ']'), "application/json", -3, 0},
    {"not_an_object", 200, R"(["Gen6"])", "application/json", -3, 0},
    {"not_json", 200, "Gen6", "application/json", -3, 0},
    {"not_json_media_type", 200, Prodgen(R"("Gen6")"), "text/html", -3, 0},
    {"unavailable", 503, R"({"error":{}})", "application/json", -12, 0},
    {"unauthorized_is_access_denied", 401, R"({"error":{}})", "application/json", -8, 0},
    {"success_other_than_200", 204, "", "application/json", -12, 0},
};

INSTANTIATE_TEST_SUITE_P(Roots, ServiceRootAnswer, testing::ValuesIn(kRootRows),
                         [](const testing::TestParamInfo<RootRow> &info) { return std::string(info.param.name); });

TEST_F(DetectTest, VirtualNicThatDoesNotAnswer)
{
    sim.Stop();
    int32_t type = 0;
    EXPECT_EQ(UTIL::DetectZOLUsingVNIC(kHostAppId, type), ZRSRV_RC_VnicConnectFailure);
    EXPECT_EQ(type, 0);
}

} // namespace
