// The settings store's schedule state and texts, installation options of the
// manager's request, the operation requestor, the last operation time and
// the namespace objects filled from the records.
#include "settingsstore_fixture.h"

#include "state/operatingsystemsettingsns.h"
#include "state/zrtoolsns.h"
#include "state/zrtoolssettingsns.h"

#include <QDateTime>
#include <QRegularExpression>

using namespace settingsstore;
using namespace testsupport;

namespace {

// ---- schedule state ----------------------------------------------------------------

TEST(ScheduleTexts, EveryCodeHasItsStateNameStatusTextAndActivity)
{
    struct Row
    {
        int code;
        const char *state;
        const char *status;
        bool active;
    };
    const Row rows[] = {{1, "Idle", "Idle", false},
                        {2, "Pending", "Waiting", true},
                        {3, "CouldNotHonor", "Missed", false},
                        {4, "WaitingForStageAndDeploy", "Waiting", true},
                        {5, "WaitingForRetryStageAndDeploy", "Waiting", true},
                        {6, "WaitingForDeploy", "Waiting", true},
                        {7, "ScheduleDeployInProgress", "In Progress", true},
                        {8, "Completed", "Completed", false},
                        {0, "Idle", "Idle", false},
                        {-1, "Idle", "Idle", false},
                        {9, "Idle", "Idle", false}};
    testsupport::TempRoot root;
    CJsonInterface store(false, nullptr);
    EXPECT_EQ(store.getScheduleState(), 1);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        store.setScheduleStatus(row.code);
        EXPECT_EQ(store.getScheduleState(), row.code);
        EXPECT_EQ(CJsonInterface::scheduleStateToString(row.code), row.state);
        EXPECT_EQ(store.scheduleStatusToString(), row.status);
        EXPECT_EQ(store.isScheduleActive(), row.active);
    }
}

TEST_F(SettingsStoreTest, ScheduleStatusIsStoredInTheSettingsSchedule)
{
    plantDefaults(kSettings, [](CHIntent &r) {
        r.setHIntent("Schedule", recordFromJson(R"({"DateTime":"2024-05-01T13:45:00Z","ScheduleOptions":"o"})"));
    });
    takeEntries();

    store.setScheduleStatus(3);
    EXPECT_EQ(store.getScheduleState(), 3);
    EXPECT_FALSE(store.isScheduleActive());
    EXPECT_EQ(describe(stored(kSettings)->getHIntent("Schedule")),
              "Schedule{DateTime:String=\"2024-05-01T13:45:00Z\",ScheduleOptions:String=\"o\","
              "ScheduleStatus:String=\"Missed\"}");
    EXPECT_EQ(takeEntries(), (Entries{infoEntry("PEVRASettings DB already initialised"), writingEntry(kSettings),
                                      infoEntry("Schedule status set = Missed. retCode=0")}));

    store.setScheduleStatus(9);
    EXPECT_EQ(stored(kSettings)->getHIntent("Schedule")->getString("ScheduleStatus"), "Idle");
}

TEST_F(SettingsStoreTest, ScheduleStatusWithoutASettingsFileOnlyChangesTheState)
{
    store.setScheduleStatus(4);
    EXPECT_EQ(store.getScheduleState(), 4);
    EXPECT_TRUE(store.isScheduleActive());
    EXPECT_FALSE(exists(kSettings));
    EXPECT_EQ(takeEntries(), Entries{infoEntry("Schedule is null in PEVRA settings unable to set status = Waiting.")});
    // The store's entries name its one location.
    EXPECT_TRUE(wholeLog().contains(" :: [jsonInterface:")) << wholeLog().constData();
}

TEST_F(SettingsStoreTest, ANewStoreStartsIdleWhateverTheRecordHolds)
{
    plantDefaults(kSettings, [](CHIntent &r) {
        r.setHIntent("Schedule", recordFromJson(R"({"DateTime":"t","ScheduleStatus":"In Progress"})"));
    });
    EXPECT_EQ(store.getScheduleState(), 1);
    EXPECT_EQ(store.scheduleStatusToString(), "Idle");
}

TEST_F(SettingsStoreTest, ScheduleOptionsAndTimeAreReadFromTheStoredSchedule)
{
    EXPECT_EQ(store.getScheduleOptions(), "StageImmediatelyAndRetryAtDeployTime");
    EXPECT_EQ(store.getScheduledDateTime(), "");
    EXPECT_EQ(takeEntries(), Entries{});

    plantDefaults(kSettings, [](CHIntent &r) { r.removeMember("Schedule"); });
    EXPECT_EQ(store.getScheduleOptions(), "StageImmediatelyAndRetryAtDeployTime");
    EXPECT_EQ(store.getScheduledDateTime(), "");
    EXPECT_EQ(takeEntries(),
              Entries{infoEntry("Schedule is null in PEVRA settings unable to get scheduled date time")});

    plantDefaults(kSettings, [](CHIntent &r) { r.setHIntent("Schedule", recordFromJson(R"({"Recurrence":1})")); });
    EXPECT_EQ(store.getScheduleOptions(), "");

    plantDefaults(kSettings, [](CHIntent &r) {
        r.setHIntent("Schedule",
                     recordFromJson(R"({"DateTime":"2024-05-01T13:45:00Z","ScheduleOptions":"StageAlongWithDeploy"})"));
    });
    takeEntries();
    EXPECT_EQ(store.getScheduleOptions(), "StageAlongWithDeploy");
    EXPECT_EQ(store.getScheduledDateTime(), "2024-05-01T13:45:00Z");
    EXPECT_EQ(takeEntries(), Entries{infoEntry("Schedule time read from DB = 2024-05-01T13:45:00Z.")});
}

// ---- installation options ------------------------------------------------------------

struct OptionsCase
{
    const char *name;
    // CQNData members, or null for no record file.
    const char *qnData;
    bool rewrite;
    bool downgrade;
    bool firmwareOnly;
    bool softwareOnly;
};

void PrintTo(const OptionsCase &c, std::ostream *os)
{
    *os << c.name;
}

class InstallationOptions : public SettingsStoreTest, public ::testing::WithParamInterface<OptionsCase>
{
};

TEST_P(InstallationOptions, FollowTheManagersRequest)
{
    const OptionsCase &c = GetParam();
    if (c.qnData)
        plant(kQNData, c.qnData);
    const HSharedPtr options(new CHIntent("InstallationOptions"));
    options->setBool("Rewrite", true);
    EXPECT_EQ(store.fillInstallationOptionsFromQNData(options), 0);
    EXPECT_EQ(options->getBool("Rewrite"), c.rewrite);
    EXPECT_EQ(options->getBool("Downgrade"), c.downgrade);
    EXPECT_EQ(options->getBool("FirmwareOnly"), c.firmwareOnly);
    EXPECT_EQ(options->getBool("SoftwareOnly"), c.softwareOnly);
    EXPECT_EQ(options->getMemberNames().size(), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallationOptions,
    ::testing::Values(
        OptionsCase{"NoRecord", nullptr, false, false, false, false},
        OptionsCase{"DefaultRecord", R"({"InstallType":""})", false, false, false, false},
        OptionsCase{"FirmwareOnlyOfflineWithDowngrade",
                    R"({"InstallType":"FirmwareOnlyOffline","Downgrade":true})", false, true, true, false},
        OptionsCase{"FirmwareOnlyAnyCaseWithRewrite", R"({"InstallType":"firmwareonly","Rewrite":true})", true,
                    false, true, false},
        OptionsCase{"OtherTypeKeepsDowngradeAndRewrite",
                    R"({"InstallType":"SoftwareOnly","Downgrade":true,"Rewrite":true})", true, true, false, false},
        OptionsCase{"ForcedFirmwareOnly", R"({"InstallType":"FirmwareOnly","ForceInstall":true})", true, true, true,
                    false},
        OptionsCase{"ForcedFirmwareAndDriversLowerCase",
                    R"({"InstallType":"firmwareandosdrivers","ForceInstall":true})", true, true, true, true},
        // Forcing takes the place of the stored downgrade and rewrite.
        OptionsCase{"ForcedOtherType",
                    R"({"InstallType":"SoftwareOnly","ForceInstall":true,"Downgrade":true,"Rewrite":true})", false,
                    false, false, false}),
    [](const ::testing::TestParamInfo<OptionsCase> &info) { return std::string(info.param.name); });

// ---- operation requestor ------------------------------------------------------------

enum QNFile { NoQNFile, QNWithoutInstallState, QNWithState };

struct RequestorCase
{
    const char *name;
    const char *storedRequestor;
    // Whether a write to CQNData ran its first-run step in this process.
    bool qnAccessed;
    QNFile qnFile;
    const char *state;
    int result;
    const char *requestorAfter;
    Entries entries;
};

void PrintTo(const RequestorCase &c, std::ostream *os)
{
    *os << c.name;
}

class OperationRequestor : public SettingsStoreTest, public ::testing::WithParamInterface<RequestorCase>
{
};

TEST_P(OperationRequestor, FollowsTheManagersInstallState)
{
    const RequestorCase &c = GetParam();
    plantDefaults(kPevraData, [&](CHIntent &r) {
        r.setString("OperationRequestor", c.storedRequestor);
        r.setString("etag", "stored");
        r.setBool("isWriteSynced", false);
    });
    if (c.qnFile != NoQNFile) {
        plantDefaults(kQNData, [&](CHIntent &r) {
            r.removeMember("InstallState");
            if (c.qnFile == QNWithState)
                r.setHIntent("InstallState", recordFromJson((std::string(R"({"State":")") + c.state + "\"}").c_str()));
        });
    }
    if (c.qnAccessed) {
        ASSERT_EQ(store.ensureRecordInitialized(kQNData), 0);
    }
    takeEntries();

    EXPECT_EQ(store.updateOperationRequestor(QString(), true), c.result);
    const HSharedPtr record = stored(kPevraData);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->getString("OperationRequestor").toStdString(), c.requestorAfter);
    // Without an etag the sync members stay.
    EXPECT_EQ(record->getString("etag"), "stored");
    EXPECT_FALSE(record->getBool("isWriteSynced"));
    EXPECT_EQ(takeEntries(), c.entries);
}

const Entries kRequestorWritten = {infoEntry("PEVRA DB already initialised"), writingEntry(kPevraData)};

INSTANTIATE_TEST_SUITE_P(
    Cases, OperationRequestor,
    ::testing::Values(
        RequestorCase{"ManagerOfAnEarlierRunLowerCase", "zrquinsar", false, QNWithState, "Staging", 0,
                      "OS Administrator", kRequestorWritten},
        RequestorCase{"PendingLowerCaseMakesTheManagerTheRequestor", "OS Administrator", true, QNWithState,
                      "pending", 0, "ZRQuinsar", kRequestorWritten},
        RequestorCase{"ManagerWithdrawsItsRequest", "ZRQuinsar", true, QNWithState, "Uninitialized", 0,
                      "OS Administrator", kRequestorWritten},
        RequestorCase{"ManagerKeepsARunningRequest", "ZRQuinsar", true, QNWithState, "Staging", 0, "ZRQuinsar", {}},
        RequestorCase{"AdministratorStaysOnUninitialized", "OS Administrator", false, QNWithState, "Uninitialized",
                      0, "OS Administrator", {}},
        RequestorCase{"NoManagerRecord", "OS Administrator", false, NoQNFile, "", 1, "OS Administrator", {}},
        RequestorCase{"ManagerRecordWithoutInstallState", "OS Administrator", false, QNWithoutInstallState, "", 0,
                      "OS Administrator", {infoEntry("Unable to read from zrserversettings")}}),
    [](const ::testing::TestParamInfo<RequestorCase> &info) { return std::string(info.param.name); });

TEST_F(SettingsStoreTest, RequestorUpdateWithAnEtagStoresTheSyncMembers)
{
    plantDefaults(kPevraData);
    EXPECT_EQ(store.updateOperationRequestor(QStringLiteral("e7"), false), 1);
    const HSharedPtr record = stored(kPevraData);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->getString("etag"), "e7");
    EXPECT_FALSE(record->getBool("isWriteSynced"));
}

// ---- last operation time -----------------------------------------------------------

TEST_F(SettingsStoreTest, LastOperationTimeIsTheCurrentUtcTimeInWholeSeconds)
{
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    store.setLastOperationTime();
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

    const QString value = store.getString(kPevraData, "LastOperationTime");
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$").match(value).hasMatch())
        << value.toStdString();
    const QDateTime stamped = QDateTime::fromString(value, Qt::ISODate);
    EXPECT_EQ(stamped.timeSpec(), Qt::UTC);
    EXPECT_LE(before, stamped);
    EXPECT_LE(stamped, after);
    const Entries entries = takeEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), infoEntry("Last Operation Time is set to " + value));

    ASSERT_TRUE(QFile::remove(vitalPath(kPevraData)));
    store.setLastOperationTime();
    EXPECT_EQ(takeEntries(), Entries{warnEntry("Setting Last Operation Time is failed")});
}

// ---- namespace objects ---------------------------------------------------------------

TEST_F(SettingsStoreTest, NamespaceObjectsTakeTheWholeRecordOrStayAsTheyWere)
{
    CZRToolsNS pevra;
    CZRToolsSettingsNS settings;
    COperatingSystemSettingsNS qn;
    for (CHIntent *object : std::initializer_list<CHIntent *>{&pevra, &settings, &qn})
        object->setString("Own", "kept");

    store.getZRToolsNamespaceFromDB(pevra);
    store.getZRToolsSettingsNamespaceFromDB(settings);
    store.getQNNamespaceFromDB(qn);
    EXPECT_EQ(takeEntries(), (Entries{errorEntry("Could not get the ZR Tools values from DB"),
                                      errorEntry("Could not get the ZR Tools Settings values from DB"),
                                      errorEntry("Could not get the QN NS values from DB")}));
    for (CHIntent *object : std::initializer_list<CHIntent *>{&pevra, &settings, &qn})
        EXPECT_EQ(describeRecord(*object, {}).section('{', 1).toStdString(), "Own:String=\"kept\"}");

    plant(kPevraData, R"({"Mode":"autostage"})");
    plant(kSettings, R"({"RequestStatus":"Staged"})");
    plant(kQNData, R"({"BaselineUri":"u"})");
    store.getZRToolsNamespaceFromDB(pevra);
    store.getZRToolsSettingsNamespaceFromDB(settings);
    store.getQNNamespaceFromDB(qn);
    EXPECT_EQ(describeRecord(pevra).section('{', 1).toStdString(), "Mode:String=\"autostage\"}");
    EXPECT_EQ(describeRecord(settings).section('{', 1).toStdString(), "RequestStatus:String=\"Staged\"}");
    EXPECT_EQ(describeRecord(qn).section('{', 1).toStdString(), "BaselineUri:String=\"u\"}");
}

TEST_F(SettingsStoreTest, NamespaceTypePrefersTheODataType)
{
    EXPECT_EQ(store.getZRToolsNamespaceType(), "");
    plant(kPevraData, R"({"Type":"ZRPEVRA.1.0.0"})");
    EXPECT_EQ(store.getZRToolsNamespaceType(), "ZRPEVRA.1.0.0");
    plant(kPevraData, R"({"Type":"ZRPEVRA.1.0.0","@odata.type":"#ZRPEVRA.v2_0_0.ZRPEVRA"})");
    EXPECT_EQ(store.getZRToolsNamespaceType(), "#ZRPEVRA.v2_0_0.ZRPEVRA");
    plant(kPevraData, R"({"Mode":"autostage"})");
    EXPECT_EQ(store.getZRToolsNamespaceType(), "");
}

} // namespace
