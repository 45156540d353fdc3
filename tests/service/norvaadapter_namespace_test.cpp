// The namespace operations against the simulated data service: which
// resource a key and sub-name reach in each address set, the validated reads
// with their retry and folded codes, the checked PUTs, the one-member
// PATCHes, the initial values and the plain URI operations.
#include "namespacedocuments.h"
#include "norvaadapter_fixture.h"

#include "hintent/hintent.h"
#include "state/zrtoolsns.h"
#include "zol/norvaadapter.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <ostream>

namespace {

using namespace adaptertest;

// The trailing slashes matter. Tests compare these texts whole with the request targets the
// simulator recorded, and the PATCH test picks its method by equality with kRoot.
const std::string kRoot = "/redfish/v1/systems/1/zrpevra/";
const std::string kSettings = "/redfish/v1/systems/1/zrpevra/Settings/";

// ---- the resource of a key ------------------------------------------------------------

struct UriCase
{
    const char *name;
    bool isRedfish;
    const char *key;
    const char *subName;
    bool write; // a PUT through performNamespaceOperation, else a read
    // Checked twice: against what namespaceUri answers and against the target of each request that
    // arrived.
    const char *target;
};

// The rows pin down how names are matched. "QNTaskSettings" and "qntasksettings" reach the same
// resource, so the sub-name ignores case, while the key does not: "ZrServerSettings" leaves the
// program's namespace, but "zrserversettings" becomes a child of zrpevra. The task queue key is
// special for reads alone and then gives the same /redfish/v1 URI in both address sets.
const UriCase kUris[] = {
    {"RootRedfish", true, "", "", false, "/redfish/v1/systems/1/zrpevra/"},
    {"RootLegacy", false, "", "", false, "/rest/v1/systems/1/zrpevra"},
    {"SettingsRedfish", true, "Settings", "", false, "/redfish/v1/systems/1/zrpevra/Settings/"},
    {"SettingsLegacy", false, "Settings", "", false, "/rest/v1/systems/1/zrpevra/Settings"},
    {"ManagerTaskSettingsInAnyCase", true, "ZrServerSettings", "QNTaskSettings", false,
     "/redfish/v1/systems/1/zrserversettings/tasksettings/"},
    {"ManagerTaskSettingsLegacy", false, "ZrServerSettings", "qntasksettings", false,
     "/rest/v1/systems/1/zrserversettings/tasksettings"},
    {"BaselineSettingsRedfish", true, "ZrServerSettings", "firmwaredriverbaselinesettings", true,
     "/redfish/v1/systems/1/zrserversettings/firmwaredriverbaselinesettings/"},
    {"LowerCaseServerSettingsIsAProgramKey", true, "zrserversettings", "", false,
     "/redfish/v1/systems/1/zrpevra/zrserversettings/"},
    {"TaskQueueRead", true, "updatetaskqueue", "", false, "/redfish/v1/updateService/updatetaskqueue/"},
    {"TaskQueueKeyInAWriteIsAProgramKey", true, "updatetaskqueue", "", true,
     "/redfish/v1/systems/1/zrpevra/updatetaskqueue/"},
    {"TaskQueueReadLegacy", false, "updatetaskqueue", "", false, "/redfish/v1/updateService/updatetaskqueue/"},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on a failure
// instead of the raw bytes of the struct.
void PrintTo(const UriCase &c, std::ostream *os) { *os << c.name; }

// AdapterTest already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class NamespaceUris : public AdapterTest, public ::testing::WithParamInterface<UriCase>
{
};

TEST_P(NamespaceUris, ReachTheResourceOfTheirAddressSet)
{
    const UriCase &c = GetParam();
    zolsimclient::Adapter adapter(controller, c.isRedfish);
    QString etag;
    CHIntent out;
    const HSharedPtr body = recordFromJson(R"({"Member":1})");
    ASSERT_TRUE(body);
    // Neither call's return code is asserted, so a row is judged by the address alone, whatever
    // status the service answers.
    if (c.write)
        adapter.performNamespaceOperation(*body, c.key, "rawput", etag, c.subName);
    else
        adapter.getNamespace(c.key, out, etag, c.subName);
    // The third argument is true for a read. It alone separates TaskQueueRead, which goes to the
    // update service, from the write row with the same key, which stays under zrpevra.
    EXPECT_EQ(adapter.namespaceUri(c.key, c.subName, !c.write).toStdString(), c.target);
    const std::vector<std::string> lines = requestLines();
    // Without this check, an adapter that sent nothing would pass, because the loop below would
    // have no lines to compare.
    ASSERT_FALSE(lines.empty());
    // Covers follow-up requests as well as the first one, so a retry or the read after a PUT must
    // use the same address. The method is cut off at the first space: "GET /rest/v1/x" leaves
    // "/rest/v1/x".
    for (const std::string &line : lines)
        EXPECT_EQ(line.substr(line.find(' ') + 1), c.target);
}

// The row name becomes the last part of the test name, so names must be unique within the table
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Adapter, NamespaceUris, ::testing::ValuesIn(kUris),
                         [](const ::testing::TestParamInfo<UriCase> &info) { return std::string(info.param.name); });

// ---- validated reads --------------------------------------------------------------------

struct ReadCase
{
    const char *name;
    const char *key;           // "" root, "Settings"
    const char *document;      // stored first; nullptr: registered, never written
    bool dropped;              // the resource is absent
    int noContentFirst;        // GETs answered 204 before the document
    // 0 is a document that passed its check, 20 is no content, 72 is the root's code for a missing
    // resource, and 1 is a failed check or the settings' folded code for a missing resource.
    int expected;
    // The exact number of GETs, retries included.
    size_t gets;
    std::vector<std::string> tail; // the entries after the GETs' own
};

// A root read with no content logs this after the first attempt and kRootFailed after the second,
// so a row with two empty answers expects both, in that order.
const std::string kRootRetrying = infoEntry("Failed to get data from pevra name space, retrying.");
const std::string kRootFailed = errorEntry("Failed to get data from pevra name space.");

// The root is read a second time after a 204, giving two GETs, while the settings give up after
// one. A 404 costs three GETs for either resource, but the root passes on 72 where the settings
// answer 1. A document that arrives but fails its check is not fetched again: RootInvalid expects
// one GET and code 1.
const ReadCase kReads[] = {
    {"RootValid", "", namespacedocuments::kRootDocument, false, 0, 0, 1, {}},
    {"RootNoContentThenValid", "", namespacedocuments::kRootDocument, false, 1, 0, 2, {kRootRetrying}},
    {"RootNoContentTwice", "", nullptr, false, 0, 20, 2, {kRootRetrying, kRootFailed}},
    {"RootNotFoundKeepsItsCode", "", nullptr, true, 0, 72, 3, {}},
    {"RootInvalid", "", R"({"PollingIntervalInMinutes":5,"StagingDirectory":"/tmp/s","Mode":"AutoDeploy",)"
                        R"("OperationRequestor":"Nobody"})",
     false, 0, 1, 1, {errorEntry("OperationRequestor value Nobody is invalid")}},
    {"SettingsValid", "Settings", namespacedocuments::kSettingsDocument, false, 0, 0, 1, {}},
    {"SettingsNoContent", "Settings", nullptr, false, 0, 20, 1,
     {infoEntry("Failed to get data from pevra settings name space")}},
    {"SettingsNotFoundFoldsToOne", "Settings", nullptr, true, 0, 1, 3, {}},
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class ValidatedReads : public AdapterTest, public ::testing::WithParamInterface<ReadCase>
{
};

// The simulator is prepared first (drop, store, then fault), then one read runs and is judged by
// its code, its requests, its log entries and what became of the caller's record.
TEST_P(ValidatedReads, AnswerByTheDocumentAndItsCheck)
{
    const ReadCase &c = GetParam();
    // An empty key selects the root here and the root getter below. Both choices test the same
    // condition, so the expected path and the called method stay in step.
    const std::string path = std::string(c.key).empty() ? kRoot : kSettings;
    if (c.dropped) {
        ASSERT_TRUE(drop(path));
    }
    if (c.document) {
        ASSERT_TRUE(store(path, c.document)) << sim.LastError();
    }
    // The fault is used up by the given number of GETs. With a count of 1 the first GET gets 204
    // and the second reaches the stored document, which is why that row expects code 0 after two
    // GETs.
    if (c.noContentFirst) {
        ASSERT_TRUE(sim.Fault(R"({"kind":"dataservice_status","status":204,"method":"GET","count":)" +
                              std::to_string(c.noContentFirst) + "}"));
    }
    zolsimclient::Adapter adapter(controller);
    CHIntent out;
    // A marker that tells a replaced record from an untouched one at the end of the test.
    out.setString("Untouched", "yes");
    QString etag;
    const int result = std::string(c.key).empty() ? adapter.getPevraNamespace(out, etag)
                                                  : adapter.getSettingsNamespace(out, etag);
    EXPECT_EQ(result, c.expected);
    // Builds c.gets copies of the same line, so the number, method and target of the requests are
    // compared at once. For gets = 2 that is {"GET " + path, "GET " + path}.
    EXPECT_EQ(requestLines(), std::vector<std::string>(c.gets, "GET " + path));
    Entries entries = log.takeEntries();
    // Each read logs its "Performing" line, a 404 its retries and detail.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const std::string &e) {
                                     // Matched as substrings because these lines carry varying
                                     // detail. What is left must equal the tail exactly, so an
                                     // unexpected message of another kind still fails the row.
                                     return e.find("Performing rawget") != std::string::npos ||
                                            e.find("REST call failed") != std::string::npos ||
                                            e.find("Zol Error Msg ID") != std::string::npos;
                                 }),
                  entries.end());
    EXPECT_EQ(entries, c.tail);
    // Success replaces the whole record instead of merging into it, so the marker is gone. On
    // failure the record must still be exactly the marker, with no part of a refused document
    // copied in. The etag is checked on success only.
    if (result == 0) {
        EXPECT_FALSE(out.hasMember("Untouched"));
        EXPECT_FALSE(etag.isEmpty());
    } else {
        EXPECT_EQ(CHIntent::toJson(out).toStdString(), R"({"Untouched":"yes"})");
    }
}

INSTANTIATE_TEST_SUITE_P(Adapter, ValidatedReads, ::testing::ValuesIn(kReads),
                         [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

// Task settings differ from the other two reads: no content is neither retried nor reported as an
// error, and the document's members are not checked.
TEST_F(AdapterTest, TaskSettingsNoContentIsLoggedAndEveryDocumentPasses)
{
    const std::string path = "/redfish/v1/systems/1/zrpevra/tasksettings/";
    zolsimclient::Adapter adapter(controller);
    CHIntent out;
    QString etag;
    EXPECT_EQ(adapter.getTaskSettings(out, etag), 20);
    // The single "Performing" line shows that one GET was made. The path is registered but nothing
    // has been stored there yet, hence the 20.
    EXPECT_EQ(log.takeEntries(), (Entries{infoEntry(QString::fromStdString("Performing rawget onto " + path)),
                                          infoEntry("Failed to get data from pevra tasksettings name space")}));
    // The member "anything" is arbitrary. A content check like the one on the root would have to
    // refuse it, yet the read below answers 0.
    ASSERT_TRUE(store(path, R"({"TaskSettings":[{"anything":true}]})"));
    EXPECT_EQ(adapter.getTaskSettings(out, etag), 0);
    EXPECT_TRUE(out.hasMember("TaskSettings"));
}

TEST_F(AdapterTest, TheTaskQueueIsReadOnlyWithTheRedfishSet)
{
    zolsimclient::Adapter legacy(controller, false);
    CHIntent out;
    out.setString("Untouched", "yes");
    QString etag;
    // With the legacy set, 0 means the read was skipped, not that the record was filled. A caller
    // can't take 0 as proof that a queue was received.
    EXPECT_EQ(legacy.getZolTaskQueue(out, etag), 0);
    EXPECT_EQ(CHIntent::toJson(out).toStdString(), R"({"Untouched":"yes"})");
    EXPECT_EQ(log.takeEntries(), Entries{infoEntry("Skip reading Zol Task Queue as system is not a Vyr10 system")});
    EXPECT_TRUE(sim.HttpsRequests().empty());

    zolsimclient::Adapter redfish(controller, true);
    EXPECT_EQ(redfish.getZolTaskQueue(out, etag), 0);
    EXPECT_TRUE(out.hasMember("Members"));
    // The legacy adapter sent nothing to the same simulator, so this one line belongs wholly to
    // the second adapter.
    EXPECT_EQ(requestLines(), std::vector<std::string>{"GET /redfish/v1/updateService/updatetaskqueue/"});
}

TEST_F(AdapterTest, TheRootNamespaceExistsOnlyWhenItsReadSucceeds)
{
    zolsimclient::Adapter adapter(controller);
    QString etag;
    // The root is registered but unwritten, so its read ends with no content. That counts as not
    // existing, although the address itself is known to the service.
    EXPECT_FALSE(adapter.pevraNamespaceExists(etag));
    ASSERT_TRUE(store(kRoot, namespacedocuments::kRootDocument));
    EXPECT_TRUE(adapter.pevraNamespaceExists(etag));
    // The first store gives the resource version 1. Later writes count up from there, as the plain
    // URI test shows with "3".
    EXPECT_EQ(etag.toStdString(), "1");
}

// ---- checked PUTs and initial values ---------------------------------------------------

TEST_F(AdapterTest, APutOfADocumentFailingItsCheckSendsNothing)
{
    // Both documents are refused by the adapter itself with code 1. The empty journal at the end
    // shows that not even a read reached the controller.
    zolsimclient::Adapter adapter(controller);
    const HSharedPtr root = recordFromJson(R"({"PollingIntervalInMinutes":1,"StagingDirectory":"/tmp/s",)"
                                           R"("Mode":"AutoDeploy","OperationRequestor":"OS Administrator"})");
    const HSharedPtr settings = recordFromJson(R"({"UriBaseline":"None"})");
    ASSERT_TRUE(root && settings);
    QString etag;
    EXPECT_EQ(adapter.putPevraNamespace(*root, etag), 1);
    Entries entries = log.takeEntries();
    // back() on an empty vector is undefined, so the test must stop here if nothing was logged.
    // Only the last entry is compared, which leaves room for messages from the check before it.
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), infoEntry("Failed to put into zrpevra name space"));
    EXPECT_EQ(adapter.putSettingsNamespace(*settings, etag), 1);
    // Taking the entries again separates this call's log from that of the root PUT above.
    entries = log.takeEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), infoEntry("Failed to put into pevra settings name space"));
    EXPECT_TRUE(sim.HttpsRequests().empty());
}

struct InitialCase
{
    const char *name;
    bool localRecord; // a CPEVRAData record file exists
    // The directory expected in the body that is sent. The record handed to the adapter has
    // "/data/stage" in every row.
    const char *staging;
    // The shipped initial values are installed. The local record keeps no
    // type members; a registration from it (the controller lost the
    // namespace, or the record was made while the controller could not be
    // read) must still put a namespace the next run knows as the program's.
    bool shippedValues = false;
};

// Without a local record the given "/data/stage" is replaced by the temporary directory, and with
// one it is kept. The first two rows leave shippedValues at its default of false.
const InitialCase kInitial[] = {
    {"FirstRunTakesTheTemporaryStagingDirectory", false, "/tmp/stagingdirectory"},
    {"ALocalRecordKeepsTheGivenStagingDirectory", true, "/data/stage"},
    {"ALocalRecordTakesTheShippedTypeMembers", true, "/data/stage", true},
};

void PrintTo(const InitialCase &c, std::ostream *os) { *os << c.name; }

class InitialRootValues : public AdapterTest, public ::testing::WithParamInterface<InitialCase>
{
};

TEST_P(InitialRootValues, CarryTheServiceVersion)
{
    const InitialCase &c = GetParam();
    // The file is closed when the QFile leaves this block, so its content is on disk before the
    // adapter reads it. Its Mode and interval (autostage, 7) differ from the record's (OnDemand,
    // 5), so the last two expectations show which source won.
    if (c.shippedValues) {
        QDir().mkpath(real("/opt/pevra/data"));
        QFile file(real("/opt/pevra/data/PEVRA_Vyr10.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"@odata.id":"/redfish/v1/Systems/1/zrpevra/","@odata.type":"#PEVRA.v6_9_0.PEVRA",)"
                   R"("Type":"PEVRA.v6_9_0","Mode":"autostage","PollingIntervalInMinutes":7})");
    }
    const HSharedPtr record = recordFromJson(R"({"PollingIntervalInMinutes":5,"StagingDirectory":"/data/stage",)"
                                             R"("Mode":"OnDemand","OperationRequestor":"OS Administrator"})");
    ASSERT_TRUE(record);
    // The file must exist before the adapter is asked, since its presence decides the staging
    // directory. It holds the same values as the record passed in, so the two can't disagree.
    if (c.localRecord) {
        bool written = false;
        CHIntent::writeToJsonFile(record, "CPEVRAData", &written);
        ASSERT_TRUE(written);
    }
    zolsimclient::Adapter adapter(controller);
    QString etag;
    EXPECT_EQ(adapter.putInitialPevraData(*record, etag), 0);
    const std::vector<zolsimtest::HttpsRequest> requests = sim.HttpsRequests();
    // The PUT is followed by one more request. The exact count is asserted first because the lines
    // below index into the list.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].target, kRoot);
    // Parsing the body again makes the checks independent of the order in which its members were
    // written.
    const HSharedPtr sent = recordFromJson(requests[0].body);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->getString("StagingDirectory").toStdString(), c.staging);
    // The record has no such member, so the adapter must have added it before sending.
    EXPECT_EQ(sent->getString("ServiceVersion").toStdString(), "6.9.0.0");
    // The type members come from the shipped values; the settings stay the record's.
    EXPECT_EQ(sent->getString("@odata.type").toStdString(), c.shippedValues ? "#PEVRA.v6_9_0.PEVRA" : "");
    EXPECT_EQ(sent->getString("Type").toStdString(), c.shippedValues ? "PEVRA.v6_9_0" : "");
    EXPECT_EQ(sent->getString("@odata.id").toStdString(), c.shippedValues ? "/redfish/v1/Systems/1/zrpevra/" : "");
    // hasMember is stricter than the comparisons with "" above, which can't tell a missing member
    // from an empty one. Neither the shipped file nor the record has this member, so it must not
    // appear at all.
    EXPECT_FALSE(sent->hasMember(QStringLiteral("@odata.context")));
    EXPECT_EQ(sent->getString("Mode").toStdString(), "OnDemand");
    EXPECT_EQ(sent->getInt("PollingIntervalInMinutes"), 5);
}

INSTANTIATE_TEST_SUITE_P(Adapter, InitialRootValues, ::testing::ValuesIn(kInitial),
                         [](const ::testing::TestParamInfo<InitialCase> &info) { return std::string(info.param.name); });

TEST_F(AdapterTest, InitialTaskSettingsComeFromTheDataFile)
{
    zolsimclient::Adapter adapter(controller);
    CHIntent record;
    // With no data file the call answers 1 and sends nothing. The log names the path as the agent
    // sees it, without the temporary root in front.
    EXPECT_EQ(adapter.putInitialTaskSettings(record), 1);
    EXPECT_EQ(log.takeEntries(),
              (Entries{infoEntry("inside getHIntentFromJSONFile"),
                       infoEntry("Failed to read initial values from /opt/pevra/data/PEVRATasksettings.json")}));
    EXPECT_TRUE(sim.HttpsRequests().empty());

    QDir().mkpath(real("/opt/pevra/data"));
    QFile file(real("/opt/pevra/data/PEVRATasksettings.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"TaskSettings":[]})");
    // The QFile stays in scope during the next call, so it has to be closed here. Otherwise the
    // text could still be in its buffer when the adapter opens the file.
    file.close();
    EXPECT_EQ(adapter.putInitialTaskSettings(record), 0);
    const std::vector<zolsimtest::HttpsRequest> requests = sim.HttpsRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "PUT /redfish/v1/systems/1/zrpevra/tasksettings/");
    EXPECT_EQ(requests[0].body, R"({"TaskSettings":[]})");
}

// ---- one-member PATCHes -------------------------------------------------------------------

struct PatchCase
{
    const char *name;
    const char *member;
    // A plain int, so that a row can pass 9, a code the adapter does not know.
    int typeCode;
    const char *target; // nullptr: nothing sent
    const char *body;
};

// The target column is more than an expectation: the test also picks the patch method from it. The
// two rows without a target go through the settings method.
const PatchCase kPatches[] = {
    {"SettingsText", "UriBaseline", CNORVAAdapter::StringMember, "/redfish/v1/systems/1/zrpevra/Settings/",
     R"({"UriBaseline":"https://server/base.iso"})"},
    {"RootInteger", "PollingIntervalInMinutes", CNORVAAdapter::IntMember, "/redfish/v1/systems/1/zrpevra/",
     R"({"PollingIntervalInMinutes":30})"},
    {"BaselineRecord", "InstallState", CNORVAAdapter::RecordMember,
     "/redfish/v1/systems/1/zrserversettings/firmwaredriverbaselinesettings/", R"({"InstallState":{"State":"Idle"}})"},
    {"TaskSettingsList", "TaskSettings", CNORVAAdapter::RecordListMember,
     "/redfish/v1/systems/1/zrpevra/tasksettings/", R"({"TaskSettings":[{"Order":1}]})"},
    {"MissingMemberSendsNothing", "Absent", CNORVAAdapter::StringMember, nullptr, nullptr},
    {"UnknownTypeCodeSendsNothing", "UriBaseline", 9, nullptr, nullptr},
};

void PrintTo(const PatchCase &c, std::ostream *os) { *os << c.name; }

class OneMemberPatches : public AdapterTest, public ::testing::WithParamInterface<PatchCase>
{
};

TEST_P(OneMemberPatches, SendExactlyThatMember)
{
    const PatchCase &c = GetParam();
    // Holds the members of all the sending rows plus "Other", so a body with more than the
    // requested member would show up in the exact comparison at the end.
    const HSharedPtr source = recordFromJson(R"({"UriBaseline":"https://server/base.iso","PollingIntervalInMinutes":30,)"
                                             R"("InstallState":{"State":"Idle"},"TaskSettings":[{"Order":1}],)"
                                             R"("Other":"not sent"})");
    ASSERT_TRUE(source);
    zolsimclient::Adapter adapter(controller);
    QString etag;
    // A std::string can't be built from a null pointer, so a missing target becomes "" and falls
    // through to the last branch below.
    const std::string target = c.target ? c.target : "";
    int result;
    // The root needs a full comparison because the settings and task settings addresses begin with
    // it. The searches are case-sensitive, so ".../zrpevra/Settings/" matches neither of them and
    // reaches the final branch.
    if (target.find("zrserversettings") != std::string::npos)
        result = adapter.patchBaselineSettings(*source, c.member, c.typeCode, etag);
    else if (target.find("tasksettings") != std::string::npos)
        result = adapter.patchTaskSettings(*source, c.member, c.typeCode, etag);
    else if (target == kRoot)
        result = adapter.patchPevraNamespace(*source, c.member, c.typeCode, etag);
    else
        result = adapter.patchSettingsNamespace(*source, c.member, c.typeCode, etag);
    const std::vector<zolsimtest::HttpsRequest> requests = sim.HttpsRequests();
    // A missing member and an unknown type code look the same to the caller: code 1, no request
    // and no log entry, so the return code is the only sign of failure.
    if (!c.target) {
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(requests.empty());
        EXPECT_TRUE(log.takeEntries().empty());
        return;
    }
    // Only the first request is examined, because a successful write may be followed by a read of
    // the same resource.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].method, "PATCH");
    EXPECT_EQ(requests[0].target, c.target);
    EXPECT_EQ(requests[0].body, c.body);
}

INSTANTIATE_TEST_SUITE_P(Adapter, OneMemberPatches, ::testing::ValuesIn(kPatches),
                         [](const ::testing::TestParamInfo<PatchCase> &info) { return std::string(info.param.name); });

// ---- plain URI operations ----------------------------------------------------------------

TEST_F(AdapterTest, PlainUriOperationsUseTheUriAsGiven)
{
    const std::string managers = "/redfish/v1/Managers/";
    zolsimclient::Adapter adapter(controller);
    QString etag;
    // Answers 1 because the adapter has no session to delete, and it does so without contacting
    // the controller.
    EXPECT_EQ(adapter.deleteSession(etag), 1);
    EXPECT_TRUE(sim.HttpsRequests().empty()) << "no session location is ever held";

    ASSERT_TRUE(store(managers, R"({"Members":[]})"));
    // Takes no address of its own. The journal checked below shows that it reads the managers
    // collection.
    EXPECT_TRUE(adapter.checkUri(etag));
    HSharedPtr record;
    EXPECT_EQ(adapter.getUri(QString::fromStdString(managers), record, etag), 0);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->hasMember("Members"));

    const HSharedPtr body = recordFromJson(R"({"Name":"one"})");
    EXPECT_EQ(adapter.putUri(body, QString::fromStdString(managers), etag), 0);
    EXPECT_EQ(adapter.patchUri(recordFromJson(R"({"Name":"two"})"), QString::fromStdString(managers), etag), 0);
    // Storing the document gave version 1, the PUT made it 2 and the PATCH 3, so the caller ends
    // up with the tag that is current after the last write.
    EXPECT_EQ(etag.toStdString(), "3");
    // Six requests from four calls: checkUri and getUri make one GET each, while the PUT and the
    // PATCH are each followed by a GET of the same address.
    EXPECT_EQ(requestLines(), (std::vector<std::string>{"GET " + managers, "GET " + managers, "PUT " + managers,
                                                        "GET " + managers, "PATCH " + managers, "GET " + managers}));

    ASSERT_TRUE(drop(managers));
    HSharedPtr kept = record;
    // A plain read passes on 72 for a missing resource, as the root read does, and does not fold
    // it to 1 like the settings read.
    EXPECT_EQ(adapter.getUri(QString::fromStdString(managers), kept, etag), 72);
    EXPECT_EQ(kept, record) << "a failed read leaves the caller's record";
    EXPECT_FALSE(adapter.checkUri(etag));
}

TEST_F(AdapterTest, TheProviderPageIsPostedToTheProviders)
{
    // The collection has to exist before something can be posted to it.
    ASSERT_TRUE(store("/redfish/v1/Providers/", "{}"));
    QDir().mkpath(real("/opt/pevra/data"));
    QFile file(real("/opt/pevra/data/PEVRAProvider_Vyr10.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"ProviderName":"ZRPEVRA"})");
    file.close();
    zolsimclient::Adapter adapter(controller);
    QString etag;
    EXPECT_EQ(adapter.postProviderPage(etag), 0);
    const std::vector<zolsimtest::HttpsRequest> requests = sim.HttpsRequests();
    // The POST comes first and one further request follows it. Only the POST is examined.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "POST /redfish/v1/Providers/");
    EXPECT_EQ(requests[0].body, R"({"ProviderName":"ZRPEVRA"})");
    bool providerHeader = false;
    // Any one header with this exact name and value is enough. The name is compared with its case,
    // so a different spelling would not be found.
    for (const auto &h : requests[0].headers)
        providerHeader = providerHeader || (h.first == "X-QMTL-NORVA-PROVIDER-ID" && h.second == "PEVRA-PROVIDER");
    EXPECT_TRUE(providerHeader);
}

} // namespace
