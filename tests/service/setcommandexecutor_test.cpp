// The SET executor over a real settings store and a data service that
// answers every write: what it shows, what the stored records hold
// afterwards, the order of its effects (namespace writes, the request made
// pending, the REGISTER and DEREGISTER executors, the backup), the state
// rules that refuse a key, and the staging-directory move.
#include "../common/foreignfilesystem.h"
#include "cutrecordwrite.h"
#include "metadatastandins.h"
#include "otherstagerun.h"
#include "settingsstore_fixture.h"

#include "config/setcommandexecutor.h"
#include "dataservice/pevrametadatainterface.h"
#include "dataservice/stagingdirectorycheck.h"
#include "platform/global.h"
#include "state/command.h"
#include "zol/norvaadapter.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <memory>
#include <ostream>

using namespace settingsstore;
using namespace metadatatest;

namespace {

// The metadata interface with the controller's queue and a refused
// namespace write under the test's control.
class TestMetadata : public CPEVRAMetadataInterface
{
public:
    using CPEVRAMetadataInterface::CPEVRAMetadataInterface;
    bool hasTaskQueueEntries() override { return queueEntries; }
    int setSettingsNamespace(const CZRToolsSettingsNS &ns, const CZRToolsSettingsNS *read) override
    {
        // A planted failure returns before the base class runs: no record is stored and the data
        // service sees no call. That is why the SettingsWriteFails case expects an empty list of
        // effects.
        return settingsAnswer != 0 ? settingsAnswer : CPEVRAMetadataInterface::setSettingsNamespace(ns, read);
    }
    int setPEVRANamespace(const CZRToolsNS &ns, const CZRToolsNS *read) override
    {
        // Tested before programAnswer, so a dropped write reports success even when a failure is
        // planted too.
        if (programDropped)
            return 0;
        return programAnswer != 0 ? programAnswer : CPEVRAMetadataInterface::setPEVRANamespace(ns, read);
    }
    bool queueEntries = false;
    int settingsAnswer = 0;
    int programAnswer = 0;
    // The write answers 0 but the record does not take it.
    bool programDropped = false;
};

// A sub-executor that notes its run among the data-service calls, so the
// order of every effect reads from one list.
class StandIn : public CCommandExecutor
{
public:
    // The data service is borrowed for its call list only, and must outlive the executor's runs.
    StandIn(CPEVRAMetadataInterface *metadata, PlannedDataService *journal, const char *name)
        : CCommandExecutor(false, true, metadata), m_journal(journal), m_name(name)
    {
    }
    int execute() override
    {
        // The key is left empty on purpose: effects() then prints the bare name, so a run shows as
        // "register" among entries such as "setPEVRANamespace ZRPEVRA".
        m_journal->calls.push_back({m_name, QString(), std::nullopt});
        return answer;
    }
    // What execute() returns. A value other than 0 plays a failed sub-executor, as in the
    // RegisterFails case, where 3 becomes the result of the whole run.
    int answer = 0;

private:
    PlannedDataService *m_journal;
    std::string m_name;
};

class SetExecutorTest : public SettingsStoreTest
{
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        // Planted before the stack is built, so the first executor already finds both records.
        plantRecords({}, {});
        adapter.reset(new RecordingAdapter());
        buildStack(adapter.get());
    }

    // Builds everything that depends on the controller. A test can call it again with another
    // adapter, as the legacy controller test does; the new data service then starts with an empty
    // call list. The adapter is not owned here and must outlive the stack.
    void buildStack(CNORVAAdapter *controller)
    {
        dataService.reset(new PlannedDataService(controller));
        metadata.reset(new TestMetadata(dataService.get(), &store, false));
        registerExecutor.reset(new StandIn(metadata.get(), dataService.get(), "register"));
        deregisterExecutor.reset(new StandIn(metadata.get(), dataService.get(), "deregister"));
        backupExecutor.reset(new StandIn(metadata.get(), dataService.get(), "backup"));
    }

    // The two records as a SET finds them: idle, on demand, the operator's.
    void plantRecords(const std::function<void(CHIntent &)> &program,
                      const std::function<void(CHIntent &)> &settings) const
    {
        // The common values are set first and the test's callback runs last, so a test can
        // override them, for instance Mode or RequestStatus. An empty function, written {} by the
        // callers, is skipped. Each call plants both records anew, which also undoes what an
        // earlier run stored in these members.
        plantDefaults(kPevraData, [&](CHIntent &r) {
            r.setString("Mode", "ondemand");
            r.setString("ServiceState", "Disabled");
            r.setString("OperationRequestor", "OS Administrator");
            r.setBool("IsSelfUpdate", false);
            if (program)
                program(r);
        });
        plantDefaults(kSettings, [&](CHIntent &r) {
            r.setString("RequestStatus", "Idle");
            r.setBool("EnableZolQueuedUpdates", false);
            if (settings)
                settings(r);
        });
    }

    // A new executor for each call, so nothing an earlier run kept in its executor, such as an
    // accepted IsSelfUpdate, reaches the next one. What carries over between runs is in the stored
    // records and in the call list.
    std::unique_ptr<CSetCommandExecutor> executor(const HIntentList &parameters, bool fromImport = false)
    {
        return std::unique_ptr<CSetCommandExecutor>(new CSetCommandExecutor(
            false, false, metadata.get(), parameters, registerExecutor, deregisterExecutor, backupExecutor,
            QStringLiteral("/opt/pevra/bin"), fromImport));
    }

    // One run: its result, with what it printed in console.
    int run(const HIntentList &parameters, bool fromImport = false)
    {
        // The capture covers only this run. console is overwritten each time, so after two runs in
        // one test it holds the output of the second alone.
        testsupport::ConsoleCapture capture;
        const int result = executor(parameters, fromImport)->execute();
        console = capture.take();
        return result;
    }

    // The calls that change something, with their namespace: the whole
    // writes, the one-member writes, the sub-executors.
    std::vector<std::string> effects() const
    {
        // The list is not cleared between runs: a test with two runs sees the effects of both
        // unless it clears dataService->calls first.
        std::vector<std::string> list;
        // Reads are left out by name: rfind with position 0 matches only a leading "get", and
        // loadNamespace is the one other read. A call with the name setBool and the key Settings
        // becomes "setBool Settings".
        for (const Call &call : dataService->calls) {
            if (call.name.rfind("get", 0) == 0 || call.name == "loadNamespace")
                continue;
            list.push_back(call.key.isEmpty() ? call.name : call.name + " " + call.key.toStdString());
        }
        return list;
    }

    std::string text(const QString &className, const char *member) const
    {
        const HSharedPtr record = stored(className);
        // A missing record gives a text of its own, so it cannot pass for an empty member.
        return record ? record->getStringValue(QLatin1String(member)).toStdString() : "<no record>";
    }
    int number(const QString &className, const char *member) const
    {
        const HSharedPtr record = stored(className);
        return record ? record->getInt(QLatin1String(member)) : -1;
    }
    bool flag(const QString &className, const char *member) const
    {
        const HSharedPtr record = stored(className);
        // A missing record reads as false. An expected false therefore does not prove that the
        // record exists, while an expected true does.
        return record && record->getBoolValue(QLatin1String(member));
    }
    bool nestedFlag(const char *recordName, const char *member) const
    {
        const HSharedPtr record = stored(kSettings);
        // Goes one level down, to a record held inside the settings such as InstallationOptions. A
        // missing outer or inner record reads as false.
        const HSharedPtr nested = record ? record->getHIntentValue(QLatin1String(recordName)) : HSharedPtr();
        return nested && nested->getBoolValue(QLatin1String(member));
    }

    // Both adapters are declared before the data service and the metadata built on them, so they
    // are destroyed after those. The legacy one stays empty except in the test that needs it.
    std::unique_ptr<RecordingAdapter> adapter;
    std::unique_ptr<CNORVAAdapter> legacyAdapter;
    std::unique_ptr<PlannedDataService> dataService;
    std::unique_ptr<TestMetadata> metadata;
    // Shared pointers, because each CSetCommandExecutor is handed the same three. The fixture
    // keeps its own, so a test can set answer before the run.
    QSharedPointer<StandIn> registerExecutor, deregisterExecutor, backupExecutor;
    std::string console;
};

// ---- the run as a whole ----

TEST_F(SetExecutorTest, TwoKeysAreShownWrittenSettingsFirstAndBackedUpOnce)
{
    // The planted 5 and false differ from the values given, so the checks below can only pass if
    // the run changed them.
    plantRecords([](CHIntent &r) { r.setInt("PollingIntervalInMinutes", 5); },
                 [](CHIntent &r) { r.setBool("SaveLogs", false); });
    EXPECT_EQ(run(parameterList({{SetKeySaveLogs, "true"}, {SetKeyPollingIntervalInMinutes, "30"}})), 0);
    EXPECT_EQ(console, "Set SaveLogs: True\n\nSet PollingIntervalInMinutes : 30\n\n");
    EXPECT_TRUE(flag(kSettings, "SaveLogs"));
    EXPECT_EQ(number(kPevraData, "PollingIntervalInMinutes"), 30);
    // One write for each namespace, however many keys it takes, and a single backup after both.
    EXPECT_EQ(effects(), (std::vector<std::string>{"setSettingsNamespace Settings", "setPEVRANamespace ZRPEVRA",
                                                   "backup"}));
}

TEST_F(SetExecutorTest, AnEmptyListWritesNothingAndStillBacksUp)
{
    EXPECT_EQ(run(HIntentList()), 0);
    EXPECT_EQ(console, "");
    EXPECT_EQ(effects(), std::vector<std::string>{"backup"});
}

TEST_F(SetExecutorTest, TheListHandedOverReplacesTheParameters)
{
    plantRecords({}, [](CHIntent &r) { r.setBool("SaveLogs", false); });
    // The interval 9 is given to the constructor only to be replaced. The 5 expected at the end is
    // the planted default, which shows that the first list was dropped and not merged.
    const std::unique_ptr<CSetCommandExecutor> set = executor(parameterList({{SetKeyPollingIntervalInMinutes, "9"}}), true);
    set->setStringArgument(parameterList({{SetKeySaveLogs, "true"}}));
    ASSERT_EQ(set->parameters().size(), 1);
    testsupport::ConsoleCapture capture;
    EXPECT_EQ(set->execute(), 0);
    EXPECT_EQ(capture.take(), "Set SaveLogs: True\n\n");
    EXPECT_EQ(number(kPevraData, "PollingIntervalInMinutes"), 5);
}

// Each way a run ends without the backup, and the code it returns.
struct EndCase
{
    const char *name;
    HIntentList parameters;
    const char *requestStatus;
    // The planted answers in the order settings write, program write, register; 0 lets the step
    // succeed. The braces of the cases are positional, so a new field here shifts every case.
    int settingsAnswer, programAnswer, registerAnswer;
    int result;
    std::vector<std::string> effects;
};

void PrintTo(const EndCase &c, std::ostream *os) { *os << c.name; }

class SetExecutorEnds : public SetExecutorTest, public ::testing::WithParamInterface<EndCase>
{
};

TEST_P(SetExecutorEnds, WithoutBackup)
{
    // "backup" appears in no case's expected effects, so comparing the whole list also checks that
    // the backup did not run.
    const EndCase &c = GetParam();
    plantRecords({}, [&](CHIntent &r) { r.setString("RequestStatus", c.requestStatus); });
    metadata->settingsAnswer = c.settingsAnswer;
    metadata->programAnswer = c.programAnswer;
    registerExecutor->answer = c.registerAnswer;
    EXPECT_EQ(run(c.parameters), c.result);
    EXPECT_EQ(effects(), c.effects);
}

// The codes 7, 8 and 3 are planted answers and must come back unchanged as the result. The
// executor gives 15 for a refused key and 16 for a value it does not take, both before any write.
// Nothing is rolled back: when the program write fails with 8, the settings write stays in the
// effects, and when registering fails with 3, the program write does.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetExecutorEnds,
    ::testing::Values(
        EndCase{"RefusedByTheStateRules", parameterList({{SetKeyStageRetryCount, "3"}}), "Staging", 0, 0, 0, 15, {}},
        EndCase{"NoKey", parameterList({{0, "x"}}), "Idle", 0, 0, 0, 15, {}},
        EndCase{"NotABaselineUri", parameterList({{SetKeyBaselineUri, "ftp://h/b.iso"}}), "Idle", 0, 0, 0, 16, {}},
        EndCase{"SettingsWriteFails", parameterList({{SetKeySaveLogs, "true"}, {SetKeyPollingIntervalInMinutes, "30"}}),
                "Idle", 7, 0, 0, 7, {}},
        EndCase{"ProgramWriteFails", parameterList({{SetKeySaveLogs, "true"}, {SetKeyPollingIntervalInMinutes, "30"}}),
                "Idle", 0, 8, 0, 8, {"setSettingsNamespace Settings"}},
        EndCase{"RegisterFails", parameterList({{SetKeyMode, "AutoStage"}}), "Idle", 0, 0, 3, 3,
                {"setPEVRANamespace ZRPEVRA", "register"}}),
    [](const ::testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

// A namespace whose record file could not be written is not saved: the run
// ends with the write's failure as when the controller refused it, and
// nothing of it is sent on.
struct CutRecordCase
{
    const char *name;
    // Points at kSettings or kPevraData. The test uses it to choose the record to cut and, by
    // comparing the text, to decide what must have been saved.
    const QString *cutRecord;
    const char *message;
    std::vector<std::string> effects;
};

void PrintTo(const CutRecordCase &c, std::ostream *os) { *os << c.name; }

class SetExecutorCutWrite : public SetExecutorTest, public ::testing::WithParamInterface<CutRecordCase>
{
};

TEST_P(SetExecutorCutWrite, FailsWithTheWritesMessage)
{
    const CutRecordCase &c = GetParam();
    plantRecords([](CHIntent &r) { r.setInt("PollingIntervalInMinutes", 5); },
                 [](CHIntent &r) { r.setBool("SaveLogs", false); });
    int result = 0;
    {
        // The inner scope ends the cut right after the run, so the checks that follow work on the
        // records with writing back to normal.
        const testsupport::CutRecordWrite cut(*c.cutRecord);
        result = run(parameterList({{SetKeySaveLogs, "true"}, {SetKeyPollingIntervalInMinutes, "30"}}));
    }

    EXPECT_NE(result, 0);
    EXPECT_NE(console.find(c.message), std::string::npos) << console;
    EXPECT_EQ(effects(), c.effects) << "no backup, and nothing of the record that was not saved sent on";
    // Settings are saved before the program record. With the settings cut, neither record changes;
    // with the program record cut, SaveLogs is already stored as true and stays so, while the
    // interval is still 5.
    if (*c.cutRecord == kSettings)
        EXPECT_FALSE(flag(kSettings, "SaveLogs"));
    else
        EXPECT_TRUE(flag(kSettings, "SaveLogs"));
    EXPECT_EQ(number(kPevraData, "PollingIntervalInMinutes"), 5);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetExecutorCutWrite,
    ::testing::Values(CutRecordCase{"SettingsRecord", &kSettings, "Failed to write into PEVRA settings namespace", {}},
                      CutRecordCase{"ProgramRecord", &kPevraData, "Failed to write into PEVRA namespace",
                                    {"setSettingsNamespace Settings"}}),
    [](const ::testing::TestParamInfo<CutRecordCase> &info) { return std::string(info.param.name); });

TEST_F(SetExecutorTest, ARefusedModeAndRetryCountInStagingWriteNothing)
{
    plantRecords([](CHIntent &r) { r.setString("Mode", "autodeploy"); },
                 [](CHIntent &r) { r.setString("RequestStatus", "Staging"); });
    // Both keys are refused, so nothing is accepted and the run ends with 15. Only the mode
    // explains itself on the console; the retry count is refused without a line.
    EXPECT_EQ(run(parameterList({{SetKeyMode, "autostage"}, {SetKeyStageRetryCount, "3"}})), 15);
    EXPECT_EQ(console, "Mode cannot be set from autodeploy to autostage in the Staging state\n");
    EXPECT_EQ(effects(), std::vector<std::string>{});
    EXPECT_EQ(text(kPevraData, "Mode"), "autodeploy");
}

TEST_F(SetExecutorTest, ARefusedRecordFollowedByAnAcceptedOneEndsInZero)
{
    plantRecords({}, [](CHIntent &r) { r.setString("RequestStatus", "Staging"); });
    // One accepted key after the refusal is enough for 0, so the result alone does not tell that
    // StageRetryCount was refused. Its stored 2 is the planted default, not the 3 given.
    EXPECT_EQ(run(parameterList({{SetKeyStageRetryCount, "3"}, {SetKeySaveLogs, "false"}})), 0);
    EXPECT_FALSE(flag(kSettings, "SaveLogs"));
    EXPECT_EQ(number(kSettings, "StageRetryCount"), 2);
}

// ---- the self-update's internal keys ----

TEST_F(SetExecutorTest, SelfUpdateOpensTheInternalKeysOnlyForTheRecordsAfterIt)
{
    plantRecords([](CHIntent &r) { r.setString("OperationRequestor", "ZRQuinsar"); }, {});
    // Keys are judged in list order. OperationRequestor comes while the run is not yet a
    // self-update and is refused; IsSelfUpdate is then accepted, in any letter case, and the
    // accepted key makes the result 0.
    EXPECT_EQ(run(parameterList({{SetKeyOperationRequestor, "Fenlow"}, {SetKeyIsSelfUpdate, "TRUE"}})), 0)
        << "the ISSELFUPDATE write follows the refusal";
    EXPECT_EQ(text(kPevraData, "OperationRequestor"), "ZRQuinsar");
    EXPECT_TRUE(flag(kPevraData, "IsSelfUpdate"));

    plantRecords([](CHIntent &r) { r.setString("OperationRequestor", "ZRQuinsar"); }, {});
    // With the order turned round, the same requestor is taken, and so is RequestStatus, another
    // internal key.
    EXPECT_EQ(run(parameterList({{SetKeyIsSelfUpdate, "true"}, {SetKeyOperationRequestor, "Fenlow"},
                                 {SetKeyRequestStatus, "Staged"}})),
              0);
    EXPECT_EQ(text(kPevraData, "OperationRequestor"), "Fenlow");
    EXPECT_EQ(text(kSettings, "RequestStatus"), "Staged");

    plantRecords({}, {});
    // Only a true value is accepted for this key; "false" is refused with 15 and prints nothing.
    EXPECT_EQ(run(parameterList({{SetKeyIsSelfUpdate, "false"}})), 15);
    EXPECT_EQ(console, "");
}

TEST_F(SetExecutorTest, TheAdministratorAsRequestorClearsTheSubOperation)
{
    plantRecords({}, [](CHIntent &r) { r.setString("UpdateSubOperationAllowed", "stagedeploy"); });
    // The name is recognized without regard to letter case but stored as typed: "os administrator"
    // resets UpdateSubOperationAllowed to Ignore and stays in lower case in the record.
    EXPECT_EQ(run(parameterList({{SetKeyIsSelfUpdate, "true"}, {SetKeyOperationRequestor, "os administrator"}}),
                  true),
              0);
    EXPECT_EQ(text(kSettings, "UpdateSubOperationAllowed"), "Ignore");
    EXPECT_EQ(text(kPevraData, "OperationRequestor"), "os administrator");
}

// ---- the baseline URI ----

TEST_F(SetExecutorTest, ANewBaselineIsShownMaskedStoredWholeAndStartsARequest)
{
    // Plants leftovers of an earlier request. The new baseline must clear all three: DirectDeploy
    // becomes false, the sub-operation Ignore and the version an empty text.
    plantRecords({}, [](CHIntent &r) {
        r.setBool("DirectDeploy", true);
        r.setString("UpdateSubOperationAllowed", "stagedeploy");
        r.setString("UriBaselineVersion", "1.2");
    });
    EXPECT_EQ(run(parameterList({{SetKeyBaselineUri, "https://user:pw@host/sp.iso"}})), 0);
    EXPECT_EQ(console, "Set Baseline URI: https://<********>host/sp.iso\n"
                       "Issue stage/deploy/deployreboot command for the new baseline setting to take effect\n\n");
    EXPECT_EQ(text(kSettings, "UriBaseline"), "https://user:pw@host/sp.iso");
    EXPECT_EQ(text(kSettings, "UriBaselineVersion"), "");
    EXPECT_EQ(text(kSettings, "RequestStatus"), "Pending");
    EXPECT_FALSE(flag(kSettings, "DirectDeploy"));
    EXPECT_EQ(text(kSettings, "UpdateSubOperationAllowed"), "Ignore");
    EXPECT_EQ(text(kPevraData, "OperationRequestor"), "OS Administrator");
    // The whole settings write comes first and the writes of single members that start the request
    // follow. The order matters to whoever picks up a pending request: the new baseline is already
    // stored by then.
    EXPECT_EQ(effects(), (std::vector<std::string>{"setSettingsNamespace Settings", "setString Settings",
                                                   "setString ZRPEVRA", "setBool Settings", "backup"}));
    // The password must stay out of the log as well, so the whole log is searched and not only the
    // entries of one class.
    EXPECT_FALSE(wholeLog().contains("pw@"));
}

TEST_F(SetExecutorTest, TheSameBaselineFromAnImportStartsNoRequest)
{
    plantRecords([](CHIntent &r) { r.setString("Mode", "AutoStage"); },
                 [](CHIntent &r) { r.setBool("DirectDeploy", true); });
    // Run as an import, so the value is stored without a request: the status stays Idle,
    // DirectDeploy keeps its planted true, and neither hint about the next command or the mode is
    // printed. The effects hold no write of a single member.
    EXPECT_EQ(run(parameterList({{SetKeyBaselineUri, "https://h/sp.iso"}}), true), 0);
    EXPECT_EQ(console, "Set Baseline URI: https://h/sp.iso\n\n");
    EXPECT_EQ(text(kSettings, "RequestStatus"), "Idle");
    EXPECT_TRUE(flag(kSettings, "DirectDeploy"));
    EXPECT_EQ(effects(), (std::vector<std::string>{"setSettingsNamespace Settings", "backup"}));
}

TEST_F(SetExecutorTest, AnAutomaticModeTakesTheBaselineAndTurnsTheQueueOff)
{
    // The queue flag is planted true because a real baseline and the controller's queue exclude
    // each other: taking the first turns the second off.
    plantRecords([](CHIntent &r) { r.setString("Mode", "AutoDeploy"); },
                 [](CHIntent &r) { r.setBool("EnableZolQueuedUpdates", true); });
    EXPECT_EQ(run(parameterList({{SetKeyBaselineUri, "http://h/sp.iso"}})), 0);
    EXPECT_EQ(console, "Set Baseline URI: http://h/sp.iso\n"
                       "The Mode is already set to Auto. Service will pick up the new baseline setting automatically\n\n");
    EXPECT_FALSE(flag(kSettings, "EnableZolQueuedUpdates"));

    plantRecords({}, [](CHIntent &r) { r.setBool("EnableZolQueuedUpdates", true); });
    // None is no baseline to install from, so it leaves the queue flag as it was.
    EXPECT_EQ(run(parameterList({{SetKeyBaselineUri, "None"}})), 0);
    EXPECT_TRUE(flag(kSettings, "EnableZolQueuedUpdates"));
}

TEST_F(SetExecutorTest, AMaskedBaselineFromABackupKeepsTheStoredOne)
{
    plantRecords({}, [](CHIntent &r) { r.setString("UriBaseline", "https://u:secret@h/x.iso"); });
    // A backup holds the masked form, and storing it would destroy the credentials. The key is
    // passed over with a log entry, and the SaveLogs key beside it still takes effect.
    EXPECT_EQ(run(parameterList({{SetKeyBaselineUri, "https://<********>h/x.iso"}, {SetKeySaveLogs, "true"}}), true),
              0);
    EXPECT_EQ(text(kSettings, "UriBaseline"), "https://u:secret@h/x.iso");
    EXPECT_EQ(console, "Set SaveLogs: True\n\n");
    EXPECT_TRUE(hasEntry(takeEntries(), testsupport::infoEntry(QStringLiteral(
                                            "Baseline URI https://<********>h/x.iso holds masked credentials; the "
                                            "stored baseline URI is kept"))));

    EXPECT_EQ(run(parameterList({{SetKeyBaselineUri, "https://<********>h/x.iso"}})), 0) << "neither refused nor invalid";
    // The list covers both runs: the first wrote the settings for SaveLogs and backed up, the
    // second had nothing to write and only backed up.
    EXPECT_EQ(effects(), (std::vector<std::string>{"setSettingsNamespace Settings", "backup", "backup"}));
}

TEST_F(SetExecutorTest, TheControllerQueueRefusesAnyBaselineButNone)
{
    metadata->queueEntries = true;
    // The refusal depends on the value: a real URI ends with 15 while the queue has entries.
    EXPECT_EQ(run(parameterList({{SetKeyBaselineUri, "https://h/sp.iso"}})), 15);
    EXPECT_EQ(console, "Set baselineuri can be set only when Zol task queue is empty\n");
    EXPECT_EQ(text(kSettings, "UriBaseline"), "None");
    plantRecords({}, [](CHIntent &r) { r.setString("UriBaseline", "https://h/old.iso"); });
    // queueEntries is still true here. Clearing the baseline is allowed, since None cannot compete
    // with the queued work.
    EXPECT_EQ(run(parameterList({{SetKeyBaselineUri, "None"}})), 0);
    EXPECT_EQ(text(kSettings, "UriBaseline"), "None");
}

TEST_F(SetExecutorTest, TurningTheQueueOnDropsTheBaseline)
{
    plantRecords({}, [](CHIntent &r) { r.setString("UriBaseline", "https://h/b.iso"); });
    // The counterpart of the automatic-mode test: one key changes two members. The console
    // therefore shows two messages, the second for a baseline that was not among the parameters.
    EXPECT_EQ(run(parameterList({{SetKeyEnableZolQueuedUpdates, "true"}})), 0);
    EXPECT_EQ(console, "Successfully set Enable Zol queued update to : true\nSet Baseline URI: None\n\n");
    EXPECT_EQ(text(kSettings, "UriBaseline"), "None");
    EXPECT_TRUE(flag(kSettings, "EnableZolQueuedUpdates"));
    EXPECT_EQ(text(kSettings, "RequestStatus"), "Idle") << "the dropped baseline starts no request";
}

TEST_F(SetExecutorTest, TheQueueFlagNeedsTheRedfishController)
{
    // The last argument marks the controller as not being Redfish. The stack is built again on
    // this adapter because the data service takes it at construction.
    legacyAdapter.reset(new CNORVAAdapter(QStringLiteral("/opt/pevra/bin"), false, false));
    buildStack(legacyAdapter.get());
    EXPECT_EQ(run(parameterList({{SetKeyEnableZolQueuedUpdates, "true"}})), 0);
    EXPECT_EQ(console, "Set enable Zol queued flag is valid only on systems Vyr10 and above\n");
    EXPECT_FALSE(flag(kSettings, "EnableZolQueuedUpdates"));
    // The flag is turned down with a message, not refused: the result is 0 and the backup still
    // runs, but no namespace is written.
    EXPECT_EQ(effects(), std::vector<std::string>{"backup"});
}

// ---- the option records ----

TEST_F(SetExecutorTest, ForceOptionsGatherUntilNoneClearsThem)
{
    plantRecords({}, [](CHIntent &r) { r.setString("RequestStatus", "StageFailed"); });
    // Two separate runs, so the options have to gather in the stored record. FIRMWARE sets
    // FirmwareOnly, DOWNGRADE then adds Downgrade, and Rewrite, which was not asked for, stays
    // false. The console checked below is that of the second run only.
    EXPECT_EQ(run(parameterList({{SetKeyForce, "FIRMWARE"}})), 0);
    EXPECT_EQ(run(parameterList({{SetKeyForce, "DOWNGRADE"}})), 0);
    EXPECT_EQ(console, "Set ForceOptions: DOWNGRADE\nForce options will take effect during next stage/deploy operation\n\n");
    EXPECT_TRUE(nestedFlag("InstallationOptions", "Downgrade"));
    EXPECT_TRUE(nestedFlag("InstallationOptions", "FirmwareOnly"));
    EXPECT_FALSE(nestedFlag("InstallationOptions", "Rewrite"));

    EXPECT_EQ(run(parameterList({{SetKeyForce, "ALL"}})), 0);
    for (const char *member : {"Downgrade", "Rewrite", "FirmwareOnly", "SoftwareOnly"})
        EXPECT_TRUE(nestedFlag("InstallationOptions", member)) << member;
    // None clears all four members at once; no other value in this test takes an option away.
    EXPECT_EQ(run(parameterList({{SetKeyForce, "None"}})), 0);
    for (const char *member : {"Downgrade", "Rewrite", "FirmwareOnly", "SoftwareOnly"})
        EXPECT_FALSE(nestedFlag("InstallationOptions", member)) << member;
}

TEST_F(SetExecutorTest, OptionTextsFollowTheStoredState)
{
    // Each row gives a stored state and the two messages it leads to. A staged request needs a new
    // stage command, a pending one gets no hint, and an idle one announces the next operation. The
    // state is printed as stored, here "staged" in lower case.
    const struct
    {
        const char *state;
        const char *force;
        const char *optional;
    } cases[] = {
        {"staged",
         "Set ForceOptions: REWRITE\nCurrent deploy status is staged. For force options to take effect reissue the "
         "stage command\n",
         "Set OptionalComponents: SNMP,WBEM\nCurrent deploy status is staged. For OptionalComponents to take effect "
         "reissue the stage command\n"},
        {"Pending", "Set ForceOptions: REWRITE\n", "Set OptionalComponents: SNMP,WBEM\n"},
        {"Idle", "Set ForceOptions: REWRITE\nForce options will take effect during next stage/deploy operation\n",
         "Set OptionalComponents: SNMP,WBEM\nOptionalComponents settings will take effect during next stage/deploy "
         "operation\n"},
    };
    for (const auto &c : cases) {
        plantRecords({}, [&](CHIntent &r) { r.setString("RequestStatus", c.state); });
        EXPECT_EQ(run(parameterList({{SetKeyForce, "REWRITE"}, {SetKeyOptionalComponents, "SNMP,WBEM"}})), 0);
        // The messages follow each other directly, and one empty line closes the block after the
        // last of them.
        EXPECT_EQ(console, std::string(c.force) + c.optional + "\n") << c.state;
        EXPECT_TRUE(nestedFlag("OptionalComponents", "SNMP"));
        EXPECT_TRUE(nestedFlag("OptionalComponents", "WBEM"));
        EXPECT_FALSE(nestedFlag("OptionalComponents", "YLQ"));
    }
}

TEST_F(SetExecutorTest, RebootOptionsChangeOnlyTheMembersGiven)
{
    // The delay is one member of a nested record. All three are planted so that a setter building
    // a new record, instead of changing the stored one, would lose "Never" and "kept" and fail.
    plantRecords({}, [](CHIntent &r) {
        HSharedPtr options(new CHIntent());
        options->setString("Action", "Never");
        options->setString("RebootMessage", "kept");
        options->setLongLong("DelaySeconds", 600);
        r.setHIntentValue("RebootOptions", options);
    });
    EXPECT_EQ(run(parameterList({{SetKeyRebootDelay, "120"}})), 0);
    EXPECT_EQ(console,
              "Set RebootDelay: 120\nRebootOptions settings will take effect during the next activation operation\n\n");
    const HSharedPtr settings = stored(kSettings);
    ASSERT_TRUE(settings);
    const HSharedPtr options = settings->getHIntentValue("RebootOptions");
    ASSERT_TRUE(options);
    EXPECT_EQ(options->getStringValue("Action"), "Never");
    EXPECT_EQ(options->getStringValue("RebootMessage"), "kept");
    EXPECT_EQ(options->getInt("DelaySeconds"), 120);
}

// ---- flags and texts ----

TEST_F(SetExecutorTest, RebootAllowedTakesEverySpellingOfYesAndNo)
{
    // The planted value is the opposite of the expected one in each row, so a setter that does
    // nothing cannot pass. Any text other than yes or true counts as no: "maybe" turns a planted
    // true into false and is not reported as an error.
    const struct
    {
        const char *value;
        bool planted, expected;
    } cases[] = {{"yes", false, true}, {"YES", false, true}, {"True", false, true},
                 {"no", true, false},  {"False", true, false}, {"maybe", true, false}};
    for (const auto &c : cases) {
        plantRecords({}, [&](CHIntent &r) { r.setBool("RebootAllowed", c.planted); });
        EXPECT_EQ(run(parameterList({{SetKeyRebootAllowed, c.value}}), true), 0);
        EXPECT_EQ(flag(kSettings, "RebootAllowed"), c.expected) << c.value;
        EXPECT_EQ(console, std::string("Successfully set reboot allowed flag to : ") + (c.expected ? "true" : "false") +
                               "\n");
    }
}

TEST_F(SetExecutorTest, SettersKeepTheirOwnSpellings)
{
    // The messages do not come in list order. TpmBypassFlag and IgnoreWarnings stand third and
    // fourth but print first, as a block closed by an empty line; LastBootUpTime, the first key,
    // opens the second block. The values 11 and 1 lie just outside the ranges 0-10 and 2-1440.
    // Failed setters print their message and leave the result at 0.
    EXPECT_EQ(run(parameterList({{SetKeyLastBootUpTime, "2024-05-01"}, {SetKeyStageRetryCount, "11"},
                                 {SetKeyTpmBypassFlag, "FALSE"}, {SetKeyIgnoreWarnings, "maybe"},
                                 {SetKeyPollingIntervalInMinutes, "1"}})),
              0);
    EXPECT_EQ(console, "Set TpmByPassFlag: False\nFailed to set IgnoreWarnings\n\n"
                       "Setting Lastbootuptime to 2024-05-01 succedded\n "
                       "Failed to set StageRetryCount: Value given is out of range (0-10)\n"
                       "Failed to set PollingIntervalInMinutes: Value given is out of range (2-1440)\n\n");
    EXPECT_EQ(text(kPevraData, "LastBootUptime"), "2024-05-01");
    EXPECT_FALSE(flag(kSettings, "TpmByPassFlag"));
}

TEST_F(SetExecutorTest, ServerCredentialsPassAndChangeNothingTheCertificateIsRefused)
{
    // The two server credentials are accepted but lead to no namespace write, so only the backup
    // remains. The certificate is refused like an unknown key.
    EXPECT_EQ(run(parameterList({{SetKeyZolUserName, "u"}, {SetKeyZolPassword, "p"}})), 0);
    EXPECT_EQ(effects(), std::vector<std::string>{"backup"});
    EXPECT_EQ(run(parameterList({{SetKeyZolCertificate, "c"}})), 15);
}

// ---- the mode and the service ----

TEST_F(SetExecutorTest, AnAutomaticModeRegistersTheServiceAfterTheRootWrite)
{
    EXPECT_EQ(run(parameterList({{SetKeyMode, "AutoStage"}})), 0);
    EXPECT_EQ(console, "Set Mode: AutoStage\nService will be registered and started\n");
    EXPECT_EQ(text(kPevraData, "Mode"), "AutoStage");
    // The program record is written before the registration, so a service that starts at once
    // already reads the new mode.
    EXPECT_EQ(effects(), (std::vector<std::string>{"setPEVRANamespace ZRPEVRA", "register", "backup"}));
    // The process-wide service mode must follow the stored mode; the deregistration test checks
    // the way back.
    EXPECT_TRUE(CGlobal::isServiceMode());
    EXPECT_TRUE(hasEntry(takeEntries(), testsupport::infoEntry(QStringLiteral(
                                            "PEVRA's mode of operation is changing from ondemand to AutoStage"))));
}

TEST_F(SetExecutorTest, OnAnEsxi700HostTheServiceStateIsWrittenInstead)
{
    // On such a host neither the register nor the deregister executor runs. The service state is
    // written as a single member instead, which is the extra "setString ZRPEVRA" between the
    // program write and the backup.
    CGlobal::setESXi700Host(true);
    EXPECT_EQ(run(parameterList({{SetKeyMode, "AutoStage"}})), 0);
    EXPECT_EQ(console, "Set Mode: AutoStage\n\n");
    EXPECT_EQ(text(kPevraData, "ServiceState"), "Running");
    EXPECT_EQ(effects(), (std::vector<std::string>{"setPEVRANamespace ZRPEVRA", "setString ZRPEVRA", "backup"}));

    EXPECT_EQ(run(parameterList({{SetKeyMode, "ondemand"}})), 0);
    EXPECT_EQ(text(kPevraData, "ServiceState"), "Disabled");
    EXPECT_FALSE(CGlobal::isServiceMode());
}

TEST_F(SetExecutorTest, LeavingAnAutomaticModeDeregistersTheService)
{
    plantRecords([](CHIntent &r) {
        r.setString("Mode", "autodeploy");
        r.setString("ServiceState", "Running");
    }, {});
    // Set to true first, so that the false expected at the end comes from this run and not from an
    // initial value.
    CGlobal::setServiceMode(true);
    EXPECT_EQ(run(parameterList({{SetKeyMode, "OnDemand"}})), 0);
    EXPECT_EQ(console, "Set Mode: OnDemand\nService will be stopped and unregistered\n");
    EXPECT_EQ(effects(), (std::vector<std::string>{"setPEVRANamespace ZRPEVRA", "deregister", "backup"}));
    EXPECT_FALSE(CGlobal::isServiceMode());
}

TEST_F(SetExecutorTest, TheSameModeEitherRestartsADisabledServiceOrChangesNothing)
{
    plantRecords([](CHIntent &r) { r.setString("Mode", "autostage"); }, {});
    // The modes are compared without regard to letter case, so "autostage" and "AutoStage" are the
    // same. ServiceState is planted as Disabled, though, and an automatic mode needs its service:
    // it is registered again without a console message.
    EXPECT_EQ(run(parameterList({{SetKeyMode, "AutoStage"}})), 0);
    EXPECT_EQ(console, "");
    EXPECT_EQ(effects(), (std::vector<std::string>{"setPEVRANamespace ZRPEVRA", "register", "backup"}));

    // Without this the list compared below would still hold the three effects of the first run.
    dataService->calls.clear();
    plantRecords([](CHIntent &r) { r.setString("Mode", "ondemand"); }, {});
    EXPECT_EQ(run(parameterList({{SetKeyMode, "OnDemand"}})), 0);
    EXPECT_EQ(console, "Mode already set to OnDemand\n");
    // On demand needs no service, so an unchanged mode leads to no write and no sub-executor.
    EXPECT_EQ(effects(), std::vector<std::string>{"backup"});
}

TEST_F(SetExecutorTest, ASelfUpdateRestoringOnDemandAfterAQueuedDeployKeepsStaging)
{
    // Three things meet here: a self-update, a restored mode of ondemand and a record saying that
    // the last deployment came from the controller's queue. The stored autostage then wins over
    // the value of the backup, which is only logged.
    plantRecords([](CHIntent &r) { r.setString("Mode", "autostage"); },
                 [](CHIntent &r) { r.setString("InstallOrStageOccurredViaMode", "DeployedInOnDemandZolQueuedMode"); });
    EXPECT_EQ(run(parameterList({{SetKeyIsSelfUpdate, "true"}, {SetKeyMode, "ondemand"}}), true), 0);
    EXPECT_EQ(text(kPevraData, "Mode"), "autostage");
    EXPECT_TRUE(hasEntry(takeEntries(), testsupport::infoEntry(QStringLiteral("Mode value in backup config is ondemand"))));
}

// ---- the state rules ----

struct RuleCase
{
    const char *name;
    int keyId;
    const char *value;
    const char *requestStatus;
    const char *mode;
    const char *requestor;
    // The flag in the stored record, not the key given to the run. The two differ: a stored true
    // lets ondemand change to AutoDeploy while Installing, yet does not open the internal keys, as
    // the InternalKeyWithoutSelfUpdate case shows.
    bool storedSelfUpdate;
    bool queueEntries;
    bool allowed;
    const char *console;
};

void PrintTo(const RuleCase &c, std::ostream *os) { *os << c.name; }

class SetExecutorRules : public SetExecutorTest, public ::testing::WithParamInterface<RuleCase>
{
};

TEST_P(SetExecutorRules, DecideFromTheStoredState)
{
    const RuleCase &c = GetParam();
    plantRecords(
        [&](CHIntent &r) {
            r.setString("Mode", c.mode);
            r.setString("OperationRequestor", c.requestor);
            r.setBool("IsSelfUpdate", c.storedSelfUpdate);
        },
        [&](CHIntent &r) { r.setString("RequestStatus", c.requestStatus); });
    metadata->queueEntries = c.queueEntries;
    // The rule is asked directly, with an empty parameter list, so nothing is executed or written.
    // An allowed key must print nothing, and the cases also hold refusals without a message.
    const std::unique_ptr<CSetCommandExecutor> set = executor(HIntentList());
    testsupport::ConsoleCapture capture;
    EXPECT_EQ(set->isSettingAllowed(c.keyId, QString::fromUtf8(c.value)), c.allowed);
    EXPECT_EQ(capture.take(), c.console);
}

const char *const kAdmin = "OS Administrator";

// The mode cases show how the pair of old and new mode decides together with the state. From
// autostage in Staging, AutoDeploy is allowed because it goes further, while OnDemand is refused;
// in Staged, OnDemand is allowed. From autodeploy, OnDemand is allowed in InstalledPendingReboot,
// but from autodeployreboot it is not. The same mode is allowed even in Staging. A requestor
// counts as Quinsar for "ZRQuinsar" and for "ZRV Quinsar", and the message repeats the name as
// stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetExecutorRules,
    ::testing::Values(
        RuleCase{"ModeOutOfAutoDeployInStaged", SetKeyMode, "AutoStage", "Staged", "autodeploy", kAdmin, false, false,
                 false, "Mode cannot be set from autodeploy to AutoStage in the Staged state\n"},
        RuleCase{"ModeOutOfAutoDeployInIdle", SetKeyMode, "AutoStage", "Idle", "autodeploy", kAdmin, false, false, true,
                 ""},
        RuleCase{"ModeSameInStaging", SetKeyMode, "AUTODEPLOY", "Staging", "autodeploy", kAdmin, false, false, true, ""},
        RuleCase{"OnDemandFromAutoStageInStaged", SetKeyMode, "OnDemand", "Staged", "autostage", kAdmin, false, false,
                 true, ""},
        RuleCase{"OnDemandFromAutoStageInStaging", SetKeyMode, "OnDemand", "Staging", "autostage", kAdmin, false, false,
                 false, "Mode cannot be set from autostage to OnDemand in the Staging state\n"},
        RuleCase{"AutoDeployFromAutoStageInStaging", SetKeyMode, "AutoDeploy", "Staging", "autostage", kAdmin, false,
                 false, true, ""},
        RuleCase{"AutoDeployFromOnDemandInInstalling", SetKeyMode, "AutoDeploy", "Installing", "ondemand", kAdmin,
                 false, false, false, "Mode cannot be set from ondemand to AutoDeploy in the Installing state\n"},
        RuleCase{"AutoDeployFromOnDemandInInstallingDuringSelfUpdate", SetKeyMode, "AutoDeploy", "Installing",
                 "ondemand", kAdmin, true, false, true, ""},
        RuleCase{"AutoDeployFromOnDemandInPending", SetKeyMode, "AutoDeploy", "Pending", "ondemand", kAdmin, false,
                 false, true, ""},
        RuleCase{"LeaveAutoDeployPendingReboot", SetKeyMode, "ondemand", "InstalledPendingReboot", "autodeploy", kAdmin,
                 false, false, true, ""},
        RuleCase{"LeaveAutoDeployRebootPendingReboot", SetKeyMode, "ondemand", "InstalledPendingReboot",
                 "autodeployreboot", kAdmin, false, false, false,
                 "Mode cannot be set from autodeployreboot to ondemand in the InstalledPendingReboot state\n"},
        RuleCase{"UnknownStoredModeOnlyWhenIdle", SetKeyMode, "autostage", "Staged", "auto", kAdmin, false, false,
                 false, "Mode cannot be set from auto to autostage in the Staged state\n"},
        RuleCase{"StagingDirectoryInPending", SetKeyStagingDirectory, "/x", "Pending", "ondemand", kAdmin, false, false,
                 true, ""},
        RuleCase{"StagingDirectoryInStageFailed", SetKeyStagingDirectory, "/x", "StageFailed", "ondemand", kAdmin,
                 false, false, true, ""},
        RuleCase{"StagingDirectoryInActivating", SetKeyStagingDirectory, "/x", "Activating", "ondemand", kAdmin, false,
                 false, false,
                 "Failed to set StagingDirectory: Current deploy status is Activating. Staging directory cannot be "
                 "changed in this state.\n"},
        RuleCase{"ForceInStaging", SetKeyForce, "ALL", "Staging", "ondemand", kAdmin, false, false, false,
                 "Failed to set ForceOptions: ForceOptions cannot be set in the Staging state\n"},
        RuleCase{"OptionalComponentsInStaging", SetKeyOptionalComponents, "YLQ", "Staging", "ondemand", kAdmin, false,
                 false, false,
                 "Failed to set OptionalComponents: OptionalComponents cannot be set in the Staging state\n"},
        RuleCase{"OccurredModeInInstalling", SetKeyInstallStageOccurredMode, "None", "Installing", "ondemand", kAdmin,
                 false, false, false, ""},
        RuleCase{"BaselineInStaging", SetKeyBaselineUri, "https://h/b.iso", "Staging", "ondemand", kAdmin, false, false,
                 false, "Failed to set Baseline URI: Baseline URI cannot be set in the Staging state\n"},
        RuleCase{"BaselineUnderQuinsar", SetKeyBaselineUri, "https://h/b.iso", "Idle", "ondemand", "ZRQuinsar", false,
                 false, false,
                 "Failed to set Baseline URI: Server is under Quinsar control, Baseline URI cannot be changed. Contact "
                 "your Quinsar administrator to change baseline\n"},
        RuleCase{"BaselineForFenlow", SetKeyBaselineUri, "https://h/b.iso", "Idle", "ondemand", "Fenlow", false, false,
                 true, ""},
        RuleCase{"QueueFlagAdminIdle", SetKeyEnableZolQueuedUpdates, "true", "Idle", "ondemand", kAdmin, false, false,
                 true, ""},
        RuleCase{"QueueFlagAdminPending", SetKeyEnableZolQueuedUpdates, "true", "Pending", "ondemand", kAdmin, false,
                 false, false, "Setting enable Zol queued update flag is not allowed in state Pending\n"},
        RuleCase{"QueueFlagFenlowIdle", SetKeyEnableZolQueuedUpdates, "true", "Idle", "ondemand", "Fenlow", false,
                 false, false, "Setting enable Zol queued update flag is not allowed in state Idle\n"},
        RuleCase{"QueueFlagUnderQuinsar", SetKeyEnableZolQueuedUpdates, "true", "Idle", "ondemand", "ZRV Quinsar",
                 false, false, false,
                 "Setting enable Zol queued update flag is not allowed when system is under ZRV Quinsar control. "
                 "Contact your Quinsar administrator to change the flag\n"},
        RuleCase{"InternalKeyWithoutSelfUpdate", SetKeyRequestStatus, "Idle", "Idle", "ondemand", kAdmin, true, false,
                 false, ""},
        RuleCase{"KeyAboveThirty", 31, "x", "Idle", "ondemand", kAdmin, false, false, false, ""}),
    [](const ::testing::TestParamInfo<RuleCase> &info) { return std::string(info.param.name); });

// ---- the staging directory ----

class StagingDirectoryTest : public SetExecutorTest
{
protected:
    void SetUp() override
    {
        // The base class first builds the root and the executors; only then can the old directory
        // be filled with a package and an input file, the content that the tests look for
        // afterwards.
        SetExecutorTest::SetUp();
        root.makeDirectory(kOld);
        writeFile(kOld + QStringLiteral("/swpackages/a.zip"), "staged");
        writeFile(kOld + QStringLiteral("/input.xml"), "input");
        // An earlier stage's directory: the agent's marker is in it.
        ASSERT_TRUE(markStagingDirectory(kOld));
    }
    // Points the record at the old directory again and sets the request state. A second call
    // within a test undoes a directory stored by an earlier run; it does not bring back files
    // already removed.
    void useState(const char *state) const
    {
        plantRecords([&](CHIntent &r) { r.setString("StagingDirectory", kOld); },
                     [&](CHIntent &r) { r.setString("RequestStatus", state); });
    }
    void writeFile(const QString &systemPath, const char *content) const
    {
        // Creates the parent directories too, so a test can name a file in a directory it has not
        // made. The paths are system paths, and root.real() places them under the temporary root.
        QDir().mkpath(QFileInfo(root.real(systemPath)).path());
        QFile file(root.real(systemPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    bool exists(const QString &systemPath) const { return QFileInfo::exists(root.real(systemPath)); }
    // A SET to "/vmfs/volumes/ds2/new" that stores the new directory and
    // keeps the old one, for the reason given.
    void expectTheOldDirectoryKept(const std::string &why)
    {
        // Keeping the old directory does not fail the command: the new value is stored, the result
        // is 0, and the reason is printed ahead of the general line about the failed removal.
        EXPECT_EQ(run(parameterList({{SetKeyStagingDirectory, "/vmfs/volumes/ds2/new"}})), 0);
        EXPECT_EQ(console, "Set StagingDirectory: /vmfs/volumes/ds2/new\n\nPrevious staging directory "
                           "/vmfs/volumes/ds1/stage is kept: " + why + "\n"
                           "Failed to remove previous staging directory /vmfs/volumes/ds1/stage\n");
        EXPECT_TRUE(exists(kOld + QStringLiteral("/swpackages/a.zip")));
        EXPECT_EQ(text(kPevraData, "StagingDirectory"), "/vmfs/volumes/ds2/new");
    }

    // Initialized with the object and so ready before SetUp, which uses it to lay out the files.
    const QString kOld = QStringLiteral("/vmfs/volumes/ds1/stage");
};

TEST_F(StagingDirectoryTest, AStagedRequestMovesToTheNewDirectory)
{
    useState("Staged");
    // Only the parent is laid out; the run itself has to make the directory "new".
    root.makeDirectory(QStringLiteral("/vmfs/volumes/ds2"));
    EXPECT_EQ(run(parameterList({{SetKeyStagingDirectory, "/vmfs/volumes/ds2/new"}})), 0);
    // The lines show the order: copy, store, delete. The old directory goes last, so at any
    // earlier failure the staged components still exist where the record points.
    EXPECT_EQ(console, "Staged components moved to /vmfs/volumes/ds2/new\n"
                       "Set StagingDirectory: /vmfs/volumes/ds2/new\n\n"
                       "Previous staging directory /vmfs/volumes/ds1/stage deleted\n");
    EXPECT_TRUE(exists(QStringLiteral("/vmfs/volumes/ds2/new/swpackages/a.zip")));
    EXPECT_TRUE(exists(QStringLiteral("/vmfs/volumes/ds2/new/input.xml")));
    EXPECT_FALSE(exists(kOld));
    EXPECT_EQ(text(kPevraData, "StagingDirectory"), "/vmfs/volumes/ds2/new");
}

TEST_F(StagingDirectoryTest, ANewDirectoryInsideTheOldKeepsTheOld)
{
    useState("Idle");
    // Removing the old directory would take the new one inside it along. The value is stored, but
    // the removal is reported as failed and the package stays.
    EXPECT_EQ(run(parameterList({{SetKeyStagingDirectory, "/vmfs/volumes/ds1/stage/inner"}})), 0);
    EXPECT_EQ(console, "Set StagingDirectory: /vmfs/volumes/ds1/stage/inner\n\n"
                       "Failed to remove previous staging directory /vmfs/volumes/ds1/stage\n");
    EXPECT_TRUE(exists(kOld + QStringLiteral("/swpackages/a.zip")));
    EXPECT_EQ(text(kPevraData, "StagingDirectory"), "/vmfs/volumes/ds1/stage/inner");

    // While staged, the copy would have to copy into its own source.
    useState("Staged");
    EXPECT_EQ(run(parameterList({{SetKeyStagingDirectory, "/vmfs/volumes/ds1/stage/inner2"}})), 0);
    // Here the copy fails before anything is stored, so the record keeps the old directory. The
    // result is still 0; only the console tells of the failure.
    EXPECT_EQ(console, "Failed to set StagingDirectory: Copy operation Failed\n\n");
    EXPECT_FALSE(exists(kOld + QStringLiteral("/inner2/swpackages")));
    EXPECT_EQ(text(kPevraData, "StagingDirectory"), kOld.toStdString());
}

TEST_F(StagingDirectoryTest, ANewDirectoryMustBeEmptyUnlessImported)
{
    useState("Idle");
    // One directory with a visible file and one with only a hidden entry. The first counts as not
    // empty, the second as empty.
    writeFile(QStringLiteral("/vmfs/volumes/ds2/full/file.txt"), "x");
    writeFile(QStringLiteral("/vmfs/volumes/ds2/hidden/.keep"), "x");
    EXPECT_EQ(run(parameterList({{SetKeyStagingDirectory, "/vmfs/volumes/ds2/full"}})), 0);
    EXPECT_EQ(console, "Failed to set StagingDirectory: Target directory is not empty\n\n");
    EXPECT_EQ(text(kPevraData, "StagingDirectory"), kOld.toStdString());
    EXPECT_TRUE(exists(kOld));

    EXPECT_EQ(run(parameterList({{SetKeyStagingDirectory, "/vmfs/volumes/ds2/hidden"}})), 0);
    EXPECT_EQ(text(kPevraData, "StagingDirectory"), "/vmfs/volumes/ds2/hidden");

    useState("Idle");
    // The same directory as in the first run, now accepted because the value comes from an import.
    // The file found in it must be left alone.
    EXPECT_EQ(run(parameterList({{SetKeyStagingDirectory, "/vmfs/volumes/ds2/full"}}), true), 0);
    EXPECT_EQ(text(kPevraData, "StagingDirectory"), "/vmfs/volumes/ds2/full");
    EXPECT_TRUE(exists(QStringLiteral("/vmfs/volumes/ds2/full/file.txt")));
}

TEST_F(StagingDirectoryTest, AnImportedValueNeverRemovesAProtectedDirectory)
{
    // A settings file can name any populated directory as the new one, and
    // the stored one may be the program's own.
    writeFile(QStringLiteral("/opt/pevra/vital/keep.json"), "{}");
    // The stored directory is the program's own here, and the new one is the populated directory
    // from SetUp, which only an import may name.
    plantRecords([](CHIntent &r) { r.setString("StagingDirectory", "/opt/pevra"); }, {});
    EXPECT_EQ(run(parameterList({{SetKeyStagingDirectory, "/vmfs/volumes/ds1/stage"}}), true), 0);
    EXPECT_EQ(console, "Set StagingDirectory: /vmfs/volumes/ds1/stage\n\n"
                       "Previous staging directory /opt/pevra is kept: it is pevra's installation directory, one of "
                       "its own directories or lies on the way to them\n"
                       "Failed to remove previous staging directory /opt/pevra\n");
    // The point of the test: the record file of the program must survive, although the new value
    // was accepted and the old directory was due for removal.
    EXPECT_TRUE(exists(QStringLiteral("/opt/pevra/vital/keep.json")));
}

TEST_F(StagingDirectoryTest, TheOldDirectoryStaysWhileAnotherRunHoldsTheStage)
{
    // A queued update of the service installs out of the old directory.
    useState("Idle");
    root.makeDirectory(QStringLiteral("/vmfs/volumes/ds2/new"));
    testsupport::OtherStageRun other(root.path());
    ASSERT_TRUE(other.holding());
    expectTheOldDirectoryKept("another staging operation is in progress");
}

TEST_F(StagingDirectoryTest, TheOldDirectoryStaysWhileTheRecordStillNamesIt)
{
    useState("Idle");
    // The write will answer 0 while the record keeps naming the old directory. Had the removal
    // trusted the answer, the directory still in use would be gone; the stored record must be what
    // decides.
    metadata->programDropped = true;
    root.makeDirectory(QStringLiteral("/vmfs/volumes/ds2/new"));
    EXPECT_EQ(run(parameterList({{SetKeyStagingDirectory, "/vmfs/volumes/ds2/new"}})), 0);
    EXPECT_EQ(console, "Set StagingDirectory: /vmfs/volumes/ds2/new\n\n"
                       "Failed to remove previous staging directory /vmfs/volumes/ds1/stage\n");
    EXPECT_TRUE(exists(kOld + QStringLiteral("/swpackages/a.zip")));
}

TEST_F(StagingDirectoryTest, HiddenEntriesOutliveTheRemoval)
{
    useState("Idle");
    // A hidden entry that the run did not make. The marker from SetUp does not prevent the removal
    // in the staged move test, but this entry does.
    writeFile(kOld + QStringLiteral("/.marker"), "x");
    root.makeDirectory(QStringLiteral("/vmfs/volumes/ds2/new"));
    EXPECT_EQ(run(parameterList({{SetKeyStagingDirectory, "/vmfs/volumes/ds2/new"}})), 0);
    EXPECT_EQ(console, "Set StagingDirectory: /vmfs/volumes/ds2/new\n\n"
                       "Failed to remove previous staging directory /vmfs/volumes/ds1/stage\n");
    EXPECT_TRUE(exists(kOld + QStringLiteral("/.marker")));
    // The removal is not all or nothing: the visible entries are gone, while the hidden one and
    // with it the directory remain. The run therefore reports a failure although most of the work
    // was done.
    EXPECT_FALSE(exists(kOld + QStringLiteral("/input.xml")));
    EXPECT_FALSE(exists(kOld + QStringLiteral("/swpackages")));
}

TEST_F(StagingDirectoryTest, UnchangedUncAndUncreatableValues)
{
    useState("Idle");
    // Differs from the stored path only in letter case and so counts as unchanged: it is shown,
    // but nothing is stored and nothing is removed.
    EXPECT_EQ(run(parameterList({{SetKeyStagingDirectory, "/VMFS/volumes/DS1/stage"}})), 0);
    EXPECT_EQ(console, "Set StagingDirectory: /VMFS/volumes/DS1/stage\n");
    EXPECT_TRUE(exists(kOld + QStringLiteral("/input.xml")));
    EXPECT_EQ(text(kPevraData, "StagingDirectory"), kOld.toStdString());

    // In the C++ literal each pair of backslashes is one, so the value is \\server\share.
    EXPECT_EQ(run(parameterList({{SetKeyStagingDirectory, "\\\\server\\share"}})), 0);
    EXPECT_EQ(console, "Failed to set StagingDirectory: Target directory cannot be a UNC path\n\n");
    // The datastore directory "missing" is not there, unlike ds2 in the staged move test, which is
    // laid out first. The new directory is not made, and the stored value stays.
    EXPECT_EQ(run(parameterList({{SetKeyStagingDirectory, "/vmfs/volumes/missing/new"}})), 0);
    EXPECT_EQ(console, "Failed to set StagingDirectory: Target directory could not be created\n\n");
    EXPECT_EQ(text(kPevraData, "StagingDirectory"), kOld.toStdString());
}

TEST_F(StagingDirectoryTest, TheOldDirectoryStaysWhileTheStageLockCannotBeHad)
{
    useState("Idle");
    root.makeDirectory(QStringLiteral("/vmfs/volumes/ds2/new"));
    // A directory in the place of the lock file makes opening it fail for any user, root included,
    // which taking away permissions would not. A lock that cannot be had is treated like one held
    // by another run: the old directory is kept.
    root.makeDirectory(QStringLiteral("/opt/pevra/tmp/stage.lock"));
    expectTheOldDirectoryKept("the stage lock /opt/pevra/tmp/stage.lock could not be made or opened (Is a directory)");
}

// A file system mounted inside the previous directory is someone else's:
// the removal does not enter it, and fails.
TEST_F(StagingDirectoryTest, TheRemovalNeverEntersAFileSystemMountedInTheOldDirectory)
{
    useState("Idle");
    root.makeDirectory(QStringLiteral("/vmfs/volumes/ds2/new"));
    writeFile(kOld + QStringLiteral("/mnt/users-file.vmdk"), "mine");
    const testsupport::ForeignFileSystem mounted(root.real(kOld + QStringLiteral("/mnt")));
    // Stops the test if the mount could not be simulated, since the file would then be an ordinary
    // one that the removal may delete.
    ASSERT_TRUE(mounted.installed());
    EXPECT_EQ(run(parameterList({{SetKeyStagingDirectory, "/vmfs/volumes/ds2/new"}})), 0);
    EXPECT_EQ(console, "Set StagingDirectory: /vmfs/volumes/ds2/new\n\n"
                       "Failed to remove previous staging directory /vmfs/volumes/ds1/stage\n");
    EXPECT_TRUE(exists(kOld + QStringLiteral("/mnt/users-file.vmdk")));
    EXPECT_EQ(text(kPevraData, "StagingDirectory"), "/vmfs/volumes/ds2/new");
}

// A value the staging rule refuses is neither made nor stored: the command
// fails and says which directory and why; the stored one stays in use.
struct RefusedCase
{
    std::string name;
    const char *value;
    const char *linkAt; // a link laid out before the run; nullptr for none
    const char *linkTo; // its target as written (relative to the link, or a system path)
    const char *made;   // where the directory would have been made (a system path)
    // Only the middle of the message; the test adds the value before it and the advice after it.
    const char *reason;
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

class RefusedStagingDirectory : public StagingDirectoryTest, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedStagingDirectory, FailsTheCommandAndMakesNothing)
{
    const RefusedCase &c = GetParam();
    useState("Idle");
    // Made for all cases, so that the directories below /etc are refused by the rule and not
    // because their parent is missing.
    root.makeDirectory(QStringLiteral("/etc"));
    if (c.linkAt) {
        const QString at = QString::fromUtf8(c.linkAt);
        root.makeDirectory(QFileInfo(at).path());
        const QString target = QString::fromUtf8(c.linkTo);
        // An absolute target is moved under the temporary root, or the link would lead to the real
        // directory of the host. A relative one is kept as written: "../etc" seen from /tmp
        // already ends at /etc within the root.
        ASSERT_TRUE(QFile::link(target.startsWith(QLatin1Char('/')) ? root.real(target) : target, root.real(at)));
    }
    EXPECT_EQ(run(parameterList({{SetKeyStagingDirectory, c.value}})), 16);
    EXPECT_EQ(console, "Failed to set StagingDirectory: " + std::string(c.value) +
                           " cannot be a staging directory: " + c.reason +
                           ". Choose a new or empty directory outside the system directories\n\n");
    // Checked at the place the path leads to, not at the one given: for /tmp/lk/pevra-new with lk
    // linked to ../etc that is /etc/pevra-new.
    EXPECT_FALSE(exists(QString::fromUtf8(c.made)));
    EXPECT_EQ(text(kPevraData, "StagingDirectory"), kOld.toStdString());
    EXPECT_TRUE(exists(kOld + QStringLiteral("/swpackages/a.zip")));

    // An import (a self-update's restore among them) says so too and makes
    // nothing, but goes on with its other settings instead of failing.
    EXPECT_EQ(run(parameterList({{SetKeyStagingDirectory, c.value}}), true), 0);
    EXPECT_EQ(console, "Failed to set StagingDirectory: " + std::string(c.value) +
                           " cannot be a staging directory: " + c.reason +
                           ". Choose a new or empty directory outside the system directories\n\n");
    EXPECT_FALSE(exists(QString::fromUtf8(c.made)));
    EXPECT_EQ(text(kPevraData, "StagingDirectory"), kOld.toStdString());
}

// The cases with a link name a path that looks harmless by itself and is refused for where it
// leads; their reason gives the resolved path first. The others are refused as written and carry
// the plain reason.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedStagingDirectory,
    ::testing::Values(
        RefusedCase{"BelowEtc", "/etc/pevra-direct", nullptr, nullptr, "/etc/pevra-direct",
                    "it lies in the system tree /etc"},
        RefusedCase{"ThroughARelativeLinkToEtc", "/tmp/lk/pevra-new", "/tmp/lk", "../etc", "/etc/pevra-new",
                    "it leads to /etc/pevra-new and it lies in the system tree /etc"},
        RefusedCase{"ThroughALinkToTheDatastores", "/tmp/vols/datastore2", "/tmp/vols", "/vmfs/volumes",
                    "/vmfs/volumes/datastore2",
                    "it leads to /vmfs/volumes/datastore2 and it is the top directory of the datastore datastore2"},
        RefusedCase{"InstallDirectory", "/opt/pevra/stage", nullptr, nullptr, "/opt/pevra/stage",
                    "it is pevra's installation directory, one of its own directories or lies on the way to them"},
        RefusedCase{"BelowTheRecords", "/opt/pevra/vital/stage", nullptr, nullptr, "/opt/pevra/vital/stage",
                    "it lies in /opt/pevra/vital, the directory of pevra's records and keys"},
        RefusedCase{"BelowTheInstallerSettings", "/opt/pevra/config/stage", nullptr, nullptr,
                    "/opt/pevra/config/stage",
                    "it lies in /opt/pevra/config, the directory of the settings pevra's installer leaves"}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return info.param.name; });

} // namespace

// ---- the staging-directory check ----

TEST(StagingDirectoryCheck, RefusesWhatCouldTakeTheProgramWithIt)
{
    testsupport::TempRoot root;
    root.makeDirectory(QStringLiteral("/opt/pevra/vital"));
    root.makeDirectory(QStringLiteral("/vmfs/volumes/ds1"));
    // A link on a datastore that leads into the installation directory, used by the last rows of
    // the table.
    ASSERT_TRUE(QFile::link(root.real(QStringLiteral("/opt/pevra")), root.real(QStringLiteral("/vmfs/volumes/ds1/link"))));
    // Names are compared by whole components, so /opt/pevrax is accepted beside the refused
    // /opt/pevra. A directory above a protected one is refused too, as /opt is. A path with ".."
    // is refused as such: /vmfs/../tmp/stage fails where /tmp/stage passes. Through the link,
    // link/tmp/stage leads to /opt/pevra/tmp/stage and is accepted, although /opt/pevra/tmp itself
    // is not; link/vital/stage ends among the records and is refused.
    const struct
    {
        const char *path;
        bool safe;
    } cases[] = {
        {"/vmfs/volumes/ds1/stage", true}, {"/tmp/stage", true},          {"/opt/pevrax", true},
        {"/opt/zr/other", true},           {"", false},                   {"relative/stage", false},
        {"/", false},                      {"//", false},                 {"/vmfs/../tmp/stage", false},
        {"/opt", false},                   {"/opt/pevra", false},         {"/opt/pevra/", false},
        {"/opt/pevra/tmp", false},         {"/opt/pevra/vital/x", false}, {"/opt/zr", false},
        {"/opt/zr/zrpevra", false},    {"/vmfs/volumes/ds1/link", false},
        // A path not made yet leads where its nearest existing ancestor does.
        {"/vmfs/volumes/ds1/link/stage", false}, {"/vmfs/volumes/ds1/link/vital/stage", false},
        {"/vmfs/volumes/ds1/link/tmp/stage", true},
    };
    // The path is added to the failure message because the rows share one line of code; an empty
    // path shows as an empty message.
    for (const auto &c : cases)
        EXPECT_EQ(isSafeStagingDirectory(QString::fromUtf8(c.path)), c.safe) << c.path;
}
