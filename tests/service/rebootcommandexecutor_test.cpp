// ACTIVATE and the power-off of a controller task against the esxcli
// stand-in: which requests may reboot, what the operator is asked, the
// exact argument vector esxcli receives, and what a failed command leaves
// behind. The data service is the recording stand-in.
#include "accesscommands_support.h"
#include "executorsupport.h"
#include "stagejournal.h"
#include "standinpath.h"

#include "app/zrtoolsapplication.h"
#include "constants/dataservice.h"
#include "staging/rebootcommandexecutor.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace executortest;
using settingsstore::kPevraData;
using settingsstore::kSettings;

namespace {

// The stand-in host booted at this time (seconds since the epoch).
const qint64 kBootTime = 1795000000;

QString bootRecord(qint64 secondsAfterBoot)
{
    return QDateTime::fromSecsSinceEpoch(kBootTime + secondsAfterBoot).toString(QStringLiteral("yyyyMMddhhmmss"));
}

// Records the pulls asked of the controller and answers them with success. The other writes go to
// the fixture's journal, which is handed to the base when the fixture is built.
class RebootMetadata : public RecordingMetadata
{
public:
    using RecordingMetadata::RecordingMetadata;
    // Notes the first two flags as digits and leaves the other two out: a pull with pullPEVRA true
    // and pullQN false becomes "pull 10".
    int syncFromNORVA(bool pullPEVRA, bool pullQN, bool, bool) override
    {
        journal.push_back(std::string("pull ") + (pullPEVRA ? "1" : "0") + (pullQN ? "1" : "0"));
        return 0;
    }
    // Separate from the fixture's member of the same name: a test reads the pulls through
    // meta.journal and the status writes through journal.
    Journal journal;
};

// The defaults together make a request that reboots when activated outside the task queue, so a
// test changes just the member whose effect it is after.
struct Request {
    QString requestStatus = QStringLiteral("installedpendingreboot");
    QString mode = QStringLiteral("ondemand");
    QString allowed = QStringLiteral("Ignore");
    QString action = QStringLiteral("Always");
    QString requestor = QStringLiteral("zrquinsar");
    // Seconds from the host's boot to the boot time on record. 0 means no boot since the record
    // was made, while a value well below zero looks like a host that has booted since.
    qint64 lastBootAfterBoot = 0;
};

class RebootRun : public ExecutorTest
{
protected:
    // The base is set up before the staging folder and the esxcli state are written under its
    // root. The host starts outside maintenance mode with a shutdown command that succeeds.
    void SetUp() override
    {
        ExecutorTest::SetUp();
        // The flag is static, so it outlives a fixture. It is cleared here and in TearDown so that
        // a run in the mini image leaves nothing for the next test.
        CZRTOOLSApplication::setMiniIsoQuessa(false);
        root.makeDirectory(QStringLiteral("/var/tmp/stage"));
        esxcliState(0, QStringLiteral("Disabled"));
    }
    void TearDown() override
    {
        CZRTOOLSApplication::setMiniIsoQuessa(false);
        ExecutorTest::TearDown();
    }

    void esxcliState(int shutdownStatus, const QString &maintenanceMode)
    {
        // The boot time goes in as a double because JSON numbers are held that way; at this size
        // the conversion is exact.
        QJsonObject state{{QStringLiteral("bootTime"), double(kBootTime)},
                          {QStringLiteral("shutdownStatus"), shutdownStatus},
                          {QStringLiteral("maintenanceMode"), maintenanceMode}};
        // A failed assertion returns from this helper alone, so the calling test records the
        // failure but still runs on.
        ASSERT_TRUE(hosttools::writeToolStateFile(root.real(QStringLiteral("/")).toStdString(), "esxcli", "state.json",
                                                  QJsonDocument(state).toJson().toStdString()));
    }

    // Writes the two records an activation reads, the settings and the program data. It has to run
    // before the executor does, and a test may call it again to put a changed request back to its
    // start.
    void plant(const Request &request)
    {
        plantDefaults(kSettings, [&](CHIntent &r) {
            r.setString("RequestStatus", request.requestStatus);
            r.setString("UpdateSubOperationAllowed", request.allowed);
            const HSharedPtr options(new CHIntent());
            options->setStringValue(QStringLiteral("Action"), request.action);
            options->setIntValue(QStringLiteral("DelaySeconds"), 300);
            // Spaces, quotes, a semicolon and a shell substitution in one text: splitting it into
            // words or passing it through a shell would change the argument esxcli receives.
            options->setStringValue(QStringLiteral("RebootMessage"), QStringLiteral("a \"b\"; $(x)"));
            // The member is taken out first so that the new record, with just these three members,
            // stands in its place.
            r.removeMember("RebootOptions");
            r.setHIntent("RebootOptions", options);
        });
        plantDefaults(kPevraData, [&](CHIntent &r) {
            r.setString("Mode", request.mode);
            r.setString("OperationRequestor", request.requestor);
            r.setString("StagingDirectory", "/var/tmp/stage");
            r.setString("LastBootUptime", bootRecord(request.lastBootAfterBoot));
        });
    }

    // The argument vectors esxcli's shutdown received, one text each.
    std::vector<std::string> shutdownCalls() const
    {
        std::vector<std::string> calls;
        QFile file(root.real(QStringLiteral("/sim/calls.jsonl")));
        if (!file.open(QIODevice::ReadOnly))
            return calls;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // The empty piece after the last newline parses to an empty object. Its tool is then
            // not "esxcli", and the line is skipped like another tool's call.
            const QJsonObject call = QJsonDocument::fromJson(line).object();
            const QJsonArray args = call.value(QStringLiteral("args")).toArray();
            if (call.value(QStringLiteral("tool")).toString() != QLatin1String("esxcli") || args.size() < 2 ||
                args.at(1).toString() != QLatin1String("shutdown"))
                continue;
            QStringList words;
            // The brackets keep the argument borders visible: one argument "a b" reads [a b], two
            // read [a][b].
            for (const QJsonValue &arg : args)
                words << QLatin1Char('[') + arg.toString() + QLatin1Char(']');
            calls.push_back(words.join(QString()).toStdString());
        }
        return calls;
    }

    // Looks for the whole entry, wherever it stands. Where the order matters, statusWrites is
    // compared instead.
    bool journalHas(const std::string &entry) const
    {
        return std::find(journal.begin(), journal.end(), entry) != journal.end();
    }
    // Keeps the order of the two members' writes and drops the rest, such as progress messages, so
    // a test can compare the full sequence. The rfind from position 0 is a test for the prefix.
    std::vector<std::string> statusWrites() const
    {
        std::vector<std::string> writes;
        for (const std::string &line : journal)
            if (line.rfind("set Settings.RequestStatus=", 0) == 0 || line.rfind("set Settings.MessageID=", 0) == 0)
                writes.push_back(line);
        return writes;
    }

    // Runs one activation on a fresh executor and returns its result, with what it printed in
    // console. With the default input a question meets the end of input at once, so an unexpected
    // prompt cannot leave the test waiting.
    int activate(bool confirmReboot, bool taskQueueMode, std::string &console, const QByteArray &input = QByteArray())
    {
        CRebootCommandExecutor executor(false, false, &meta, confirmReboot, taskQueueMode);
        if (override)
            executor.applyRequestOverrides(true);
        // The bool arrives as 1 or 0 and stands for the queue's verdict on the activation.
        executor.setIntArgument(activationAllowed);
        // The input and the capture both have to be in place before execute, and the text is taken
        // while the capture still lives.
        const accesstest::StandardInput in(input);
        testsupport::ConsoleCapture capture;
        const int result = executor.execute();
        console = capture.take();
        return result;
    }

    hosttools::StandInsOnPath standIns;
    testsupport::RecordingAuditLogFactory audit;
    RebootMetadata meta{journal, &dataService, &store};
    // The word is special to C++ only after a member function's declarator, so it can name a field
    // here.
    bool override = false;
    bool activationAllowed = true;
};

// The plain path through an activation: the controller is pulled, the status is recorded, the
// audit entry is made and esxcli is run once.
TEST_F(RebootRun, AForcedActivationHandsEsxcliTheReasonAsOneArgument)
{
    plant(Request());
    std::string console;
    EXPECT_EQ(activate(false, false, console), Success);
    EXPECT_EQ(console, "System is going to be rebooted in 10 seconds\n");
    // DelaySeconds 300 is not what the host is asked for.
    EXPECT_EQ(shutdownCalls(),
              std::vector<std::string>{"[system][shutdown][reboot][-d][10][-r][a \"b\"; $(x)]"});
    // The message comes before the state, and both are written although the host has yet to go
    // down.
    EXPECT_EQ(statusWrites(), (std::vector<std::string>{"set Settings.MessageID=Success",
                                                        "set Settings.RequestStatus=Activating"}));
    EXPECT_TRUE(journalHas("progress PEVRA.6.9.0.RebootingSystem args= split"));
    EXPECT_EQ(meta.journal, std::vector<std::string>{"pull 10"});
    ASSERT_EQ(audit.recording.calls.size(), 1u);
    EXPECT_EQ(audit.recording.calls[0].message, QStringLiteral("PEVRA is requesting system reboot"));
    EXPECT_EQ(audit.recording.calls[0].targetMask, 3u);
    EXPECT_EQ(audit.recording.calls[0].codeType, 1);
    // The log in the staging folder holds one argument to a line, which shows again that the
    // message was passed whole.
    EXPECT_EQ(testsupport::readAll(root.real(QStringLiteral("/var/tmp/stage/pevrasystemreboot.log"))),
              QByteArray("system\nshutdown\nreboot\n-d\n10\n-r\na \"b\"; $(x)"));
}

// One activation and its expected outcome. Rows that do reboot stand among the refusals to mark
// where each condition ends.
struct Refusal {
    const char *name;
    Request request;
    // The value of MINISOQUESSA during the run, or null in the rows that give none.
    const char *miniIso;
    int result;
    const char *console;
    // The MessageID recorded, "" for none.
    const char *messageId;
};

// Lets GoogleTest show the row's name in its messages in place of the bytes of the struct.
void PrintTo(const Refusal &row, std::ostream *os)
{
    *os << row.name;
}

// Starts from the default request and applies the edit, so each row of the table shows just what
// sets it apart.
Request with(std::function<void(Request &)> edit)
{
    Request request;
    edit(request);
    return request;
}

class RebootRefusal : public RebootRun, public ::testing::WithParamInterface<Refusal>
{
};

const char *const kManual = "Manual reboot is required as Operation requestor requested a manual reboot\n";
const char *const kRebooting = "System is going to be rebooted in 10 seconds\n";

// The Action is compared with its case: "always" is refused like "Never", yet "No" reboots, so a
// value other than "Always" is not refused as such. For the mini image "01" lifts the check on the
// staged state and "yes" does not.
INSTANTIATE_TEST_SUITE_P(
    Requests, RebootRefusal,
    ::testing::Values(
        Refusal{"ActionNever", with([](Request &r) { r.action = "Never"; }), nullptr, 1, kManual, ""},
        Refusal{"ActionInLowerCase", with([](Request &r) { r.action = "always"; }), nullptr, 1, kManual, ""},
        Refusal{"ActionEmpty", with([](Request &r) { r.action = ""; }), nullptr, 1, kManual, ""},
        Refusal{"ActionNoStillReboots", with([](Request &r) { r.action = "No"; }), nullptr, Success, kRebooting,
                "Success"},
        Refusal{"Staged", with([](Request &r) { r.requestStatus = "Staged"; }), nullptr, 1,
                "Current deploy status is Staged. Activation cannot be performed.\n", ""},
        Refusal{"StagedInMiniImage", with([](Request &r) { r.requestStatus = "Staged"; }), "01", Success, kRebooting,
                "Success"},
        Refusal{"StagedWithMiniImageYes", with([](Request &r) { r.requestStatus = "Staged"; }), "yes", 1,
                "Current deploy status is Staged. Activation cannot be performed.\n", ""},
        Refusal{"AutoDeployWithoutReboot",
                with([](Request &r) {
                    // The operation allowed stops at the deploy, so the run waits for the update
                    // manager to allow the reboot.
                    r.mode = "autodeploy";
                    r.allowed = "StageDeploy";
                }),
                nullptr, 1, "", "WaitingForUpdateManagerInstruction"},
        Refusal{"AutoDeployAllowedReboot",
                with([](Request &r) {
                    // Here it is the other way round: the reboot is allowed, but the mode ends
                    // with the deploy, which gives a different message.
                    r.mode = "autodeploy";
                    r.allowed = "Reboot";
                }),
                nullptr, 1, "", "HigherPEVRAModeIsNeeded"},
        Refusal{"AutoDeployRebootAllowedReboot",
                with([](Request &r) {
                    // Mode and allowed operation both reach as far as the reboot, so neither holds
                    // it back.
                    r.mode = "AutoDeployReboot";
                    r.allowed = "StageDeployReboot";
                }),
                nullptr, Success, kRebooting, "Success"},
        Refusal{"BootedSinceTheDeploy", with([](Request &r) { r.lastBootAfterBoot = -6; }), nullptr, 1,
                "Reboot detected. Use -verify command to move the state to activated\n", ""},
        // The host's boot is worked out from an uptime read a moment before the
        // program's clock, so it lies up to a few seconds late on a loaded
        // machine: the row keeps well inside the 5 s tolerance.
        Refusal{"BootWithinTolerance", with([](Request &r) { r.lastBootAfterBoot = -1; }), nullptr, Success,
                kRebooting, "Success"}),
    [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

// Each row is run without a confirmation and outside the task queue, so its outcome comes from the
// planted records and the environment alone.
TEST_P(RebootRefusal, DecidesBeforeAnythingIsRun)
{
    const Refusal &row = GetParam();
    plant(row.request);
    testsupport::ScopedEnvironment miniIso("MINISOQUESSA", row.miniIso);
    std::string console;
    EXPECT_EQ(activate(false, false, console), row.result);
    EXPECT_EQ(console, row.console);
    EXPECT_EQ(stagejournal::lastMessage(journal), row.messageId);
    // The return code alone would not show a reboot that was asked for and then reported as
    // refused, so the calls are counted too.
    EXPECT_EQ(shutdownCalls().size(), row.result == Success ? 1u : 0u);
    if (row.result != Success) {
        EXPECT_FALSE(journalHas("set Settings.RequestStatus=Activating"));
    }
    // A refusal by the managers keeps the state as it was.
    if (*row.messageId && row.result != Success) {
        // The two AutoDeploy refusals get here. The last state written must equal the planted one,
        // "installedpendingreboot", so the activation can be tried again.
        EXPECT_EQ(stagejournal::lastSet(journal, "RequestStatus"), row.request.requestStatus.toStdString());
    }
}

// The length is given beside the text because one input has a NUL inside, where a plain C string
// would end: "n\0yes\n" counts 6 bytes.
struct Answer {
    const char *name;
    const char *input;
    int length;
    bool goesOn;
};

void PrintTo(const Answer &row, std::ostream *os)
{
    *os << row.name;
}

class RebootConfirmation : public RebootRun, public ::testing::WithParamInterface<Answer>
{
};

// A "yes" in either case counts wherever it stands in the first line, so "oh yes ok" goes on,
// while "y" is too short. What follows the first newline or a NUL does not count.
INSTANTIATE_TEST_SUITE_P(Answers, RebootConfirmation,
                         ::testing::Values(Answer{"EndOfInput", "", 0, false}, Answer{"EmptyLine", "\n", 1, false},
                                           Answer{"Capitals", "YES\n", 4, true},
                                           Answer{"AmongWords", "oh yes ok\n", 10, true},
                                           Answer{"Y", "y\n", 2, false}, Answer{"No", "no\n", 3, false},
                                           Answer{"YesOnTheNextLine", "n\nyes\n", 6, false},
                                           Answer{"EndsAtNul", "n\0yes\n", 6, false}),
                         [](const ::testing::TestParamInfo<Answer> &info) { return std::string(info.param.name); });

// An answer that does not go on must leave no trace: neither a call to esxcli nor a status write,
// so the request stays ready for another try.
TEST_P(RebootConfirmation, OnlyAYesGoesOn)
{
    const Answer &row = GetParam();
    plant(Request());
    std::string console;
    const int result = activate(true, false, console, QByteArray(row.input, row.length));
    const std::string prompt = "Ready to activate need to reboot the server proceed with reboot?[yes/no]:";
    if (row.goesOn) {
        EXPECT_EQ(result, Success);
        EXPECT_EQ(console, prompt + kRebooting);
        EXPECT_EQ(shutdownCalls().size(), 1u);
    } else {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(console, prompt + "Activate aborted\n");
        EXPECT_TRUE(shutdownCalls().empty());
        EXPECT_TRUE(statusWrites().empty());
    }
}

// A failed reboot on a host outside maintenance mode tells the managers so,
// then records the failure; both console logs stay in the staging folder.
TEST_F(RebootRun, AFailedRebootProbesTheMaintenanceMode)
{
    for (const char *mode : {"Disabled", "Enabled"}) {
        SCOPED_TRACE(mode);
        // The journal would otherwise carry the first mode's writes into the second comparison.
        // The request is planted again too, as the failed run has left ActivateFailed behind.
        journal.clear();
        esxcliState(1, QLatin1String(mode));
        plant(Request());
        std::string console;
        EXPECT_EQ(activate(false, false, console), RebootError);
        EXPECT_EQ(console, "Reboot Failed\n");
        std::vector<std::string> expected{"set Settings.MessageID=Success", "set Settings.RequestStatus=Activating"};
        // Made a string so that the texts are compared and not the two pointers.
        if (mode == std::string("Disabled"))
            expected.push_back("set Settings.MessageID=SystemNotInMaintenanceMode");
        // The failure is recorded last in both modes, so RebootError is the message that remains
        // even after the maintenance mode message.
        expected.insert(expected.end(),
                        {"set Settings.MessageID=RebootError", "set Settings.RequestStatus=ActivateFailed"});
        EXPECT_EQ(statusWrites(), expected);
        EXPECT_EQ(journalHas("sync 10"), mode == std::string("Disabled"));
        EXPECT_TRUE(QFile::exists(root.real(QStringLiteral("/var/tmp/stage/pevrasystemreboot.log"))));
        EXPECT_EQ(testsupport::readAll(root.real(QStringLiteral("/var/tmp/stage/pevramaintenancemode.log"))).trimmed(),
                  QByteArray(mode));
    }
}

// A failing status write ends the run with its code before esxcli runs; the
// failure record's own failure hides the failure text.
TEST_F(RebootRun, AFailedStatusWriteEndsTheRun)
{
    plant(Request());
    meta.syncResult = 17;
    std::string console;
    EXPECT_EQ(activate(false, false, console), 17);
    EXPECT_TRUE(shutdownCalls().empty());
    // The audit entry comes after the status writes, so a run that ends there does not claim a
    // reboot.
    EXPECT_TRUE(audit.recording.calls.empty());
}

// In task-queue mode the caller records the state, and an "OS
// Administrator" request follows the queue's verdict.
TEST_F(RebootRun, TheTaskQueueDecidesForTheOperatingSystemAdministrator)
{
    Request request;
    // Written in small letters to show that the requestor is matched whatever its case.
    request.requestor = QStringLiteral("os administrator");
    request.requestStatus = QStringLiteral("Idle");
    plant(request);
    std::string console;
    activationAllowed = false;
    EXPECT_EQ(activate(false, true, console), 1);
    EXPECT_EQ(console, "");
    // The refused run wrote no status, so the same planted request serves for the second run.
    activationAllowed = true;
    EXPECT_EQ(activate(false, true, console), Success);
    // The journal was not cleared in between, so this holds for both runs.
    EXPECT_TRUE(statusWrites().empty());
    EXPECT_TRUE(journalHas("progress PEVRA.6.9.0.RebootingSystem args= split"));
}

// The override lets an "Idle" request through, a state with no deploy waiting for a reboot, and
// gives the audit entry a text of its own.
TEST_F(RebootRun, AResetServerTaskRebootsInAnyState)
{
    Request request;
    request.requestStatus = QStringLiteral("Idle");
    plant(request);
    override = true;
    std::string console;
    EXPECT_EQ(activate(false, true, console), Success);
    ASSERT_EQ(audit.recording.calls.size(), 1u);
    EXPECT_EQ(audit.recording.calls[0].message,
              QStringLiteral("PEVRA is requesting system reboot in order to perform reset server task"));
}

// The power-off of a "HostPoweroff" task: no precondition, no options, the
// fixed reason.
TEST_F(RebootRun, APowerOffAsksForTheFixedReason)
{
    Request request;
    request.requestStatus = QStringLiteral("Idle");
    request.action = QStringLiteral("Never");
    plant(request);
    for (bool taskQueue : {false, true}) {
        SCOPED_TRACE(taskQueue);
        journal.clear();
        // Confirmation is switched on, yet no input is supplied: the power-off prints its notice
        // and asks nothing.
        CRebootCommandExecutor executor(false, false, &meta, true, taskQueue);
        testsupport::ConsoleCapture capture;
        EXPECT_EQ(executor.preExecute(false), Success);
        EXPECT_EQ(capture.take(), "System is going to be Shutdown in 10 seconds\n");
        EXPECT_TRUE(journalHas("progress PEVRA.6.9.0.ShuttingDown args= split"));
        // Outside the task queue the executor records the state itself; within it that is left to
        // the caller.
        EXPECT_EQ(journalHas("set Settings.RequestStatus=Activating"), !taskQueue);
    }
    // One call from each pass of the loop, as the call file is kept. The reason is the literal
    // "ShutdownMessage" and not the planted RebootMessage.
    EXPECT_EQ(shutdownCalls(), (std::vector<std::string>{"[system][shutdown][poweroff][-d][10][-r][ShutdownMessage]",
                                                         "[system][shutdown][poweroff][-d][10][-r][ShutdownMessage]"}));
}

// A power-off that esxcli refuses has its own code and message but ends in the same state as a
// failed reboot, ActivateFailed.
TEST_F(RebootRun, AFailedPowerOffRecordsShutDownError)
{
    esxcliState(3, QStringLiteral("Enabled"));
    plant(Request());
    CRebootCommandExecutor executor(false, false, &meta, false, false);
    testsupport::ConsoleCapture capture;
    EXPECT_EQ(executor.preExecute(false), ShutDownError);
    EXPECT_EQ(capture.take(), "Shutdown Failed\n");
    EXPECT_EQ(stagejournal::lastMessage(journal), "ShutDownError");
    EXPECT_EQ(stagejournal::lastSet(journal, "RequestStatus"), "ActivateFailed");
}

} // namespace
