// The settings store's record files: the first-run step of the four top
// records, typed writes with their sync members, typed reads, the nested
// settings groups and removal.
#include "namespacedocuments.h"
#include "settingsstore_fixture.h"

#include "state/zrtoolsns.h"
#include "state/zrtoolssysteminventoryns.h"

#include <QDir>

using namespace settingsstore;
using namespace testsupport;

namespace {

// ---- first run ---------------------------------------------------------------

enum FileState { NoFile, InvalidJson, EmptyFile, ValidFile };

struct FirstRunCase
{
    std::string name;
    const char *className;
    FileState file;
};

void PrintTo(const FirstRunCase &c, std::ostream *os)
{
    *os << c.name;
}

class FirstRun : public SettingsStoreTest, public ::testing::WithParamInterface<FirstRunCase>
{
};

const char kPlantedRecord[] = R"({"Planted":"yes","isWriteSynced":true})";

TEST_P(FirstRun, FirstWriteOfTheRunFindsOrMakesTheRecord)
{
    const FirstRunCase &c = GetParam();
    const QString className = QString::fromLatin1(c.className);
    if (c.file == InvalidJson)
        plant(className, "{\"Planted\": ");
    else if (c.file == EmptyFile)
        plant(className, "");
    else if (c.file == ValidFile)
        plant(className, kPlantedRecord);
    takeEntries();

    EXPECT_EQ(store.setString(className, "Probe", "written", QString(), false), 0);

    const HSharedPtr start = c.file == ValidFile ? recordFromJson(kPlantedRecord) : defaultRecord(className);
    EXPECT_EQ(describeStored(className), describeEdited(start, [](CHIntent &r) { r.setString("Probe", "written"); }));

    Entries expected;
    if (c.file == ValidFile) {
        const char *message = className == kPevraData     ? "PEVRA DB already initialised"
                              : className == kSettings    ? "PEVRASettings DB already initialised"
                              : className == kInventory   ? "The System Inventory DB has already been initialized"
                                                          : "QN DB already initialised";
        expected.push_back(infoEntry(message));
    } else {
        if (className == kSettings)
            expected.push_back(infoEntry("baseline URI: None"));
        expected.push_back(writingEntry(className));
    }
    expected.push_back(writingEntry(className));
    EXPECT_EQ(takeEntries(), expected);

    // The step runs once per process: a second write finds the record.
    EXPECT_EQ(store.setString(className, "Probe", "again", QString(), false), 0);
    EXPECT_EQ(takeEntries(), Entries{writingEntry(className)});
}

std::vector<FirstRunCase> firstRunCases()
{
    std::vector<FirstRunCase> cases;
    static const struct
    {
        const char *prefix;
        const char *className;
    } records[] = {{"PevraData", CJsonInterface::PEVRA_DATA},
                   {"Settings", CJsonInterface::PEVRA_SETTINGS_DATA},
                   {"Inventory", CJsonInterface::SYSTEM_INVENTORY},
                   {"QNData", CJsonInterface::QN_DATA}};
    static const struct
    {
        const char *suffix;
        FileState file;
    } files[] = {{"NoFile", NoFile}, {"InvalidJson", InvalidJson}, {"EmptyFile", EmptyFile}, {"ValidFile", ValidFile}};
    for (const auto &record : records) {
        for (const auto &file : files)
            cases.push_back({std::string(record.prefix) + file.suffix, record.className, file.file});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(TopRecords, FirstRun, ::testing::ValuesIn(firstRunCases()),
                         [](const ::testing::TestParamInfo<FirstRunCase> &info) { return info.param.name; });

TEST_F(SettingsStoreTest, WriteToARecordGoneAfterItsFirstRunReturnsOneAndCreatesNothing)
{
    ASSERT_EQ(store.setString(kPevraData, "Mode", "autostage", QString(), false), 0);
    ASSERT_TRUE(QFile::remove(vitalPath(kPevraData)));
    takeEntries();

    EXPECT_EQ(store.setString(kPevraData, "Mode", "ondemand", QString(), false), 1);
    EXPECT_EQ(store.setBool(kPevraData, "IsSelfUpdate", true, "etag", true), 1);
    EXPECT_FALSE(exists(kPevraData));
    EXPECT_EQ(takeEntries(), Entries{});
}

TEST_F(SettingsStoreTest, OtherClassNamesHaveNoFirstRunStep)
{
    EXPECT_EQ(store.setString("CPEVRAZolDetails", "username", "admin", QString(), false), 1);
    EXPECT_FALSE(exists("CPEVRAZolDetails"));

    plant("CPEVRAZolDetails", "{}");
    EXPECT_EQ(store.setString("CPEVRAZolDetails", "username", "admin", QString(), false), 0);
    EXPECT_EQ(describeStored("CPEVRAZolDetails"), "anonymous{username:String=\"admin\"}");
}

TEST_F(SettingsStoreTest, ClearRecordRemovesTheFileAndLetsTheFirstRunStepRunAgain)
{
    EXPECT_FALSE(store.isQNDataNewlyInitialized());
    ASSERT_EQ(store.setString(kQNData, "InstallType", "FirmwareOnly", QString(), false), 0);
    EXPECT_TRUE(store.isQNDataNewlyInitialized());

    store.clearRecord(kQNData);
    EXPECT_FALSE(exists(kQNData));
    EXPECT_FALSE(store.isQNDataNewlyInitialized());
    takeEntries();

    // The next write makes the defaults again before it applies.
    ASSERT_EQ(store.setString(kQNData, "BaselineUri", "https://b/x.iso", QString(), false), 0);
    EXPECT_TRUE(store.isQNDataNewlyInitialized());
    EXPECT_EQ(takeEntries(), (Entries{writingEntry(kQNData), writingEntry(kQNData)}));
    EXPECT_EQ(describeStored(kQNData),
              describeEdited(defaultRecord(kQNData), [](CHIntent &r) { r.setString("BaselineUri", "https://b/x.iso"); }));

    EXPECT_TRUE(store.clearSystemInventory());
    EXPECT_FALSE(exists(kInventory));
}

// ---- typed writes and the sync members -----------------------------------------

struct SyncCase
{
    const char *name;
    std::function<int(CJsonInterface &)> write;
    bool storedSynced;
    bool expectedSynced;
    const char *expectedEtag;
};

void PrintTo(const SyncCase &c, std::ostream *os)
{
    *os << c.name;
}

class TypedWriteSync : public SettingsStoreTest, public ::testing::WithParamInterface<SyncCase>
{
};

TEST_P(TypedWriteSync, FromSyncMarksAndEtagReplacesButNeitherClears)
{
    const SyncCase &c = GetParam();
    plantDefaults(kPevraData, [&](CHIntent &r) {
        r.setString("etag", "stored");
        r.setBool("isWriteSynced", c.storedSynced);
    });
    EXPECT_EQ(c.write(store), 0);
    const HSharedPtr record = stored(kPevraData);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->getBool("isWriteSynced"), c.expectedSynced);
    EXPECT_EQ(record->getString("etag").toStdString(), c.expectedEtag);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedWriteSync,
    ::testing::Values(
        SyncCase{"FromSyncMarksSynced",
                 [](CJsonInterface &s) { return s.setString(kPevraData, "Mode", "autodeploy", QString(), true); },
                 false, true, "stored"},
        SyncCase{"WriteOfFalseWithFromSyncEndsTrue",
                 [](CJsonInterface &s) { return s.setBool(kPevraData, "isWriteSynced", false, QString(), true); },
                 true, true, "stored"},
        SyncCase{"WriteOfFalseWithoutFromSyncIsKept",
                 [](CJsonInterface &s) { return s.setBool(kPevraData, "isWriteSynced", false, QString(), false); },
                 true, false, "stored"},
        SyncCase{"EtagMemberLosesToTheEtagArgument",
                 [](CJsonInterface &s) { return s.setString(kPevraData, "etag", "A", "B", false); }, true, true,
                 "B"},
        SyncCase{"NewEtagIsStored",
                 [](CJsonInterface &s) { return s.setInt(kPevraData, "PollingIntervalInMinutes", 7, "next", false); },
                 false, false, "next"},
        SyncCase{"NoFromSyncNoEtagLeavesBoth",
                 [](CJsonInterface &s) { return s.setInt(kPevraData, "ZRTRELMPID", 44, QString(), false); }, false,
                 false, "stored"}),
    [](const ::testing::TestParamInfo<SyncCase> &info) { return std::string(info.param.name); });

// Values whose type the record file could not keep give way to the write.
struct UntypedCase
{
    const char *name;
    const char *planted;
    std::function<int(CJsonInterface &)> write;
    const char *expected;
};

void PrintTo(const UntypedCase &c, std::ostream *os)
{
    *os << c.name;
}

class UntypedStoredValue : public SettingsStoreTest, public ::testing::WithParamInterface<UntypedCase>
{
};

TEST_P(UntypedStoredValue, IsReplacedByTheWrite)
{
    const UntypedCase &c = GetParam();
    plant("CTestRecord", c.planted);
    EXPECT_EQ(c.write(store), 0);
    EXPECT_EQ(describeStored("CTestRecord"), c.expected);
}

HIntentList oneMessage()
{
    const HSharedPtr entry(new CHIntent("AdditionalMessageIDs"));
    entry->setString("MessageID", "StageComponent");
    return HIntentList{entry};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UntypedStoredValue,
    ::testing::Values(
        UntypedCase{"EmptyListTakesRecords", R"({"List":[]})",
                    [](CJsonInterface &s) { return s.setHIntentList("CTestRecord", "List", oneMessage(), "", false); },
                    "anonymous{List:HIntentList[List{MessageID:String=\"StageComponent\"}]}"},
        UntypedCase{"NullTakesANumber", R"({"Count":null})",
                    [](CJsonInterface &s) { return s.setInt("CTestRecord", "Count", 5, "", false); },
                    "anonymous{Count:LongLong=5}"},
        UntypedCase{"NullTakesAFlag", R"({"Flag":null})",
                    [](CJsonInterface &s) { return s.setBool("CTestRecord", "Flag", false, "", false); },
                    "anonymous{Flag:Bool=false}"},
        UntypedCase{"NullTakesARecord", R"({"Nested":null})",
                    [](CJsonInterface &s) {
                        return s.setHIntent("CTestRecord", "Nested", recordFromJson(R"({"a":1})"), "", false);
                    },
                    "anonymous{Nested:HSharedPtr=Nested{a:LongLong=1}}"},
        // A whole double reads back as an integer; a fraction must not be cut off.
        UntypedCase{"WholeNumberTakesAFraction", R"({"Ratio":2})",
                    [](CJsonInterface &s) { return s.setNumber("CTestRecord", "Ratio", 2.5, "", false); },
                    "anonymous{Ratio:Double=2.5}"}),
    [](const ::testing::TestParamInfo<UntypedCase> &info) { return std::string(info.param.name); });

TEST_F(SettingsStoreTest, AMemberOfAnotherTypeRefusesTheWriteAndLeavesTheFile)
{
    plantDefaults(kPevraData, [](CHIntent &r) {
        r.removeMember("Mode");
        r.setHIntent("Mode", recordFromJson(R"({"x":1})"));
        r.setBool("isWriteSynced", false);
    });
    const QByteArray before = fileText(kPevraData);
    takeEntries();

    EXPECT_EQ(store.setString(kPevraData, "Mode", "autodeploy", "etag-1", true), 1);
    EXPECT_EQ(fileText(kPevraData), before);
    EXPECT_EQ(takeEntries(), (Entries{infoEntry("PEVRA DB already initialised"),
                                      errorEntry("Unable to write Mode into CPEVRAData: the record holds another "
                                                 "type there; the record is left unchanged")}));
}

TEST_F(SettingsStoreTest, WritesThatCannotReachTheFileReturnOneAndKeepTheOldFile)
{
    plantDefaults(kPevraData);
    plantDefaults(kInventory);
    ASSERT_EQ(store.ensureRecordInitialized(kPevraData), 0);
    ASSERT_EQ(store.ensureRecordInitialized(kInventory), 0);
    const QByteArray pevra = fileText(kPevraData);
    const QByteArray inventory = fileText(kInventory);
    const QString large(20000, QLatin1Char('n'));

    CZRToolsNS ns;
    ns.assign(*recordFromJson(namespacedocuments::kRootDocument));
    ns.setString("PEVRACompName", large);
    CZRToolsSystemInventoryNS inventoryNs;
    inventoryNs.setString("NodeStatus", large);

    // The size limit cuts the new content short; it leaves room for the log.
    int typed = 0;
    int whole = 0;
    int replaced = 0;
    {
        const FileSizeLimit limit(wholeLog().size() + 4096);
        typed = store.setString(kPevraData, "PEVRACompName", large, QString(), false);
        whole = store.setZRToolsData(ns, std::nullopt);
        replaced = store.updateSystemInventoryFromJson(inventoryNs);
    }
    EXPECT_EQ(typed, 1);
    EXPECT_EQ(whole, 1);
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(fileText(kPevraData), pevra);
    EXPECT_EQ(fileText(kInventory), inventory);
}

// ---- typed reads ---------------------------------------------------------------

TEST_F(SettingsStoreTest, ReadsOfAMissingFileAnswerDefaultsAndCreateNothing)
{
    for (const QString &className : {kPevraData, kSettings, kQNData, kInventory, QStringLiteral("COther")}) {
        SCOPED_TRACE(className.toStdString());
        EXPECT_FALSE(store.recordExists(className));
        EXPECT_FALSE(store.hasMember(className, "Mode"));
        EXPECT_EQ(store.getInt(className, "PollingIntervalInMinutes"), 0);
        EXPECT_EQ(store.getString(className, "Mode"), QString());
        EXPECT_EQ(store.getNumber(className, "PollingIntervalInMinutes"), 0.0);
        EXPECT_FALSE(store.getBool(className, "isWriteSynced"));
        EXPECT_FALSE(store.getHIntent(className, "Schedule"));
        EXPECT_TRUE(store.getStringList(className, "Capabilities").isEmpty());
        EXPECT_TRUE(store.getHIntentList(className, "InstallSet").isEmpty());
    }
    EXPECT_EQ(QDir(root.real("/opt/pevra/vital")).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(takeEntries(), Entries{});
}

TEST_F(SettingsStoreTest, ReadsOfALoadedRecordAnswerTheRecordModelsValues)
{
    plant(kPevraData, R"({"Count":7,"Ratio":2.5,"Name":"x","On":true,"Names":["a","b"]})");
    EXPECT_TRUE(store.recordExists(kPevraData));
    EXPECT_TRUE(store.hasMember(kPevraData, "Ratio"));
    EXPECT_FALSE(store.hasMember(kPevraData, "Absent"));
    EXPECT_EQ(store.getInt(kPevraData, "Count"), 7);
    EXPECT_EQ(store.getInt(kPevraData, "Absent"), CHIntent::INT_SENTINEL);
    EXPECT_EQ(store.getNumber(kPevraData, "Ratio"), 2.5);
    EXPECT_EQ(store.getNumber(kPevraData, "Absent"), CHIntent::DOUBLE_SENTINEL);
    EXPECT_EQ(store.getString(kPevraData, "Name"), "x");
    EXPECT_TRUE(store.getBool(kPevraData, "On"));
    EXPECT_EQ(store.getStringList(kPevraData, "Names"), (QStringList{"a", "b"}));
    // Reads never run the first-run step.
    EXPECT_EQ(takeEntries(), Entries{});
}

// ---- the nested settings groups ------------------------------------------------

struct GroupCase
{
    const char *name;
    const char *member;
    const char *value;
    const char *message;
    const char *stored;
};

void PrintTo(const GroupCase &c, std::ostream *os)
{
    *os << c.name;
}

class NestedSettingsWrite : public SettingsStoreTest, public ::testing::WithParamInterface<GroupCase>
{
};

TEST_P(NestedSettingsWrite, WithoutAStoredGroupStartsANewOneWithTheGroupsFields)
{
    const GroupCase &c = GetParam();
    plantDefaults(kSettings, [&](CHIntent &r) { r.removeMember(c.member); });
    ASSERT_EQ(store.ensureRecordInitialized(kSettings), 0);
    takeEntries();

    EXPECT_EQ(store.setHIntent(kSettings, c.member, recordFromJson(c.value), QString(), false), 0);
    EXPECT_EQ(takeEntries(), (Entries{infoEntry(c.message), writingEntry(kSettings)}));
    const HSharedPtr record = stored(kSettings);
    ASSERT_TRUE(record);
    EXPECT_EQ(describe(record->getHIntent(c.member)), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, NestedSettingsWrite,
    ::testing::Values(
        GroupCase{"InstallationOptions", "InstallationOptions",
                  R"({"Downgrade":true,"FirmwareOnly":false,"Rewrite":true,"SoftwareOnly":false,"Extra":1})",
                  "installOptionsPtr is null",
                  "InstallationOptions{Downgrade:Bool=true,FirmwareOnly:Bool=false,Rewrite:Bool=true,"
                  "SoftwareOnly:Bool=false}"},
        GroupCase{"OptionalComponents", "OptionalComponents", R"({"YLQ":true,"SNMP":false,"WBEM":true})",
                  "optionalPtr is null", "OptionalComponents{SNMP:Bool=false,WBEM:Bool=true,YLQ:Bool=true}"},
        GroupCase{"RebootOptions", "RebootOptions",
                  R"({"Action":"IfNeeded","DelaySeconds":300,"RebootMessage":"soon"})", "rebootPtr is null",
                  "RebootOptions{Action:String=\"IfNeeded\",DelaySeconds:LongLong=300,RebootMessage:String=\"soon\"}"},
        GroupCase{"Schedule", "Schedule",
                  R"({"DateTime":"2024-05-01T13:45:00Z","Recurrence":1,"ScheduleType":"Once",)"
                  R"("ScheduleStatus":"Waiting","ScheduleOptions":"StageAlongWithDeploy"})",
                  "schedPtr is null",
                  "Schedule{DateTime:String=\"2024-05-01T13:45:00Z\",Recurrence:LongLong=1,ScheduleOptions:String="
                  "\"StageAlongWithDeploy\",ScheduleStatus:String=\"Waiting\",ScheduleType:String=\"Once\"}"}),
    [](const ::testing::TestParamInfo<GroupCase> &info) { return std::string(info.param.name); });

TEST_F(SettingsStoreTest, NestedSettingsWriteMergesOnlyTheFieldsTheValueHolds)
{
    plantDefaults(kSettings, [](CHIntent &r) {
        r.setHIntent("Schedule", recordFromJson(R"({"DateTime":"old","Recurrence":3,"ScheduleOptions":"keep",)"
                                                R"("Outside":"stays"})"));
    });
    EXPECT_EQ(store.setHIntent(kSettings, "Schedule", recordFromJson(R"({"DateTime":"new","Outside":"not taken"})"),
                               QString(), false),
              0);
    const HSharedPtr record = stored(kSettings);
    ASSERT_TRUE(record);
    EXPECT_EQ(describe(record->getHIntent("Schedule")),
              "Schedule{DateTime:String=\"new\",Outside:String=\"stays\",Recurrence:LongLong=3,"
              "ScheduleOptions:String=\"keep\"}");
}

TEST_F(SettingsStoreTest, NestedSettingsWriteWithoutTheFirstFieldChangesNoDataButStillSyncs)
{
    plantDefaults(kSettings, [](CHIntent &r) { r.setBool("isWriteSynced", false); });
    const std::string before = describeEdited(stored(kSettings), [](CHIntent &r) {
        r.setBool("isWriteSynced", true);
        r.setString("etag", "e2");
    });
    takeEntries();

    // RebootOptions without Action, and a member that is no group.
    EXPECT_EQ(store.setHIntent(kSettings, "RebootOptions", recordFromJson(R"({"DelaySeconds":5})"), "e2", true), 0);
    EXPECT_EQ(store.setHIntent(kSettings, "UriBaseline", recordFromJson(R"({"x":1})"), QString(), false), 0);
    EXPECT_EQ(describeStored(kSettings), before);
    EXPECT_EQ(takeEntries(), (Entries{infoEntry("PEVRASettings DB already initialised"), writingEntry(kSettings),
                                      writingEntry(kSettings)}));
}

TEST_F(SettingsStoreTest, NestedRecordsOfOtherClassesAreStoredWhole)
{
    plantDefaults(kQNData);
    EXPECT_EQ(store.setHIntent(kQNData, "InstallState", recordFromJson(R"({"State":"Pending"})"), QString(), false),
              0);
    EXPECT_EQ(describe(store.getHIntent(kQNData, "InstallState")), "InstallState{State:String=\"Pending\"}");
    EXPECT_EQ(store.setHIntent(kQNData, "InstallState", HSharedPtr(), QString(), false), 1);
}

struct GroupReadCase
{
    const char *name;
    const char *member;
    // The stored Schedule, or null for none.
    const char *storedSchedule;
    const char *read;
};

void PrintTo(const GroupReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class NestedSettingsRead : public SettingsStoreTest, public ::testing::WithParamInterface<GroupReadCase>
{
};

TEST_P(NestedSettingsRead, AnswersADetachedCopy)
{
    const GroupReadCase &c = GetParam();
    plantDefaults(kSettings, [&](CHIntent &r) {
        r.removeMember("Schedule");
        if (c.storedSchedule)
            r.setHIntent("Schedule", recordFromJson(c.storedSchedule));
    });
    EXPECT_EQ(describe(store.getHIntent(kSettings, c.member)), c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NestedSettingsRead,
    ::testing::Values(
        GroupReadCase{"ScheduleWithDateTime", "Schedule", R"({"DateTime":"t","ScheduleOptions":"o","Outside":1})",
                      "Schedule{DateTime:String=\"t\",ScheduleOptions:String=\"o\"}"},
        GroupReadCase{"ScheduleWithoutDateTime", "Schedule", R"({"ScheduleOptions":"o"})", "Schedule{}"},
        GroupReadCase{"NoSchedule", "Schedule", nullptr, "null"},
        GroupReadCase{"MemberThatIsNoGroup", "UriBaseline", nullptr, "UriBaseline{}"}),
    [](const ::testing::TestParamInfo<GroupReadCase> &info) { return std::string(info.param.name); });

TEST_F(SettingsStoreTest, ACopyReadChangesNothingUntilWrittenBack)
{
    plantDefaults(kSettings, [](CHIntent &r) { r.setHIntent("Schedule", recordFromJson(R"({"DateTime":"t"})")); });
    const HSharedPtr copy = store.getHIntent(kSettings, "Schedule");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getParent(), nullptr);
    copy->setString("DateTime", "changed");
    EXPECT_EQ(store.getHIntent(kSettings, "Schedule")->getString("DateTime"), "t");
}

} // namespace
