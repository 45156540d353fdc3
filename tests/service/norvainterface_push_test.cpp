// The request state pushed into the manager's baseline document against
// the simulated data service: the check that the manager has not changed
// the request, the failure state of a request it has, the failed
// dependencies, the AdditionalMessageIDs list, and no document written back
// that was not read.
#include "dataservice_fixture.h"

#include "hintent/hintent.h"

#include <ostream>

namespace {

using namespace dataservicetest;

std::string managerDocument(const char *state, const std::string &installStateExtra = "")
{
    return std::string(R"({"InstallState":{"State":")") + state + R"(","MessageID":"QN.Message")" +
           installStateExtra + R"(},"BaselineUri":"https://server/baseline.iso","EnableZolQueuedUpdates":true})";
}

const char kWithList[] = R"(,"AdditionalMessageIDs":[{"MessageID":"QN.Extra"}])";

class Push : public DataServiceTest
{
protected:
    // The program's side (requestor and Settings) and the manager's
    // document as the program last saw it (cached) and as it is now
    // (fresh, stored afterwards).
    void prepare(const char *requestor, const std::string &settings, const std::string &cached,
                 const std::string &fresh)
    {
        storeRoot(std::string(R"({"OperationRequestor":")") + requestor + "\"}");
        storeSettings(settings);
        storeManager(cached);
        std::optional<QString> etag;
        ASSERT_EQ(dataService->loadNamespace("ZrServerSettings", etag, false), 0);
        ASSERT_EQ(dataService->loadNamespace("ZRPEVRA", etag, false), 0);
        ASSERT_EQ(dataService->loadNamespace("Settings", etag, false), 0);
        storeManager(fresh);
        sim.ClearJournal();
        interfaceEntries();
    }

    bool managerWritten()
    {
        for (const char *method : {"PATCH", "PUT", "POST"})
            for (const std::string &target : targetsOf(method))
                if (target == kManagerPath)
                    return true;
        return false;
    }
    // The InstallState the last PATCH of the manager's document sent.
    std::string patchedInstallState()
    {
        std::string body;
        for (const zolsimtest::HttpsRequest &r : sim.HttpsRequests())
            if (r.method == "PATCH" && r.target == kManagerPath)
                body = r.body;
        const HSharedPtr sent = CHIntent::fromJsonString(QString::fromStdString(body));
        if (!sent)
            return "<no PATCH>";
        std::string members = sortedMembers(sent);
        return members.rfind("InstallState=", 0) == 0 && members.find('\n') == members.size() - 1
                   ? sortedMembers(sent->getHIntentValue("InstallState"))
                   : "<more than InstallState: " + members + ">";
    }
    HSharedPtr managerInstallState()
    {
        const HSharedPtr manager = document(kManagerPath);
        return manager ? manager->getHIntentValue("InstallState") : HSharedPtr();
    }
    bool entryWritten(const std::string &entry)
    {
        const Entries entries = interfaceEntries();
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }
};

TEST_F(Push, ANewRequestOfTheManagerFailsTheProgramsOwnAndIsLeftAlone)
{
    prepare("ZRQuinsar", R"({"RequestStatus":"Staging","MessageID":""})", managerDocument("Staging"),
            managerDocument("Pending"));
    std::optional<QString> etag;
    EXPECT_EQ(dataService->syncStateToQN(etag, false, false), 17);
    EXPECT_EQ(member(kSettingsPath, "RequestStatus"), "StageFailed");
    EXPECT_EQ(member(kSettingsPath, "UpdateSubOperationAllowed"), "Ignore");
    EXPECT_FALSE(managerWritten());
    const HSharedPtr state = managerInstallState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->getStringValue("State").toStdString(), "Pending");
    const Entries entries = interfaceEntries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), infoEntry("State mismatch in QN detected")), entries.end());
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        infoEntry("Successfully set the requestStatus in PEVRA settings to StageFailed")),
              entries.end());
}

struct MismatchCase
{
    const char *name;
    const char *programState;
    const char *failure; // nullptr: the state stays
};

const MismatchCase kMismatches[] = {
    {"StagedBecomesStageFailed", "Staged", "StageFailed"},
    {"InstalledPendingRebootBecomesInstallFailed", "InstalledPendingReboot", "InstallFailed"},
    {"ActivatingBecomesActivateFailed", "activating", "ActivateFailed"},
    {"IdleIsOutsideTheRule", "Idle", nullptr},
};

void PrintTo(const MismatchCase &c, std::ostream *os) { *os << c.name; }

class Mismatch : public Push, public ::testing::WithParamInterface<MismatchCase>
{
};

TEST_P(Mismatch, FailsTheRequestAtItsPhaseAndReportsIt)
{
    const MismatchCase &c = GetParam();
    prepare("ZRQuinsar", std::string(R"({"MessageID":"M","RequestStatus":")") + c.programState + "\"}",
            managerDocument("Staging"), managerDocument("Installing"));
    std::optional<QString> etag;
    EXPECT_EQ(dataService->syncStateToQN(etag, false, false), 17);
    const std::string pushed = c.failure ? c.failure : c.programState;
    EXPECT_EQ(member(kSettingsPath, "RequestStatus"), pushed);
    EXPECT_EQ(member(kSettingsPath, "UpdateSubOperationAllowed"), c.failure ? "Ignore" : "");
    // The manager's state is not one the program may not overwrite.
    const HSharedPtr state = managerInstallState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->getStringValue("State").toStdString(), pushed);
    EXPECT_EQ(state->getStringValue("MessageID").toStdString(), "M");
}

INSTANTIATE_TEST_SUITE_P(DataService, Mismatch, ::testing::ValuesIn(kMismatches),
                         [](const ::testing::TestParamInfo<MismatchCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(Push, AnActivatedRequestWithAFailedDependencyIsReportedAsInstallFailed)
{
    const HSharedPtr parsed = CHIntent::fromJsonString(
        R"({"ComponentInventory":[{"ComponentFileName":"bios.bin"}],)"
        R"("FailedDependencyComponents":[{"ComponentFileName":"nic.zip"},{"ComponentName":"no file"}]})");
    ASSERT_TRUE(parsed);
    bool written = false;
    CHIntent::writeToJsonFile(parsed, "CSystemInventory", &written);
    ASSERT_TRUE(written);
    prepare("ZRQuinsar",
            R"({"RequestStatus":"Activated","MessageID":"Done","AdditionalMessageIDs":[{"MessageID":"P1"}]})",
            managerDocument("Installing", kWithList), managerDocument("Installing", kWithList));
    std::optional<QString> etag;
    EXPECT_EQ(dataService->syncStateToQN(etag, false, false), 0);
    const HSharedPtr state = managerInstallState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->getStringValue("State").toStdString(), "InstallFailed");
    EXPECT_EQ(state->getStringValue("MessageID").toStdString(), "FailedDependencyComponent");
    const HIntentList list = state->getHIntentListValue("AdditionalMessageIDs");
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(sortedMembers(list.at(0)), "MessageID=\"P1\"\n");
    EXPECT_EQ(sortedMembers(list.at(1)), "MessageArgs=[\"nic.zip\"]\nMessageID=\"FailedDependencyComponent\"\n");
}

TEST_F(Push, WithoutAListInTheManagersStateTheProgramsStateGoesAsItIs)
{
    bool written = false;
    CHIntent::writeToJsonFile(CHIntent::fromJsonString(R"({"ComponentInventory":[],)"
                                                       R"("FailedDependencyComponents":[{"ComponentFileName":"a"}]})"),
                              "CSystemInventory", &written);
    ASSERT_TRUE(written);
    prepare("ZRQuinsar", R"({"RequestStatus":"Activated","MessageID":"Done"})", managerDocument("Installing"),
            managerDocument("Installing"));
    std::optional<QString> etag;
    EXPECT_EQ(dataService->syncStateToQN(etag, false, false), 0);
    EXPECT_EQ(patchedInstallState(), "MessageID=\"Done\"\nState=\"Activated\"\n");
}

TEST_F(Push, OnlyTheManagersRequestIsPushed)
{
    prepare("OS Administrator", R"({"RequestStatus":"Staged","MessageID":""})", managerDocument("Staging"),
            managerDocument("Pending"));
    std::optional<QString> etag;
    EXPECT_EQ(dataService->syncStateToQN(etag, false, false), 0);
    EXPECT_TRUE(targetsOf("PATCH").empty());
    EXPECT_EQ(targetsOf("GET"), std::vector<std::string>{});
    EXPECT_TRUE(entryWritten(infoEntry("Operation requestor is not QN; skipping update to QN namespace")));
}

TEST_F(Push, AnUnreadableManagersDocumentPushesNothing)
{
    prepare("ZRQuinsar", R"({"RequestStatus":"Staged","MessageID":""})", managerDocument("Staged"),
            managerDocument("Staged"));
    ASSERT_TRUE(sim.Fault(R"({"kind":"dataservice_status","status":500,"method":"GET","count":-1,"path":")" +
                          kManagerPath + "\"}"));
    std::optional<QString> etag;
    EXPECT_EQ(dataService->syncStateToQN(etag, false, false), 1);
    EXPECT_FALSE(managerWritten());
    EXPECT_TRUE(entryWritten(infoEntry("Failed to read OS Settings name space")));
}

TEST_F(Push, InATaskQueueModeOnlyTheMessageIdIsPushed)
{
    prepare("ZRQuinsar", R"({"RequestStatus":"Staged","MessageID":"Queued","EnableZolQueuedUpdates":true})",
            managerDocument("Staging"), managerDocument("Installing"));
    queueItem(R"({"State":"Pending"})");
    ASSERT_EQ(dataService->refreshUpdateMode(), 86);
    sim.ClearJournal();
    std::optional<QString> etag;
    EXPECT_EQ(dataService->syncStateToQN(etag, false, false), 0);
    EXPECT_EQ(patchedInstallState(), "MessageID=\"Queued\"\n");
    EXPECT_EQ(member(kSettingsPath, "RequestStatus"), "Staged");
}

TEST_F(Push, TheMessageOnlyPushLeavesANewRequestAlone)
{
    prepare("ZRQuinsar", R"({"RequestStatus":"Staged","MessageID":"Queued"})", managerDocument("Staged"),
            managerDocument("Pending"));
    COperatingSystemSettingsNS fresh;
    QString text;
    ASSERT_EQ(adapter->getBaselineSettings(fresh, text), 0);
    interfaceEntries();
    EXPECT_EQ(dataService->syncMessageIdToQN(fresh), 1);
    EXPECT_FALSE(managerWritten());
    EXPECT_TRUE(entryWritten(warnEntry("State in QN name space is pending/uninitialized; skipping update to QN\n")));
}

struct CanUpdateCase
{
    const char *name;
    const char *fresh;  // InstallState of the fresh document; nullptr: none
    const char *cached; // of the cached one
    bool canUpdate;
    int comparison;     // 0 equal, -1 a part missing, else the sign
};

const CanUpdateCase kCanUpdate[] = {
    {"BothPending", R"({"State":"Pending"})", R"({"State":"pending"})", true, 0},
    {"ANewRequest", R"({"State":"Pending"})", R"({"State":"Staged"})", false, -1},
    {"AWithdrawnRequest", R"({"State":"Uninitialized"})", R"({"State":"Staged"})", false, 1},
    {"AnyOtherState", R"({"State":"Staged"})", R"({"State":"Staged"})", true, 0},
    {"NoFreshState", nullptr, R"({"State":"Staged"})", false, -2},
    {"FreshWithoutState", R"({"MessageID":"x"})", R"({"State":"Staged"})", false, -2},
    {"NoCachedState", R"({"State":"Staged"})", nullptr, true, -2},
};

void PrintTo(const CanUpdateCase &c, std::ostream *os) { *os << c.name; }

class CanUpdate : public Push, public ::testing::WithParamInterface<CanUpdateCase>
{
protected:
    static COperatingSystemSettingsNS documentWith(const char *installState)
    {
        COperatingSystemSettingsNS document;
        if (installState)
            document.setHIntentValue("InstallState", CHIntent::fromJsonString(QString::fromLatin1(installState)));
        return document;
    }
};

TEST_P(CanUpdate, TheManagersStateIsOverwrittenOnlyWhenItMayBe)
{
    const CanUpdateCase &c = GetParam();
    const COperatingSystemSettingsNS fresh = documentWith(c.fresh);
    const COperatingSystemSettingsNS cached = documentWith(c.cached);
    EXPECT_EQ(dataService->canUpdateQNState(fresh, cached), c.canUpdate);
    const int comparison = dataService->compareQNState(fresh, cached);
    // -2: a part is missing (-1); else the comparison's sign.
    if (c.comparison == -2)
        EXPECT_EQ(comparison, -1);
    else
        EXPECT_EQ((comparison > 0) - (comparison < 0), c.comparison);
}

INSTANTIATE_TEST_SUITE_P(DataService, CanUpdate, ::testing::ValuesIn(kCanUpdate),
                         [](const ::testing::TestParamInfo<CanUpdateCase> &info) {
                             return std::string(info.param.name);
                         });

// ---- the AdditionalMessageIDs list --------------------------------------------------------

TEST_F(Push, TheListGoesToSettingsAndTheWholeManagersDocumentBack)
{
    prepare("ZRQuinsar", R"({"RequestStatus":"Staging","MessageID":"","AdditionalMessageIDs":[{"MessageID":"Old"}]})",
            managerDocument("Staging", kWithList), managerDocument("Staging", kWithList));
    EXPECT_EQ(dataService->setAdditionalMessageIDs("M1", "a,,b", true), 0);
    const HSharedPtr settings = document(kSettingsPath);
    ASSERT_TRUE(settings);
    const HIntentList list = settings->getHIntentListValue("AdditionalMessageIDs");
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(sortedMembers(list.at(0)), "MessageArgs=[\"a\",\"\",\"b\"]\nMessageID=\"M1\"\n");
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(sortedMembers(list.at(i)), "MessageID=\"\"\n") << i;
    // The whole manager's document went back: read, then PUT.
    EXPECT_EQ(targetsOf("PUT"), (std::vector<std::string>{kSettingsPath, kManagerPath}));
    const HSharedPtr manager = document(kManagerPath);
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->getStringValue("BaselineUri").toStdString(), "https://server/baseline.iso");
    const HSharedPtr state = manager->getHIntentValue("InstallState");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->getStringValue("State").toStdString(), "Staging");
    EXPECT_EQ(state->getHIntentListValue("AdditionalMessageIDs").size(), 10);
    EXPECT_TRUE(entryWritten(infoEntry("Additional Messsage id is = M1")));
}

TEST_F(Push, WithoutSplittingTheArgumentsAreOne)
{
    prepare("OS Administrator", R"({"RequestStatus":"Idle","MessageID":""})", managerDocument("Idle"),
            managerDocument("Idle"));
    EXPECT_EQ(dataService->setAdditionalMessageIDs("M2", "a,,b", false), 0);
    const HSharedPtr settings = document(kSettingsPath);
    ASSERT_TRUE(settings);
    const HIntentList list = settings->getHIntentListValue("AdditionalMessageIDs");
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(sortedMembers(list.at(0)), "MessageArgs=[\"a,,b\"]\nMessageID=\"M2\"\n");
    EXPECT_FALSE(managerWritten());
}

struct ClearCase
{
    const char *name;
    const char *requestor;
    bool alsoQN;
    const char *fault;           // a fault of one GET; nullptr: none
    std::string manager;
    int result;
    std::vector<std::string> puts;
};

const ClearCase kClears[] = {
    {"TheProgramsListAndTheManagers", "ZRQuinsar", true, nullptr, managerDocument("Staged", kWithList), 0,
     {kSettingsPath, kManagerPath}},
    {"OnlyTheProgramsListForALocalUser", "OS Administrator", true, nullptr, managerDocument("Staged", kWithList), 0,
     {kSettingsPath}},
    {"OnlyTheProgramsListWhenNotAsked", "ZRQuinsar", false, nullptr, managerDocument("Staged", kWithList), 0,
     {kSettingsPath}},
    {"AnUnreadableSettingsNamespaceIsNotWrittenBack", "ZRQuinsar", true, "Settings", managerDocument("Staged"), 1,
     {}},
    {"AnUnreadableManagersDocumentIsNotWrittenBack", "ZRQuinsar", true, "Manager",
     managerDocument("Staged", kWithList), 18, {kSettingsPath}},
    {"AManagersDocumentWithoutStateIsNotWrittenBack", "ZRQuinsar", true, nullptr,
     R"({"BaselineUri":"https://server/baseline.iso"})", 0, {kSettingsPath}},
};

void PrintTo(const ClearCase &c, std::ostream *os) { *os << c.name; }

class ClearList : public Push, public ::testing::WithParamInterface<ClearCase>
{
};

TEST_P(ClearList, WritesBackOnlyWhatItRead)
{
    const ClearCase &c = GetParam();
    prepare(c.requestor, R"({"RequestStatus":"Staged","MessageID":"","AdditionalMessageIDs":[{"MessageID":"P"}]})",
            c.manager, c.manager);
    if (c.fault) {
        const std::string path = std::string(c.fault) == "Settings" ? kSettingsPath : kManagerPath;
        ASSERT_TRUE(sim.Fault(R"({"kind":"dataservice_status","status":500,"method":"GET","count":-1,"path":")" +
                              path + "\"}"));
    }
    EXPECT_EQ(dataService->clearAdditionalMessageIDs(c.alsoQN), c.result);
    EXPECT_EQ(targetsOf("PUT"), c.puts);
    if (!c.fault || std::string(c.fault) != "Settings") {
        const HSharedPtr settings = document(kSettingsPath);
        ASSERT_TRUE(settings);
        EXPECT_FALSE(settings->hasMember("AdditionalMessageIDs"));
    }
    const HSharedPtr state = managerInstallState();
    if (state)
        EXPECT_EQ(state->hasMember("AdditionalMessageIDs"),
                  c.puts.size() < 2 && c.manager.find("AdditionalMessageIDs") != std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(DataService, ClearList, ::testing::ValuesIn(kClears),
                         [](const ::testing::TestParamInfo<ClearCase> &info) { return std::string(info.param.name); });

TEST_F(Push, TheOtherSpellingOfTheManagerClearsItsListToo)
{
    prepare("ZRQuinsar", R"({"RequestStatus":"Staged","MessageID":""})", managerDocument("Staged", kWithList),
            managerDocument("Staged", kWithList));
    std::optional<QString> etag;
    // Only the program writes this spelling; the namespace's check refuses it on a read.
    dataService->setString("ZRPEVRA", "OperationRequestor", "ZRV Quinsar", etag);
    sim.ClearJournal();
    EXPECT_EQ(dataService->clearAdditionalMessageIDs(true), 0);
    EXPECT_EQ(targetsOf("PUT"), (std::vector<std::string>{kSettingsPath, kManagerPath}));
}

TEST_F(Push, AWholeStateReplaceWritesBackOnlyAManagersDocumentItRead)
{
    prepare("ZRQuinsar", R"({"RequestStatus":"Staged","MessageID":"M"})", managerDocument("Staged"),
            R"({"BaselineUri":"https://server/baseline.iso"})");
    COperatingSystemSettingsNS fresh;
    EXPECT_EQ(dataService->syncInstallStateToQN(fresh, true, true), 0);
    EXPECT_TRUE(targetsOf("PUT").empty());
    ASSERT_TRUE(sim.Fault(R"({"kind":"dataservice_status","status":500,"method":"GET","count":-1,"path":")" +
                          kManagerPath + "\"}"));
    EXPECT_EQ(dataService->syncInstallStateToQN(fresh, true, true), 18);
    EXPECT_TRUE(targetsOf("PUT").empty());
}

} // namespace
