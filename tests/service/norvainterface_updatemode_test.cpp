// The update mode that the controller's task queue, the queued-update flag
// and the request give, and the scan of the queue for a host reset, against
// the simulated controller's task queue.
#include "dataservice_fixture.h"

#include <ostream>

namespace {

using namespace dataservicetest;

// The three settings differ only in the flag and in MessageID, so a change of mode between rows
// that share a queue can be traced to one of the two.
const char kSettingsFlagOn[] = R"({"EnableZolQueuedUpdates":true,"MessageID":""})";
const char kSettingsFlagOff[] = R"({"EnableZolQueuedUpdates":false,"MessageID":""})";
const char kSettingsConcluded[] = R"({"EnableZolQueuedUpdates":true,"MessageID":"zolqueuedupdatecompleted"})";

// Carries a BaselineUri, which turns the logged "Baseline URI empty" to false and so shows in the
// log that the manager's document was used.
std::string managerDocument(const char *state, bool flag)
{
    return std::string(R"({"InstallState":{"State":")") + state + R"("},"EnableZolQueuedUpdates":)" +
           (flag ? "true" : "false") + R"(,"BaselineUri":"https://server/baseline.iso"})";
}

struct UpdateModeCase
{
    const char *name;
    const char *settings;        // members besides the checked ones
    std::string manager;         // the manager's document, loaded first; empty: none
    // One queue item for each state, in queue order, which matters because the first running or
    // waiting item decides.
    std::vector<const char *> states;
    int expected;
    Entries entries;             // the interface's entries; empty: not compared
    // Has a default so that the rows without a fault can leave it out.
    const char *listingFault = nullptr; // a fault of the expanded listing's GET
};

// Builds the entries in the order they are logged: four that come every time, then two that depend
// on the path taken. Entries are compared as whole lists, so an extra or a moved line fails.
Entries modeEntries(int count, int flag, bool baselineEmpty, bool flagOffLine, bool auditLine)
{
    const QString entries = QStringLiteral("Zol Task Queue contains %1 number of entries.").arg(count);
    Entries out{infoEntry("This system generation is Vyr10 or Higher."), infoEntry(entries),
                infoEntry(QStringLiteral("Zol queued update flag is : %1.").arg(flag)),
                infoEntry(QStringLiteral("Baseline URI empty is : %1.").arg(baselineEmpty ? "true" : "false"))};
    if (flagOffLine)
        out.push_back(infoEntry("Zol queued update flag is : 0 in kavalor mode."));
    // The count line is expected a second time on the paths where the items are examined. With the
    // flag off or the queue empty it appears once.
    if (auditLine)
        out.push_back(infoEntry(entries));
    return out;
}

// Complete is passed over, and InProgress decides for 88 although Pending follows it. With nothing
// running or waiting, the end state depends on MessageID: 89 when concluded, else 87. A manager's
// document in use overrides the settings: InstalledPendingReboot gives 87 although the settings
// are concluded, and its flag set to false gives 84. An Uninitialized manager is ignored, its flag
// included.
const UpdateModeCase kUpdateModes[] = {
    {"TheFirstRunningOrWaitingItemDecides", kSettingsFlagOn, "", {"Complete", "InProgress", "Pending"}, 88,
     modeEntries(3, 1, true, false, true)},
    {"WaitingInAnyCase", kSettingsFlagOn, "", {"Expired", "PENDING"}, 86, {}},
    {"FlagOff", kSettingsFlagOff, "", {"Complete", "InProgress", "Pending"}, 84,
     modeEntries(3, 0, true, true, false)},
    {"EmptyQueue", kSettingsFlagOn, "", {}, 84, modeEntries(0, 1, true, false, false)},
    {"FinishedAndConcluded", kSettingsConcluded, "", {"Complete", "Exception"}, 89, {}},
    {"FinishedNotConcluded", kSettingsFlagOn, "", {"Complete"}, 87, {}},
    {"ManagerDrivesInstalledPendingReboot", kSettingsConcluded, managerDocument("InstalledPendingReboot", true),
     {"Complete"}, 87, modeEntries(1, 1, false, false, true)},
    {"ManagerDrivesInstalling", kSettingsFlagOn, managerDocument("Installing", true), {"Complete"}, 89, {}},
    {"ManagerFlagDecidesWhenItDrives", kSettingsFlagOn, managerDocument("Pending", false), {"Pending"}, 84, {}},
    {"UninitializedManagerLeavesItToSettings", kSettingsFlagOn, managerDocument("Uninitialized", false),
     {"InProgress"}, 88, {}},
    {"UnreadableListing", kSettingsFlagOn, "", {"Pending"}, 1,
     Entries{infoEntry("This system generation is Vyr10 or Higher.")},
     R"("status":200,"body":"{ not json")"},
    {"FailedListingCountsAsEmpty", kSettingsFlagOn, "", {"Pending"}, 87, {}, R"("status":500,"count":-1)"},
};

void PrintTo(const UpdateModeCase &c, std::ostream *os) { *os << c.name; }

class UpdateMode : public DataServiceTest, public ::testing::WithParamInterface<UpdateModeCase>
{
};

TEST_P(UpdateMode, ComesFromTheQueueTheFlagAndTheRequest)
{
    const UpdateModeCase &c = GetParam();
    storeSettings(c.settings);
    for (const char *state : c.states)
        queueItem(std::string(R"({"State":")") + state + R"("})");
    std::optional<QString> etag;
    // Loaded only for the rows that name one, so the other rows run with no manager's document in
    // the cache.
    if (!c.manager.empty()) {
        storeManager(c.manager);
        ASSERT_EQ(dataService->loadNamespace("ZrServerSettings", etag, false), 0);
    }
    // The fault matches only the GET with the expand query, so other reads of the queue are still
    // answered. That is why the failed listing with one Pending item gives 87, like a queue with
    // nothing running or waiting, and not the 84 of an empty queue.
    if (c.listingFault) {
        ASSERT_TRUE(sim.Fault(std::string(R"({"kind":"dataservice_status","method":"GET","path":")") +
                              kTaskQueuePath + R"(","query":"$expand=.",)" + c.listingFault + "}"));
    }
    interfaceEntries();
    EXPECT_EQ(dataService->refreshUpdateMode(), c.expected);
    // The derived mode is both returned and kept, so later callers see it without another refresh.
    EXPECT_EQ(dataService->getUpdateMode(), c.expected);
    // Modes 86 to 89 count as queued. 84 does not, nor does the 1 of the unreadable listing.
    EXPECT_EQ(dataService->isZolQueuedUpdateMode(), c.expected >= 86 && c.expected <= 89);
    // Follows the items in the queue and not the mode, so it stays true in the rows whose listing
    // fails.
    EXPECT_EQ(dataService->hasTaskQueueEntries(), !c.states.empty());
    if (!c.entries.empty()) {
        EXPECT_EQ(interfaceEntries(), c.entries);
    }
}

INSTANTIATE_TEST_SUITE_P(DataService, UpdateMode, ::testing::ValuesIn(kUpdateModes),
                         [](const ::testing::TestParamInfo<UpdateModeCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(DataServiceTest, TheLegacyAddressSetIsAnOlderControllerAndReadsNothing)
{
    // Declared before the service that keeps a pointer to it, so it is destroyed after that
    // service.
    zolsimclient::Adapter legacy(controller, false);
    DataService olderController(&legacy);
    // 85 is the mode before any refresh, and for this address set the refresh leaves it there.
    EXPECT_EQ(olderController.getUpdateMode(), 85);
    sim.ClearJournal();
    interfaceEntries();
    EXPECT_EQ(olderController.refreshUpdateMode(), 85);
    EXPECT_FALSE(olderController.isZolQueuedUpdateMode());
    EXPECT_TRUE(sim.HttpsRequests().empty());
    EXPECT_TRUE(interfaceEntries().empty());
}

TEST_F(DataServiceTest, AMissingFlagEndsTheDerivationAndKeepsTheMode)
{
    storeSettings(R"({"MessageID":""})");
    queueItem(R"({"State":"Pending"})");
    // The same queue with the flag present and on gives 86. Without the flag the exception reaches
    // the caller before any mode is set, so the 85 from the start remains.
    EXPECT_THROW(dataService->refreshUpdateMode(), std::runtime_error);
    EXPECT_EQ(dataService->getUpdateMode(), 85);
}

// ---- the reset scan ----------------------------------------------------------------

struct ResetCase
{
    const char *name;
    std::vector<const char *> items;
    bool dropSecond;     // the second item is gone when it is read
    bool expected;
    // Whether the closing "not needed" entry is expected. It does not simply follow from a false
    // answer: the item that the host may also update ends the scan without it.
    bool notNeededLogged;
};

// In the second row the first item asks for a reset, yet the answer is false, because the next
// item may be updated by the host as well. UpdatableBy may be a list or a single text, and its
// value and the MessageId are matched without regard to case, with or without a prefix before the
// ID.
const ResetCase kResets[] = {
    {"TwoControllerItemsTheSecondNeedsAReset",
     {R"({"UpdatableBy":["bmc"],"Result":{"MessageId":"Update.1.0.Success"}})",
      R"({"UpdatableBy":"Bmc","Result":{"MessageId":"Base.1.0.systemresetrequired"}})"},
     false, true, false},
    {"AnItemTheHostMayAlsoUpdateEndsTheScan",
     {R"({"UpdatableBy":["Bmc"],"Result":{"MessageId":"Base.1.0.SystemResetRequired"}})",
      R"({"UpdatableBy":["Bmc","RuntimeAgent"]})"},
     false, false, false},
    {"NoItemNeedsAReset", {R"({"UpdatableBy":["Bmc"],"Result":{"MessageId":"Update.1.0.Success"}})"}, false, false,
     true},
    {"AnUnreadableItemEndsTheScan",
     {R"({"UpdatableBy":["Bmc"]})", R"({"UpdatableBy":["Bmc"],"Result":{"MessageId":"SystemResetRequired"}})"}, true,
     false, true},
    {"EmptyQueue", {}, false, false, true},
};

void PrintTo(const ResetCase &c, std::ostream *os) { *os << c.name; }

class ResetScan : public DataServiceTest, public ::testing::WithParamInterface<ResetCase>
{
};

TEST_P(ResetScan, AnswersForTheItemsOnlyTheControllerUpdates)
{
    const ResetCase &c = GetParam();
    // The addresses are kept because the dropped item is named by its address in the expected
    // entry.
    std::vector<std::string> uris;
    for (const char *item : c.items)
        uris.push_back(queueItem(item));
    // Dropped after both items were queued. The scan still counts two and then fails when it reads
    // the second, which would have asked for a reset.
    if (c.dropSecond) {
        ASSERT_TRUE(drop(uris.at(1)));
    }
    interfaceEntries();
    EXPECT_EQ(dataService->isResetRequiredByTaskQueue(), c.expected);
    // Built in the order of the scan: the count first, at error level even for an empty queue,
    // then a failed read, then the closing entry.
    Entries expected{errorEntry(QStringLiteral("No of components in zOl queue %1").arg(c.items.size()))};
    if (c.dropSecond)
        expected.push_back(errorEntry(QStringLiteral("Querying %1 Failed with 72").arg(QString::fromStdString(uris[1]))));
    if (c.notNeededLogged)
        expected.push_back(infoEntry("Reboot not needed for Bmc updateable components in task queue."));
    EXPECT_EQ(interfaceEntries(), expected);
}

INSTANTIATE_TEST_SUITE_P(DataService, ResetScan, ::testing::ValuesIn(kResets),
                         [](const ::testing::TestParamInfo<ResetCase> &info) { return std::string(info.param.name); });

TEST_F(DataServiceTest, AnItemIsControllerOnlyWithExactlyOneBmcEntry)
{
    // The members are spelled in lower case in these items, so the checks must find them without
    // regard to case.
    const auto item = [](const char *json) { return CHIntent::fromJsonString(QString::fromLatin1(json)); };
    EXPECT_TRUE(dataService->isUpdatableOnlyByBmc(item(R"({"updatableby":["bmc"]})")));
    // Having Bmc in the list is not enough, a second entry of any other name rules the item out.
    // The next check shows that the entry must match whole: "Bmcx" does not count.
    EXPECT_FALSE(dataService->isUpdatableOnlyByBmc(item(R"({"updatableby":["Bmc","Uefi"]})")));
    EXPECT_FALSE(dataService->isUpdatableOnlyByBmc(item(R"({"updatableby":["Bmcx"]})")));
    // The text stands in Message and not in MessageId, and only the latter is looked at.
    EXPECT_FALSE(dataService->isSystemResetRequired(item(R"({"result":{"Message":"SystemResetRequired"}})")));
    interfaceEntries();
    EXPECT_FALSE(dataService->isUpdatableOnlyByBmc(HSharedPtr()));
    EXPECT_FALSE(dataService->isSystemResetRequired(HSharedPtr()));
    // Each null record answers false and logs one error. The parentheses matter: they build a list
    // of two equal entries.
    EXPECT_EQ(interfaceEntries(), Entries(2, errorEntry("Invalid task queue link.")));
}

} // namespace
