// The whole-record writers of the settings store with the sync rule, the
// inventory copies, the request reset, the additional message IDs and the
// list reads.
#include "namespacedocuments.h"
#include "settingsstore_fixture.h"

#include "dataservice/additionalmessageids.h"
#include "state/operatingsystemsettingsns.h"
#include "state/zrtoolsns.h"
#include "state/zrtoolssettingsns.h"
#include "state/zrtoolssysteminventoryns.h"

#include <optional>
#include <tuple>

using namespace settingsstore;
using namespace testsupport;

namespace {

using namespacedocuments::kRootDocument;
using namespacedocuments::kSettingsDocument;

// Each test plants a record file, calls one method of a CJsonInterface store, and then checks the
// return code, the file and the log entries. The tables kWriters and kSyncRuleCases feed the
// parameterized suites, so the same checks run for each whole-record writer, while the TEST_F
// cases cover what differs between writers. Result codes carry the meaning throughout: 0 for a
// write that was made, 127 for a refusal by the sync rule and 1 for other failures. takeEntries
// hands over the log entries gathered so far and empties the list, so a test that checks the log
// drains it after its setup.
const char kQNDocument[] = R"({"BaselineUri":"https://server/baseline.iso","InstallType":"FirmwareOnly"})";

// Compared as the whole message of an error entry, so it has to match the store's wording to the
// letter.
const char kRefusedBySync[] =
    "The ETAG and isWriteSynced flags are not matching, invalidate the current write operation and wait for sync";

// A namespace object filled as the adapter fills it.
template <typename Namespace>
Namespace filled(const char *json)
{
    // If the text doesn't parse, the object stays as constructed and the caller's check on the
    // write fails, instead of a null pointer being followed here. The result is returned by value,
    // so a test may edit its own copy.
    Namespace object;
    const HSharedPtr document = recordFromJson(json);
    if (document)
        object.assign(*document);
    return object;
}

// ---- the sync rule, for each of the three writers ---------------------------------

struct Writer
{
    // First half of the generated test name, so it has to be unique among the rows and hold just
    // letters, digits or underscores.
    const char *name;
    const char *className;
    // The rows use three different namespace types; std::function hides that behind one signature.
    // An etag of std::nullopt means none was passed, which the rule treats differently from an
    // empty QString.
    std::function<int(CJsonInterface &, const std::optional<QString> &)> write;
    const char *invalidMessage;
    // Passes an object that fails the writer's validity check; the refusal is then expected to log
    // invalidMessage.
    std::function<int(CJsonInterface &, const std::optional<QString> &)> writeInvalid;
};

// The suites keep pointers to these rows, so the table needs static storage. A new row reaches
// SyncRule by itself through syncRuleCases, but has to be added by hand to the list that
// instantiates WholeRecordWriter.
const Writer kWriters[] = {
    {"QNData", CJsonInterface::QN_DATA,
     [](CJsonInterface &s, const std::optional<QString> &etag) {
         return s.setQNData(filled<COperatingSystemSettingsNS>(kQNDocument), etag);
     },
     "Setting data to QN failed as data is not valid",
     [](CJsonInterface &s, const std::optional<QString> &etag) {
         // BaselineUri is left out, which is enough to make the object invalid.
         return s.setQNData(filled<COperatingSystemSettingsNS>(R"({"InstallType":"FirmwareOnly"})"), etag);
     }},
    {"PevraData", CJsonInterface::PEVRA_DATA,
     [](CJsonInterface &s, const std::optional<QString> &etag) {
         return s.setZRToolsData(filled<CZRToolsNS>(kRootDocument), etag);
     },
     "Setting data to PEVRA failed as data is not valid",
     [](CJsonInterface &s, const std::optional<QString> &etag) {
         CZRToolsNS ns = filled<CZRToolsNS>(kRootDocument);
         // Zero is the invalid interval here; the root document itself carries 5.
         ns.setInt("PollingIntervalInMinutes", 0);
         return s.setZRToolsData(ns, etag);
     }},
    {"Settings", CJsonInterface::PEVRA_SETTINGS_DATA,
     [](CJsonInterface &s, const std::optional<QString> &etag) {
         return s.setZRToolsSettingsData(filled<CZRToolsSettingsNS>(kSettingsDocument), etag);
     },
     "Setting data to PEVRA settings failed as data is not valid",
     [](CJsonInterface &s, const std::optional<QString> &etag) {
         CZRToolsSettingsNS ns = filled<CZRToolsSettingsNS>(kSettingsDocument);
         // The settings document does hold RebootAllowed, so removing it is the one thing that
         // makes this object invalid.
         ns.removeMember("RebootAllowed");
         return s.setZRToolsSettingsData(ns, etag);
     }},
};

struct SyncRuleCase
{
    const char *name;
    // Value planted as isWriteSynced before the write.
    bool storedSynced;
    std::optional<QString> etag;
    int result;
    // Read just for accepted rows. An accepted row needs a real string here, since comparing a
    // std::string with a null pointer is undefined.
    const char *etagAfter;
};

// With an unsynced record, passing an etag at all gives 127, even one equal to the stored etag;
// passing none writes and keeps the stored one. With a synced record the write goes through, and
// the stored etag changes just for a non-empty one: "new" replaces "stored", while an empty
// QString leaves "stored".
const SyncRuleCase kSyncRuleCases[] = {
    {"NotSyncedWithoutEtagWrites", false, std::nullopt, 0, "stored"},
    {"NotSyncedWithEmptyEtagRefuses", false, QString(), 127, nullptr},
    {"NotSyncedWithEqualEtagRefuses", false, QStringLiteral("stored"), 127, nullptr},
    {"NotSyncedWithNewEtagRefuses", false, QStringLiteral("new"), 127, nullptr},
    {"SyncedWithEmptyEtagKeepsTheStoredOne", true, QString(), 0, "stored"},
    {"SyncedWithNewEtagTakesIt", true, QStringLiteral("new"), 0, "new"},
    {"SyncedWithoutEtagWrites", true, std::nullopt, 0, "stored"},
};

// The parameter is a pair of pointers into the two static tables, so copying it is cheap and it
// stays valid for the whole run.
class SyncRule : public SettingsStoreTest,
                 public ::testing::WithParamInterface<std::tuple<const Writer *, const SyncRuleCase *>>
{
};

// Runs once for each pairing of writer and rule, 3 times 7, which makes 21 tests. The record
// starts with the etag "stored" and the flag from the row, and the row's result code picks which
// set of checks applies.
TEST_P(SyncRule, DecidesWhetherTheDataServiceCopyIsTaken)
{
    const Writer &writer = *std::get<0>(GetParam());
    const SyncRuleCase &c = *std::get<1>(GetParam());
    const QString className = QString::fromLatin1(writer.className);
    plantDefaults(className, [&](CHIntent &r) {
        r.setString("etag", "stored");
        r.setBool("isWriteSynced", c.storedSynced);
    });
    // The raw bytes are kept so that a refusal can be shown to leave the whole file alone, the
    // etag and the flag included.
    const QByteArray before = fileText(className);
    // Drops whatever the planting logged, so the entries read later come from the write.
    takeEntries();

    EXPECT_EQ(writer.write(store, c.etag), c.result);
    const Entries entries = takeEntries();
    if (c.result == 127) {
        EXPECT_EQ(fileText(className), before);
        // An ASSERT, not an EXPECT, because calling back() on an empty list is undefined.
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back(), errorEntry(kRefusedBySync));
    } else {
        const HSharedPtr record = stored(className);
        ASSERT_TRUE(record);
        // Holds for the rows planted with false too: an accepted write without an etag turns the
        // flag to true.
        EXPECT_TRUE(record->getBool("isWriteSynced"));
        EXPECT_EQ(record->getString("etag").toStdString(), c.etagAfter);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back(), writingEntry(className));
    }
}

// Builds the full cross product, writer by writer. Both loops have to bind by reference: a loop
// variable held by value would leave dangling pointers in the list.
std::vector<std::tuple<const Writer *, const SyncRuleCase *>> syncRuleCases()
{
    std::vector<std::tuple<const Writer *, const SyncRuleCase *>> cases;
    for (const Writer &writer : kWriters) {
        for (const SyncRuleCase &c : kSyncRuleCases)
            cases.emplace_back(&writer, &c);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Writers, SyncRule, ::testing::ValuesIn(syncRuleCases()),
                         [](const ::testing::TestParamInfo<SyncRule::ParamType> &info) {
                             // Joins the two row names, for example
                             // "QNDataNotSyncedWithoutEtagWrites". The googletest library requires
                             // these names to be unique.
                             return std::string(std::get<0>(info.param)->name) + std::get<1>(info.param)->name;
                         });

class WholeRecordWriter : public SettingsStoreTest, public ::testing::WithParamInterface<const Writer *>
{
};

// Fixes the order of the two checks by passing the same invalid object and etag twice and changing
// just the stored flag.
TEST_P(WholeRecordWriter, AnObjectFailingItsCheckIsRefusedAfterTheSyncRule)
{
    const Writer &writer = *GetParam();
    const QString className = QString::fromLatin1(writer.className);
    // A synced record lets the etag "e" past the sync rule, so the validity check is what refuses.
    plantDefaults(className, [](CHIntent &r) { r.setBool("isWriteSynced", true); });
    const QByteArray before = fileText(className);
    takeEntries();

    EXPECT_EQ(writer.writeInvalid(store, QStringLiteral("e")), 1);
    Entries entries = takeEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), errorEntry(writer.invalidMessage));
    EXPECT_EQ(fileText(className), before);

    // With an unsynced record the sync rule answers first.
    plantDefaults(className, [](CHIntent &r) { r.setBool("isWriteSynced", false); });
    // Getting 127 here and not 1 shows that the object's validity isn't what decides while the
    // record is unsynced.
    EXPECT_EQ(writer.writeInvalid(store, QStringLiteral("e")), 127);
    entries = takeEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), errorEntry(kRefusedBySync));
}

// Covers a record file that disappears while the store is running. The write must fail and must
// not bring the file back.
TEST_P(WholeRecordWriter, ARecordGoneAfterItsFirstRunIsNotWrittenNorClaimedAsALocalChange)
{
    const Writer &writer = *GetParam();
    const QString className = QString::fromLatin1(writer.className);
    // Uses up the first-run initialization for this class. Without this call the write below would
    // create the record, as TheFirstWriteOfTheRunCreatesTheRecord expects.
    ASSERT_EQ(store.ensureRecordInitialized(className), 0);
    ASSERT_TRUE(QFile::remove(vitalPath(className)));

    // The code is 1 and not 127: a missing record must not be taken for an unsynced one.
    EXPECT_EQ(writer.write(store, QStringLiteral("e")), 1);
    EXPECT_EQ(writer.write(store, std::nullopt), 1);
    EXPECT_FALSE(exists(className));
}

// Nothing is planted and nothing is initialized beforehand, so the write itself has to create the
// record before it can store the object.
TEST_P(WholeRecordWriter, TheFirstWriteOfTheRunCreatesTheRecord)
{
    const Writer &writer = *GetParam();
    const QString className = QString::fromLatin1(writer.className);
    EXPECT_EQ(writer.write(store, std::nullopt), 0);
    const HSharedPtr record = stored(className);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->getBool("isWriteSynced"));
}

// A stored member whose type differs from the incoming value makes the writer give up.
TEST_P(WholeRecordWriter, AMemberOfAnotherTypeLeavesTheRecordUnchanged)
{
    const Writer &writer = *GetParam();
    const QString className = QString::fromLatin1(writer.className);
    // Each writer copies one of these three.
    plantDefaults(className, [](CHIntent &r) {
        // One loop serves all three writers. The QN writer meets BaselineUri and the root writer
        // meets Mode; the other planted names do no harm to them.
        for (const char *member : {"BaselineUri", "Mode", "RequestStatus"}) {
            // Removed first so that the name is free to be added again as a nested record in place
            // of a text.
            r.removeMember(member);
            r.setHIntent(member, recordFromJson(R"({"x":1})"));
        }
    });
    const QByteArray before = fileText(className);
    EXPECT_EQ(writer.write(store, std::nullopt), 1);
    // Equal bytes rule out a partial write: members that could have been copied must not reach the
    // file either.
    EXPECT_EQ(fileText(className), before);
}

// Lists the rows by index, so this has to follow changes to the size of kWriters.
INSTANTIATE_TEST_SUITE_P(Writers, WholeRecordWriter,
                         ::testing::Values(&kWriters[0], &kWriters[1], &kWriters[2]),
                         [](const ::testing::TestParamInfo<const Writer *> &info) {
                             return std::string(info.param->name);
                         });

// ---- what each writer copies ------------------------------------------------------

TEST_F(SettingsStoreTest, RootNamespaceCopyKeepsWhatTheObjectLacks)
{
    // These three values must come through the write untouched.
    plantDefaults(kPevraData, [](CHIntent &r) {
        r.setInt("ZRTRELMPID", 4242);
        r.setString("ServiceVersion", "stored");
        r.setString("Private", "not in the namespace");
    });
    CZRToolsNS ns = filled<CZRToolsNS>(kRootDocument);
    ns.setStringList("Capabilities", {"BundleRuntimeUpdate", "Other"});
    ns.setBool("IsSelfUpdate", true);
    // A member unknown to the writer. It's missing from the expected record below, so copying it
    // would fail the test.
    ns.setString("NotCopied", "x");

    ASSERT_EQ(store.setZRToolsData(ns, std::nullopt), 0);
    // Compares the complete record with the defaults plus the listed edits, so an unexpected extra
    // or lost member fails as well. Since etag and isWriteSynced aren't among the edits, they have
    // to equal their defaults after the write.
    EXPECT_EQ(describeStored(kPevraData),
              describeEdited(defaultRecord(kPevraData), [](CHIntent &r) {
                  r.setInt("ZRTRELMPID", 4242);
                  r.setString("ServiceVersion", "stored");
                  r.setString("Private", "not in the namespace");
                  // From here down to OperationRequestor the values come from kRootDocument; the
                  // last two edits are the ones set on the object above.
                  r.setInt("PollingIntervalInMinutes", 5);
                  r.setString("StagingDirectory", "/tmp/stagingdirectory");
                  r.setString("Mode", "AutoDeploy");
                  r.setString("OperationRequestor", "OS Administrator");
                  r.setStringList("Capabilities", {"BundleRuntimeUpdate", "Other"});
                  r.setBool("IsSelfUpdate", true);
              }));
}

// A nested record in the object replaces the stored one as a unit. The stored InstallState has
// State "Idle" and MessageID "old"; after writing {State: "Pending"} the MessageID is gone.
// InstallSchedule isn't in the object, so the stored one stays.
TEST_F(SettingsStoreTest, ManagerRecordCopyStoresNestedRecordsWholeAndKeepsAMissingOne)
{
    plantDefaults(kQNData, [](CHIntent &r) {
        r.setHIntent("InstallSchedule", recordFromJson(R"({"DateTime":"kept"})"));
        r.setHIntent("InstallState", recordFromJson(R"({"State":"Idle","MessageID":"old"})"));
    });
    COperatingSystemSettingsNS ns = filled<COperatingSystemSettingsNS>(kQNDocument);
    ns.setString("ApplianceUri", "https://appliance/");
    ns.setHIntent("InstallState", recordFromJson(R"({"State":"Pending"})"));

    // Passing an etag and expecting 0 relies on the default record being synced; an unsynced one
    // would give 127.
    ASSERT_EQ(store.setQNData(ns, QStringLiteral("q1")), 0);
    const HSharedPtr record = stored(kQNData);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->getString("ApplianceUri"), "https://appliance/");
    EXPECT_EQ(record->getString("BaselineUri"), "https://server/baseline.iso");
    EXPECT_EQ(describe(record->getHIntent("InstallState")), "InstallState{State:String=\"Pending\"}");
    EXPECT_EQ(describe(record->getHIntent("InstallSchedule")), "InstallSchedule{DateTime:String=\"kept\"}");
    EXPECT_EQ(record->getString("etag"), "q1");
}

// Unlike the manager record, the groups RebootOptions and OptionalComponents are merged field by
// field. IgnoreWarnings, AdditionalMessageIDs and MessageID keep their stored values.
TEST_F(SettingsStoreTest, SettingsCopyMergesTheGroupsAndKeepsTheAgentsOwnMembers)
{
    const HSharedPtr messages(new CHIntent("AdditionalMessageIDs"));
    messages->setString("MessageID", "StageComponent");
    plantDefaults(kSettings, [&](CHIntent &r) {
        // With no stored schedule, the writer has to take the object's schedule whole and log that
        // it found none.
        r.removeMember("Schedule");
        r.setBool("IgnoreWarnings", true);
        r.removeMember("AdditionalMessageIDs");
        r.setHIntentList("AdditionalMessageIDs", {messages});
        // Action is overwritten by the document's "IfNeeded", while Outside survives because the
        // writer doesn't handle that field.
        r.setHIntent("RebootOptions", recordFromJson(R"({"Action":"Never","Outside":"stays"})"));
        r.setHIntent("OptionalComponents", recordFromJson(R"({"YLQ":true,"SNMP":true})"));
        r.setString("MessageID", "kept");
    });
    // Runs the initialization now, so that its log entries are drained below and don't upset the
    // exact list compared after the write.
    ASSERT_EQ(store.ensureRecordInitialized(kSettings), 0);
    takeEntries();

    CZRToolsSettingsNS ns = filled<CZRToolsSettingsNS>(kSettingsDocument);
    // Sets the opposite of the stored true, so a writer that copied this member would be caught.
    // The empty list on the next line does the same for AdditionalMessageIDs.
    ns.setBool("IgnoreWarnings", false);
    ns.setHIntentList("AdditionalMessageIDs", {});
    ns.setHIntent("Schedule", recordFromJson(R"({"DateTime":"2024-05-01T13:45:00Z","Recurrence":1,)"
                                             R"("ScheduleType":"Once","ScheduleStatus":"Waiting",)"
                                             R"("ScheduleOptions":"StageImmediately"})"));
    ns.setHIntent("OptionalComponents", recordFromJson(R"({"SNMP":false,"WBEM":true})"));
    ASSERT_EQ(store.setZRToolsSettingsData(ns, std::nullopt), 0);

    // Compares the full list in order: the note about the missing schedule comes before the entry
    // for the write.
    EXPECT_EQ(takeEntries(), (Entries{infoEntry("schedPtr is null"), writingEntry(kSettings)}));
    const HSharedPtr record = stored(kSettings);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->getBool("IgnoreWarnings"));
    EXPECT_EQ(describe(record->getHIntentListItem("AdditionalMessageIDs", 0)),
              "AdditionalMessageIDs{MessageID:String=\"StageComponent\"}");
    EXPECT_EQ(record->getString("MessageID"), "kept");
    EXPECT_EQ(record->getString("AdditionalBaseline"), "https://server/additional.iso");
    EXPECT_TRUE(record->getBool("RebootAllowed"));
    EXPECT_EQ(describe(record->getHIntent("Schedule")),
              "Schedule{DateTime:String=\"2024-05-01T13:45:00Z\",Recurrence:LongLong=1,ScheduleOptions:String="
              "\"StageImmediately\",ScheduleStatus:String=\"Waiting\",ScheduleType:String=\"Once\"}");
    // Fields outside a group's row, and fields the object lacks, stay.
    EXPECT_EQ(describe(record->getHIntent("RebootOptions")),
              "RebootOptions{Action:String=\"IfNeeded\",DelaySeconds:LongLong=300,Outside:String=\"stays\","
              "RebootMessage:String=\"Rebooting for updates\"}");
    // SNMP goes from true to false, WBEM is added, and YLQ stays true because the object doesn't
    // mention it.
    EXPECT_EQ(describe(record->getHIntent("OptionalComponents")),
              "OptionalComponents{SNMP:Bool=false,WBEM:Bool=true,YLQ:Bool=true}");
}

TEST_F(SettingsStoreTest, SettingsCopyWithoutAScheduleLogsAndChangesNothingAboutIt)
{
    plantDefaults(kSettings, [](CHIntent &r) { r.removeMember("Schedule"); });
    ASSERT_EQ(store.ensureRecordInitialized(kSettings), 0);
    takeEntries();
    ASSERT_EQ(store.setZRToolsSettingsData(filled<CZRToolsSettingsNS>(kSettingsDocument), std::nullopt), 0);
    // The "schedPtr is null" note must not appear: it belongs to the case where the object brings
    // a schedule and the record has none.
    EXPECT_EQ(takeEntries(), Entries{writingEntry(kSettings)});
    EXPECT_FALSE(stored(kSettings)->hasMember("Schedule"));
}

TEST_F(SettingsStoreTest, EmptyListsFromTheNamespaceReplaceStoredOnes)
{
    const HSharedPtr component(new CHIntent("InstallSet"));
    component->setString("ComponentName", "old");
    plantDefaults(kSettings, [&](CHIntent &r) {
        r.removeMember("InstallSet");
        r.setHIntentList("InstallSet", {component});
    });
    // Confirms the starting size of 1, so that the 0 at the end can be put down to the write.
    ASSERT_EQ(stored(kSettings)->getListSize("InstallSet"), 1);
    // An empty JSON array reads as an empty text list.
    CZRToolsSettingsNS ns = filled<CZRToolsSettingsNS>(kSettingsDocument);
    // The stored list holds records and this one is a text list, yet the write must succeed and
    // not be refused as a clash of types.
    ns.setStringList("InstallSet", {});
    ASSERT_EQ(store.setZRToolsSettingsData(ns, std::nullopt), 0);
    EXPECT_EQ(stored(kSettings)->getListSize("InstallSet"), 0);
}

// ---- inventory ----------------------------------------------------------------------

TEST_F(SettingsStoreTest, InventoryRoundTripThroughTheRecordFile)
{
    CZRToolsSystemInventoryNS written;
    const HSharedPtr item(new CHIntent("ComponentInventory"));
    item->setString("ComponentName", "firmware");
    written.setHIntentList("ComponentInventory", {item});
    written.setHIntentList("FailedDependencyComponents", {});
    written.setInt("ComponentCount", 1);
    written.setString("NodeStatus", "Ready");
    written.setBool("RebootRequiredAfterDeploy", true);
    written.setString("Extra", "kept by the record");
    plantDefaults(kInventory, [](CHIntent &r) {
        // The update takes no etag. An unsynced record doesn't stop it, and neither planted member
        // is in the expected result, so the file is replaced and not merged.
        r.setString("etag", "gone");
        r.setBool("isWriteSynced", false);
    });

    ASSERT_EQ(store.updateSystemInventoryFromJson(written), 0);
    // The expected side goes through JSON as well, because number types can change on the way, as
    // with the LongLong values described in the settings test.
    EXPECT_EQ(describeStored(kInventory), describe(CHIntent::fromJsonString(CHIntent::toJson(written))));

    CZRToolsSystemInventoryNS read;
    // Set before reading to show that the read adds to the object and doesn't clear it.
    read.setString("Own", "stays");
    ASSERT_EQ(store.getSystemInventory(read), 0);
    EXPECT_EQ(describe(read.getHIntentListItem("ComponentInventory", 0)),
              "ComponentInventory{ComponentName:String=\"firmware\"}");
    EXPECT_EQ(read.getListSize("FailedDependencyComponents"), 0);
    EXPECT_EQ(read.getInt("ComponentCount"), 1);
    EXPECT_EQ(read.getString("NodeStatus"), "Ready");
    EXPECT_TRUE(read.getBool("RebootRequiredAfterDeploy"));
    EXPECT_EQ(read.getString("Own"), "stays");
    // Extra did reach the file, so its absence here shows that the read copies a fixed set of
    // members.
    EXPECT_FALSE(read.hasMember("Extra"));
    // A member the record lacks isn't created with a default value.
    EXPECT_FALSE(read.hasMember("IsInstallerSuccess"));
}

// The read is all or nothing: ComponentCount 3 is in the file, but without ComponentInventory the
// result is 1 and not even the count is copied.
TEST_F(SettingsStoreTest, InventoryWithoutComponentInventoryLeavesTheObjectUnchanged)
{
    CZRToolsSystemInventoryNS written;
    written.setInt("ComponentCount", 3);
    ASSERT_EQ(store.updateSystemInventoryFromJson(written), 0);

    CZRToolsSystemInventoryNS read;
    read.setString("Own", "stays");
    const std::string before = describeRecord(read).toStdString();
    EXPECT_EQ(store.getSystemInventory(read), 1);
    EXPECT_EQ(describeRecord(read).toStdString(), before);

    // A missing file has to give the same result and the same untouched object as an incomplete
    // record.
    ASSERT_TRUE(QFile::remove(vitalPath(kInventory)));
    EXPECT_EQ(store.getSystemInventory(read), 1);
    EXPECT_EQ(describeRecord(read).toStdString(), before);
}

// ---- request reset and message list -------------------------------------------------

TEST_F(SettingsStoreTest, ResetRequestOnAFirstRunCreatesTheDefaultsThenResets)
{
    ASSERT_EQ(store.resetRequest(), 0);
    // The defaults already hold the other reset values, so an empty MessageID is the one
    // difference from a fresh record.
    EXPECT_EQ(describeStored(kSettings), describeEdited(defaultRecord(kSettings), [](CHIntent &r) {
                  r.setString("MessageID", "");
              }));
}

TEST_F(SettingsStoreTest, ResetRequestClearsTheRequestAndLeavesTheSyncMembers)
{
    plantDefaults(kSettings, [](CHIntent &r) {
        r.setString("RequestStatus", "Staged");
        r.setString("MessageID", "StageComponent");
        r.setString("UriBaseline", "https://server/baseline.iso");
        r.setString("UriBaselineVersion", "2024.05");
        r.setString("etag", "stored");
        r.setBool("isWriteSynced", false);
    });
    // Fills the list through the store's own method, so the reset has a full list to empty.
    store.setAdditionalMessageIDs("StageComponent", "a,b", true);
    ASSERT_EQ(store.getHIntentList(kSettings, "AdditionalMessageIDs").size(), CAdditionalMessageIDs::LIST_LENGTH);

    ASSERT_EQ(store.resetRequest(), 0);
    const HSharedPtr record = stored(kSettings);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->getString("RequestStatus"), "Idle");
    EXPECT_EQ(record->getString("MessageID"), "");
    EXPECT_EQ(record->getListSize("AdditionalMessageIDs"), 0);
    // The two baseline members are reset to different values: the text "None" here, an empty text
    // for the version.
    EXPECT_EQ(record->getString("UriBaseline"), "None");
    EXPECT_EQ(record->getString("UriBaselineVersion"), "");
    EXPECT_EQ(record->getString("etag"), "stored");
    EXPECT_FALSE(record->getBool("isWriteSynced"));
}

TEST_F(SettingsStoreTest, ResetRequestReportsAWriteThatWasNotDone)
{
    plantDefaults(kSettings, [](CHIntent &r) {
        r.removeMember("MessageID");
        // A nested record under this name makes the reset's text write to MessageID fail, while
        // the other members can still be written.
        r.setHIntent("MessageID", recordFromJson(R"({"x":1})"));
        r.setString("UriBaseline", "https://server/baseline.iso");
    });
    EXPECT_EQ(store.resetRequest(), 1);
    // The writes after the refused one are still made.
    EXPECT_EQ(stored(kSettings)->getString("UriBaseline"), "None");
}

struct MessageListCase
{
    const char *name;
    const char *messageId;
    const char *messageArgs;
    // When true, messageArgs is cut at its commas; when false it's stored as a single argument.
    bool splitArgs;
    // Expected description of the first record in the list; the test itself checks the rest.
    const char *first;
};

// The googletest library finds this by argument-dependent lookup, so it has to stay in the
// namespace of MessageListCase. Failures then show the row's name in place of raw bytes.
void PrintTo(const MessageListCase &c, std::ostream *os)
{
    *os << c.name;
}

class AdditionalMessageIds : public SettingsStoreTest, public ::testing::WithParamInterface<MessageListCase>
{
};

// The message takes the first place and the list is filled to LIST_LENGTH with blank records. The
// planted etag and unsynced flag must survive, because this method doesn't take part in the sync
// rule.
TEST_P(AdditionalMessageIds, AreStoredAsTheTenRecordList)
{
    const MessageListCase &c = GetParam();
    plantDefaults(kSettings, [](CHIntent &r) {
        r.setString("etag", "stored");
        r.setBool("isWriteSynced", false);
    });
    store.setAdditionalMessageIDs(c.messageId, c.messageArgs, c.splitArgs);

    const HSharedPtr record = stored(kSettings);
    ASSERT_TRUE(record);
    const HIntentList list = record->getHIntentList("AdditionalMessageIDs");
    ASSERT_EQ(list.size(), CAdditionalMessageIDs::LIST_LENGTH);
    EXPECT_EQ(describe(list.first()), c.first);
    // A filler has an empty MessageID and no MessageArgs member at all.
    for (int i = 1; i < list.size(); ++i)
        EXPECT_EQ(describe(list.at(i)), "AdditionalMessageIDs{MessageID:String=\"\"}") << i;
    EXPECT_EQ(record->getString("etag"), "stored");
    EXPECT_FALSE(record->getBool("isWriteSynced"));
}

// "one,,two" gives three arguments when split, the middle one empty, and one argument when not.
// Empty arguments leave MessageArgs out even with splitting on, instead of storing a list with one
// empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdditionalMessageIds,
    ::testing::Values(
        MessageListCase{"SplitKeepsEmptyParts", "StageComponent", "one,,two", true,
                        "AdditionalMessageIDs{MessageArgs:StringList[\"one\",\"\",\"two\"],"
                        "MessageID:String=\"StageComponent\"}"},
        MessageListCase{"UnsplitIsOneArgument", "StageComponent", "one,,two", false,
                        "AdditionalMessageIDs{MessageArgs:StringList[\"one,,two\"],MessageID:String=\"StageComponent\"}"},
        MessageListCase{"NoArguments", "StageComponent", "", true,
                        "AdditionalMessageIDs{MessageID:String=\"StageComponent\"}"},
        MessageListCase{"EmptyMessageId", "", "", false, "AdditionalMessageIDs{MessageID:String=\"\"}"}),
    [](const ::testing::TestParamInfo<MessageListCase> &info) { return std::string(info.param.name); });

// The method returns nothing, so the missing file and the empty log are what show that it neither
// created a record nor reported an error.
TEST_F(SettingsStoreTest, AdditionalMessageIdsWithoutASettingsFileDoNothing)
{
    store.setAdditionalMessageIDs("StageComponent", "", false);
    EXPECT_FALSE(exists(kSettings));
    EXPECT_EQ(takeEntries(), Entries{});
}

} // namespace
