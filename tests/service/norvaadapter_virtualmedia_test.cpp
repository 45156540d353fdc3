// Virtual media against the simulated controller: the bodies of insert and
// eject, the status read, the refusal for lack of connections, and the slot
// walk with its per-media-type cache.
#include "adapterdatafiles.h"
#include "norvaadapter_fixture.h"

#include "zol/norvaadapter.h"

#include <algorithm>
#include <ostream>

namespace {

using namespace adaptertest;

size_t count(const Entries &entries, const std::string &entry)
{
    return static_cast<size_t>(std::count(entries.begin(), entries.end(), entry));
}

std::vector<zolsimtest::HttpsRequest> patchesOf(const std::vector<zolsimtest::HttpsRequest> &requests)
{
    std::vector<zolsimtest::HttpsRequest> patches;
    std::copy_if(requests.begin(), requests.end(), std::back_inserter(patches),
                 [](const zolsimtest::HttpsRequest &r) { return r.method == "PATCH"; });
    return patches;
}

// ---- insert and eject --------------------------------------------------------------------

struct InsertCase
{
    const char *name;
    bool isRedfish;
    const char *mediaType;
    const char *slot;
    const char *body;
};

void PrintTo(const InsertCase &c, std::ostream *os) { *os << c.name; }

class InsertAndEject : public AdapterTest, public ::testing::WithParamInterface<InsertCase>
{
};

TEST_P(InsertAndEject, PresentTheImageAndTakeItAway)
{
    const InsertCase &c = GetParam();
    zolsimclient::Adapter adapter(controller, c.isRedfish);
    QString etag;
    EXPECT_FALSE(adapter.getVirtualMediaStatus(c.mediaType, etag));
    EXPECT_EQ(adapter.insertVirtualMedia("http://h/a.iso", c.mediaType, etag), 0);
    EXPECT_TRUE(adapter.getVirtualMediaStatus(c.mediaType, etag));
    EXPECT_EQ(adapter.ejectVirtualMedia(c.mediaType), 0);
    EXPECT_FALSE(adapter.getVirtualMediaStatus(c.mediaType, etag));

    const std::vector<zolsimtest::HttpsRequest> patches = patchesOf(sim.HttpsRequests());
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0].target, c.slot);
    EXPECT_EQ(adapterdata::parsed(patches[0].body), adapterdata::parsed(c.body)) << patches[0].body;
    EXPECT_EQ(patches[1].target, c.slot);
    EXPECT_EQ(patches[1].body, R"({"Image":null})");

    const Entries entries = log.takeEntries();
    EXPECT_EQ(count(entries, infoEntry(QStringLiteral("Virtual Media path:%1").arg(c.slot))), 5u);
    EXPECT_EQ(count(entries, infoEntry("Zol Virtual media is mounted :YES")), 1u);
    EXPECT_EQ(count(entries, infoEntry("Zol Virtual media is mounted :NO")), 2u);
    EXPECT_EQ(count(entries, infoEntry("ret:0")), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Media, InsertAndEject,
    ::testing::Values(
        InsertCase{"DvdDoesNotBootAtTheNextReset", true, "DVD", "/redfish/v1/Managers/1/VirtualMedia/2/",
                   R"({"Image":"http://h/a.iso","Oem":{"Zrv":{"BootOnNextServerReset":false}}})"},
        InsertCase{"DvdInLowerCase", true, "dvd", "/redfish/v1/Managers/1/VirtualMedia/2/",
                   R"({"Image":"http://h/a.iso","Oem":{"Zrv":{"BootOnNextServerReset":false}}})"},
        InsertCase{"FloppySendsTheImageOnly", true, "Floppy", "/redfish/v1/Managers/1/VirtualMedia/1/",
                   R"({"Image":"http://h/a.iso"})"},
        InsertCase{"LegacyDvdUsesItsOemKey", false, "DVD", "/rest/v1/Managers/1/VirtualMedia/2",
                   R"({"Image":"http://h/a.iso","Oem":{"Zr":{"BootOnNextServerReset":false}}})"}),
    [](const ::testing::TestParamInfo<InsertCase> &info) { return std::string(info.param.name); });

struct RefusalCase
{
    const char *name;
    const char *text;  // the controller's message
    int result;
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class InsertRefusal : public AdapterTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(InsertRefusal, NoFreeConnectionIsToldApart)
{
    const RefusalCase &c = GetParam();
    ASSERT_TRUE(sim.Fault(std::string(R"({"kind":"virtual_media_connections","count":-1,"text":")") + c.text + "\"}"));
    zolsimclient::Adapter adapter(controller);
    QString etag;
    EXPECT_EQ(adapter.insertVirtualMedia("http://h/a.iso", "DVD", etag), c.result);
    ASSERT_TRUE(sim.Op("clear_faults"));
    EXPECT_FALSE(adapter.getVirtualMediaStatus("DVD", etag)) << "the slot stays empty";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, InsertRefusal,
    ::testing::Values(RefusalCase{"ConnectionsMessageInLowerCase",
                                  "maximum number of connections are already established", 29},
                      RefusalCase{"ConnectionsMessageAmongOthers",
                                  "Refused: Maximum number of connections are already established (2)", 29},
                      RefusalCase{"AnyOtherBadRequest", "The image address is not valid", 21}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

// ---- the slot walk ------------------------------------------------------------------------------

struct WalkCase
{
    const char *name;
    const char *managers;  // arguments of the managers operation
    const char *mediaType;
    int result;
    const char *slot;      // "" none found
    std::vector<std::string> requests;
};

void PrintTo(const WalkCase &c, std::ostream *os) { *os << c.name; }

class SlotWalk : public AdapterTest, public ::testing::WithParamInterface<WalkCase>
{
};

TEST_P(SlotWalk, VisitsTheManagersUntilASlotTakesTheMediaType)
{
    const WalkCase &c = GetParam();
    ASSERT_TRUE(sim.Op("managers", c.managers)) << sim.LastError();
    zolsimclient::Adapter adapter(controller);
    QString slot = "untouched";
    QString etag;
    EXPECT_EQ(adapter.findVirtualMediaUri(slot, c.mediaType, etag), c.result);
    EXPECT_EQ(slot.toStdString(), c.result == 0 ? c.slot : "untouched");
    EXPECT_EQ(requestLines(), c.requests);

    // Found once, known for the rest of the process; a failed walk is
    // walked again.
    ASSERT_TRUE(sim.ClearJournal());
    EXPECT_EQ(adapter.findVirtualMediaUri(slot, c.mediaType), c.result);
    EXPECT_EQ(requestLines().empty(), c.result == 0);
}

const std::string kManagers = "GET /redfish/v1/Managers/";

INSTANTIATE_TEST_SUITE_P(
    Layouts, SlotWalk,
    ::testing::Values(
        WalkCase{"SlotOnTheSecondManager", R"({"layout":[[["Floppy","USBStick"]],[["CD","DVD"]]]})", "DVD", 0,
                 "/redfish/v1/Managers/2/VirtualMedia/1/",
                 {kManagers, "GET /redfish/v1/Managers/1/", "GET /redfish/v1/Managers/1/VirtualMedia/",
                  "GET /redfish/v1/Managers/1/VirtualMedia/1/", "GET /redfish/v1/Managers/2/",
                  "GET /redfish/v1/Managers/2/VirtualMedia/", "GET /redfish/v1/Managers/2/VirtualMedia/1/"}},
        WalkCase{"AManagerWithoutVirtualMediaIsSkipped", R"({"layout":[null,[["DVD"]]]})", "dvd", 0,
                 "/redfish/v1/Managers/2/VirtualMedia/1/",
                 {kManagers, "GET /redfish/v1/Managers/1/", "GET /redfish/v1/Managers/2/",
                  "GET /redfish/v1/Managers/2/VirtualMedia/", "GET /redfish/v1/Managers/2/VirtualMedia/1/"}},
        WalkCase{"MembersAsOneRecord", R"({"layout":[[["Floppy"],["DVD"]]],"single_member":true})", "Floppy", 0,
                 "/redfish/v1/Managers/1/VirtualMedia/1/",
                 {kManagers, "GET /redfish/v1/Managers/1/", "GET /redfish/v1/Managers/1/VirtualMedia/",
                  "GET /redfish/v1/Managers/1/VirtualMedia/1/"}},
        WalkCase{"NoSlotTakesTheMediaType", R"({"layout":[[["Floppy"]]]})", "DVD", 1, "",
                 {kManagers, "GET /redfish/v1/Managers/1/", "GET /redfish/v1/Managers/1/VirtualMedia/",
                  "GET /redfish/v1/Managers/1/VirtualMedia/1/"}}),
    [](const ::testing::TestParamInfo<WalkCase> &info) { return std::string(info.param.name); });

TEST_F(AdapterTest, EachMediaTypeKeepsItsOwnSlot)
{
    zolsimclient::Adapter adapter(controller);
    QString floppy, dvd;
    ASSERT_EQ(adapter.findVirtualMediaUri(floppy, "Floppy"), 0);
    ASSERT_EQ(adapter.findVirtualMediaUri(dvd, "DVD"), 0);
    EXPECT_EQ(floppy.toStdString(), "/redfish/v1/Managers/1/VirtualMedia/1/");
    EXPECT_EQ(dvd.toStdString(), "/redfish/v1/Managers/1/VirtualMedia/2/");
}

TEST_F(AdapterTest, WithoutASlotNothingIsSentToAnEmptyAddress)
{
    ASSERT_TRUE(sim.Op("managers", R"({"layout":[[["Floppy"]]]})"));
    zolsimclient::Adapter adapter(controller);
    QString etag;
    EXPECT_EQ(adapter.insertVirtualMedia("http://h/a.iso", "DVD", etag), 1);
    EXPECT_EQ(adapter.ejectVirtualMedia("DVD"), 1);
    EXPECT_FALSE(adapter.getVirtualMediaStatus("DVD", etag));
    EXPECT_TRUE(patchesOf(sim.HttpsRequests()).empty());
    const Entries entries = log.takeEntries();
    EXPECT_EQ(count(entries, infoEntry("Not able to retreive the virtual media path")), 2u);
    EXPECT_EQ(count(entries, infoEntry("Unable to get Virtual Media path")), 1u);
}

TEST_F(AdapterTest, ASlotWithoutInsertedIsNotMounted)
{
    ASSERT_TRUE(store("/redfish/v1/Managers/1/VirtualMedia/2/",
                      R"({"@odata.id":"/redfish/v1/Managers/1/VirtualMedia/2/","MediaTypes":["CD","DVD"]})"));
    zolsimclient::Adapter adapter(controller);
    QString etag;
    EXPECT_FALSE(adapter.getVirtualMediaStatus("DVD", etag));
    EXPECT_EQ(count(log.takeEntries(), infoEntry("Zol Virtual media is mounted :NO")), 1u);
}

TEST_F(AdapterTest, AFailedManagersReadIsTheLookupsAnswer)
{
    ASSERT_TRUE(answerWith(500, "GET", -1));
    zolsimclient::Adapter adapter(controller);
    QString slot, etag;
    EXPECT_EQ(adapter.findVirtualMediaUri(slot, "DVD", etag), 18);
    EXPECT_EQ(requestLines(), (std::vector<std::string>{kManagers, kManagers, kManagers}));
}

} // namespace
