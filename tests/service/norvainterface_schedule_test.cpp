// The schedule code of the current request: derived from the manager's
// install schedule and state, the controller's time and the program's
// self-update flag, written as the status text of Settings.Schedule.
#include "dataservice_fixture.h"

#include "constants/messagecode.h"
#include "platform/global.h"

#include <ostream>

namespace {

using namespace dataservicetest;

// The fixed "now" of these tests. The times in the table are chosen against it: 11:58:30 is 90
// seconds late, 11:59:30 is 30 seconds late and 13:00:00 is an hour ahead.
const QString kControllerTime = QStringLiteral("2024-05-01T12:00:00Z");
// Holds a Schedule record, which setScheduleStatus needs in order to write its text. It starts as
// Idle, so a written status shows.
const char kSchedule[] = R"({"Schedule":{"DateTime":"","ScheduleOptions":"","ScheduleType":"","Recurrence":1,)"
                         R"("ScheduleStatus":"Idle"}})";

class Schedule : public DataServiceTest
{
protected:
    // A fatal failure in the base SetUp only returns from that function, so it is checked here
    // before dataService is used.
    void SetUp() override
    {
        DataServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        dataService->controllerTime = kControllerTime;
    }

    // The manager's document with an install schedule (dateTime empty: the
    // schedule carries no DateTime) and state.
    static COperatingSystemSettingsNS managerDocument(const std::string &state, const std::string &viaMode,
                                                      const std::string &dateTime, const std::string &options,
                                                      const std::string &messageIds = "[]")
    {
        // The message IDs go in without quotes because the argument is itself a JSON array, "[]"
        // by default. The other values are placed inside quotes.
        std::string json = R"({"InstallState":{"State":")" + state + R"(","InstallOrStageOccurredViaMode":")" +
                           viaMode + R"(","AdditionalMessageIDs":)" + messageIds + R"(},"InstallSchedule":{)";
        // The additions bind tighter than the conditional, so each branch builds the whole rest of
        // the text, both closing braces included. An empty dateTime leaves the member out and does
        // not write it as an empty string.
        json += dateTime.empty() ? R"("ScheduleOptions":")" + options + "\"}}"
                                 : R"("DateTime":")" + dateTime + R"(","ScheduleOptions":")" + options + "\"}}";
        COperatingSystemSettingsNS document;
        const HSharedPtr parsed = CHIntent::fromJsonString(QString::fromStdString(json));
        // EXPECT and not ASSERT, since the fatal form returns without a value and so cannot be
        // used in a function that returns a document. The check after it keeps a failed parse from
        // being dereferenced.
        EXPECT_TRUE(parsed) << json;
        if (parsed)
            document.assign(*parsed);
        return document;
    }

    // Looks at the Settings document and not at the code held by dataService, because the two can
    // differ. The placeholder text tells a missing Schedule from one with an empty status.
    std::string settingsScheduleStatus()
    {
        const HSharedPtr settings = document(kSettingsPath);
        const HSharedPtr schedule = settings ? settings->getHIntentValue("Schedule") : HSharedPtr();
        return schedule ? schedule->getStringValue("ScheduleStatus").toStdString() : "<no schedule>";
    }
};

// One derivation: what the manager reports, the self-update flag, and the code, text and clock
// reads that must follow.
struct DerivationCase
{
    const char *name;
    // Passed to updateScheduleState as an argument and also written into the manager's document,
    // so the two agree in every row.
    const char *status;
    const char *viaMode;
    const char *dateTime;
    const char *options;
    // A JSON array in which "{missed}" stands for the message ID that the test asks CGlobal for at
    // run time.
    const char *messageIds;
    bool selfUpdate;
    int expected;
    const char *statusText;
    // How often the controller's time is read. It is 1 for the rows with Staged or Staging in
    // automatic mode and 0 for the others.
    int timeReads;
};

// The first two rows lie on either side of the retry limit: 30 seconds late still waits with code
// 6, and 90 seconds late runs with code 7. A time that cannot be read waits as well. With
// StageAlongWithDeploy the automatic mode gives 7 although the time is an hour ahead. The rows in
// lower case show that state, mode and option are matched without regard to case.
const DerivationCase kDerivations[] = {
    {"AutoStagedRetryNinetySecondsLateRunsNow", "Staged", "StagedInAutoMode", "2024-05-01T11:58:30Z",
     "StageImmediatelyAndRetryAtDeployTime", "[]", false, 7, "In Progress", 1},
    {"AutoStagedRetryThirtySecondsLateWaits", "Staged", "StagedInAutoMode", "2024-05-01T11:59:30Z",
     "StageImmediatelyAndRetryAtDeployTime", "[]", false, 6, "Waiting", 1},
    {"AutoStagedUnreadableTimeWaits", "Staging", "stagedinautomode", "soon", "StageImmediatelyAndRetryAtDeployTime",
     "[]", false, 6, "Waiting", 1},
    {"AutoStagedAlongWithDeployStillReadsTheClock", "Staged", "StagedInAutoMode", "2024-05-01T13:00:00Z",
     "StageAlongWithDeploy", "[]", false, 7, "In Progress", 1},
    {"PendingAlongWithDeploy", "pending", "", "2024-05-01T13:00:00Z", "stagealongwithdeploy", "[]", false, 4,
     "Waiting", 0},
    {"InstallingWhileUpdatingItself", "Installing", "", "2024-05-01T13:00:00Z", "StageImmediately", "[]", true, 7,
     "In Progress", 0},
    {"ActivatedAfterAMissedSchedule", "Activated", "", "2024-05-01T13:00:00Z", "StageImmediately",
     R"([{"MessageID":""},{"MessageID":"{missed}"}])", false, 3, "Missed", 0},
    {"StageFailedInAutoMode", "StageFailed", "StagedInAutoMode", "2024-05-01T13:00:00Z", "StageImmediately", "[]",
     false, 3, "Missed", 0},
    {"IdleIsIdle", "Idle", "", "2024-05-01T13:00:00Z", "StageImmediately", "[]", false, 1, "Idle", 0},
};

void PrintTo(const DerivationCase &c, std::ostream *os) { *os << c.name; }

// Derives from Schedule to get the fixed controller time, and stays a separate class so that the
// plain tests can use Schedule without a parameter.
class DataServiceSchedule : public Schedule, public ::testing::WithParamInterface<DerivationCase>
{
};

TEST_P(DataServiceSchedule, WritesTheStatusOfTheDerivedCode)
{
    const DerivationCase &c = GetParam();
    storeSettings(kSchedule);
    // Written for every row, so the self-update flag is present and known even where it does not
    // decide.
    storeRoot(c.selfUpdate ? R"({"IsSelfUpdate":true})" : R"({"IsSelfUpdate":false})");
    // The manager writes the message ID the agent forms for the event.
    QString missed;
    CGlobal::getMessageIdForEvent(ScheduleMissed, missed);
    // Rows without the placeholder pass through unchanged. In the missed row the first ID is empty
    // and the second is the one filled in, so the derivation has to look beyond the first entry.
    const std::string messageIds = QString::fromLatin1(c.messageIds).replace("{missed}", missed).toStdString();
    const COperatingSystemSettingsNS manager = managerDocument(c.status, c.viaMode, c.dateTime, c.options, messageIds);
    const HSharedPtr out(new CHIntent("Schedule"));
    std::optional<QString> etag;
    // Takes and drops the entries logged while storing, so that the first entry read below belongs
    // to updateScheduleState.
    interfaceEntries();
    dataService->updateScheduleState(c.status, manager, out, etag);
    EXPECT_EQ(dataService->getScheduleStatus(), c.expected);
    EXPECT_EQ(out->getStringValue("ScheduleStatus").toStdString(), c.statusText);
    // The manager's time is handed on as text: "soon" arrives unchanged even though it cannot be
    // read as a time.
    EXPECT_EQ(out->getStringValue("DateTime").toStdString(), c.dateTime);
    EXPECT_EQ(settingsScheduleStatus(), c.statusText);
    EXPECT_EQ(dataService->timeReads, c.timeReads);
    const Entries entries = interfaceEntries();
    // Must be fatal, because front() on an empty vector is undefined.
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front(), infoEntry(QStringLiteral("Schedule info available with Datetime=%1 and "
                                                        "ScheduleOption=%2.")
                                             .arg(QString::fromLatin1(c.dateTime), QString::fromLatin1(c.options))));
}

INSTANTIATE_TEST_SUITE_P(DataService, DataServiceSchedule, ::testing::ValuesIn(kDerivations),
                         [](const ::testing::TestParamInfo<DerivationCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(Schedule, WithoutAScheduledTimeTheCodeIsIdleAndNothingIsWritten)
{
    storeSettings(kSchedule);
    std::optional<QString> etag;
    // Starts from code 6 with "Waiting" stored, so a reset to 1 can be told from a code that was
    // never touched. The recorded writes are then cleared to count only those of the update.
    ASSERT_EQ(dataService->setScheduleStatus(6, etag), 0);
    dataService->writes.clear();
    const HSharedPtr out(new CHIntent("Schedule"));
    interfaceEntries();
    // Pending with StageAlongWithDeploy gives code 4 when a time is present, as the table shows.
    // Here the missing time decides first and the code becomes 1.
    dataService->updateScheduleState("Pending", managerDocument("Pending", "", "", "StageAlongWithDeploy"), out, etag);
    EXPECT_EQ(dataService->getScheduleStatus(), 1);
    // The record is filled with a complete idle schedule, and the manager's StageAlongWithDeploy
    // is not carried into it.
    EXPECT_EQ(sortedMembers(out), "DateTime=\"\"\nRecurrence=1\nScheduleOptions=\"\"\nScheduleStatus=\"Idle\"\n"
                                  "ScheduleType=\"\"\nScheduledDelayedDateTime=\"\"\n");
    EXPECT_TRUE(dataService->writes.empty());
    // The stored text is still that of code 6 while the code in memory is 1: this reset does not
    // bring the Settings document along.
    EXPECT_EQ(settingsScheduleStatus(), "Waiting");
    EXPECT_EQ(interfaceEntries(), Entries{infoEntry("Schedule State reset to  Idle")});
}

TEST_F(Schedule, AnInstallWithoutAutoModeOrSelfUpdateLeavesTheCode)
{
    storeSettings(kSchedule);
    storeRoot(R"({"IsSelfUpdate":false})");
    std::optional<QString> etag;
    // Code 6 differs both from the idle 1 and from the 7 that the same state gives during a
    // self-update, so either wrong path would show.
    ASSERT_EQ(dataService->setScheduleStatus(6, etag), 0);
    dataService->writes.clear();
    const HSharedPtr out(new CHIntent("Schedule"));
    dataService->updateScheduleState(
        "Installing", managerDocument("Installing", "", "2024-05-01T13:00:00Z", "StageImmediately"), out, etag);
    EXPECT_EQ(dataService->getScheduleStatus(), 6);
    // No new code is derived, so the record gets the text of the code already held, 6.
    EXPECT_EQ(out->getStringValue("ScheduleStatus").toStdString(), "Waiting");
    EXPECT_TRUE(dataService->writes.empty());
}

TEST_F(Schedule, TheStatusTextOfEveryCode)
{
    storeSettings(kSchedule);
    // Codes 2, 4, 5 and 6 share one text, so the text cannot be turned back into a code. 0 and 9
    // lie outside the named range and are written as "Idle".
    const std::vector<std::pair<int, const char *>> codes = {
        {1, "Idle"},    {2, "Waiting"},     {3, "Missed"},    {4, "Waiting"}, {5, "Waiting"},
        {6, "Waiting"}, {7, "In Progress"}, {8, "Completed"}, {0, "Idle"},    {9, "Idle"}};
    for (const auto &code : codes) {
        std::optional<QString> etag;
        interfaceEntries();
        EXPECT_EQ(dataService->setScheduleStatus(code.first, etag), 0) << code.first;
        EXPECT_EQ(settingsScheduleStatus(), code.second) << code.first;
        // The number is kept as given, even where the text fell back: after 9 the status reads 9
        // and not 1.
        EXPECT_EQ(dataService->getScheduleStatus(), code.first);
        // From 4 up the code is active as far as 7, and below 4 only 2 is active. So 2, 4, 5, 6
        // and 7 are active, while 3 and 8 are not.
        EXPECT_EQ(dataService->isScheduleActive(), code.first >= 4 ? code.first <= 7 : code.first == 2) << code.first;
        EXPECT_EQ(interfaceEntries(), Entries{infoEntry(QStringLiteral("Schedule status set = %1. retCode=0")
                                                            .arg(QString::fromLatin1(code.second)))});
    }
    // This name is finer than the written status: code 5 has its own name here but is stored as
    // "Waiting". An unknown code such as 12 again falls back to "Idle".
    EXPECT_EQ(dataService->scheduleStateToString(5).toStdString(), "WaitingForRetryStageAndDeploy");
    EXPECT_EQ(dataService->scheduleStateToString(12).toStdString(), "Idle");
}

TEST_F(Schedule, ASettingsNamespaceWithoutScheduleKeepsOnlyTheCode)
{
    storeSettings();
    std::optional<QString> etag;
    interfaceEntries();
    // The return value 1 tells that nothing was written, not that nothing changed: the code has
    // already become 7, and a caller must not take the failure as a rollback.
    EXPECT_EQ(dataService->setScheduleStatus(7, etag), 1);
    EXPECT_EQ(dataService->getScheduleStatus(), 7);
    EXPECT_EQ(interfaceEntries(),
              Entries{infoEntry("Schedule is null in PEVRA settings unable to set status = In Progress.")});
    EXPECT_EQ(settingsScheduleStatus(), "<no schedule>");
}

TEST_F(Schedule, OptionsAndTimeComeFromTheCachedSettings)
{
    // Nothing is loaded yet, so this is the default option. The empty ScheduleOptions stored next
    // gives the same answer, which makes an empty text equal to an absent one.
    EXPECT_EQ(dataService->getScheduleOptions().toStdString(), "StageImmediatelyAndRetryAtDeployTime");
    EXPECT_TRUE(dataService->getScheduledDateTime().isEmpty());
    storeSettings(R"({"Schedule":{"DateTime":"2024-05-01T13:00:00Z","ScheduleOptions":""}})");
    std::optional<QString> etag;
    // The getters answer from the cache, so the stored document counts only after this load.
    ASSERT_EQ(dataService->loadNamespace("Settings", etag, false), 0);
    EXPECT_EQ(dataService->getScheduleOptions().toStdString(), "StageImmediatelyAndRetryAtDeployTime");
    EXPECT_EQ(dataService->getScheduledDateTime().toStdString(), "2024-05-01T13:00:00Z");
    storeSettings(R"({"Schedule":{"ScheduleOptions":"StageAlongWithDeploy"}})");
    // Marks the namespace as not fetched, so that the next load reads the replaced document and
    // does not stay with the one loaded above.
    dataService->clearFetchedFlag("Settings");
    ASSERT_EQ(dataService->loadNamespace("Settings", etag, false), 0);
    EXPECT_EQ(dataService->getScheduleOptions().toStdString(), "StageAlongWithDeploy");
}

} // namespace
