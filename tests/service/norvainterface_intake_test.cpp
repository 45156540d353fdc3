// The request intake from the infrastructure manager against the simulated
// data service: which requests are taken into Settings and in what order
// the members are written, who owns the request, its reset and the reload
// of the namespaces.
#include "dataservice_fixture.h"

#include <ostream>

namespace {

using namespace dataservicetest;

// The stored ScheduleStatus is Idle, so a schedule taken over it changes the status, which is why
// the expected writes name Settings.Schedule twice. Each intake case replaces RequestStatus
// through withMembers.
const char kSettingsWithSchedule[] =
    R"({"RequestStatus":"Idle","Schedule":{"DateTime":"","ScheduleOptions":"","ScheduleStatus":"Idle"}})";

// The manager's request: state, then the members of extra over the rest.
std::string request(const char *state, const std::string &extra = "{}")
{
    // The state goes into the JSON text as it stands, so it must need no escaping. Members of
    // extra replace the ones built here: request("Pending", R"({"BaselineUri":"NULL"})") keeps the
    // install type, message and schedule and differs only in the baseline. The default "{}"
    // replaces nothing.
    return withMembers(std::string(R"({"InstallState":{"State":")") + state +
                           R"(","MessageID":"QN.Message","AdditionalMessageIDs":[{"MessageID":"QN.Extra"}],)"
                           R"("UpdateSubOperationAllowed":"StageOnly"},"InstallType":"FirmwareAndOSDrivers",)"
                           R"("EnableZolQueuedUpdates":true,"BaselineUri":"https://server/baseline.iso",)"
                           R"("WaitTimeInSeconds":90,)"
                           R"("InstallSchedule":{"DateTime":"2024-05-01T13:00:00Z","ScheduleOptions":"StageImmediately"}})",
                       extra);
}

// An entry reads namespace, dot, member. The lists are compared as a whole, so a missing, extra,
// repeated or swapped write fails the test.
typedef std::vector<std::string> Writes;

// The writes of a request taken outside the mirror mode, in their order.
const Writes kTakenWrites = {"Settings.EnableZolQueuedUpdates", "Settings.RequestStatus", "Settings.IgnoreWarnings",
                             "Settings.UriBaseline", "Settings.UriBaselineVersion", "Settings.MessageID",
                             "Settings.AdditionalMessageIDs", "Settings.InstallOrStageOccurredViaMode",
                             "Settings.InstallationOptions", "Settings.OperationMode"};
// The schedule: its status (when the code changes), the record, then the
// sub-operation the manager allows.
const Writes kScheduleWrites = {"Settings.Schedule", "Settings.Schedule", "Settings.UpdateSubOperationAllowed"};

// The first list comes by value, so the shared constants stay as they are. Repeats are kept,
// because the two equal schedule entries stand for two separate writes.
Writes joined(Writes first, const Writes &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// One situation and what the intake makes of it: manager and programState are stored before the
// call, mirror and offlineEnvironment steer it, and writes, entry and settings are checked after
// it.
struct IntakeCase
{
    const char *name;
    std::string manager;
    bool mirror;
    // RequestStatus in Settings before the intake. In the mirror mode it is compared with the
    // manager's state regardless of case: "staging" here and "Staging" there count as the same
    // state.
    const char *programState;
    bool offlineEnvironment;
    Writes writes;
    std::string entry;                                   // an entry the intake writes; empty: none checked
    std::vector<std::pair<const char *, const char *>> settings; // Settings members afterwards
};

// A taken request writes the flag, the request members and the schedule. A state that may not be
// taken, such as Staging outside the mirror mode, still writes the flag and the schedule. A
// request stopped earlier (offline while the environment is online, flag null or false,
// uninitialized, or the same state in the mirror mode) writes the schedule alone. A taken request
// in the mirror mode leaves out InstallOrStageOccurredViaMode, keeps the manager's message and
// stores None as the baseline; outside it the baseline is kept and the message is stored empty.
const IntakeCase kIntakes[] = {
    {"APendingRequestIsTakenInTheWriteOrder", request("pending"), false, "Idle", false,
     joined(kTakenWrites, kScheduleWrites),
     infoEntry("Successfully set the requestStatus in PEVRA settings to pending"),
     {{"RequestStatus", "pending"},
      {"UriBaseline", "https://server/baseline.iso"},
      {"MessageID", ""},
      {"OperationMode", "Online"},
      {"UpdateSubOperationAllowed", "StageOnly"}}},
    {"StagingOutsideTheMirrorModeIsNotTaken", request("Staging"), false, "Idle", false,
     joined({"Settings.EnableZolQueuedUpdates"}, kScheduleWrites),
     warnEntry("Could not sync the values as OS Settings State is: Staging"),
     {{"RequestStatus", "Idle"}}},
    {"StagingInTheMirrorModeIsTaken", request("Staging"), true, "Idle", false,
     {"Settings.EnableZolQueuedUpdates", "Settings.RequestStatus", "Settings.IgnoreWarnings", "Settings.UriBaseline",
      "Settings.UriBaselineVersion", "Settings.MessageID", "Settings.AdditionalMessageIDs",
      "Settings.InstallationOptions", "Settings.OperationMode", "Settings.Schedule", "Settings.Schedule",
      "Settings.UpdateSubOperationAllowed"},
     "",
     {{"RequestStatus", "Staging"}, {"UriBaseline", "None"}, {"MessageID", "QN.Message"}}},
    {"TheSameStateInTheMirrorModeIsNotTaken", request("Staging"), true, "staging", false, kScheduleWrites,
     infoEntry("Not syncing the values from QN, as the State in PEVRA Settings and QN namespace are same."),
     {{"RequestStatus", "staging"}}},
    {"IdleInTheMirrorModeIsNotTaken", request("Idle"), true, "Staged", false,
     joined({"Settings.EnableZolQueuedUpdates"}, kScheduleWrites),
     warnEntry("Could not sync the values as OS Settings State is: Idle"), {{"RequestStatus", "Staged"}}},
    {"ANullBaselineBecomesNone", request("Pending", R"({"BaselineUri":"NULL"})"), false, "Idle", false,
     joined(kTakenWrites, kScheduleWrites), "", {{"UriBaseline", "None"}}},
    {"AnOfflineRequestWhileOnlineWritesOnlyTheSchedule",
     request("Pending", R"({"InstallType":"FirmwareOnlyOffline"})"), false, "Idle", false, kScheduleWrites,
     errorEntry("Not syncing the values from QN, as Environment is Online but the request is Offline"),
     {{"RequestStatus", "Idle"}, {"UpdateSubOperationAllowed", "StageOnly"}}},
    {"AnOfflineRequestInTheOfflineEnvironmentTakesTheWaitTime",
     request("Pending", R"({"InstallType":"FirmwareOnlyOffline"})"), false, "Idle", true,
     {"Settings.EnableZolQueuedUpdates", "Settings.RequestStatus", "Settings.IgnoreWarnings", "Settings.UriBaseline",
      "Settings.UriBaselineVersion", "Settings.MessageID", "Settings.AdditionalMessageIDs",
      "Settings.InstallOrStageOccurredViaMode", "Settings.InstallationOptions", "Settings.WaitTimeInSeconds",
      "Settings.OperationMode", "Settings.Schedule", "Settings.Schedule", "Settings.UpdateSubOperationAllowed"},
     infoEntry("Zol Interface : Set the Operation mode to Offline"), {{"OperationMode", "Offline"}}},
    {"NoQueuedUpdateFlagTakesNothingAndSaysNothing",
     withMembers(request("Pending"), R"({"EnableZolQueuedUpdates":null})"), false, "Idle", false, kScheduleWrites,
     "", {{"RequestStatus", "Idle"}}},
    {"QueuedUpdatesOffInTheManagerTakeNothing", request("Pending", R"({"EnableZolQueuedUpdates":false})"), false,
     "Idle", false, kScheduleWrites,
     infoEntry("Not syncing the values from QN, as enable zol queued update value is false in Kavalor Mode in QN "
               "namespace."),
     {{"RequestStatus", "Idle"}}},
    {"AnUninitializedRequestWritesOnlyTheSchedule", request("Uninitialized"), false, "Idle", false, kScheduleWrites,
     "", {{"RequestStatus", "Idle"}}},
};

// GoogleTest picks this overload up when it prints a parameter. Without it a failing case would be
// shown as the bytes of the struct instead of its name.
void PrintTo(const IntakeCase &c, std::ostream *os) { *os << c.name; }

class Intake : public DataServiceTest, public ::testing::WithParamInterface<IntakeCase>
{
protected:
    // The environment comes from the case. Two rows store the same offline request and differ only
    // here: online it writes just the schedule, offline it is taken together with its wait time.
    bool offlineEnvironment() const override { return GetParam().offlineEnvironment; }
};

TEST_P(Intake, TakesOnlyTheRequestsItMay)
{
    const IntakeCase &c = GetParam();
    // The case's state is laid over the Idle document, so the Schedule record stays in place for
    // the schedule writes that every row expects.
    storeSettings(withMembers(kSettingsWithSchedule, std::string(R"({"RequestStatus":")") + c.programState + "\"}"));
    storeManager(c.manager);
    std::optional<QString> etag;
    // The manager's document has to be loaded before the intake, which does not fetch it itself:
    // without a load it answers 1 and writes nothing, as the test on the absent document shows.
    ASSERT_EQ(dataService->loadNamespace("ZrServerSettings", etag, false), 0);
    // Taking the entries also empties the log, so whatever is found after the intake was written
    // by the intake and not by the load.
    interfaceEntries();
    // A refused request is not an error. Every row expects 0, and the outcome shows only in the
    // writes, the log and the stored members.
    EXPECT_EQ(dataService->syncQNToSettings(etag, c.mirror), 0);
    EXPECT_EQ(dataService->writes, c.writes);
    if (!c.entry.empty()) {
        // The entry is searched for, not compared with the whole log, because the intake may write
        // further entries around it.
        const Entries entries = interfaceEntries();
        EXPECT_NE(std::find(entries.begin(), entries.end(), c.entry), entries.end()) << c.entry;
    }
    // These values are read from the simulated service. The recorded writes show what was
    // attempted, and this shows what was stored.
    for (const auto &expected : c.settings)
        EXPECT_EQ(member(kSettingsPath, expected.first), expected.second) << expected.first;
}

// GoogleTest requires generated test names to be unique and made of letters, digits and
// underscores, so a new case needs a name without blanks or hyphens.
INSTANTIATE_TEST_SUITE_P(DataService, Intake, ::testing::ValuesIn(kIntakes),
                         [](const ::testing::TestParamInfo<IntakeCase> &info) { return std::string(info.param.name); });

TEST_F(DataServiceTest, AnIntakeWithoutTheManagersDocumentEndsAndFlushesTheAuditLog)
{
    testsupport::RecordingAuditLogFactory audit;
    std::optional<QString> etag;
    // Never read: nothing to take.
    EXPECT_EQ(dataService->syncQNToSettings(etag, true), 1);
    // The audit log is created even though the intake ends at once with nothing to take.
    EXPECT_EQ(audit.recording.created, 1);
    EXPECT_TRUE(dataService->writes.empty());

    // This document exists but has no InstallState, so the intake gets past the unread-document
    // check and ends at the missing state, again with 1 and no write.
    storeManager(R"({"InstallType":"FirmwareOnly"})");
    ASSERT_EQ(dataService->loadNamespace("ZrServerSettings", etag, false), 0);
    interfaceEntries();
    EXPECT_EQ(dataService->syncQNToSettings(etag, true), 1);
    EXPECT_EQ(interfaceEntries(), Entries{warnEntry("Could not get Install state from QN namespace")});
    // The assertion has to come before back(), which is undefined on an empty list.
    ASSERT_FALSE(audit.recording.shipped.empty());
    EXPECT_NE(audit.recording.shipped.back().text.indexOf("Could not get Install state from QN namespace"), -1);
    EXPECT_TRUE(dataService->writes.empty());
}

TEST_F(DataServiceTest, AFailedWriteIsLoggedAndTheIntakeGoesOn)
{
    // The flag is already set, so the state is the first member sent.
    storeSettings(withMembers(kSettingsWithSchedule, R"({"EnableZolQueuedUpdates":true})"));
    storeManager(request("Pending"));
    std::optional<QString> etag;
    ASSERT_EQ(dataService->loadNamespace("ZrServerSettings", etag, false), 0);
    ASSERT_EQ(dataService->loadNamespace("Settings", etag, false), 0);
    // The fault answers three PATCH requests with 400 and is then used up. It is spent before the
    // baseline is sent, so the state fails while UriBaseline still reaches the service. Reads are
    // not affected, as the fault names the method.
    ASSERT_TRUE(sim.Fault(R"({"kind":"dataservice_status","status":400,"method":"PATCH","path":")" + kSettingsPath +
                          R"(","count":3})"));
    interfaceEntries();
    EXPECT_EQ(dataService->syncQNToSettings(etag, false), 0);
    // The list is the same as for a successful intake: it records each write the intake asks for,
    // including the flag that needed no sending and the state that was refused.
    EXPECT_EQ(dataService->writes, joined(kTakenWrites, kScheduleWrites));
    const Entries entries = interfaceEntries();
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        errorEntry("Setting requestStatus in PEVRA settings failed and retCode = 21")),
              entries.end());
    EXPECT_EQ(member(kSettingsPath, "UriBaseline"), "https://server/baseline.iso");
}

// ---- the owner of the request ----------------------------------------------------------

struct RequestorCase
{
    // One starting owner with one manager document, and the owner expected afterwards. The reset
    // flag says whether the request in Settings must have gone back to idle as well.
    const char *name;
    const char *requestor;
    std::string manager; // empty: the manager's document was never written
    int result;
    const char *afterwards;
    bool reset;
    std::string entry;
};

// Uninitialized takes the request back: the manager loses it and Settings is reset, but a local
// owner keeps both. Without a readable document the manager also loses the ownership, yet the
// Staged request stays. Pending gives the request to the manager. Installing does so only while
// EnableZolQueuedUpdates is true.
const RequestorCase kRequestors[] = {
    {"APendingRequestBelongsToTheManager", "OS Administrator", request("Pending"), 0, "ZRQuinsar", false,
     infoEntry("state is  Pending")},
    {"AWithdrawnRequestFallsBackAndIsReset", "ZRQuinsar", request("Uninitialized"), 0, "OS Administrator", true, ""},
    {"AWithdrawnRequestOfALocalUserIsLeft", "OS Administrator", request("Uninitialized"), 0, "OS Administrator",
     false, ""},
    {"AnUnreadableDocumentReleasesTheManager", "ZRQuinsar", "", 0, "OS Administrator", false, ""},
    {"AnUnreadableDocumentKeepsALocalOwner", "OS Administrator", "", 0, "OS Administrator", false,
     infoEntry("Unable to read from zrserversettings")},
    {"OtherStatesFollowTheQueuedUpdateFlag", "OS Administrator", request("Installing"), 0, "ZRQuinsar", false, ""},
    {"OtherStatesWithoutTheFlagChangeNothing", "OS Administrator",
     request("Installing", R"({"EnableZolQueuedUpdates":false})"), 0, "OS Administrator", false, ""},
};

void PrintTo(const RequestorCase &c, std::ostream *os) { *os << c.name; }

class Requestor : public DataServiceTest, public ::testing::WithParamInterface<RequestorCase>
{
};

TEST_P(Requestor, FollowsTheManagersState)
{
    const RequestorCase &c = GetParam();
    storeRoot(std::string(R"({"OperationRequestor":")") + c.requestor + "\"}");
    // State and baseline both start away from their idle values, so a reset and a request left
    // alone cannot look the same in the checks below.
    storeSettings(R"({"RequestStatus":"Staged","MessageID":"M","UriBaseline":"https://server/b.iso"})");
    if (!c.manager.empty())
        storeManager(c.manager);
    interfaceEntries();
    std::optional<QString> etag;
    // No namespace is loaded beforehand; the call itself has to read what it needs to decide.
    EXPECT_EQ(dataService->updateOperationRequestor(etag), c.result);
    EXPECT_EQ(member(kRootPath, "OperationRequestor"), c.afterwards);
    EXPECT_EQ(member(kSettingsPath, "RequestStatus"), c.reset ? "Idle" : "Staged");
    EXPECT_EQ(member(kSettingsPath, "UriBaseline"), c.reset ? "None" : "https://server/b.iso");
    if (!c.entry.empty()) {
        const Entries entries = interfaceEntries();
        EXPECT_NE(std::find(entries.begin(), entries.end(), c.entry), entries.end()) << c.entry;
    }
}

INSTANTIATE_TEST_SUITE_P(DataService, Requestor, ::testing::ValuesIn(kRequestors),
                         [](const ::testing::TestParamInfo<RequestorCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(DataServiceTest, AResetWritesTheIdleRequestAndAnswersTheLastWrite)
{
    // Every member that the reset writes starts with a value other than its idle one, so a member
    // left out would show in the document read back.
    storeSettings(R"({"RequestStatus":"Staged","MessageID":"M","UriBaseline":"https://server/b.iso",)"
                  R"("UriBaselineVersion":"1.0","AdditionalMessageIDs":[{"MessageID":"A"}]})");
    std::optional<QString> etag;
    EXPECT_EQ(dataService->resetRequest(etag), 0);
    EXPECT_EQ(dataService->writes, (Writes{"Settings.RequestStatus", "Settings.MessageID",
                                           "Settings.AdditionalMessageIDs", "Settings.UriBaseline",
                                           "Settings.UriBaselineVersion"}));
    const HSharedPtr settings = document(kSettingsPath);
    // A fatal check, because the lines below go through the pointer.
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->getStringValue("RequestStatus").toStdString(), "Idle");
    EXPECT_EQ(settings->getStringValue("UriBaseline").toStdString(), "None");
    EXPECT_EQ(settings->getStringValue("UriBaselineVersion").toStdString(), "");
    EXPECT_EQ(settings->getListSize("AdditionalMessageIDs"), 0);
}

// ---- the reload of the namespaces --------------------------------------------------------

TEST_F(DataServiceTest, ARefreshWithNoFlagTouchesNothing)
{
    // The fixture's own requests are dropped here, so the journal can prove that the refresh sent
    // none.
    sim.ClearJournal();
    std::optional<QString> etag;
    EXPECT_EQ(dataService->refreshNamespaces(false, false, false, false, etag), 0);
    EXPECT_TRUE(sim.HttpsRequests().empty());
    EXPECT_FALSE(etag.has_value());
}

TEST_F(DataServiceTest, ARefreshReadsWhatItIsAskedAgain)
{
    storeRoot(R"({"OperationRequestor":"OS Administrator"})");
    storeSettings();
    storeManager(request("Pending"));
    std::optional<QString> etag;
    // Root and Settings are loaded first, so both count as fetched. The refresh must still read
    // them again, which an ordinary unforced load would not do.
    ASSERT_EQ(dataService->loadNamespace("ZRPEVRA", etag, false), 0);
    ASSERT_EQ(dataService->loadNamespace("Settings", etag, false), 0);
    sim.ClearJournal();
    interfaceEntries();
    EXPECT_EQ(dataService->refreshNamespaces(true, true, true, true, etag), 0);
    // The new requestor is read back after its write.
    EXPECT_EQ(targetsOf("GET"),
              (std::vector<std::string>{kRootPath, kSettingsPath, kManagerPath, kTaskQueuePath, kRootPath}));
    // The stored request is Pending, so the refresh hands the ownership from OS Administrator to
    // the manager.
    EXPECT_EQ(member(kRootPath, "OperationRequestor"), "ZRQuinsar");
    EXPECT_EQ(dataService->stamps, (std::vector<std::string>{"LastOperationTime", "LastUpdatedZolTimeStamp"}));
    const Entries entries = interfaceEntries();
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        infoEntry("Successfully set the Operation Requestor to ZRQuinsar")),
              entries.end());
}

TEST_F(DataServiceTest, ARefreshEndsAtTheFirstNamespaceThatFails)
{
    storeRoot();
    // With Settings gone, the first flag's second read fails. The refresh answers 1 and must not
    // go on to the manager's document or the task queue.
    ASSERT_TRUE(drop(kSettingsPath));
    sim.ClearJournal();
    std::optional<QString> etag;
    EXPECT_EQ(dataService->refreshNamespaces(true, true, true, false, etag), 1);
    // Only the targets are checked, not their number, since a failing read is repeated by the
    // adapter.
    for (const std::string &target : targetsOf("GET"))
        EXPECT_TRUE(target == kRootPath || target == kSettingsPath) << target;
}

class OfflineDataServiceTest : public DataServiceTest
{
protected:
    bool offlineEnvironment() const override { return true; }
};

TEST_F(OfflineDataServiceTest, TheTaskSettingsWithoutContentStayTheAnswer)
{
    storeRoot();
    storeSettings();
    sim.ClearJournal();
    std::optional<QString> etag;
    // Offline, the first flag reads the task settings after root and Settings. Nothing was stored
    // there, and the resulting 20 is passed on as the answer of the refresh.
    EXPECT_EQ(dataService->refreshNamespaces(true, false, false, false, etag), 20);
    EXPECT_EQ(targetsOf("GET"), (std::vector<std::string>{kRootPath, kSettingsPath,
                                                          "/redfish/v1/systems/1/zrpevra/tasksettings/"}));
    storeManager(request("Pending"));
    sim.ClearJournal();
    // The second flag alone reads the manager's document and then the manager's own task settings,
    // with the same answer for missing content.
    EXPECT_EQ(dataService->refreshNamespaces(false, true, false, false, etag), 20);
    EXPECT_EQ(targetsOf("GET"), (std::vector<std::string>{kManagerPath,
                                                          "/redfish/v1/systems/1/zrserversettings/tasksettings/"}));
}

} // namespace
