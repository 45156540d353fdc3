// The manager's install state in the local records: the schedule derived
// from it against the controller's clock, and the request and state taken
// from CQNData into CPEVRASettingsData.
#include "settingsstore_fixture.h"

#include "generationflag.h"
#include "platform/global.h"

#include <QDateTime>

using namespace settingsstore;
using namespace testsupport;

namespace {

// Marked as UTC so that its text ends in Z and reads 2024-05-01T13:45:00Z. A local time would be
// written without an offset, and the result would depend on the time zone of the machine.
const QDateTime kControllerTime = QDateTime(QDate(2024, 5, 1), QTime(13, 45, 0), Qt::UTC);

// Qt::ISODate writes whole seconds, so times built with this helper carry no milliseconds. The
// clock cases that need a fraction or another offset spell out their text instead.
QString isoTime(const QDateTime &time)
{
    return time.toString(Qt::ISODate);
}

// An empty id still becomes an entry, with an empty MessageID, so the list handed in and the list
// built have the same length. An empty argument gives an empty list.
HIntentList messageList(const QStringList &ids)
{
    HIntentList list;
    for (const QString &id : ids) {
        const HSharedPtr entry(new CHIntent("AdditionalMessageIDs"));
        entry->setString("MessageID", id);
        list << entry;
    }
    return list;
}

// Covers three kinds of entry that must be skipped rather than returned as empty text: an empty
// MessageID, a null pointer and a record without the member.
TEST(CollectMessageIds, TakesTheNonEmptyIdsInOrder)
{
    HIntentList list = messageList({"ScheduleMissed", "", "RetryStageAtScheduleTime"});
    // The null entry comes before the record without a MessageID, so the collector must step over
    // it and go on instead of stopping or dereferencing it.
    list << HSharedPtr() << HSharedPtr(new CHIntent("AdditionalMessageIDs"));
    EXPECT_EQ(CJsonInterface::collectMessageIDs(list), (QStringList{"ScheduleMissed", "RetryStageAtScheduleTime"}));
}

// ---- the schedule derivation -----------------------------------------------------

struct DeriveCase
{
    // Becomes the last part of the test name, so it has to be unique within the table and made of
    // letters, digits and underscores only, as GoogleTest demands.
    const char *name;
    // Handed to the derivation as an argument. It is not written into the planted InstallState,
    // which carries only the mode and the message ids.
    const char *state;
    const char *viaMode;
    const char *options;
    QStringList ids;
    // The scheduled time relative to the controller's clock.
    int offsetSeconds;
    // Planted as IsSelfUpdate in the CPEVRAData record, not in the manager's record, so the
    // derivation has to consult both files.
    bool selfUpdate;
    // The schedule state expected afterwards. It also goes through scheduleStatusText to give the
    // text expected in the records; 1 stands for Idle and 4 for Waiting, as the tests with literal
    // texts show.
    int code;
    // True only for Staged and Staging in auto mode. In the other rows the derivation must decide
    // without asking the controller for its time.
    bool clockRead;
};

// GoogleTest finds this by the namespace of the argument, so it has to stay beside the type.
// Without it a failure would show the raw bytes of the row.
void PrintTo(const DeriveCase &c, std::ostream *os)
{
    *os << c.name;
}

// Each row gets a fresh fixture, so the count of clock reads starts at zero and no schedule state
// carries over from the row before.
class ScheduleDerivation : public SettingsStoreTest, public ::testing::WithParamInterface<DeriveCase>
{
protected:
    // The state before the derivation; "unchanged" rows keep it.
    static constexpr int kStartState = 5;
};

TEST_P(ScheduleDerivation, SetsTheScheduleCodeByTheInstallState)
{
    // The row is turned into record files first and the derivation runs last, because the mode,
    // options, message ids and self-update flag reach the store only through those files.
    const DeriveCase &c = GetParam();
    GenerationFlag flag(false);
    clock.time = isoTime(kControllerTime);
    plantDefaults(kQNData, [&](CHIntent &r) {
        const HSharedPtr installState(new CHIntent("InstallState"));
        installState->setString("InstallOrStageOccurredViaMode", c.viaMode);
        installState->setHIntentList("AdditionalMessageIDs", messageList(c.ids));
        r.setHIntent("InstallState", installState);
        const HSharedPtr schedule(new CHIntent("InstallSchedule"));
        // The offset counts from the controller's time, negative for the past: -59 plants
        // 13:44:01Z and -60 plants 13:44:00Z, the two sides of the limit at which a stage counts
        // as late.
        schedule->setString("DateTime", isoTime(kControllerTime.addSecs(c.offsetSeconds)));
        schedule->setString("ScheduleOptions", c.options);
        r.setHIntent("InstallSchedule", schedule);
    });
    plantDefaults(kPevraData, [&](CHIntent &r) { r.setBool("IsSelfUpdate", c.selfUpdate); });
    // The settings file must exist before the derivation, since the new status is also checked in
    // its Schedule. Without that record the store can only log that it was unable to set the
    // status.
    plantDefaults(kSettings);
    // Gives the store a known state other than its initial one, so a row that expects 5 for an
    // unmatched case shows that the state was kept and not reset to 1.
    store.setScheduleStatus(kStartState);

    const HSharedPtr out(new CHIntent("Schedule"));
    store.deriveScheduleFromInstallState(c.state, out);
    // The same code is checked in three places that must agree: the state held by the store, the
    // record passed in and, further down, the settings file.
    EXPECT_EQ(store.getScheduleState(), c.code);
    EXPECT_EQ(out->getString("ScheduleStatus"), CJsonInterface::scheduleStatusText(c.code));
    EXPECT_EQ(clock.reads, c.clockRead ? 1 : 0);
    // The settings record's schedule carries the new status.
    const HSharedPtr settings = stored(kSettings);
    // Asserted rather than expected, because the lines below dereference the record and its
    // Schedule; a null would crash the whole test program instead of failing one row.
    ASSERT_TRUE(settings);
    ASSERT_TRUE(settings->getHIntent("Schedule"));
    EXPECT_EQ(settings->getHIntent("Schedule")->getString("ScheduleStatus"), CJsonInterface::scheduleStatusText(c.code));
}

const char kAuto[] = "StagedInAutoMode";
const char kAutoDeploy[] = "DeployedInAutoMode";
const char kAlong[] = "StageAlongWithDeploy";
const char kRetryAtDeploy[] = "StageImmediatelyAndRetryAtDeployTime";
const char kImmediately[] = "StageImmediately";
const QStringList kNoIds;
const QStringList kMissed = {"ScheduleMissed"};
const QStringList kRetry = {"RetryStageAtScheduleTime"};
// The retry id stands first on purpose. Rows using this list still expect 3, the code for a missed
// schedule, so the missed id wins whatever its place in the list.
const QStringList kBoth = {"RetryStageAtScheduleTime", "ScheduleMissed"};

// States match in any letter case. After the install phase (Activated, InstallFailed and the like)
// the checks rank: auto deploy or self-update gives 8, then a missed schedule 3, a retry 5,
// StageAlongWithDeploy 4 and anything else 6. ActivatedAutoDeployed therefore ends at 8 although
// its ids hold ScheduleMissed. For auto-staged rows StageAlongWithDeploy gives 7 even an hour
// ahead, while the retry-at-deploy option turns from 6 to 7 once the scheduled time is 60 seconds
// past. Ids also match as the tail of a longer, prefixed message id.
INSTANTIATE_TEST_SUITE_P(
    Table, ScheduleDerivation,
    ::testing::Values(
        DeriveCase{"PendingAlongWithDeploy", "Pending", "", kAlong, kNoIds, 3600, false, 4, false},
        DeriveCase{"PendingOtherwise", "pending", "", kRetryAtDeploy, kNoIds, 3600, false, 2, false},
        DeriveCase{"StagedAutoAlongWithDeploy", "Staged", kAuto, kAlong, kNoIds, 3600, false, 7, true},
        DeriveCase{"StagedAutoRetryAtDeploy59sLate", "Staged", kAuto, kRetryAtDeploy, kNoIds, -59, false, 6, true},
        DeriveCase{"StagedAutoRetryAtDeploy60sLate", "Staged", kAuto, kRetryAtDeploy, kNoIds, -60, false, 7, true},
        DeriveCase{"StagingAutoRetryAtDeployAhead", "Staging", kAuto, kRetryAtDeploy, kNoIds, 600, false, 6, true},
        DeriveCase{"StagingAutoOtherOptions", "Staging", kAuto, kImmediately, kNoIds, -3600, false, 6, true},
        DeriveCase{"StagedByHandAlongWithDeploy", "Staged", "", kAlong, kNoIds, -3600, false, 4, false},
        DeriveCase{"StagedByHandOtherwise", "Staged", "", kRetryAtDeploy, kNoIds, -3600, false, 6, false},
        DeriveCase{"StageFailedAutoImmediately", "StageFailed", kAuto, kImmediately, kNoIds, 0, false, 3, false},
        DeriveCase{"StageFailedAutoOtherwise", "StageFailed", kAuto, kAlong, kNoIds, 0, false, 8, false},
        DeriveCase{"StageFailedByHandKeepsTheState", "StageFailed", "", kImmediately, kNoIds, 0, false, 5, false},
        DeriveCase{"ScheduledMissedAndRetry", "Scheduled", "", kRetryAtDeploy, kBoth, 0, false, 3, false},
        DeriveCase{"ScheduledRetryOnly", "Scheduled", "", kRetryAtDeploy, kRetry, 0, false, 5, false},
        DeriveCase{"ScheduledNeither", "Scheduled", "", kRetryAtDeploy, kNoIds, 0, false, 6, false},
        DeriveCase{"ScheduledMissedAsMessageId", "Scheduled", "", kRetryAtDeploy,
                   QStringList{"ZRPEVRA.6.9.0.ScheduleMissed"}, 0, false, 3, false},
        DeriveCase{"ScheduledRetryAsMessageIdAnyCase", "Scheduled", "", kRetryAtDeploy,
                   QStringList{"zrpevra.6.9.0.retrystageatscheduletime"}, 0, false, 5, false},
        DeriveCase{"InstallingAutoDeployed", "Installing", kAutoDeploy, kAlong, kNoIds, 0, false, 7, false},
        DeriveCase{"InstallingSelfUpdate", "Installing", "", kAlong, kNoIds, 0, true, 7, false},
        DeriveCase{"InstallingOtherwiseKeepsTheState", "Installing", "", kAlong, kNoIds, 0, false, 5, false},
        DeriveCase{"ActivatedAutoDeployed", "Activated", kAutoDeploy, kAlong, kMissed, 0, false, 8, false},
        DeriveCase{"InstallFailedSelfUpdate", "InstallFailed", "", kAlong, kMissed, 0, true, 8, false},
        DeriveCase{"InstalledPendingRebootMissed", "InstalledPendingReboot", "", kAlong, kBoth, 0, false, 3, false},
        DeriveCase{"ActivatingRetry", "Activating", "", kAlong, kRetry, 0, false, 5, false},
        DeriveCase{"ActivateFailedAlongWithDeploy", "ActivateFailed", "", kAlong, kNoIds, 0, false, 4, false},
        DeriveCase{"ActivatedOtherwise", "activated", "", kRetryAtDeploy, kNoIds, 0, false, 6, false},
        DeriveCase{"ScheduleFailed", "ScheduleFailed", kAuto, kAlong, kNoIds, 0, false, 3, false},
        DeriveCase{"AnyOtherState", "Idle", kAuto, kAlong, kNoIds, 0, false, 1, false}),
    [](const ::testing::TestParamInfo<DeriveCase> &info) { return std::string(info.param.name); });

// Here no settings record is planted. The derivation must still fill the record passed in, and
// reports the status it could not store as a log line rather than a failure.
TEST_F(SettingsStoreTest, ScheduleDerivationFillsTheScheduleRecord)
{
    clock.time = isoTime(kControllerTime);
    plantDefaults(kQNData, [](CHIntent &r) {
        // ScheduleType is given a value so that the test can tell it is not copied: the result
        // below has it empty, while DateTime and ScheduleOptions come through as planted.
        r.setHIntent("InstallSchedule", recordFromJson(R"({"DateTime":"2024-05-01T20:00:00Z",)"
                                                       R"("ScheduleOptions":"StageAlongWithDeploy","ScheduleType":"x"})"));
    });
    // Empties the log collected so far, because the comparison below is against the exact list of
    // lines the derivation writes.
    takeEntries();
    const HSharedPtr out(new CHIntent("Schedule"));
    store.deriveScheduleFromInstallState("Pending", out);
    EXPECT_EQ(describe(out), "Schedule{DateTime:String=\"2024-05-01T20:00:00Z\",Recurrence:LongLong=1,"
                             "ScheduleOptions:String=\"StageAlongWithDeploy\",ScheduleStatus:String=\"Waiting\","
                             "ScheduleType:String=\"\",ScheduledDelayedDateTime:String=\"\"}");
    EXPECT_EQ(takeEntries(),
              (Entries{infoEntry("Schedule info available with Datetime=2024-05-01T20:00:00Z and "
                                 "ScheduleOption=StageAlongWithDeploy."),
                       infoEntry("Schedule is null in PEVRA settings unable to set status = Waiting.")}));
}

// A schedule without DateTime counts as no schedule at all. Even its ScheduleOptions are dropped,
// and the record passed in comes back blank apart from Recurrence 1 and status Idle.
TEST_F(SettingsStoreTest, ScheduleWithoutDateTimeResetsTheStateWithoutAWrite)
{
    plantDefaults(kQNData, [](CHIntent &r) {
        r.setHIntent("InstallSchedule", recordFromJson(R"({"ScheduleOptions":"StageAlongWithDeploy"})"));
    });
    plantDefaults(kSettings);
    store.setScheduleStatus(6);
    // Taken after the state was set to 6, so a difference later can only come from the derivation.
    // The comparison is of bytes, so even a rewrite that changed just the layout would show.
    const QByteArray settings = fileText(kSettings);
    takeEntries();

    const HSharedPtr out(new CHIntent("Schedule"));
    store.deriveScheduleFromInstallState("Scheduled", out);
    // The store's own state falls from 6 to 1 although the install state is Scheduled, which would
    // otherwise give 6 for a schedule without message ids.
    EXPECT_EQ(store.getScheduleState(), 1);
    EXPECT_EQ(fileText(kSettings), settings);
    EXPECT_EQ(takeEntries(), Entries{infoEntry("Schedule State reset to  Idle")});
    EXPECT_EQ(describe(out), "Schedule{DateTime:String=\"\",Recurrence:LongLong=1,ScheduleOptions:String=\"\","
                             "ScheduleStatus:String=\"Idle\",ScheduleType:String=\"\","
                             "ScheduledDelayedDateTime:String=\"\"}");
}

struct ClockCase
{
    const char *name;
    const char *controllerTime;
    // Planted as it stands in the schedule's DateTime, so it may be text that is no time at all.
    const char *scheduled;
    // 7 when the scheduled time counts as late, 6 when it is still ahead or the two times can't be
    // compared.
    int code;
};

void PrintTo(const ClockCase &c, std::ostream *os)
{
    *os << c.name;
}

class ControllerClock : public SettingsStoreTest, public ::testing::WithParamInterface<ClockCase>
{
};

// Uses Staged, auto mode and the retry-at-deploy option because for that combination the code
// depends on the time comparison alone.
TEST_P(ControllerClock, ATimeThatDoesNotParseIsNeverLate)
{
    const ClockCase &c = GetParam();
    clock.time = c.controllerTime;
    plantDefaults(kQNData, [&](CHIntent &r) {
        const HSharedPtr state(new CHIntent("InstallState"));
        state->setString("InstallOrStageOccurredViaMode", "StagedInAutoMode");
        r.setHIntent("InstallState", state);
        const HSharedPtr schedule(new CHIntent("InstallSchedule"));
        schedule->setString("DateTime", c.scheduled);
        schedule->setString("ScheduleOptions", "StageImmediatelyAndRetryAtDeployTime");
        r.setHIntent("InstallSchedule", schedule);
    });
    store.deriveScheduleFromInstallState("Staged", HSharedPtr(new CHIntent("Schedule")));
    EXPECT_EQ(store.getScheduleState(), c.code);
    // One read is expected even when the controller answers with an empty text; a failed read is
    // not repeated.
    EXPECT_EQ(clock.reads, 1);
}

// The offset row compares 15:45 at +02:00, which is 13:45Z, with 13:44Z: exactly 60 seconds, so
// late. Comparing the bare digits would give about two hours. In the milliseconds row the gap is
// 61.5 seconds, and 7 shows that both texts were parsed, since a time that fails to parse gives 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControllerClock,
    ::testing::Values(ClockCase{"NoControllerTime", "", "2024-05-01T12:00:00Z", 6},
                      ClockCase{"ScheduleDoesNotParse", "2024-05-01T13:45:00Z", "tomorrow", 6},
                      ClockCase{"OffsetsAreHonoured", "2024-05-01T15:45:00+02:00", "2024-05-01T13:44:00Z", 7},
                      ClockCase{"MillisecondsAreRead", "2024-05-01T13:45:00.500Z", "2024-05-01T13:43:59.000Z", 7}),
    [](const ::testing::TestParamInfo<ClockCase> &info) { return std::string(info.param.name); });

// A plain test with its own root, because the fixture's store is built with a clock and this one
// must have none.
TEST(ScheduleDerivationWithoutAdapter, CountsAsTheControllersTimeMissing)
{
    testsupport::TempRoot root;
    root.makeDirectory("/opt/pevra/vital");
    CJsonInterface store(false, nullptr);
    QFile file(root.real("/opt/pevra/vital/CQNData.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"InstallState":{"InstallOrStageOccurredViaMode":"StagedInAutoMode"},)"
               R"("InstallSchedule":{"DateTime":"2000-01-01T00:00:00Z",)"
               R"("ScheduleOptions":"StageImmediatelyAndRetryAtDeployTime"}})");
    // Closing flushes QFile's buffer. Without it the store could read an empty or partial file
    // while this object still holds the text.
    file.close();
    // The planted time is in the year 2000, so with a usable clock this would be late and give 7.
    // Getting 6 shows that a null reader is handled like a time that does not parse.
    store.deriveScheduleFromInstallState("Staged", HSharedPtr(new CHIntent("Schedule")));
    EXPECT_EQ(store.getScheduleState(), 6);
}

// ---- the request and state taken into the settings ---------------------------------

HSharedPtr derivedSchedule(const char *status)
{
    // Matches what the derivation makes of the InstallSchedule that plantRequest writes, so
    // DateTime and ScheduleOptions here must be changed together with the ones there. Only the
    // status differs between rows.
    const HSharedPtr schedule(new CHIntent("Schedule"));
    schedule->setString("DateTime", "2024-05-01T20:00:00Z");
    schedule->setString("ScheduleOptions", "StageAlongWithDeploy");
    schedule->setString("ScheduleType", "");
    schedule->setInt("Recurrence", 1);
    schedule->setString("ScheduledDelayedDateTime", "");
    schedule->setString("ScheduleStatus", status);
    return schedule;
}

// What the manager's FirmwareOnlyOffline request with Downgrade gives.
HSharedPtr offlineDowngradeOptions()
{
    const HSharedPtr options(new CHIntent("InstallationOptions"));
    // All four flags are written out, the false ones too, since the comparison covers the members
    // a record has as well as their values. FirmwareOnly follows from the install type and
    // Downgrade from the request's own flag.
    options->setBool("Rewrite", false);
    options->setBool("Downgrade", true);
    options->setBool("FirmwareOnly", true);
    options->setBool("SoftwareOnly", false);
    return options;
}

// The request members a taken or reset request clears.
void clearRequest(CHIntent &r)
{
    // Used by the rows that also expect the operation mode line in the log. Rows without it
    // require that these three members keep their planted or default values.
    r.setBool("IgnoreWarnings", true);
    r.setString("UriBaselineVersion", "");
    r.setString("OperationMode", "Offline");
}

struct IntakeCase
{
    const char *name;
    // The manager's install state, or null for none.
    const char *state;
    // Calls one of the two intake methods with the row's etag and, for requests, the mirror flag.
    // It must return 0, also when there is little to take.
    std::function<int(CJsonInterface &)> run;
    // The settings record's changes.
    std::function<void(CHIntent &)> changes;
    // The store starts at 1, so rows that derive no schedule, or whose install state leaves the
    // code alone, expect 1 here.
    int scheduleState;
    // Logged when the request's operation mode is set, else null.
    const char *modeLine;
};

void PrintTo(const IntakeCase &c, std::ostream *os)
{
    *os << c.name;
}

class RequestIntakeTest : public SettingsStoreTest
{
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        clock.time = isoTime(kControllerTime);
    }

    // Writes the same request for each row and varies only the install state, so differences
    // between rows come from the state and the method called.
    void plantRequest(const char *state)
    {
        plantDefaults(kQNData, [&](CHIntent &r) {
            r.setString("BaselineUri", "https://server/baseline.iso");
            r.setString("InstallType", "FirmwareOnlyOffline");
            r.setBool("Downgrade", true);
            r.setBool("EnableZolQueuedUpdates", false);
            // The top-level and the nested list hold different ids so that a row can tell which
            // one was taken: an ordinary request takes Nested, mirror mode takes TopLevel.
            r.setHIntentList("AdditionalMessageIDs", messageList({"TopLevel"}));
            // The default record may already have this member. Removing it makes a null state mean
            // that the member is absent, not that it is present with default values.
            r.removeMember("InstallState");
            if (state) {
                const HSharedPtr installState(new CHIntent("InstallState"));
                installState->setString("State", state);
                installState->setString("MessageID", "FromManager");
                installState->setHIntentList("AdditionalMessageIDs", messageList({"Nested"}));
                r.setHIntent("InstallState", installState);
            }
            r.setHIntent("InstallSchedule", recordFromJson(R"({"DateTime":"2024-05-01T20:00:00Z",)"
                                                           R"("ScheduleOptions":"StageAlongWithDeploy"})"));
        });
    }
    void plantSettings()
    {
        // The old values differ from those in the request, so a member that was wrongly kept or
        // wrongly overwritten shows up in the comparison.
        plantDefaults(kSettings, [](CHIntent &r) {
            r.setString("RequestStatus", "Idle");
            r.setString("UriBaseline", "https://old/baseline.iso");
            r.setString("UriBaselineVersion", "1.0");
            r.setString("MessageID", "Old");
            r.setString("InstallOrStageOccurredViaMode", "Old");
            // Rows that pass a null QString don't list etag among their changes: without a new
            // etag the stored one must stay.
            r.setString("etag", "stored");
            // No row lists this member, so the comparison expects it to be false still after an
            // intake.
            r.setBool("isWriteSynced", false);
        });
    }
};

class RequestIntake : public RequestIntakeTest, public ::testing::WithParamInterface<IntakeCase>
{
};

TEST_P(RequestIntake, ChangesTheSettingsRecordByTheManagersRecord)
{
    const IntakeCase &c = GetParam();
    plantRequest(c.state);
    plantSettings();
    // Read back through the same loader as the result, so both sides of the comparison have the
    // types that JSON gives them.
    const HSharedPtr before = stored(kSettings);
    takeEntries();

    EXPECT_EQ(c.run(store), 0);
    // The expected record is the old one plus the row's edits. A change the row does not name
    // therefore fails the test just as a missing one does.
    EXPECT_EQ(describeStored(kSettings), describeEdited(before, c.changes));
    EXPECT_EQ(store.getScheduleState(), c.scheduleState);
    const Entries entries = takeEntries();
    for (const char *line : {"Zol Interface : Set the Operation mode to Offline",
                             "Zol Interface : Set the Operation mode to Online"}) {
        // Compares the text, not the pointers. A null modeLine makes this false for both lines, so
        // such a row also checks that neither mode was logged.
        const bool expected = c.modeLine && QLatin1String(line) == QLatin1String(c.modeLine);
        EXPECT_EQ(std::find(entries.begin(), entries.end(), infoEntry(line)) != entries.end(), expected) << line;
    }
}

const char kOffline[] = "Zol Interface : Set the Operation mode to Offline";

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestIntake,
    ::testing::Values(
        IntakeCase{"PendingRequestIsTakenWithItsBaselineAndOptions", "Pending",
                   [](CJsonInterface &s) { return s.applyQNRequestToSettings("e9", false); },
                   [](CHIntent &r) {
                       // Pending is the state in which an ordinary request is taken in full.
                       // StageAlongWithDeploy then derives code 4, hence the Waiting schedule, and
                       // the manager's MessageID is not carried over: the old one is blanked.
                       clearRequest(r);
                       r.setString("RequestStatus", "Pending");
                       r.setString("UriBaseline", "https://server/baseline.iso");
                       r.setString("MessageID", "");
                       r.removeMember("AdditionalMessageIDs");
                       r.setHIntentList("AdditionalMessageIDs", messageList({"Nested"}));
                       r.setString("InstallOrStageOccurredViaMode", "");
                       r.setHIntent("InstallationOptions", offlineDowngradeOptions());
                       r.setHIntent("Schedule", derivedSchedule("Waiting"));
                       r.setString("etag", "e9");
                   },
                   4, kOffline},
        IntakeCase{"RunningRequestOnlyReplacesTheSchedule", "Staged",
                   [](CJsonInterface &s) { return s.applyQNRequestToSettings(QString(), false); },
                   [](CHIntent &r) { r.setHIntent("Schedule", derivedSchedule("Waiting")); }, 4, nullptr},
        IntakeCase{"MirrorModeTakesARunningStateWithTheManagersMessages", "Staging",
                   [](CJsonInterface &s) { return s.applyQNRequestToSettings(QString(), true); },
                   [](CHIntent &r) {
                       // Mirror mode also accepts a running state, but sets the baseline to None
                       // instead of the request's address. InstallationOptions and the mode of the
                       // last install are not listed, so they must keep their old values.
                       clearRequest(r);
                       r.setBool("EnableZolQueuedUpdates", false);
                       r.setString("RequestStatus", "Staging");
                       r.setString("UriBaseline", "None");
                       r.setString("MessageID", "FromManager");
                       r.removeMember("AdditionalMessageIDs");
                       r.setHIntentList("AdditionalMessageIDs", messageList({"TopLevel"}));
                       r.setHIntent("Schedule", derivedSchedule("Waiting"));
                   },
                   4, kOffline},
        IntakeCase{"MirrorModeOfAnUninitializedRequestOnlyTakesFlagScheduleAndEtag", "Uninitialized",
                   [](CJsonInterface &s) { return s.applyQNRequestToSettings("e1", true); },
                   [](CHIntent &r) {
                       // Uninitialized matches none of the derivation's states and falls to code
                       // 1. The schedule's date and options are still copied, with the status
                       // Idle.
                       r.setBool("EnableZolQueuedUpdates", false);
                       r.setHIntent("Schedule", derivedSchedule("Idle"));
                       r.setString("etag", "e1");
                   },
                   1, nullptr},
        IntakeCase{"RequestWithoutStateOnlyTakesTheEtag", nullptr,
                   [](CJsonInterface &s) { return s.applyQNRequestToSettings("e2", false); },
                   [](CHIntent &r) { r.setString("etag", "e2"); }, 1, nullptr},
        // The mode follows the manager's install type of the record just read.
        IntakeCase{"StagingStateResetsTheRequest", "Staging",
                   [](CJsonInterface &s) { return s.applyQNStateToSettings("e3"); },
                   [](CHIntent &r) {
                       // The state intake blanks the message id and the stage mode, unlike mirror
                       // mode, and leaves AdditionalMessageIDs as they were.
                       clearRequest(r);
                       r.setBool("EnableZolQueuedUpdates", false);
                       r.setString("RequestStatus", "Staging");
                       r.setString("UriBaseline", "None");
                       r.setString("MessageID", "");
                       r.setString("InstallOrStageOccurredViaMode", "");
                       r.setHIntent("InstallationOptions", offlineDowngradeOptions());
                       r.setHIntent("Schedule", derivedSchedule("Waiting"));
                       r.setString("etag", "e3");
                   },
                   4, kOffline},
        IntakeCase{"LaterStateOnlyCopiesTheStateAndSchedule", "Installing",
                   [](CJsonInterface &s) { return s.applyQNStateToSettings(QString()); },
                   [](CHIntent &r) {
                       // Installing without auto deploy or self-update keeps the schedule code,
                       // and the store is still at its initial 1, so the schedule is copied with
                       // the status Idle.
                       r.setBool("EnableZolQueuedUpdates", false);
                       r.setString("RequestStatus", "Installing");
                       r.setHIntent("Schedule", derivedSchedule("Idle"));
                   },
                   1, nullptr},
        IntakeCase{"StateWithoutInstallStateOnlyTakesTheFlagAndEtag", nullptr,
                   [](CJsonInterface &s) { return s.applyQNStateToSettings("e4"); },
                   [](CHIntent &r) {
                       r.setBool("EnableZolQueuedUpdates", false);
                       r.setString("etag", "e4");
                   },
                   1, nullptr}),
    [](const ::testing::TestParamInfo<IntakeCase> &info) { return std::string(info.param.name); });

// Both intake methods need an existing settings record. They return 1 and must not create the file
// from the request alone.
TEST_F(RequestIntakeTest, WithoutASettingsRecordNothingIsWritten)
{
    plantRequest("Pending");
    EXPECT_EQ(store.applyQNRequestToSettings("e1", false), 1);
    EXPECT_FALSE(exists(kSettings));

    takeEntries();
    EXPECT_EQ(store.applyQNStateToSettings("e1"), 1);
    EXPECT_FALSE(exists(kSettings));
    const Entries entries = takeEntries();
    // Stops here on an empty log, because calling back() on an empty vector is undefined.
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), errorEntry("Unable to initialized zrserversettings/firmwaredriversettings namespace"));
}

// An intake is all or nothing. RequestStatus is a nested record here where text is expected, and
// neither method may write a part of the request, not even the etag.
TEST_F(RequestIntakeTest, AMemberOfAnotherTypeLeavesTheSettingsUnchanged)
{
    plantRequest("Pending");
    plantDefaults(kSettings, [](CHIntent &r) {
        // Drops the text member first, so that the name is left with the nested record alone.
        r.removeMember("RequestStatus");
        r.setHIntent("RequestStatus", recordFromJson(R"({"x":1})"));
    });
    const QByteArray before = fileText(kSettings);
    EXPECT_EQ(store.applyQNRequestToSettings("e1", false), 1);
    EXPECT_EQ(store.applyQNStateToSettings("e1"), 1);
    EXPECT_EQ(fileText(kSettings), before);
}

} // namespace
