// The queued-update executor's rules that need no controller: command
// texts, the schedule against the controller's clock, the recovery of an
// interrupted item, the result tests, the result-log cut, the completion
// of the agent's own update, reboot detection, the precondition and the
// reset request, and the activation check.
#include "logentries.h"
#include "queuedupdate_support.h"
#include "scopedenvironment.h"
#include "standinpath.h"

#include "constants/messagecode.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <ostream>

namespace {

using namespace queuedupdatetest;
using testsupport::errorEntry;
using testsupport::infoEntry;

// The match is on the whole entry, with its level mark for log lines, not on a part of it.
// Searches for a part go through joined().
bool contains(const std::vector<std::string> &entries, const std::string &entry)
{
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// A newline follows each entry, the last one included, so a search text ending in "\n" matches
// only at the end of an entry.
std::string joined(const std::vector<std::string> &entries)
{
    std::string text;
    for (const std::string &entry : entries)
        text += entry + "\n";
    return text;
}

// Text that does not parse gives an empty record, not a null one, so tests can dereference the
// result. A typing error in a row's JSON therefore shows up as missing members, not as a crash.
HSharedPtr record(const char *json)
{
    const HSharedPtr parsed = CHIntent::fromJsonString(QString::fromUtf8(json));
    return parsed ? parsed : HSharedPtr(new CHIntent());
}

// The executor has no adapter here; settings, the controller's time and the queue's member list
// all come from the metadata held in memory. Writes to it are kept in its journal, which many
// tests compare as a whole, so an extra write fails them as surely as a missing one.
class QueuedUpdateRules : public testsupport::MainLogTest
{
protected:
    void SetUp() override
    {
        MainLogTest::SetUp();
        // An ASSERT that fails in the base's SetUp() returns from that function only, so the
        // failure has to be asked for here before building on it.
        if (HasFatalFailure())
            return;
        reboot.reset(new RebootDouble(&metadata));
        executor.reset(new HostedExecutor(false, true, &metadata, nullptr, CCommandExecutorSharedPtr(), reboot,
                                          CSecurityUtilitySharedPtr(), true, false, QString()));
        // This moment returns as 20291201080000 wherever a test expects the stored boot time;
        // change both together.
        executor->bootTime = QDateTime(QDate(2029, 12, 1), QTime(8, 0, 0), Qt::LocalTime);
    }

    // A boot time stored n seconds before the host's boot.
    void storeBootSecondsBefore(int seconds)
    {
        // The text has whole seconds and no zone, like the value the executor stores itself. For
        // 10 seconds before the 08:00:00 boot it is 20291201075950.
        metadata.strings["ZRPEVRA.LastBootUptime"] =
            executor->bootTime.addSecs(-seconds).toString(QStringLiteral("yyyyMMddhhmmss"));
    }

    // Declaration order is part of the setup: the metadata takes the address of the data service
    // and the executor that of the metadata, so each must outlive the one after it.
    SilentDataService dataService;
    MemoryMetadata metadata{&dataService};
    QSharedPointer<RebootDouble> reboot;
    std::unique_ptr<HostedExecutor> executor;
    // Takes the place of real waiting: the 30 seconds of a manager's reset show up in its list of
    // sleeps and the test goes on at once.
    SteppedClock clock;
};

TEST_F(QueuedUpdateRules, CommandTextsConvertBothWays)
{
    // Case does not matter but blanks do: "Wait " with its trailing blank is as unknown as the
    // empty text, and both give 6.
    const struct
    {
        const char *text;
        int code;
    } rows[] = {{"ApplyUpdate", 0}, {"resetserver", 1}, {"HOSTPOWEROFF", 2}, {"ResetBmc", 3},
                {"HardPowerCycle", 4}, {"wait", 5}, {"Wait ", 6}, {"", 6}};
    for (const auto &row : rows)
        EXPECT_EQ(CZOLQueuedUpdateExecutor::commandFromString(QLatin1String(row.text)), row.code) << row.text;
    EXPECT_EQ(CZOLQueuedUpdateExecutor::commandToString(2).toStdString(), "HostPoweroff");
    // 6 has a text of its own, "unknown"; 7 lies outside the known codes and gives an empty one.
    EXPECT_EQ(CZOLQueuedUpdateExecutor::commandToString(6).toStdString(), "unknown");
    EXPECT_TRUE(CZOLQueuedUpdateExecutor::commandToString(7).isEmpty());
    QString state;
    // The same variable is passed twice, so the second call also shows that the earlier text is
    // replaced.
    CZOLQueuedUpdateExecutor::finalStateText(96, state);
    EXPECT_EQ(state.toStdString(), "Exception");
    CZOLQueuedUpdateExecutor::finalStateText(0, state);
    EXPECT_EQ(state.toStdString(), "Complete");
}

// Each row sets the controller's time and the two optional members of an item. A null pointer
// leaves the member out, while "" puts it in with an empty text; the rules must cope with both.
struct ScheduleCase
{
    const char *name;
    const char *now;
    const char *startAfter; // null: no member
    const char *expire;
    // The answers are 94 for an item that is due, 95 for one that still waits and 93 for one that
    // has expired.
    int expected;
};

void PrintTo(const ScheduleCase &row, std::ostream *os)
{
    *os << row.name;
}

class Schedule : public QueuedUpdateRules, public ::testing::WithParamInterface<ScheduleCase>
{
};

TEST_P(Schedule, AnswersByInstantsOnTheControllersClock)
{
    const ScheduleCase &row = GetParam();
    metadata.controllerTime = QString::fromUtf8(row.now);
    HSharedPtr item(new CHIntent());
    if (row.startAfter)
        item->setString(QStringLiteral("StartAfter"), QString::fromUtf8(row.startAfter));
    if (row.expire)
        item->setString(QStringLiteral("Expire"), QString::fromUtf8(row.expire));
    EXPECT_EQ(executor->checkSchedule(item), row.expected);
    // One reading of the clock serves both comparisons, so start and expiry are judged against the
    // same instant.
    EXPECT_EQ(metadata.clockReads, 1);
}

// Expiry is asked first, so an item both expired and not yet started gives 93. Both limits are
// inclusive: now equal to Expire or StartAfter is still due. 23:30 at -01:00 is 00:30 UTC, past a
// start of 00:00 UTC. Unreadable texts differ by member: a bad start is ignored, a bad expiry
// counts as expired. Without a controller time an item with a start waits, and one with an expiry
// alone is due.
INSTANTIATE_TEST_SUITE_P(
    QueuedUpdateRules, Schedule,
    ::testing::Values(
        ScheduleCase{"ZonesAreComparedAsInstants", "2029-12-31T23:30:00-01:00", "2030-01-01T00:00:00Z", nullptr, 94},
        ScheduleCase{"ExpiredWinsOverWaiting", "2030-01-01T00:00:00Z", "2030-01-02T00:00:00Z",
                     "2029-12-31T00:00:00Z", 93},
        ScheduleCase{"NowAtExpireIsDue", "2030-01-01T00:00:00Z", nullptr, "2030-01-01T00:00:00Z", 94},
        ScheduleCase{"OneSecondAfterExpireHasExpired", "2030-01-01T00:00:01Z", nullptr, "2030-01-01T00:00:00Z", 93},
        ScheduleCase{"NowAtStartIsDue", "2030-01-01T00:00:00.000Z", "2030-01-01T00:00:00Z", nullptr, 94},
        ScheduleCase{"StartAheadWaits", "2030-01-01T00:00:00Z", "2030-01-01T00:00:01+00:00", nullptr, 95},
        ScheduleCase{"NoClockWithAStartWaits", "", "2030-01-01T00:00:00Z", "2030-01-02T00:00:00Z", 95},
        ScheduleCase{"NoClockWithoutAStartIsDue", "", nullptr, "2030-01-02T00:00:00Z", 94},
        ScheduleCase{"EmptyTextsAreDue", "2030-01-01T00:00:00Z", "", "", 94},
        ScheduleCase{"AnUnreadableStartNeverHoldsBack", "2030-01-01T00:00:00Z", "soon", nullptr, 94},
        ScheduleCase{"AnUnreadableExpireHasExpired", "2030-01-01T00:00:00Z", nullptr, "later", 93},
        ScheduleCase{"TheBasicFormIsNotRead", "2030-01-01T00:00:00Z", nullptr, "20300102T000000Z", 93},
        ScheduleCase{"ADateAloneIsItsMidnight", "2030-01-01T00:00:00", "2030-01-01", nullptr, 94}),
    [](const ::testing::TestParamInfo<ScheduleCase> &info) { return std::string(info.param.name); });

TEST_F(QueuedUpdateRules, ControllerTimesReadTheExtendedFormOnly)
{
    const QDateTime utc = CZOLQueuedUpdateExecutor::parseControllerTime(QStringLiteral("2030-01-01T00:30:00Z"));
    // 23:30 at an offset of -01:00 and 02:00 at +01:30 are both 00:30 UTC. Of the fraction .123456
    // the milliseconds are kept and the rest is dropped, hence the 123.
    EXPECT_EQ(CZOLQueuedUpdateExecutor::parseControllerTime(QStringLiteral("2029-12-31T23:30:00-01:00")), utc);
    EXPECT_EQ(CZOLQueuedUpdateExecutor::parseControllerTime(QStringLiteral("2030-01-01T02:00:00.123456+01:30")),
              utc.addMSecs(123));
    // A time without a zone is taken as local time, not as UTC.
    EXPECT_EQ(CZOLQueuedUpdateExecutor::parseControllerTime(QStringLiteral("2030-01-01T00:00:00")).timeSpec(),
              Qt::LocalTime);
    // Month 13, hour 24 and an offset of 25 hours are out of range; the others have a blank for
    // the "T", no seconds, or a character too many. The result must be an invalid time, which
    // checkSchedule tells apart from a readable one.
    for (const char *bad : {"", "2030-13-01T00:00:00Z", "2030-01-01T24:00:00Z", "2030-01-01 00:00:00Z",
                            "2030-01-01T00:00Z", "2030-01-01T00:00:00+25:00", "2030-01-01T00:00:00Zx"})
        EXPECT_FALSE(CZOLQueuedUpdateExecutor::parseControllerTime(QLatin1String(bad)).isValid()) << bad;
}

TEST_F(QueuedUpdateRules, RecoveryClosesOnlyItemsCarryingTheAgentsMarker)
{
    // A leftover member, to show that recovery starts its update afresh and does not add to an old
    // one.
    executor->itemUpdate()->setString(QStringLiteral("Stale"), QStringLiteral("x"));
    // The marker is found after leading blanks and in any case, and text may follow it. 96 says
    // that the item was the agent's and has been closed as failed.
    EXPECT_EQ(executor->recoverInterruptedTask(record(R"({"resultlog":"  !pevra! x"})")), 96);
    // Compared as JSON objects: the text's member order follows the hash order.
    const auto object = [](const CHIntent &intent) {
        return QJsonDocument::fromJson(CHIntent::toJson(intent).toUtf8()).object();
    };
    EXPECT_EQ(object(*executor->itemUpdate()),
              object(*record(R"({"State":"Exception","Result":{"MessageId":"UpdateFailed"}})")));
    // The marker stands behind other text, so the item is someone else's: the answer is 1.
    EXPECT_EQ(executor->recoverInterruptedTask(record(R"({"resultlog":"x !PEVRA!"})")), 1);
    // The Exception prepared by the call before must be gone, or it would be sent for an item that
    // is not the agent's.
    EXPECT_EQ(CHIntent::toJson(*executor->itemUpdate()).toStdString(), "{}");
    EXPECT_EQ(executor->recoverInterruptedTask(record("{}")), 1);
}

TEST_F(QueuedUpdateRules, ResultTestsAndWhoUpdatesAnItem)
{
    // The message ID may carry a prefix, as in Update.1.0.SystemResetRequired. A result without a
    // usable message ID counts as failed, whereas an item with no result at all does not: it
    // simply has no outcome yet. DeviceResetRequired is neither a failure nor a call for a system
    // reset.
    const struct
    {
        const char *item;
        bool failed, reset;
    } results[] = {
        {R"({"result":{"MessageId":"Update.1.0.SystemResetRequired"}})", false, true},
        {R"({"result":{"MessageId":"DeviceResetRequired"}})", false, false},
        {R"({"result":{"MessageId":"UpdateFailed"}})", true, false},
        {R"({"result":{"MessageId":""}})", true, false},
        {R"({"result":{}})", true, false},
        {"{}", false, false},
    };
    for (const auto &row : results) {
        EXPECT_EQ(executor->isFailedTaskResult(record(row.item)), row.failed) << row.item;
        EXPECT_EQ(executor->isSystemResetRequired(record(row.item)), row.reset) << row.item;
    }
    // An owner must stand alone in the list, in any case. With both Uefi and Bmc named, neither
    // question is answered with yes, so the same item cannot be claimed twice.
    const struct
    {
        const char *item;
        bool uefi, bmc;
    } owners[] = {{R"({"updatableby":["Uefi"]})", true, false}, {R"({"updatableby":["uefi"]})", true, false},
                  {R"({"updatableby":["BMC"]})", false, true},  {R"({"updatableby":["Uefi","Bmc"]})", false, false},
                  {R"({"updatableby":[]})", false, false},      {"{}", false, false}};
    for (const auto &row : owners) {
        EXPECT_EQ(executor->isUpdatableByUefi(record(row.item)), row.uefi) << row.item;
        EXPECT_EQ(executor->isUpdatableByBmc(record(row.item)), row.bmc) << row.item;
    }
    EXPECT_FALSE(executor->isUpdatableByUefi(HSharedPtr()));
}

TEST_F(QueuedUpdateRules, TheResultLogKeepsTheLastBytesInLatin1)
{
    // 5000 characters, of which the last 2048 are kept; the two letters meet exactly at the cut,
    // so being off by one would leave an "a" in front or lose a "b".
    const QString long5000 = QString(2952, QLatin1Char('a')) + QString(2048, QLatin1Char('b'));
    EXPECT_EQ(CZOLQueuedUpdateExecutor::truncateResultLog(long5000), QString(2048, QLatin1Char('b')));
    // The accented letters exist in Latin-1 and survive, while the check mark does not and becomes
    // a question mark.
    EXPECT_EQ(CZOLQueuedUpdateExecutor::truncateResultLog(QStringLiteral("r\u00e9sum\u00e9 \u2713")),
              QStringLiteral("r\u00e9sum\u00e9 ?"));
    // The log ends at the first zero character; what follows it is dropped.
    EXPECT_EQ(CZOLQueuedUpdateExecutor::truncateResultLog(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")),
              QStringLiteral("ab"));
}

TEST_F(QueuedUpdateRules, TheAgentsOwnUpdateIsCompletedByItsReturnCode)
{
    // Of these codes 96 alone means failure. An empty text, a number with blanks around it and a
    // text that is no number all close the item as Complete.
    const struct
    {
        const char *returnCode;
        const char *state, *messageId;
    } rows[] = {{"96", "Exception", "UpdateFailed"}, {"", "Complete", "Success"}, {"0", "Complete", "Success"},
                {" 3 ", "Complete", "Success"},     {"x", "Complete", "Success"}};
    for (const auto &row : rows) {
        // The return code is the constructor's last argument, so each row needs an executor of its
        // own.
        HostedExecutor own(false, true, &metadata, nullptr, CCommandExecutorSharedPtr(), reboot,
                           CSecurityUtilitySharedPtr(), false, false, QLatin1String(row.returnCode));
        // 2148 characters, just above the limit: the item's ResultLog gets the last 2048, the
        // component's log file the whole text, as the checks below tell apart.
        own.installLog = QString(100, QLatin1Char('x')) + QString(2048, QLatin1Char('y'));
        // The executor is built without permission to reboot; the last check of the loop shows
        // that it has taken the permission over from this setting.
        metadata.bools["Settings.RebootAllowed"] = true;
        metadata.journal.clear();
        EXPECT_EQ(own.updateTaskQueueItem(record(R"({"Filename":"pevra.zip"})")), 0);
        const CHIntent &update = *own.itemUpdate();
        EXPECT_EQ(update.getString(QStringLiteral("State")).toStdString(), row.state) << row.returnCode;
        EXPECT_EQ(update.getString(QStringLiteral("ResultLog")), QString(2048, QLatin1Char('y')));
        // An ASSERT, because the next line dereferences the nested record.
        ASSERT_TRUE(update.getHIntent(QStringLiteral("Result")));
        EXPECT_EQ(update.getHIntent(QStringLiteral("Result"))->getString(QStringLiteral("MessageId")).toStdString(),
                  row.messageId)
            << row.returnCode;
        // The whole journal: with the update closed, the self-update mark is taken back and the
        // stored process number set to 0, so the next run does not take this update for one still
        // going on.
        EXPECT_EQ(metadata.journal, (Journal{"ZRPEVRA.IsSelfUpdate=false", "ZRPEVRA.ZRTRELMPID=0"}));
        ASSERT_EQ(own.componentLogs.size(), 1u);
        EXPECT_EQ(own.componentLogs[0].first.toStdString(), "pevra.zip");
        EXPECT_EQ(own.componentLogs[0].second, own.installLog);
        EXPECT_TRUE(own.rebootAllowed());
    }
}

TEST_F(QueuedUpdateRules, AComponentLogThatCannotBeWrittenOnlyWarns)
{
    // The write of the component's log is made to fail. That costs a warning and no more: the call
    // still gives 0 and the item is still prepared as Complete.
    executor->componentLogAnswer = 1;
    takeEntries();
    EXPECT_EQ(executor->updateTaskQueueItem(record(R"({"Filename":"c.zip"})")), 0);
    EXPECT_TRUE(contains(takeEntries(), testsupport::warnEntry(
                                            QStringLiteral("Writing compont log failed for component c.zip"))));
    EXPECT_EQ(executor->itemUpdate()->getString(QStringLiteral("State")).toStdString(), "Complete");
}

// A row places three moments: the boot, the stored boot before it and, if there is one, the item's
// completion.
struct RebootCase
{
    const char *name;
    const char *stored; // null: the boot time less storedSecondsBefore
    int storedSecondsBefore;
    // Positive values lie before the boot and negative ones after it. Since 0 stands for no
    // completion time, completion at the very moment of the boot cannot be written as a row.
    int completionMsBeforeBoot; // 0: no completion time
    bool bootRead;
    bool performed;
};

void PrintTo(const RebootCase &row, std::ostream *os)
{
    *os << row.name;
}

class RebootDetection : public QueuedUpdateRules, public ::testing::WithParamInterface<RebootCase>
{
};

TEST_P(RebootDetection, ARebootCountsOnceTheBootLiesPastTheStoredOne)
{
    const RebootCase &row = GetParam();
    if (row.stored)
        metadata.strings["ZRPEVRA.LastBootUptime"] = QString::fromUtf8(row.stored);
    else
        storeBootSecondsBefore(row.storedSecondsBefore);
    executor->bootTimeRead = row.bootRead;
    // Without an uptime the host has no boot time, so the value is made invalid together with the
    // flag.
    if (!row.bootRead)
        executor->bootTime = QDateTime();
    const QDateTime completion =
        row.completionMsBeforeBoot ? executor->bootTime.addMSecs(-row.completionMsBeforeBoot) : QDateTime();
    takeEntries();
    EXPECT_EQ(executor->isRequestedRebootPerformed(completion), row.performed);
    const std::vector<std::string> entries = takeEntries();
    EXPECT_TRUE(contains(entries, infoEntry(row.performed
                                                ? QStringLiteral("Requested reboot is already performed")
                                                : QStringLiteral("Last reboot time is not set, reboot is not yet "
                                                                 "performed"))))
        << joined(entries);
    // The stored text is logged as it was found, even when empty or unreadable, so the log
    // explains the decision.
    EXPECT_TRUE(contains(entries, infoEntry(QStringLiteral("Recorded last boot time : ") +
                                            metadata.strings.value("ZRPEVRA.LastBootUptime"))));
}

// A boot 10 s after the stored one is a new boot, one 5 or 3 s after it the same one. With a
// completion time the boot must also come clearly later than that: 1000 ms is enough, 500 ms is
// not. "None" in any case and the empty text mean that no boot was stored, so no reboot is
// claimed. A stored text that cannot be read is a different matter: it does not block the answer,
// and with no completion time either the reboot counts as performed.
INSTANTIATE_TEST_SUITE_P(
    QueuedUpdateRules, RebootDetection,
    ::testing::Values(RebootCase{"TenSecondsBeforeWithoutCompletion", nullptr, 10, 0, true, true},
                      RebootCase{"FiveSecondsBeforeIsTheSameBoot", nullptr, 5, 0, true, false},
                      RebootCase{"ThreeSecondsBeforeIsTheSameBoot", nullptr, 3, 0, true, false},
                      RebootCase{"NoneInCapitals", "NONE", 0, 0, true, false},
                      RebootCase{"Empty", "", 0, 0, true, false},
                      RebootCase{"CompletedASecondBeforeTheBoot", nullptr, 60, 1000, true, true},
                      RebootCase{"CompletedHalfASecondBeforeTheBoot", nullptr, 60, 500, true, false},
                      RebootCase{"CompletedAfterTheBoot", nullptr, 60, -5000, true, false},
                      RebootCase{"AnUnreadableStoredTimeLeavesTheCompletion", "yesterday", 0, 0, true, true},
                      RebootCase{"NoUptime", nullptr, 60, 0, false, false}),
    [](const ::testing::TestParamInfo<RebootCase> &info) { return std::string(info.param.name); });

// Each row sets up three hurdles: the operation mode with its two overrides, the running update
// manager, and the requestor with the request's state.
struct AllowedCase
{
    const char *name;
    const char *mode, *requestor, *state;
    bool updateManagerRunning;
    const char *quessaEnvironment; // null: unset
    bool quessaFlag;
    bool allowed;
    const char *display; // the refusal's message, "" for none
};

void PrintTo(const AllowedCase &row, std::ostream *os)
{
    *os << row.name;
}

class CommandAllowed : public QueuedUpdateRules, public ::testing::WithParamInterface<AllowedCase>
{
};

const char kOfflineRefusal[] =
    "Deploy Command, Mode is recognised as Offline, but the Environment is Online. Command will not proceed";
const char kManagerRefusal[] = "An instance of TRELM is already running. Deployment not allowed";

TEST_P(CommandAllowed, ByEnvironmentUpdateManagerAndRequest)
{
    const AllowedCase &row = GetParam();
    // A null value unsets the variable, so one set on the machine running the tests cannot change
    // a row's outcome. It is in place before the executor is built.
    testsupport::ScopedEnvironment quessa("MINISOQUESSA", row.quessaEnvironment);
    HostedExecutor gate(false, true, &metadata, nullptr, CCommandExecutorSharedPtr(), reboot,
                        CSecurityUtilitySharedPtr(), false, row.quessaFlag, QString());
    gate.updateManagerRunning = row.updateManagerRunning;
    metadata.strings["Settings.OperationMode"] = QLatin1String(row.mode);
    metadata.strings["ZRPEVRA.OperationRequestor"] = QLatin1String(row.requestor);
    metadata.strings["Settings.RequestStatus"] = QLatin1String(row.state);
    takeEntries();
    EXPECT_EQ(gate.isCommandAllowed(), row.allowed);
    const std::vector<std::string> entries = takeEntries();
    // The offline refusal is logged as an error, the others as information, so the level is chosen
    // by the expected text.
    if (*row.display) {
        EXPECT_TRUE(contains(entries, std::string(row.display) == kOfflineRefusal
                                          ? errorEntry(QLatin1String(row.display))
                                          : infoEntry(QLatin1String(row.display))))
            << joined(entries);
    }
    // Counts the entries that refuse. The || chain adds at most 1 per entry, and a refused run
    // must show exactly one: the first hurdle that fails ends the check.
    int refusals = 0;
    for (const std::string &entry : entries)
        refusals += entry.find("Mode is recognised as Offline") != std::string::npos ||
                    entry.find("TRELM is already running") != std::string::npos ||
                    entry.find("not starting deployment") != std::string::npos;
    EXPECT_EQ(refusals, row.allowed ? 0 : 1) << joined(entries);
    // The variable switches the flag on with the value "1" alone; the run flag has the same effect
    // on the outcome but does not log this line.
    EXPECT_EQ(contains(entries, infoEntry(QStringLiteral("MINISOQUESSA flag is enabled\n"))),
              row.quessaEnvironment && std::string(row.quessaEnvironment) == "1");
}

// The hurdles come in a fixed order: with Offline set while the update manager runs, the offline
// refusal is the one given. "Offline" is matched exactly, so "offline" passes, whereas requestor
// and state are matched in any case. An administrator's request must have moved past Pending, and
// an empty state holds it back too, while a manager's passes even when Idle. The refusal quotes
// the requestor as it is stored.
INSTANTIATE_TEST_SUITE_P(
    QueuedUpdateRules, CommandAllowed,
    ::testing::Values(
        AllowedCase{"OfflineWhileOnline", "Offline", "", "", false, nullptr, false, false, kOfflineRefusal},
        AllowedCase{"OfflineWhileOnlineAndTheManagerRuns", "Offline", "OS Administrator", "Pending", true, nullptr,
                    false, false, kOfflineRefusal},
        AllowedCase{"OfflineInLowerCaseIsNotOffline", "offline", "", "", false, nullptr, false, true, ""},
        AllowedCase{"OfflineWithTheEnvironmentVariable", "Offline", "", "", false, "1", false, true, ""},
        AllowedCase{"OfflineWithTheRunFlag", "Offline", "", "", false, "0", true, true, ""},
        AllowedCase{"TheUpdateManagerRuns", "Online", "OS Administrator", "Pending", true, nullptr, false, false,
                    kManagerRefusal},
        AllowedCase{"AdministratorWhilePending", "Online", "OS Administrator", "Pending", false, nullptr, false, false,
                    "Operation Requestor is OS Administrator and Request state is Pending, not starting deployment "
                    "until staged or installing or scheduled state is reached"},
        AllowedCase{"AdministratorWithoutState", "Online", "os administrator", "", false, nullptr, false, false,
                    "Operation Requestor is os administrator and Request state is , not starting deployment until "
                    "staged or installing or scheduled state is reached"},
        AllowedCase{"AdministratorStagedInLowerCase", "Online", "os administrator", "staged", false, nullptr, false,
                    true, ""},
        AllowedCase{"ManagerWhileIdle", "Online", "ZRQuinsar", "Idle", false, nullptr, false, true, ""}),
    [](const ::testing::TestParamInfo<AllowedCase> &info) { return std::string(info.param.name); });

TEST_F(QueuedUpdateRules, ARefusedRunReadsNothingOfTheQueue)
{
    metadata.strings["Settings.OperationMode"] = QStringLiteral("Offline");
    // A member in the queue, so that a run which wrongly went on would have something to read.
    metadata.lists["updatetaskqueue.Members"] = {record(R"({"@odata.id":"/x"})")};
    EXPECT_EQ(executor->execute(), 15);
    // Being offline is refused with 15 and leaves no trace in the metadata, in contrast to the
    // running update manager below, which is reported there.
    EXPECT_TRUE(metadata.journal.empty()) << joined(metadata.journal);

    metadata.strings["Settings.OperationMode"] = QStringLiteral("Online");
    executor->updateManagerRunning = true;
    EXPECT_EQ(executor->execute(), 50);
    // The message ID's prefix follows the controller generation last seen.
    EXPECT_NE(joined(metadata.journal).find(".6.9.0.TrelmRunningInstanceFound\n"), std::string::npos)
        << joined(metadata.journal);
    EXPECT_NE(joined(metadata.journal).find("Settings.AdditionalMessageIDs="), std::string::npos);
    // When the message list cannot be written, the run gives 1 and not the 50 of the refusal it
    // failed to report.
    metadata.listWriteResult = 1;
    EXPECT_EQ(executor->execute(), 1);
    EXPECT_TRUE(reboot->calls.empty());
}

TEST_F(QueuedUpdateRules, AManagersResetWaitsOnceForItsState)
{
    // The two passes differ in what the sync after the wait brings: the empty text leaves the
    // state at Installing, the other moves it on.
    for (const char *later : {"", "InstalledPendingReboot"}) {
        SCOPED_TRACE(later);
        // Double, clock and journal are shared by both passes and must start each one empty.
        reboot->calls.clear();
        clock.sleeps.clear();
        metadata.journal.clear();
        metadata.strings["ZRPEVRA.OperationRequestor"] = QStringLiteral("fenlow");
        metadata.strings["Settings.RequestStatus"] = QStringLiteral("Installing");
        metadata.stateAfterSync = QLatin1String(later);
        takeEntries();
        const int answer = executor->processResetServerRequest(true);
        const std::vector<std::string> entries = takeEntries();
        // One wait of 30 seconds and no second one, even when the state has not moved by then.
        EXPECT_EQ(clock.sleeps, (std::vector<qint64>{30000}));
        EXPECT_TRUE(contains(entries, errorEntry(QStringLiteral("Current state is Installing, PEVRA will Wait for 30 "
                                                                "seconds for the state to be moved to "
                                                                "InstalledPendingReboot by Quinsar."))));
        // The boot time is stored in both passes, so even a reset that is then refused leaves this
        // mark.
        EXPECT_TRUE(contains(metadata.journal, "ZRPEVRA.LastBootUptime=20291201080000"));
        if (*later) {
            EXPECT_EQ(answer, 34);
            // The argument true reaches the reboot executor as an override; the next test passes
            // false and sees a plain "reboot".
            EXPECT_EQ(reboot->calls, (std::vector<std::string>{"reboot with override"}));
            EXPECT_TRUE(contains(entries, infoEntry(QStringLiteral("Operation requestor is fenlow and state is "
                                                                   "InstalledPendingReboot continue processing reset "
                                                                   "server request"))));
        } else {
            // A refused reset gives 1, never reaches the reboot executor, and writes both the
            // reason and the unchanged state back to the settings.
            EXPECT_EQ(answer, 1);
            EXPECT_TRUE(reboot->calls.empty());
            EXPECT_TRUE(contains(entries, infoEntry(QStringLiteral("Operation requestor is fenlow and state is "
                                                                   "Installing, could not honor the reset server "
                                                                   "request"))));
            EXPECT_TRUE(contains(metadata.journal, "Settings.MessageID=RebootCouldNotBeHonored"))
                << joined(metadata.journal);
            EXPECT_TRUE(contains(metadata.journal, "Settings.RequestStatus=Installing")) << joined(metadata.journal);
        }
    }
}

TEST_F(QueuedUpdateRules, ResetRequestsByRequestorAndPermission)
{
    // A manager already in InstalledPendingReboot: no wait.
    metadata.strings["ZRPEVRA.OperationRequestor"] = QStringLiteral("ZRV QUINSAR");
    // The state already fits, in lower case here, so the reset goes straight on without the 30
    // seconds.
    metadata.strings["Settings.RequestStatus"] = QStringLiteral("installedpendingreboot");
    // A value unlike the usual 34, to show that the reboot executor's answer is passed on as it
    // is.
    reboot->rebootAnswer = 56;
    EXPECT_EQ(executor->processResetServerRequest(false), 56);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(reboot->calls, (std::vector<std::string>{"reboot"}));

    // The administrator: the run needs its reboot.
    metadata.strings["ZRPEVRA.OperationRequestor"] = QStringLiteral("OS Administrator");
    metadata.journal.clear();
    reboot->rebootAnswer = 34;
    EXPECT_EQ(executor->processResetServerRequest(false), 34);
    // For the administrator the run's message is set before the reboot and stays even though the
    // reboot succeeds.
    EXPECT_EQ(executor->runMessageCode(), 87);
    EXPECT_TRUE(contains(metadata.journal, "Settings.MessageID=ZolQueuedUpdateRebootRequired"));

    // No permission to reboot at the end of a run.
    HostedExecutor refused(false, true, &metadata, nullptr, CCommandExecutorSharedPtr(), reboot,
                           CSecurityUtilitySharedPtr(), false, false, QString());
    // A new executor has no boot time of its own; without this copy the request would end at the
    // missing uptime and not at the missing permission.
    refused.bootTime = executor->bootTime;
    reboot->calls.clear();
    metadata.journal.clear();
    EXPECT_EQ(refused.processResetServerRequest(false), 1);
    EXPECT_TRUE(reboot->calls.empty());
    EXPECT_EQ(refused.runMessageCode(), 87);
    // Permission is asked last: the boot time and the message are already written when the request
    // is refused, so the need for a reboot stays on record.
    EXPECT_EQ(metadata.journal,
              (Journal{"ZRPEVRA.LastBootUptime=20291201080000", "Settings.MessageID=ZolQueuedUpdateRebootRequired"}));

    // No uptime: the empty boot time stored, nothing asked of the host.
    refused.bootTimeRead = false;
    refused.bootTime = QDateTime();
    metadata.journal.clear();
    // The override is passed here, so it is the missing boot time and not the missing permission
    // that stops the request. The single write shows that it stops before any message is set.
    EXPECT_EQ(refused.processResetServerRequest(true), 1);
    EXPECT_EQ(metadata.journal, (Journal{"ZRPEVRA.LastBootUptime="}));
    EXPECT_TRUE(reboot->calls.empty());
}

TEST_F(QueuedUpdateRules, ThePowerOffGoesThroughTheRebootExecutor)
{
    reboot->powerOffAnswer = 129;
    EXPECT_EQ(executor->requestHostPowerOff(false), 129);
    EXPECT_EQ(reboot->calls, (std::vector<std::string>{"power off 0"}));
    // The same call with no reboot executor at all: it answers 1 and does not dereference the null
    // pointer.
    HostedExecutor without(false, true, &metadata, nullptr, CCommandExecutorSharedPtr(), CCommandExecutorSharedPtr(),
                           CSecurityUtilitySharedPtr(), false, false, QString());
    EXPECT_EQ(without.requestHostPowerOff(false), 1);
    // The metadata's mark is enough to make this a self-update; the record may be null.
    metadata.bools["ZRPEVRA.IsSelfUpdate"] = true;
    EXPECT_TRUE(executor->isSelfUpdate(HSharedPtr()));
}

TEST_F(QueuedUpdateRules, ActivationInTheRebootModeAsksTheBootTime)
{
    metadata.updateMode = 87;
    // No stored boot, "None" or empty, counts here as a reboot detected, the opposite of what
    // isRequestedRebootPerformed answers for the same texts, so the two cannot share one rule.
    // Without an uptime no reboot can be told, and activation stays due.
    const struct
    {
        const char *stored; // null: 10 s before the boot
        bool bootRead;
        bool due;
    } rows[] = {{nullptr, true, false}, {"None", true, false}, {"", true, false}, {nullptr, false, true}};
    for (const auto &row : rows) {
        if (row.stored)
            metadata.strings["ZRPEVRA.LastBootUptime"] = QLatin1String(row.stored);
        else
            storeBootSecondsBefore(10);
        HostedExecutor activation(false, true, &metadata, nullptr, CCommandExecutorSharedPtr(), reboot,
                                  CSecurityUtilitySharedPtr(), false, false, QString());
        activation.bootTime = row.bootRead ? executor->bootTime : QDateTime();
        activation.bootTimeRead = row.bootRead;
        takeEntries();
        EXPECT_EQ(activation.performActivation(), row.due) << (row.stored ? row.stored : "10 s before");
        // The hint to verify goes with the refusal: it is logged in just those rows where
        // activation is not due.
        EXPECT_EQ(contains(takeEntries(), infoEntry(QStringLiteral("Reboot detected. Use -verify command to move the "
                                                                   "state to activated"))),
                  !row.due);
    }
    // 5 seconds is within the tolerance, so this is still the same boot and activation is due.
    storeBootSecondsBefore(5);
    EXPECT_TRUE(executor->performActivation());
}

TEST_F(QueuedUpdateRules, ActivationWithAnEmptyQueueIsNotDue)
{
    // In this mode the queue decides, not the boot time. No member list is given, so there is
    // nothing to activate, and the log names the request's state.
    metadata.updateMode = 86;
    metadata.strings["Settings.RequestStatus"] = QStringLiteral("Installing");
    takeEntries();
    EXPECT_FALSE(executor->performActivation());
    EXPECT_TRUE(contains(takeEntries(),
                         infoEntry(QStringLiteral("Current deploy status is Installing. Activation cannot be performed."))));
}

} // namespace

namespace {

// The start of a run up to the member list, which is empty here.
class QueuedUpdateStart : public QueuedUpdateRules
{
protected:
    // Each run gets a fresh executor, so no flag or message code passes from one to the next.
    // Unlike the base fixture's executor it has a command for clearing the staging directory.
    std::unique_ptr<HostedExecutor> newExecutor()
    {
        return std::unique_ptr<HostedExecutor>(new HostedExecutor(false, true, &metadata, nullptr, clear, reboot,
                                                                  CSecurityUtilitySharedPtr(), true, false,
                                                                  QString()));
    }
    // Counts its runs and gives a chosen answer. It is initialised after the base class, so the
    // metadata it points to already exists.
    QSharedPointer<ClearDouble> clear{new ClearDouble(&metadata)};
};

TEST_F(QueuedUpdateStart, AnEmptyQueueWritesNothingButTheBootMark)
{
    root.makeDirectory(QStringLiteral("/stage"));
    metadata.strings["ZRPEVRA.StagingDirectory"] = QStringLiteral("/stage");
    // Modes 86 and 88 put the stored boot back to "None", which later reads as no boot stored.
    // Mode 87 writes nothing, so a boot time stored by an earlier run survives.
    const struct
    {
        int mode;
        Journal writes;
    } rows[] = {{86, {"ZRPEVRA.LastBootUptime=None"}}, {88, {"ZRPEVRA.LastBootUptime=None"}}, {87, {}}};
    for (const auto &row : rows) {
        metadata.updateMode = row.mode;
        metadata.journal.clear();
        EXPECT_EQ(newExecutor()->execute(), 0) << row.mode;
        EXPECT_EQ(metadata.journal, row.writes) << row.mode;
    }
    // The staging directory exists, so it is cleared once in each of the three runs, even with an
    // empty queue.
    EXPECT_EQ(clear->runs, 3);
}

TEST_F(QueuedUpdateStart, AMissingStagingDirectoryIsMadeAndNotCleared)
{
    metadata.strings["ZRPEVRA.StagingDirectory"] = QStringLiteral("/new/stage");
    EXPECT_EQ(newExecutor()->execute(), 0);
    EXPECT_TRUE(QFileInfo(root.real(QStringLiteral("/new/stage"))).isDir());
    // A directory just made has nothing in it, so the clearing command is not run.
    EXPECT_EQ(clear->runs, 0);
}

TEST_F(QueuedUpdateStart, AStagingDirectoryThatCannotBeClearedEndsTheRun)
{
    root.makeDirectory(QStringLiteral("/stage"));
    metadata.strings["ZRPEVRA.StagingDirectory"] = QStringLiteral("/stage");
    // A waiting member, so the run would have work to do if it went on after the failed clearing.
    metadata.lists["updatetaskqueue.Members"] = {record(R"({"@odata.id":"/x"})")};
    clear->answer = 7;
    takeEntries();
    // The clearing command's own answer becomes the result of the run.
    EXPECT_EQ(newExecutor()->execute(), 7);
    EXPECT_TRUE(contains(takeEntries(), infoEntry(QStringLiteral("Clearing Staging directory failed"))));
    EXPECT_TRUE(metadata.writesOf("Settings.").empty());
}

TEST_F(QueuedUpdateStart, AStagingDirectoryInTheWindowsProfileIsReportedAndKept)
{
    // On a POSIX host backslashes are ordinary characters, so all that follows the slash is the
    // name of a single directory below the test's root.
    const QString directory = QStringLiteral("/C:\\WINDOWS\\SYSTEM32\\CONFIG\\SYSTEMPROFILE\\APPDATA\\LOCAL\\PEVRA\\x");
    metadata.strings["ZRPEVRA.StagingDirectory"] = directory;
    takeEntries();
    // Both entries below are information only; the run goes on and ends with 0.
    EXPECT_EQ(newExecutor()->execute(), 0);
    const std::vector<std::string> entries = takeEntries();
    EXPECT_TRUE(contains(entries, infoEntry(QStringLiteral("Current Staging directory is %1, installation might fail "
                                                           "for some components.")
                                                .arg(directory))))
        << joined(entries);
    EXPECT_TRUE(contains(entries, infoEntry(QStringLiteral("Changing the Staging directory to %1.").arg(directory))));
}

} // namespace

namespace {

// The update manager's service as the host shows it: a copy of sleep under
// the service's name, run from the host's root and found in its process
// list.
TEST_F(QueuedUpdateRules, TheUpdateManagersServiceRunningRefusesTheRun)
{
    const hosttools::StandInsOnPath standIns;
    root.makeDirectory(QStringLiteral("/opt/trelm"));
    const QString service = root.real(QStringLiteral("/opt/trelm/trelm_service_x64"));
    // A copy is needed because the process list shows the name of the started file. QFile::copy
    // takes the permissions along, so the copy can be executed.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), service));
    QProcess running;
    running.start(service, {QStringLiteral("60")});
    ASSERT_TRUE(running.waitForStarted());
    // Turns the double's fixed answer off, so the executor searches the host's processes itself.
    executor->askTheHost = true;
    metadata.lists["updatetaskqueue.Members"] = {record(R"({"@odata.id":"/x"})")};
    takeEntries();
    const int result = executor->execute();
    // The service is ended before the results are judged. waitForFinished() also reaps the
    // process; a dead but unreaped one could still be listed when the second run looks.
    running.kill();
    running.waitForFinished();
    EXPECT_EQ(result, 50);
    EXPECT_TRUE(contains(takeEntries(),
                         infoEntry(QStringLiteral("An instance of TRELM is already running. Deployment not allowed"))));
    EXPECT_NE(joined(metadata.journal).find(".TrelmRunningInstanceFound\n"), std::string::npos)
        << joined(metadata.journal);
    // The same executor is used again, so the answer must come from a new look at the processes
    // and not from a remembered one.
    EXPECT_EQ(executor->execute(), 0) << "once it has gone, the run goes on to the queue";
    EXPECT_FALSE(metadata.writesOf("Settings.MessageID=").empty());
}

} // namespace
