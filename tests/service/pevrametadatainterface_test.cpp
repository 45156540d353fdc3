// The metadata interface over a real settings store and a data service
// whose answers each test plans: the read routing, the typed writes with
// their one registration and retry on 72 and the sync members they leave,
// the whole-namespace writes, the etag update, the etag handed from call to
// call, the pull's refusal and push, the staging-directory check, and the
// adapter's lock held across each operation.
#include "cutrecordwrite.h"
#include "metadatastandins.h"
#include "namespacedocuments.h"
#include "settingsstore_fixture.h"

#include "dataservice/pevrametadatainterface.h"
#include "state/zrtoolsns.h"
#include "state/zrtoolssettingsns.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace settingsstore;
using namespace metadatatest;
using testsupport::errorEntry;
using testsupport::infoEntry;

namespace {

// The planted etag differs from the e1, e2, ... that the data service hands out, so a record still
// holding it afterwards shows that no new etag was stored.
const QString kOldEtag = QStringLiteral("old-etag");

class MetadataTest : public SettingsStoreTest
{
protected:
    // The order matters: the data service is built on the adapter and the interface on the data
    // service, each through a raw pointer. The closing takeEntries() drops whatever was logged
    // while they were built, so a test that compares entries sees only its own.
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        adapter.reset(new RecordingAdapter());
        dataService.reset(new PlannedDataService(adapter.get()));
        metadata.reset(new CPEVRAMetadataInterface(dataService.get(), &store, false));
        takeEntries();
    }

    // The default record with the given sync members (and edits) planted.
    void plantSync(const QString &className, bool synced, const QString &etag = kOldEtag,
                   const std::function<void(CHIntent &)> &edit = {})
    {
        // The sync members are set before the edit runs, so an edit may overwrite them as well as
        // add members of its own.
        plantDefaults(className, [&](CHIntent &r) {
            r.setBool("isWriteSynced", synced);
            r.setString("etag", etag);
            if (edit)
                edit(r);
        });
    }
    // A missing record answers false just like a record marked false, so a test that expects false
    // and also needs the record to exist has to check that separately.
    bool synced(const QString &className) const
    {
        const HSharedPtr record = stored(className);
        return record && record->getBoolValue("isWriteSynced");
    }
    // A missing record gives a text of its own, so a failed comparison tells it apart from a
    // record whose etag is empty.
    QString etagOf(const QString &className) const
    {
        const HSharedPtr record = stored(className);
        return record ? record->getStringValue("etag") : QStringLiteral("<no record>");
    }
    // The initial-values files as installed beside the program.
    void installInitialValues() const
    {
        // QFile::copy does not create directories, so both are made first. The data directory
        // stands beside bin because the interface is also asked for these files by the path
        // /opt/pevra/bin/../data/.
        root.makeDirectory(QStringLiteral("/opt/pevra/bin"));
        root.makeDirectory(QStringLiteral("/opt/pevra/data"));
        for (const char *name : {"PEVRA_Vyr10.json", "PEVRASettings_Vyr10.json", "PEVRASettings.json"})
            QFile::copy(QStringLiteral(PEVRA_SOURCE_DIR "/data/") + QLatin1String(name),
                        root.real(QStringLiteral("/opt/pevra/data/") + QLatin1String(name)));
    }

    // Members are destroyed in reverse order of declaration: the interface goes first, then the
    // data service it points to, then the adapter. Reordering these three would leave a pointer to
    // a destroyed object during teardown.
    std::unique_ptr<RecordingAdapter> adapter;
    std::unique_ptr<PlannedDataService> dataService;
    std::unique_ptr<CPEVRAMetadataInterface> metadata;
};

// ---- routing --------------------------------------------------------------------

TEST_F(MetadataTest, DataServiceKeysAreReadFromTheDataServiceOthersFromTheirRecords)
{
    // The local records hold other values for Probe than the data service gives, so each answer
    // below shows where it came from. A local tasksettings record is planted although that key is
    // read remotely: its value "local" must not turn up.
    plant(QStringLiteral("tasksettings"), QByteArray(R"({"Probe":"local"})"));
    plant(QStringLiteral("DeployResults"), QByteArray(R"({"Probe":"deploy results"})"));
    plantDefaults(kSettings, [](CHIntent &r) { r.setString("Probe", "settings"); });

    for (const char *name : {"updatetaskqueue", "qntasksettings", "tasksettings"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(metadata->getClassNameForNamespace(name), QString::fromLatin1(name));
        EXPECT_EQ(metadata->getString(name, "Probe"), "remote Probe");
    }
    // One call for each of the three keys, each without an etag on entry: a routed read hands
    // nothing on to the next one.
    ASSERT_EQ(dataService->calls.size(), 3u);
    for (const Call &call : dataService->calls)
        EXPECT_FALSE(call.etagOnEntry.has_value()) << call.key.toStdString();
    // Whether a member exists is always asked of the local record.
    EXPECT_TRUE(metadata->hasMember("tasksettings", "Probe"));

    EXPECT_EQ(metadata->getString("Settings", "Probe"), "settings");
    EXPECT_EQ(metadata->getString("DeployResults", "Probe"), "deploy results");
    // The count still stands at three, so neither hasMember nor the two reads of local records
    // reached the data service.
    EXPECT_EQ(dataService->calls.size(), 3u);
}

TEST_F(MetadataTest, CopySharesTheStoresOfTheOriginal)
{
    // The fixture goes on using both objects after the copy has gone out of scope, so a copy must
    // hand out the same pointers and must not destroy what they point to.
    const CPEVRAMetadataInterface copy(*metadata);
    EXPECT_EQ(copy.getNORVAInterface(), dataService.get());
    EXPECT_EQ(copy.getJsonInterface(), &store);
}

// ---- typed writes -----------------------------------------------------------------

enum SyncState { Synced, NotSynced, NoSyncMembers };

// One planned exchange with the data service and the state it must leave. The sync state has three
// values because the inventory record carries no sync members, which is not the same as carrying a
// false one.
struct WriteCase
{
    std::string name;
    const char *key;
    const char *className;
    std::vector<int> answers; // of the successive data-service writes
    int writes;               // data-service writes made
    int registrations;
    SyncState sync;
    const char *etag;         // stored afterwards
    bool failureLogged;
};

// GoogleTest finds PrintTo by the argument's type, so it has to stand in the same namespace as the
// struct. Without it a failing case would be shown as raw bytes instead of by its name.
void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

class TypedWrites : public MetadataTest, public ::testing::WithParamInterface<WriteCase>
{
};

TEST_P(TypedWrites, LocalRecordFollowsWhetherTheDataServiceTookTheWrite)
{
    const WriteCase &c = GetParam();
    const QString className = QString::fromLatin1(c.className);
    // The root record exists, so a registration pushes the local records.
    plantSync(kPevraData, c.sync != Synced);
    // The flag is planted as the opposite of what the case expects: false where Synced is
    // expected, true where NotSynced is. A write that leaves the flag alone therefore fails the
    // test instead of passing by luck.
    if (className != kPevraData) {
        if (c.sync == NoSyncMembers)
            plantDefaults(className);
        else
            plantSync(className, c.sync != Synced);
    }
    // The answers are used in order, one for each call: {72, 0} answers the first setString with
    // 72 and the repeat after the registration with 0.
    std::vector<Answer> answers;
    for (int rc : c.answers)
        answers.push_back(answered(rc));
    dataService->plan("setString", answers);

    // The result is 0 in the refused cases too. It speaks for the local record, which took the
    // value; the refusal shows only in the sync flag and in the log.
    EXPECT_EQ(metadata->setString(c.key, "Probe", "written"), 0);

    EXPECT_EQ(dataService->count("setString"), c.writes);
    ASSERT_FALSE(dataService->calls.empty());
    // Only the first call is checked for a missing etag, since a repeated write comes with what
    // the first answer left behind.
    EXPECT_FALSE(dataService->calls.front().etagOnEntry.has_value());
    EXPECT_EQ(adapter->registrations.size(), static_cast<size_t>(c.registrations));
    for (const Registration &registration : adapter->registrations)
        EXPECT_TRUE(registration.force);

    const HSharedPtr record = stored(className);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->getStringValue("Probe"), "written");
    if (c.sync == NoSyncMembers) {
        EXPECT_FALSE(record->hasMember("isWriteSynced"));
    } else {
        EXPECT_EQ(record->getBoolValue("isWriteSynced"), c.sync == Synced);
        EXPECT_EQ(record->getStringValue("etag"), c.etag);
    }
    // The message names the namespace key the caller used, such as ZRPEVRA, and not the class name
    // of the record, CPEVRAData.
    const std::string failure =
        errorEntry(QStringLiteral("Unable to perform set string in NORVA for %1").arg(QLatin1String(c.key)));
    EXPECT_EQ(hasEntry(takeEntries(), failure), c.failureLogged);
}

// The answer 1 ends the operation at once: one write and no registration. The answer 72 leads to
// one registration and one more write, and a second 72 is final: {72, 72} still makes two writes,
// not three. The etag follows the call count, so the write taken at the second call stores e2. A
// refused write keeps old-etag.
const WriteCase kWriteCases[] = {
    {"RootTaken", "ZRPEVRA", "CPEVRAData", {0}, 1, 0, Synced, "e1", false},
    // A write the data service did not take leaves the record not
    // write-synced, so the next pull pushes it instead of overwriting it.
    {"RootNotTaken", "ZRPEVRA", "CPEVRAData", {1}, 1, 0, NotSynced, "old-etag", true},
    {"SettingsNotFoundThenTaken", "Settings", "CPEVRASettingsData", {72, 0}, 2, 1, Synced, "e2", false},
    {"SettingsNotFoundTwice", "Settings", "CPEVRASettingsData", {72, 72}, 2, 1, NotSynced, "old-etag", true},
    {"ManagerNotTaken", "ZrServerSettings", "CQNData", {1}, 1, 0, NotSynced, "old-etag", true},
    {"InventoryNotTakenHasNoSyncMembers", "SystemInventory", "CSystemInventory", {1}, 1, 0, NoSyncMembers, "", true},
};

// GoogleTest builds the test names from these strings, so each must be unique within its table and
// free of spaces and punctuation. The same holds for the other tables below.
INSTANTIATE_TEST_SUITE_P(Answers, TypedWrites, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase> &info) { return info.param.name; });

// Ties a typed setter to the data-service call it makes and to the word its failure message uses.
// The three do not follow from each other: setNumber calls setDouble and logs "number".
struct KindCase
{
    std::string name;
    const char *remote;
    const char *word;
    std::function<int(CPEVRAMetadataInterface &)> write;
};

void PrintTo(const KindCase &c, std::ostream *os) { *os << c.name; }

class WriteKinds : public MetadataTest, public ::testing::WithParamInterface<KindCase>
{
};

TEST_P(WriteKinds, EachKindNamesItselfWhenNotTakenAndStillWritesLocally)
{
    const KindCase &c = GetParam();
    plantSync(kPevraData, true);
    // The planned answer is 1 and not 72, so no registration or second write is due, and the list
    // of calls below must hold exactly one name.
    dataService->plan(c.remote, {answered(1)});

    EXPECT_EQ(c.write(*metadata), 0);

    EXPECT_EQ(dataService->names(), std::vector<std::string>({c.remote}));
    // Only the member's presence is asked, because the six kinds store different types under the
    // same name.
    EXPECT_TRUE(stored(kPevraData)->hasMember("Probe"));
    EXPECT_FALSE(synced(kPevraData));
    EXPECT_TRUE(hasEntry(takeEntries(),
                         errorEntry(QStringLiteral("Unable to perform set %1 in NORVA for ZRPEVRA").arg(c.word))));
}

// Builds a new record for each call, so the case that writes one record and the case that writes a
// list share no object.
HSharedPtr probeRecord()
{
    HSharedPtr record(new CHIntent(QStringLiteral("Probe")));
    record->setString("Inner", "value");
    return record;
}

const KindCase kKindCases[] = {
    {"String", "setString", "string", [](CPEVRAMetadataInterface &m) { return m.setString("ZRPEVRA", "Probe", "x"); }},
    {"Integer", "setInt", "integer", [](CPEVRAMetadataInterface &m) { return m.setInt("ZRPEVRA", "Probe", 7); }},
    {"Number", "setDouble", "number", [](CPEVRAMetadataInterface &m) { return m.setNumber("ZRPEVRA", "Probe", 2.5); }},
    {"Bool", "setBool", "bool", [](CPEVRAMetadataInterface &m) { return m.setBool("ZRPEVRA", "Probe", true); }},
    {"Record", "setHIntent", "hintent",
     [](CPEVRAMetadataInterface &m) { return m.setHIntent("ZRPEVRA", "Probe", probeRecord()); }},
    {"RecordList", "setHIntentList", "hintentlist",
     [](CPEVRAMetadataInterface &m) { return m.setHIntentList("ZRPEVRA", "Probe", HIntentList({probeRecord()})); }},
};

INSTANTIATE_TEST_SUITE_P(Kinds, WriteKinds, ::testing::ValuesIn(kKindCases),
                         [](const ::testing::TestParamInfo<KindCase> &info) { return info.param.name; });

// ---- not found: register again, once ---------------------------------------------------

CZRToolsSettingsNS settingsDocument()
{
    // The document is returned by value and parsed again for each call, so a test may change
    // members in its copy without touching what another test starts from.
    CZRToolsSettingsNS ns;
    ns.assign(*recordFromJson(namespacedocuments::kSettingsDocument));
    return ns;
}

CZRToolsNS rootDocument()
{
    CZRToolsNS ns;
    ns.assign(*recordFromJson(namespacedocuments::kRootDocument));
    return ns;
}

// Here run gives no result, because this table is only about how often the remote call and the
// registration happen. What such an operation returns is checked by other tests.
struct RetryCase
{
    std::string name;
    const char *remote;
    bool retried;
    std::function<void(CPEVRAMetadataInterface &)> run;
};

void PrintTo(const RetryCase &c, std::ostream *os) { *os << c.name; }

class NotFoundAnswers : public MetadataTest, public ::testing::WithParamInterface<RetryCase>
{
};

TEST_P(NotFoundAnswers, RegisterTheNamespacesAgainAndRetryOnceWhereTheOperationDoes)
{
    const RetryCase &c = GetParam();
    plantSync(kPevraData, true);
    // Only the first call is planned, and a call beyond the plan is answered as taken. A retried
    // operation therefore ends at its second call, and a count of two is the whole exchange.
    dataService->plan(c.remote, {answered(72)});

    c.run(*metadata);

    EXPECT_EQ(dataService->count(c.remote), c.retried ? 2 : 1);
    // This has to be an assertion that stops the test, since front() on an empty vector is
    // undefined.
    ASSERT_EQ(adapter->registrations.size(), c.retried ? 1u : 0u);
    if (c.retried) {
        EXPECT_TRUE(adapter->registrations.front().force);
    }
}

// Three rows expect no retry: the manager's task settings, the reset request and preparing a
// namespace. For those a 72 is a plain failure, with one call and no registration. The pull rows
// make other reads too, but only the named one is counted, so the row for the root says nothing
// about the reads that follow it.
const RetryCase kRetryCases[] = {
    {"SettingsNamespace", "setSettingsNamespace", true,
     [](CPEVRAMetadataInterface &m) { m.setSettingsNamespace(settingsDocument()); }},
    {"RootNamespace", "setPEVRANamespace", true,
     [](CPEVRAMetadataInterface &m) { m.setPEVRANamespace(rootDocument()); }},
    {"SystemInventory", "setSystemInventory", true,
     [](CPEVRAMetadataInterface &m) { m.setSystemInventory(CZRToolsSystemInventoryNS()); }},
    {"TaskSettings", "setTaskSettingsNamespace", true,
     [](CPEVRAMetadataInterface &m) { m.setTaskSettingsNamespace(CTaskSettingsNS()); }},
    {"ManagerTaskSettings", "setQNTaskSettingsNamespace", false,
     [](CPEVRAMetadataInterface &m) { m.setQNTaskSettingsNamespace(CQNTaskSettingsNS()); }},
    {"ResetRequest", "resetRequest", false, [](CPEVRAMetadataInterface &m) { m.resetRequest(); }},
    {"OperationRequestor", "updateOperationRequestor", true,
     [](CPEVRAMetadataInterface &m) { m.updateOperationRequestor(); }},
    {"LastOperationTime", "setLastOperationTime", true, [](CPEVRAMetadataInterface &m) { m.setLastOperationTime(); }},
    {"AdditionalMessageIDs", "setAdditionalMessageIDs", true,
     [](CPEVRAMetadataInterface &m) { m.setAdditionalMessageIDs("Id", "a,b", true); }},
    {"ScheduleStatus", "setScheduleStatus", true, [](CPEVRAMetadataInterface &m) { m.setScheduleStatus(2); }},
    {"ProviderType", "getZRPEVRAProviderType", true,
     [](CPEVRAMetadataInterface &m) {
         // The etag goes in and out through this argument, so it needs a variable even though the
         // case ignores what comes back.
         std::optional<QString> etag;
         m.getZRPEVRAProviderType(etag);
     }},
    {"PrepareNamespace", "loadNamespace", false, [](CPEVRAMetadataInterface &m) { m.prepareNamespace("Settings"); }},
    {"PullOfTheRoot", "getPEVRANamespace", true, [](CPEVRAMetadataInterface &m) { m.syncFromNORVAToDB(true, false); }},
    {"PullOfTheInventory", "getSystemInventory", true,
     [](CPEVRAMetadataInterface &m) { m.syncFromNORVAToDB(false, false); }},
};

INSTANTIATE_TEST_SUITE_P(Operations, NotFoundAnswers, ::testing::ValuesIn(kRetryCases),
                         [](const ::testing::TestParamInfo<RetryCase> &info) { return info.param.name; });

// ---- one etag handed from call to call ---------------------------------------------------

struct ThreadingCase
{
    // Lists the complete sequence of data-service calls an operation must make, so an extra,
    // missing or reordered call fails as surely as a wrong etag.
    std::string name;
    bool localRecords; // else the first run
    std::function<int(CPEVRAMetadataInterface &)> run;
    // Each call and the etag it came with ("" absent).
    std::vector<std::pair<std::string, std::string>> calls;
    // A case may leave the result empty, and then only its calls are compared.
    std::optional<int> result;
};

void PrintTo(const ThreadingCase &c, std::ostream *os) { *os << c.name; }

class EtagThreading : public MetadataTest, public ::testing::WithParamInterface<ThreadingCase>
{
};

TEST_P(EtagThreading, EachOperationStartsAbsentAndHandsItsEtagOn)
{
    const ThreadingCase &c = GetParam();
    installInitialValues();
    // These two plans stand for all cases, but only two cases reach them: the pull entry without
    // flags, whose refresh answers 5, and the typed write, whose first answer is 72.
    dataService->plan("refreshNamespaces", {answered(5)});
    dataService->plan("setString", {answered(72)});
    // The first run works on an empty store, with the installed initial-values files present. The
    // other cases need records that are already synced, because a pull refuses to overwrite a
    // record that is not.
    if (c.localRecords) {
        plantSync(kPevraData, true);
        plantSync(kSettings, true);
    }

    const int result = c.run(*metadata);

    // An absent etag becomes "", while one that is present but empty becomes "etag " with nothing
    // after the space. The two must stay apart, because the retried write is expected to come with
    // the second.
    std::vector<std::pair<std::string, std::string>> calls;
    for (const Call &call : dataService->calls)
        calls.emplace_back(call.name, call.etagOnEntry ? "etag " + call.etagOnEntry->toStdString() : "");
    EXPECT_EQ(calls, c.calls);
    if (c.result) {
        EXPECT_EQ(result, *c.result);
    }
}

// The number in an etag is the count of calls made so far. In PullOfEverything the root read comes
// without one and is answered e1, which the Settings read carries and answers with e2. The manager
// read starts absent again and is answered e3, which the inventory read carries. An etag of the
// wrong number therefore shows which earlier call it was taken from.
const ThreadingCase kThreadingCases[] = {
    {"FirstRunReadsBack", false,
     [](CPEVRAMetadataInterface &m) { return m.initializeNamespaces(true); },
     {{"getPEVRANamespace", ""}, {"getSettingsNamespace", "etag e1"}},
     0},
    {"PullOfEverything", true,
     [](CPEVRAMetadataInterface &m) { return m.syncFromNORVAToDB(true, true); },
     {{"getPEVRANamespace", ""},
      {"getSettingsNamespace", "etag e1"},
      {"getZrServerSettings", ""},
      {"getSystemInventory", "etag e3"}},
     0},
    {"PullOfTheManagerNamespaceOnly", true,
     [](CPEVRAMetadataInterface &m) { return m.syncFromNORVAToDB(false, true); },
     {{"getZrServerSettings", ""}, {"getSystemInventory", "etag e1"}},
     0},
    {"PullOfTheInventoryOnly", true,
     [](CPEVRAMetadataInterface &m) { return m.syncFromNORVAToDB(false, false); },
     {{"getSystemInventory", ""}},
     0},
    {"PullEntryWithoutFlagsAnswersTheRefresh", true,
     [](CPEVRAMetadataInterface &m) { return m.syncFromNORVA(false, false, true, true); },
     {{"refreshNamespaces", ""}},
     5},
    {"PushToTheManagerReloads", true,
     [](CPEVRAMetadataInterface &m) { return m.syncPEVRAToQN(false, true); },
     {{"syncStateToQN", ""}, {"getZrServerSettings", "etag e1"}, {"getSettingsNamespace", "etag e2"}},
     0},
    {"IntakeFromTheManagerReloads", true,
     [](CPEVRAMetadataInterface &m) { return m.syncQNToPEVRA(true); },
     // Both documents read afresh first: the comparison sees them as they stand.
     {{"getSettingsNamespace", ""},
      {"getZrServerSettings", ""},
      {"syncQNToSettings", ""},
      {"getPEVRANamespace", "etag e3"},
      {"getSettingsNamespace", "etag e4"}},
     0},
    {"RetriedWriteKeepsTheFirstAnswersEtag", true,
     [](CPEVRAMetadataInterface &m) { return m.setString("Settings", "Probe", "x"); },
     {{"setString", ""}, {"setString", "etag "}},
     0},
};

INSTANTIATE_TEST_SUITE_P(Operations, EtagThreading, ::testing::ValuesIn(kThreadingCases),
                         [](const ::testing::TestParamInfo<ThreadingCase> &info) { return info.param.name; });

// ---- whole-namespace writes ---------------------------------------------------------------

struct NamespaceWriteCase
{
    // The planted flag is the opposite of the expected one in all rows, so the write itself must
    // have set it.
    std::string name;
    bool settings;      // else the root namespace
    Answer answer;
    bool plantedSynced;
    bool synced;        // afterwards
    const char *etag;   // afterwards
    std::string entry;  // logged, or ""
};

void PrintTo(const NamespaceWriteCase &c, std::ostream *os) { *os << c.name; }

class NamespaceWrites : public MetadataTest, public ::testing::WithParamInterface<NamespaceWriteCase>
{
};

TEST_P(NamespaceWrites, LocalFirstThenTheDataServiceWithoutTheSyncMembers)
{
    const NamespaceWriteCase &c = GetParam();
    const QString className = c.settings ? kSettings : kPevraData;
    plantSync(className, c.plantedSynced);
    const std::string remote = c.settings ? "setSettingsNamespace" : "setPEVRANamespace";
    dataService->plan(remote, {c.answer});

    // Starts at a value the test does not accept, so the 0 below can come only from the write.
    int result = -1;
    if (c.settings) {
        CZRToolsSettingsNS ns = settingsDocument();
        ns.setString("RequestStatus", "Staging");
        // The caller's own sync members are decoys. They must not reach the data service, and they
        // must not reach the record either: none of the cases expects caller-etag to be stored.
        ns.setString("etag", "caller-etag");
        ns.setBool("isWriteSynced", false);
        result = metadata->setSettingsNamespace(ns);
        EXPECT_EQ(stored(kSettings)->getStringValue("RequestStatus"), "Staging");
    } else {
        CZRToolsNS ns = rootDocument();
        ns.setString("Mode", "AutoStage");
        ns.setString("etag", "caller-etag");
        ns.setBool("isWriteSynced", false);
        result = metadata->setPEVRANamespace(ns);
        EXPECT_EQ(stored(kPevraData)->getStringValue("Mode"), "AutoStage");
    }

    // As with the typed writes, 0 is returned even where the data service refused, because the
    // local record was written.
    EXPECT_EQ(result, 0);
    // One text was sent, and the size is asserted before front() is used. Parsing it shows what
    // really left the interface, and not what the caller's object held.
    ASSERT_EQ(dataService->sent.size(), 1u);
    const HSharedPtr sent = CHIntent::fromJsonString(dataService->sent.front());
    ASSERT_TRUE(sent);
    EXPECT_FALSE(sent->hasMember("etag"));
    EXPECT_FALSE(sent->hasMember("isWriteSynced"));
    EXPECT_EQ(synced(className), c.synced);
    EXPECT_EQ(etagOf(className), c.etag);
    if (!c.entry.empty()) {
        EXPECT_TRUE(hasEntry(takeEntries(), c.entry));
    }
}

// Whether the data service took the write and whether a new etag is stored are decided apart. The
// answer OLD-ETAG equals the stored old-etag when case is ignored, so the text stays as it was,
// yet the record becomes synced because the answer was 0. An empty etag likewise stores nothing,
// logs an error and still leaves the record synced.
const NamespaceWriteCase kNamespaceWriteCases[] = {
    {"SettingsTaken", true, withEtag(0, "fresh"), false, true, "fresh", ""},
    {"SettingsNotTaken", true, answered(1), true, false, "old-etag", errorEntry("Unable to set ZR Tools Settings in NORVA")},
    {"SettingsTakenWithTheStoredEtagInOtherCase", true, withEtag(0, "OLD-ETAG"), false, true, "old-etag",
     infoEntry("The ETAG value has not changed, not updated on DB")},
    {"SettingsTakenWithoutEtag", true, withEtag(0, ""), false, true, "old-etag",
     errorEntry("The ETAG value is Empty, not updated on DB")},
    {"RootTaken", false, withEtag(0, "fresh"), false, true, "fresh", ""},
    {"RootNotTaken", false, answered(1), true, false, "old-etag", errorEntry("Unable to set ZR Tools in NORVA")},
};

INSTANTIATE_TEST_SUITE_P(Answers, NamespaceWrites, ::testing::ValuesIn(kNamespaceWriteCases),
                         [](const ::testing::TestParamInfo<NamespaceWriteCase> &info) { return info.param.name; });

// A SET's write of Settings, with the copy it read: its change goes over the
// controller's copy as a fresh read gives it (a member the controller holds
// otherwise stays); a copy the read does not give (never written, gone,
// unreadable, not passing its check) gets the record whole, and so does the
// controller when the record still holds a change it lacks (an earlier
// write that failed), which merged into the copy would be marked taken.
struct SetOverCopyCase
{
    // The case is told by one member, StageRetryCount: 9 in the controller's copy, 2 in the local
    // record. A merge sends 9 and a whole record sends 2. The count of reads shows whether the
    // controller was asked at all.
    std::string name;
    bool plantedSynced;
    std::vector<Answer> reads;
    bool merged;
    int readsMade;
};

void PrintTo(const SetOverCopyCase &c, std::ostream *os) { *os << c.name; }

class SetOverTheControllersCopy : public MetadataTest, public ::testing::WithParamInterface<SetOverCopyCase>
{
};

TEST_P(SetOverTheControllersCopy, TakesTheChangeOrTheWholeRecord)
{
    const SetOverCopyCase &c = GetParam();
    // The flag planted here picks the path. A synced record allows the merge with a fresh read;
    // one that is not synced is sent whole without a read.
    plantSync(kSettings, c.plantedSynced, kOldEtag, [](CHIntent &r) {
        r.setLongLong("StageRetryCount", 2);
        r.setBool("SaveLogs", true);
    });
    dataService->settings.assign(settingsDocument());
    dataService->settings.setLongLong("StageRetryCount", 9);
    dataService->plan("getSettingsNamespace", c.reads);
    // This read is answered from the local record and makes no data-service call, or the row that
    // expects no reads could not pass.
    const CZRToolsSettingsNS read = metadata->getSettingsNamespace();
    // The change is made on a copy, so that the object as read stays unaltered beside it. The two
    // then differ in SaveLogs alone, and that difference is what the merge has to carry over.
    CZRToolsSettingsNS changed(read);
    changed.setBool("SaveLogs", false);

    EXPECT_EQ(metadata->setSettingsNamespace(changed, &read), 0);

    ASSERT_EQ(dataService->sent.size(), 1u);
    const HSharedPtr sent = CHIntent::fromJsonString(dataService->sent.front());
    ASSERT_TRUE(sent);
    EXPECT_FALSE(sent->getBoolValue("SaveLogs")) << "the SET's change did not go";
    EXPECT_EQ(sent->getLongLongValue("StageRetryCount"), c.merged ? 9 : 2) << dataService->sent.front().toStdString();
    // RebootAllowed is not touched by this test. It stands for the rest of the namespace and would
    // be missing if only the changed member were sent.
    EXPECT_TRUE(sent->hasMember("RebootAllowed")) << "not a whole namespace";
    EXPECT_EQ(dataService->count("getSettingsNamespace"), c.readsMade);
    // This holds for the row planted as not synced too: once the whole record has been sent and
    // taken, the controller lacks nothing from it.
    EXPECT_TRUE(synced(kSettings));
    EXPECT_FALSE(stored(kSettings)->getBoolValue("SaveLogs"));
}

// The answers 20 and 1 end alike: after one attempt to read, the record goes whole with its own 2.
// In the last row no read is planned because none may happen.
const SetOverCopyCase kSetOverCopyCases[] = {
    {"ACopyReadTakesTheChange", true, {answered(0)}, true, 1},
    {"ACopyNeverWritten", true, {answered(20)}, false, 1},
    {"ACopyNotGivenOrNotPassingItsCheck", true, {answered(1)}, false, 1},
    {"ARecordHoldingAChangeTheControllerLacks", false, {}, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Reads, SetOverTheControllersCopy, ::testing::ValuesIn(kSetOverCopyCases),
                         [](const ::testing::TestParamInfo<SetOverCopyCase> &info) { return info.param.name; });

// A whole write whose record file could not be written reports it, also
// where the data service took it: the record is what the agent reads back.
// A namespace the record did not take is not sent on; the inventory, which
// keeps no sync members, still reaches the controller.
struct UnsavedRecordCase
{
    std::string name;
    // The address of the name is kept, not a copy, so building this table does not depend on the
    // string having been constructed by then.
    const QString *className;
    std::function<int(CPEVRAMetadataInterface &)> write;
    size_t sent;
};

void PrintTo(const UnsavedRecordCase &c, std::ostream *os) { *os << c.name; }

class UnsavedRecord : public MetadataTest, public ::testing::WithParamInterface<UnsavedRecordCase>
{
};

TEST_P(UnsavedRecord, IsReportedAsAFailedWrite)
{
    const UnsavedRecordCase &c = GetParam();
    plantSync(*c.className, true);
    // The bytes are kept from before the write, to show that a write that fails partway leaves the
    // earlier record as it was and not a shortened one.
    const QByteArray before = fileText(*c.className);
    int result = 0;
    {
        // The inner block ends the disturbance as soon as the write returns, so the checks after
        // it run on an undisturbed store.
        const testsupport::CutRecordWrite cut(*c.className);
        result = c.write(*metadata);
    }
    EXPECT_NE(result, 0);
    EXPECT_EQ(dataService->sent.size(), c.sent);
    EXPECT_EQ(fileText(*c.className), before);
}

// The number sent shows the order of work. Settings and the root send nothing once the record has
// failed, while the inventory sends once, and all three report a failure.
const UnsavedRecordCase kUnsavedRecordCases[] = {
    {"Settings", &kSettings, [](CPEVRAMetadataInterface &m) { return m.setSettingsNamespace(settingsDocument()); }, 0},
    {"Root", &kPevraData, [](CPEVRAMetadataInterface &m) { return m.setPEVRANamespace(rootDocument()); }, 0},
    {"SystemInventory", &kInventory,
     [](CPEVRAMetadataInterface &m) { return m.setSystemInventory(CZRToolsSystemInventoryNS()); }, 1},
};

INSTANTIATE_TEST_SUITE_P(Writes, UnsavedRecord, ::testing::ValuesIn(kUnsavedRecordCases),
                         [](const ::testing::TestParamInfo<UnsavedRecordCase> &info) { return info.param.name; });

// ---- etag update -------------------------------------------------------------------------------

struct EtagCase
{
    std::string name;
    std::optional<QString> etag;
    bool synced;
    const char *stored;
    std::string entry;
};

void PrintTo(const EtagCase &c, std::ostream *os) { *os << c.name; }

class EtagUpdate : public MetadataTest, public ::testing::WithParamInterface<EtagCase>
{
};

TEST_P(EtagUpdate, ANewEtagMarksTheRecordSyncedAndIsStored)
{
    const EtagCase &c = GetParam();
    // The record starts as not synced with the etag abc, so only an update that really stores a
    // new etag can turn the flag to true.
    plantSync(kSettings, false, QStringLiteral("abc"));

    metadata->updateEtag(kSettings, c.etag);

    EXPECT_EQ(synced(kSettings), c.synced);
    EXPECT_EQ(etagOf(kSettings), c.stored);
    // Other entries may be logged on the way, so only those that mention ETAG are kept. These are
    // then compared as a whole list, which also catches a message logged twice.
    Entries etagEntries;
    for (const std::string &entry : takeEntries()) {
        if (entry.find("ETAG") != std::string::npos)
            etagEntries.push_back(entry);
    }
    EXPECT_EQ(etagEntries, c.entry.empty() ? Entries() : Entries({c.entry}));
}

// An etag that differs only in case counts as unchanged, so ABC leaves abc in place. The flag
// stays false here, unlike in the whole-namespace write, which marks the record synced after a
// taken write even when its etag is the same. Only def, which is really new, changes both members.
const EtagCase kEtagCases[] = {
    {"Absent", std::nullopt, false, "abc", errorEntry("The ETAG value is Empty, not updated on DB")},
    {"Empty", QString(""), false, "abc", errorEntry("The ETAG value is Empty, not updated on DB")},
    {"SameInOtherCase", QString("ABC"), false, "abc", infoEntry("The ETAG value has not changed, not updated on DB")},
    {"New", QString("def"), true, "def", ""},
};

INSTANTIATE_TEST_SUITE_P(Etags, EtagUpdate, ::testing::ValuesIn(kEtagCases),
                         [](const ::testing::TestParamInfo<EtagCase> &info) { return info.param.name; });

// ---- the pull's refusal and push -----------------------------------------------------------------

struct RefusalCase
{
    // The expected etag, RequestStatus and number of reads together tell whether the record was
    // replaced by the controller's copy or kept.
    std::string name;
    Answer read;          // the first read of Settings
    int registration;     // the push's answer
    bool synced;          // CPEVRASettingsData afterwards
    const char *etag;
    const char *requestStatus;
    int reads;
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class PullOfAChangedRecord : public MetadataTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(PullOfAChangedRecord, IsRefusedThenPushedAndTakenOrKept)
{
    const RefusalCase &c = GetParam();
    // All three records start as not synced, so that the push has something to mark in each of
    // them.
    plantSync(kPevraData, false);
    plantSync(kSettings, false, kOldEtag, [](CHIntent &r) { r.setString("RequestStatus", "Staging"); });
    plantSync(kQNData, false);
    dataService->settings = settingsDocument(); // RequestStatus "Idle"
    // The root read is answered with a failure, so a root record that is synced at the end got its
    // flag from the push and not from being pulled.
    dataService->plan("getPEVRANamespace", {answered(1)});
    dataService->plan("getSettingsNamespace", {c.read});
    // This answer decides the second half. With 0 the records count as delivered and Settings is
    // read again; with 1 they stay as they were and no second read is made.
    adapter->registrationAnswer = c.registration;

    metadata->syncFromNORVAToDB(true, false);

    EXPECT_EQ(dataService->count("getSettingsNamespace"), c.reads);
    EXPECT_EQ(synced(kSettings), c.synced);
    EXPECT_EQ(etagOf(kSettings), c.etag);
    EXPECT_EQ(stored(kSettings)->getStringValue("RequestStatus"), c.requestStatus);
    const Entries entries = takeEntries();
    EXPECT_TRUE(hasEntry(entries, errorEntry("The ETAG and isWriteSynced flags are not matching, invalidate the "
                                             "current write operation and wait for sync")))
        << joined(entries);
    // The registration pushes the local records without their sync members.
    ASSERT_FALSE(adapter->registrations.empty());
    // The last registration is looked at, and both documents it carries are parsed to make sure
    // that the sync members stay local.
    for (const QString &json : {adapter->registrations.back().pevra, adapter->registrations.back().settings}) {
        const HSharedPtr pushed = CHIntent::fromJsonString(json);
        ASSERT_TRUE(pushed);
        EXPECT_FALSE(pushed->hasMember("etag"));
        EXPECT_FALSE(pushed->hasMember("isWriteSynced"));
    }
    // The push carries the local Staging even where the record ends as Idle. The planned data
    // service keeps its own copy, so Idle can have come only from the read after the push.
    EXPECT_EQ(CHIntent::fromJsonString(adapter->registrations.back().settings)->getStringValue("RequestStatus"),
              "Staging");
    // One accepted registration marks the root and the manager record too, not only the one whose
    // pull was refused.
    if (c.registration == 0) {
        EXPECT_TRUE(synced(kPevraData));
        EXPECT_TRUE(synced(kQNData));
    }
}

// In the first row the root read is call one, the refused Settings read call two and the repeated
// read call three, which is why the stored etag is e3 and not remote-1. Where the push fails, the
// etag, the status and the flag all stay as planted.
const RefusalCase kRefusalCases[] = {
    {"PushTakenThenTheNamespaceIsTaken", withEtag(0, "remote-1"), 0, true, "e3", "Idle", 2},
    {"PushFailedKeepsTheRecordNotSynced", withEtag(0, "remote-1"), 1, false, "old-etag", "Staging", 1},
    // An etag present but empty is refused like any other present etag.
    {"EmptyEtagIsRefusedAlike", withEtag(0, ""), 1, false, "old-etag", "Staging", 1},
};

INSTANTIATE_TEST_SUITE_P(Pushes, PullOfAChangedRecord, ::testing::ValuesIn(kRefusalCases),
                         [](const ::testing::TestParamInfo<RefusalCase> &info) { return info.param.name; });

struct ManagerPullCase
{
    std::string name;
    Answer read;
    bool synced;
    std::string entry;
};

void PrintTo(const ManagerPullCase &c, std::ostream *os) { *os << c.name; }

class PullOfTheManagerNamespace : public MetadataTest, public ::testing::WithParamInterface<ManagerPullCase>
{
};

TEST_P(PullOfTheManagerNamespace, IsTakenOnlyWithAnEtag)
{
    const ManagerPullCase &c = GetParam();
    // The record starts as synced, so a failed pull has to clear the flag, not just leave it
    // alone.
    plantSync(kQNData, true);
    dataService->qn.assign(*recordFromJson(R"({"BaselineUri":"https://server/b.iso"})"));
    dataService->plan("getZrServerSettings", {c.read});

    metadata->syncFromNORVAToDB(false, true);

    EXPECT_EQ(synced(kQNData), c.synced);
    // Compares two truths: the record holds the controller's address exactly when it is marked
    // synced. A failed pull must not let any of that copy into the record.
    EXPECT_EQ(stored(kQNData)->getStringValue("BaselineUri") == "https://server/b.iso", c.synced);
    EXPECT_TRUE(hasEntry(takeEntries(), c.entry));
}

// The second row returns 0 and still counts as a failure, because no etag came back. The etag
// decides whether the namespace was read, so a return code of 0 is not enough.
const ManagerPullCase kManagerPullCases[] = {
    {"Read", withEtag(0, "qn-1"), true, infoEntry("In SyncFromNORVAToDB(): Sync of QN NS is successful")},
    // In the mini-image mode the data-service interface sends nothing.
    {"NotReadAtAll", withoutRequest(0), false,
     errorEntry("In SyncFromNORVAToDB(): Unable to read QN NS, sync operation failed")},
    {"AnsweredWithoutEtag", withEtag(1, ""), false,
     errorEntry("In SyncFromNORVAToDB(): Unable to read QN NS, sync operation failed")},
};

INSTANTIATE_TEST_SUITE_P(Reads, PullOfTheManagerNamespace, ::testing::ValuesIn(kManagerPullCases),
                         [](const ::testing::TestParamInfo<ManagerPullCase> &info) { return info.param.name; });

TEST_F(MetadataTest, ProviderTypeOfAnUnregisteredNamespaceIsReadAfterRegistering)
{
    plantSync(kPevraData, true);
    plantSync(kSettings, true);
    dataService->plan("getZRPEVRAProviderType", {answered(72)});
    std::optional<QString> etag;

    EXPECT_EQ(metadata->getZRPEVRAProviderType(etag), "#PEVRA.v6_9_0.PEVRA");

    EXPECT_EQ(adapter->registrations.size(), 1u);
    // The first call was answered 72 and the second gave e2, so the caller gets the etag of the
    // call that succeeded.
    EXPECT_EQ(etag, QString("e2"));
    const Entries entries = takeEntries();
    EXPECT_TRUE(inOrder(entries, {infoEntry("Inside getZRPEVRAProviderType"), infoEntry("RetCode: 72")}))
        << joined(entries);
    // The return code is logged for the first answer only. The repeated call adds no second entry,
    // which a search for the 72 entry alone would not show.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string &e) { return e.find("RetCode") != std::string::npos; }),
              1);
}

TEST_F(MetadataTest, FailedIntakeTouchesNoRecord)
{
    dataService->plan("syncQNToSettings", {answered(1)});

    EXPECT_EQ(metadata->syncQNToPEVRA(), 1);

    // The two reads come before the intake and the two reloads would come after it. A failed
    // intake ends the list at three calls.
    EXPECT_EQ(dataService->names(),
              std::vector<std::string>({"getSettingsNamespace", "getZrServerSettings", "syncQNToSettings"}));
    // Neither record existed beforehand, so this also shows that the reads made for the comparison
    // do not create them.
    EXPECT_FALSE(exists(kPevraData));
    EXPECT_FALSE(exists(kSettings));
    EXPECT_EQ(takeEntries(), Entries({errorEntry("Unable to sync QN to ZR Tools in NORVA")}));
}

// ---- namespace state and the request ----------------------------------------------------------------

TEST_F(MetadataTest, PreparingAnUnreachableNamespaceLogsBothFailures)
{
    // The call fails and leaves no etag behind, so the etag update that follows has nothing to
    // store and logs the second error.
    dataService->plan("loadNamespace", {withoutRequest(1)});

    EXPECT_EQ(metadata->prepareNamespace("Settings"), 1);

    // The local record is made although the data service could not be reached, so later local
    // reads of Settings have something to work on.
    EXPECT_TRUE(exists(kSettings));
    EXPECT_TRUE(inOrder(takeEntries(), {errorEntry("Unable to initialize NORVA for Settings"),
                                        errorEntry("The ETAG value is Empty, not updated on DB")}));
}

TEST_F(MetadataTest, InvalidatedInventoryStartsAgainFromItsDefaults)
{
    // The planted status must differ from the default one, or the last check could not tell a
    // record made anew from the old one.
    plantDefaults(kInventory, [](CHIntent &r) { r.setString("NodeStatus", "planted"); });

    metadata->invalidateNamespace("SystemInventory");

    EXPECT_FALSE(exists(kInventory));
    // The flag is cleared under the namespace key, SystemInventory, while the record is stored
    // under its class name.
    EXPECT_EQ(dataService->clearedFlags, QStringList({"SystemInventory"}));
    CZRToolsSystemInventoryNS out;
    // Reading is what brings the record back: the file is gone at this point, and the read still
    // succeeds with the default values.
    EXPECT_EQ(metadata->getSystemInventory(out), 0);
    EXPECT_EQ(out.getStringValue("NodeStatus"), defaultRecord(kInventory)->getStringValue("NodeStatus"));
}

TEST_F(MetadataTest, ResetNotTakenIsMadeLocallyAndMarked)
{
    // The record starts as synced with a request under way, so both the reset values and the
    // cleared flag below must come from the local reset.
    plantSync(kSettings, true, kOldEtag, [](CHIntent &r) {
        r.setString("RequestStatus", "Staging");
        r.setString("UriBaseline", "https://server/b.iso");
    });
    dataService->plan("resetRequest", {answered(1)});

    EXPECT_EQ(metadata->resetRequest(), 0);

    const HSharedPtr settings = stored(kSettings);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->getStringValue("RequestStatus"), "Idle");
    EXPECT_EQ(settings->getStringValue("UriBaseline"), "None");
    // The flag is cleared while the etag stays. A later pull then finds a changed record and
    // pushes it, where a flag left true would let the controller's old request overwrite the
    // reset.
    EXPECT_FALSE(settings->getBoolValue("isWriteSynced"));
    EXPECT_EQ(settings->getStringValue("etag"), kOldEtag);
}

TEST_F(MetadataTest, UpdateModeFailureIsLoggedOnlyForOne)
{
    dataService->plan("refreshUpdateMode", {answered(1), answered(2)});

    // Both return codes are passed on unchanged. Entries are taken between the two calls, so the
    // empty list at the end speaks for the second call alone.
    EXPECT_EQ(metadata->refreshUpdateMode(), 1);
    EXPECT_EQ(takeEntries(), Entries({errorEntry("Unable to check update mode from NORVA")}));
    EXPECT_EQ(metadata->refreshUpdateMode(), 2);
    EXPECT_TRUE(takeEntries().empty());
}

// ---- initial values ----------------------------------------------------------------------------------

struct InitialValuesCase
{
    // A null content means that no file is made, while an empty string makes a file without
    // content. Both must give 1, but by different ways.
    std::string name;
    const char *content; // nullptr: no file
    int result;
};

void PrintTo(const InitialValuesCase &c, std::ostream *os) { *os << c.name; }

class InitialValues : public MetadataTest, public ::testing::WithParamInterface<InitialValuesCase>
{
};

TEST_P(InitialValues, AreTakenWholeOrNotAtAll)
{
    const InitialValuesCase &c = GetParam();
    const QString path = QStringLiteral("/opt/pevra/vital/initial.json");
    if (c.content)
        plant(QStringLiteral("initial"), QByteArray(c.content));
    CZRToolsNS ns;
    // This member is in none of the files. It disappears when the content replaces the namespace
    // and stays when the read fails, so it tells a replacement from a merge.
    ns.setString("Before", "kept");

    EXPECT_EQ(metadata->readInitialValues(path, ns), c.result);

    EXPECT_EQ(ns.hasMember("Before"), c.result != 0);
    EXPECT_EQ(ns.getStringValue("Mode") == "AutoStage", c.result == 0);
    // Failure is reported by the result alone; even a missing or broken file logs nothing here.
    EXPECT_TRUE(takeEntries().empty());
}

// The last row is valid JSON, yet its only member has an empty name and is dropped. Taking the
// remaining nothing would wipe the caller's namespace, so it is refused with 1 and Before
// survives.
const InitialValuesCase kInitialValuesCases[] = {
    {"Object", R"({"Mode":"AutoStage"})", 0},
    {"NoFile", nullptr, 1},
    {"EmptyFile", "", 1},
    {"NotJson", R"({"Mode":)", 1},
    // Every member dropped: nothing to take, so nothing is wiped either.
    {"OnlyAnEmptyName", R"({"":"AutoStage"})", 1},
};

INSTANTIATE_TEST_SUITE_P(Files, InitialValues, ::testing::ValuesIn(kInitialValuesCases),
                         [](const ::testing::TestParamInfo<InitialValuesCase> &info) { return info.param.name; });

// The shipped files pass their namespace's check and carry every member of
// the local record (but its sync members) with the record's type, so no
// typed read of a fresh namespace meets a missing member.
struct DataFileCase
{
    std::string name;
    const char *file;
    bool settings;
};

void PrintTo(const DataFileCase &c, std::ostream *os) { *os << c.name; }

class ShippedInitialValues : public MetadataTest, public ::testing::WithParamInterface<DataFileCase>
{
};

TEST_P(ShippedInitialValues, PassTheirCheckAndCarryEveryRecordMember)
{
    const DataFileCase &c = GetParam();
    installInitialValues();
    CZRToolsNS root;
    CZRToolsSettingsNS settings;
    // Both objects exist in each run, and the reference picks one through their common base. The
    // casts are needed because the two branches of a conditional must have one type.
    CHIntent &ns = c.settings ? static_cast<CHIntent &>(settings) : static_cast<CHIntent &>(root);
    // The rest of the test reads what this call filled in, so a failure has to stop it here.
    ASSERT_EQ(metadata->readInitialValues(QStringLiteral("/opt/pevra/bin/../data/") + QLatin1String(c.file), ns), 0);

    EXPECT_TRUE(c.settings ? settings.validate() : root.validate());
    const HSharedPtr record = defaultRecord(c.settings ? kSettings : kPevraData);
    ASSERT_TRUE(record);
    // The local record's defaults set the list of members to look for. A member added to the
    // defaults must therefore be added to the shipped files as well, or this loop fails with its
    // name.
    for (const QString &member : record->getMemberNames()) {
        if (member == QLatin1String("etag") || member == QLatin1String("isWriteSynced"))
            continue;
        SCOPED_TRACE(member.toStdString());
        ASSERT_TRUE(ns.hasMember(member));
        // Types are compared for plain values only. Lists, with a size of zero or more, and nested
        // records are checked for presence alone.
        if (record->getListSize(member) < 0 && !record->getHIntentValue(member)) {
            EXPECT_EQ(ns.getMemberType(member), record->getMemberType(member));
        }
    }
    EXPECT_FALSE(ns.hasMember("etag"));
    EXPECT_FALSE(ns.hasMember("isWriteSynced"));
    // Only the root document carries the provider version in these two members, in the same form
    // that the provider-type test expects.
    if (!c.settings) {
        EXPECT_TRUE(ns.getStringValue("@odata.type").contains("6_9_0"));
        EXPECT_TRUE(ns.getStringValue("Type").contains("6_9_0"));
    }
}

const DataFileCase kDataFileCases[] = {
    {"Root", "PEVRA_Vyr10.json", false},
    {"SettingsRedfish", "PEVRASettings_Vyr10.json", true},
    {"SettingsLegacy", "PEVRASettings.json", true},
};

INSTANTIATE_TEST_SUITE_P(Files, ShippedInitialValues, ::testing::ValuesIn(kDataFileCases),
                         [](const ::testing::TestParamInfo<DataFileCase> &info) { return info.param.name; });

// ---- staging directory ----------------------------------------------------------------------------------

enum Prepare { Nothing, MakeDirectory, MakeFile };

// Two steps are checked on one path: the plain lookup, which may hand out a path and still answer
// false, and the validation, which may create the directory. MissingButCreatable shows the
// difference: found is false, outSet is true, and valid is true afterwards.
struct StagingCase
{
    std::string name;
    const char *path;       // nullptr: no StagingDirectory member
    Prepare prepare;        // what exists at path beforehand
    const char *messageId;  // of the request beforehand
    bool found;             // getStagingDirectory
    bool outSet;            // its out argument given the path
    bool valid;             // IsStagingPathValid afterwards
    const char *messageIdAfter;
    Entries entries;        // logged by validateStagingDirectory, in this order
};

void PrintTo(const StagingCase &c, std::ostream *os) { *os << c.name; }

class StagingDirectory : public MetadataTest, public ::testing::WithParamInterface<StagingCase>
{
};

TEST_P(StagingDirectory, IsCheckedCreatedOrRefused)
{
    const StagingCase &c = GetParam();
    const QString path = c.path ? QString::fromLatin1(c.path) : QString();
    if (c.prepare == MakeDirectory)
        root.makeDirectory(path);
    if (c.prepare == MakeFile) {
        // The parent directory has to exist before the file can be opened for writing. The open
        // file is closed when the block ends, before the check runs.
        root.makeDirectory(QFileInfo(path).path());
        QFile file(root.real(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    plantDefaults(kPevraData, [&](CHIntent &r) {
        if (c.path)
            r.setString("StagingDirectory", path);
        else
            r.removeMember("StagingDirectory");
        // Planted as the opposite of the expected result, so a check that stores nothing is
        // noticed.
        r.setBool("IsStagingPathValid", !c.valid);
    });
    plantDefaults(kSettings, [&](CHIntent &r) { r.setString("MessageID", c.messageId); });

    // The lookup must leave its argument alone when it refuses a path, which an empty starting
    // value would not show.
    QString out = QStringLiteral("untouched");
    EXPECT_EQ(metadata->getStagingDirectory(out), c.found);
    EXPECT_EQ(out, c.outSet ? path : QStringLiteral("untouched"));
    // The lookup logs entries of its own for the same path. Dropping them here makes sure that
    // those compared below come from the validation.
    takeEntries();

    metadata->validateStagingDirectory();

    EXPECT_EQ(stored(kPevraData)->getBoolValue("IsStagingPathValid"), c.valid);
    EXPECT_EQ(stored(kSettings)->getStringValue("MessageID"), c.messageIdAfter);
    if (c.path) {
        // A refused path must not be created as a side effect, and a directory that was there
        // before must not be removed. So a directory is expected only if the path is valid or had
        // been made beforehand.
        EXPECT_EQ(QFileInfo(root.real(path)).isDir(), c.valid || c.prepare == MakeDirectory);
    }
    const Entries entries = takeEntries();
    EXPECT_TRUE(inOrder(entries, c.entries)) << joined(entries);
}

std::string seen(const char *path)
{
    return infoEntry(
        QStringLiteral(" Staging dir path is %1 and absolute path of staging dir is %2").arg(path, QDir::cleanPath(path)));
}
// The path is empty in those cases where the lookup refused to hand one out. The refused text then
// appears only in the entry before this one.
std::string notValid(const char *path)
{
    return errorEntry(QStringLiteral("Staging dir path %1 is not valid").arg(path));
}
std::string reserved(const char *path)
{
    return errorEntry(QStringLiteral("Staging dir path %1 is reserved and cannot be used").arg(path));
}

const char kFailed[] = "StagingDirectoryValidationFailed";

// The stored message is compared without regard to case and cleared only if it is this check's
// own: Other survives a successful check. Reserved are the root, /opt as an ancestor, the program
// directory and the subdirectories directly in it. One level deeper is allowed, as
// /opt/pevra/tmp/stagingdirectory shows. The backslash path is handed out by the lookup but
// refused by the validation before anything is created.
const StagingCase kStagingCases[] = {
    {"ExistingCleanPathClearsTheCheckMessage", "/stage/existing", MakeDirectory, "stagingdirectoryVALIDATIONfailed",
     true, true, true, "", {seen("/stage/existing")}},
    {"ExistingCleanPathKeepsAnotherMessage", "/stage/existing", MakeDirectory, "Other", true, true, true, "Other", {}},
    {"TrailingSlash", "/stage/existing/", MakeDirectory, "None", false, false, false, kFailed,
     {errorEntry("Staging dir path /stage/existing/ is not an absolute path"), notValid("")}},
    {"Relative", "stage/relative", Nothing, "None", false, false, false, kFailed,
     {errorEntry("Staging dir path stage/relative is not an absolute path"), notValid("")}},
    {"DotDotParts", "/stage/../stage/existing", MakeDirectory, "None", false, false, false, kFailed,
     {errorEntry("Staging dir path /stage/../stage/existing is not an absolute path"), notValid("")}},
    {"Absent", nullptr, Nothing, "None", false, false, false, kFailed,
     {errorEntry("Staging dir path from zrpevra namespace could not be fetched"), notValid("")}},
    {"MissingButCreatable", "/stage/new/deeper", Nothing, kFailed, false, true, true, "",
     {infoEntry("Staging dir path /stage/new/deeper does not exist")}},
    {"AFileInTheWay", "/stage/afile", MakeFile, "None", false, true, false, kFailed,
     {infoEntry("Staging dir path /stage/afile does not exist"), errorEntry("Creation of staging dir /stage/afile failed")}},
    {"Backslash", "/stage/with\\backslash", Nothing, "None", false, true, false, kFailed, {notValid("/stage/with\\backslash")}},
    {"SystemRoot", "/", MakeDirectory, "None", false, false, false, kFailed, {reserved("/"), notValid("")}},
    {"ProgramDirectory", "/opt/pevra", MakeDirectory, "None", false, false, false, kFailed, {reserved("/opt/pevra"), notValid("")}},
    {"ProgramVital", "/opt/pevra/vital", MakeDirectory, "None", false, false, false, kFailed,
     {reserved("/opt/pevra/vital"), notValid("")}},
    {"ProgramTemporary", "/opt/pevra/tmp", MakeDirectory, "None", false, false, false, kFailed,
     {reserved("/opt/pevra/tmp"), notValid("")}},
    {"AncestorOfTheProgramDirectory", "/opt", MakeDirectory, "None", false, false, false, kFailed,
     {reserved("/opt"), notValid("")}},
    {"OtherProgramSubdirectory", "/opt/pevra/config", MakeDirectory, "None", false, false, false, kFailed,
     {reserved("/opt/pevra/config"), notValid("")}},
    {"BelowTheProgramTemporary", "/opt/pevra/tmp/stagingdirectory", MakeDirectory, "None", true, true, true, "None",
     {seen("/opt/pevra/tmp/stagingdirectory")}},
};

INSTANTIATE_TEST_SUITE_P(Paths, StagingDirectory, ::testing::ValuesIn(kStagingCases),
                         [](const ::testing::TestParamInfo<StagingCase> &info) { return info.param.name; });

// ---- the adapter's lock ---------------------------------------------------------------------------------

struct LockCase
{
    // The operations give no result here; the test looks only at when they get to run.
    std::string name;
    std::function<void(CPEVRAMetadataInterface &)> run;
};

void PrintTo(const LockCase &c, std::ostream *os) { *os << c.name; }

class OperationLock : public MetadataTest, public ::testing::WithParamInterface<LockCase>
{
};

// The progress thread's writes and the main thread's record
// read-modify-writes never interleave: while another thread holds the
// adapter's lock, an operation does not get under way.
TEST_P(OperationLock, AnOperationWaitsForTheAdaptersLock)
{
    const LockCase &c = GetParam();
    plantSync(kPevraData, true);
    plantSync(kSettings, true);
    // Written by the worker and read by this thread while both run, so it has to be atomic.
    std::atomic<bool> done{false};
    // The lock is recursive and would let its own thread in again. The operation therefore has to
    // run in a second thread for the wait to show at all.
    std::unique_lock<std::recursive_mutex> held(adapter->operationMutex());
    std::thread worker([&] {
        c.run(*metadata);
        done = true;
    });
    // Gives the worker time to reach the lock, or to run past it if an operation did not take it.
    // A slow machine cannot make a correct operation fail here, since it stays blocked however
    // long this takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Both values are taken before the unlock. An operation that makes no data-service call would
    // leave the count at 0 even without waiting, so the flag is needed beside it.
    const bool doneWhileHeld = done;
    const size_t callsWhileHeld = dataService->calls.size();
    // The lock must be released before the join, or the worker would wait for the lock and this
    // thread for the worker, forever.
    held.unlock();
    worker.join();

    EXPECT_FALSE(doneWhileHeld);
    EXPECT_EQ(callsWhileHeld, 0u);
    // Shows that the operation finished once the lock was free, and so was waiting and not stuck.
    EXPECT_TRUE(done);
}

// Reads stand beside writes here: a plain local read takes the lock too, so it cannot see a record
// halfway through another thread's change.
const LockCase kLockCases[] = {
    {"EtagUpdate", [](CPEVRAMetadataInterface &m) { m.updateEtag(kSettings, QString("new")); }},
    {"TypedWrite", [](CPEVRAMetadataInterface &m) { m.setString("ZRPEVRA", "ServiceState", "Running"); }},
    {"AdditionalMessageIDs", [](CPEVRAMetadataInterface &m) { m.setAdditionalMessageIDs("Id", "", false); }},
    {"Pull", [](CPEVRAMetadataInterface &m) { m.syncFromNORVAToDB(true, true); }},
    {"StagingCheck", [](CPEVRAMetadataInterface &m) { m.validateStagingDirectory(); }},
    {"LocalRead", [](CPEVRAMetadataInterface &m) { m.getString("ZRPEVRA", "Mode"); }},
};

INSTANTIATE_TEST_SUITE_P(Operations, OperationLock, ::testing::ValuesIn(kLockCases),
                         [](const ::testing::TestParamInfo<LockCase> &info) { return info.param.name; });

} // namespace
