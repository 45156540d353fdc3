// The update manager's stage, deploy and verify runs against the stand-in
// manager: what it receives (input text, arguments, environment, the key on
// its standard input), what is left under the root, how its exit codes and
// time-outs turn into run results, and how the stage and verify runs take
// up its combined report.
#include "trelmfixture.h"

#include "engine/zrtrelmadapter.h"
#include "platform/clock.h"
#include "platform/global.h"
#include "state/zrtoolssysteminventoryns.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <csignal>
#include <cerrno>
#include <chrono>
#include <thread>

using namespace trelmtest;
using testsupport::errorEntry;
using testsupport::infoEntry;

namespace {

const trelmcopy::Layout NEW = trelmcopy::Layout::New;
const trelmcopy::Layout OLD = trelmcopy::Layout::Old;
// Given to the adapter as its source directory; the tests expect it back as SOURCEPATH in the
// input text and in the root variable of the stage run.
const QString SOURCE = QStringLiteral("/src");

// A report naming one component still to install.
const char *ONE_COMPONENT_REPORT = R"({"combinedreport": {"updatetobeappliedreport": {"system": {
    "needs_install": {"component": {"name": "NIC firmware", "filename": "nic.exe", "version": "2.0",
                                    "typeofcomponent": "Firmware", "reboot_required": "No"}},
    "has_failed_dependencies": "false"}}}})";

// Every pause asked of the clock seam on the test's thread, each passing at
// its scaled length; the watcher's pauses pass too, unrecorded.
class TestThreadPauses
{
public:
    // The creating thread is the one whose pauses are recorded, so the object must be made on the
    // thread that runs the adapter.
    TestThreadPauses() : m_thread(std::this_thread::get_id())
    {
        // The function captures this, so the object has to outlive any run that may still pause;
        // the destructor takes the function out again.
        CClock::setFunctions({}, [this](qint64 ms) {
            // The filter also keeps the vector to one thread. The watcher pauses on its own thread
            // and returns to the sleep below without touching it, so no lock is needed.
            if (std::this_thread::get_id() == m_thread)
                m_pauses.push_back(ms);
            // The count of milliseconds is slept as microseconds, a thousandth of the length: a
            // pause of 30000 ms passes in 30 ms, while the order of events between the threads
            // stays real.
            std::this_thread::sleep_for(std::chrono::microseconds(ms));
        });
    }
    ~TestThreadPauses() { CClock::setFunctions({}, {}); }
    std::vector<qint64> take()
    {
        std::vector<qint64> pauses;
        // The swap leaves the member empty, so the next take() gives just the pauses asked for
        // since.
        pauses.swap(m_pauses);
        return pauses;
    }

private:
    std::thread::id m_thread;
    std::vector<qint64> m_pauses;
};

// A test calls adapterFor with a scenario telling the manager how to behave, starts a run through
// the adapter, and then reads what the manager saw from the journal with lastRun(). The result,
// the components, the log entries and the audit text show what the adapter made of it.
class TrelmRunTest : public TrelmTest
{
protected:
    void SetUp() override
    {
        TrelmTest::SetUp();
        // The session keys' random source: the same bytes every time.
        QByteArray bytes;
        // The cast keeps the low byte: the first values are 0x5a and 0x5a ^ 0x25 = 0x7f. As 37 is
        // odd, the 64 bytes all differ, so a key made from them is no run of equal digits.
        for (int i = 0; i < 64; ++i)
            bytes += char(0x5a ^ (i * 37));
        // Without this file the adapter gets no key, which one test below uses by removing it.
        writeFile(QStringLiteral("/dev/urandom"), bytes);
    }

    // A copy of the layout with the manager version read; the adapter's
    // staging directory is "/stage" and its source "/src".
    std::unique_ptr<CZRTRELMAdapter> adapterFor(trelmcopy::Layout layout, const QByteArray &scenarioJson,
                                                bool offline = false)
    {
        // The order matters: the program and its scenario must be in place before the version is
        // read, because the version comes from the scenario and later decides how the TPM switch
        // and the targets are written. EXPECT is used since GoogleTest's ASSERT cannot stand in a
        // function that returns a value.
        trelmcopy::Copy copy;
        copy.layout = layout;
        EXPECT_TRUE(trelmcopy::layOut(real(STAGING), copy));
        EXPECT_TRUE(trelmcopy::writeScenario(root.path(), scenarioJson));
        std::unique_ptr<CZRTRELMAdapter> trelm(new CZRTRELMAdapter(STAGING, SOURCE, &metadata, offline, layout == NEW));
        EXPECT_EQ(trelm->getZRTRELMVersion(), 0);
        return trelm;
    }

    // The last run the stand-in recorded.
    QJsonObject lastRun()
    {
        // With no call recorded this gives an empty object, whose members would all read as empty;
        // tests that need a run check for that first.
        const std::vector<QJsonObject> calls = journal.entries();
        return calls.empty() ? QJsonObject() : calls.back();
    }

    static QStringList argv(const QJsonObject &call)
    {
        QStringList words;
        for (const QJsonValue &word : call.value(QStringLiteral("argv")).toArray())
            words << word.toString();
        return words;
    }

    // An exact match of one whole entry, with its level and any trailing space or line feed.
    bool logged(const std::vector<std::string> &entries, const std::string &entry)
    {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }

    // A stage run, its outputs in the members below.
    int stage(CZRTRELMAdapter &trelm, int limitMs = 60000)
    {
        // Emptied first, so a failed run can be told by an empty list. The default limit of 60000
        // ms is far above what a run needs here; the hanging test passes a short one.
        components.clear();
        own = false;
        ownFile.clear();
        return trelm.stage(components, own, ownFile, limitMs);
    }

    trelmcopy::Journal journal;
    HIntentList components;
    bool own = false;
    QString ownFile;
};

// ---- the input text and the arguments ----

struct InputCase
{
    std::string name;
    // Selects both the method to call and the name of the input file: "Stage", "Deploy" or
    // "Verify", compared in lower case with what the manager recorded.
    const char *operation;
    trelmcopy::Layout layout;
    // Decides the form of the TPM bypass: in the rows 7.4.0 gives the switch -tpmbypass, 7.5.2
    // gives -ignore_tpm, and 7.6.0 and later give the line TPMBYPASS=YES at the head of the text.
    const char *version;
    // The case needs an enabled TPM.
    bool tpm;
    // admin / pw held by the adapter.
    bool credentials;
    // Settings booleans set true, InstallationOptions members set true.
    QStringList settings;
    // These reach the text as lines: SoftwareOnly as SOFTWAREONLY, FirmwareOnly as ROMONLY,
    // Rewrite and Downgrade under their own names. Which of them are written depends on the
    // operation.
    QStringList options;
    // Matters to a deploy with a TPM: "zrquinsar" brings the bypass and "OS Administrator" does
    // not.
    QString requestor;
    // The arguments before "-inputfileenc" and its file.
    QStringList switches;
    // The complete text, compared character by character, so the order of the lines and the
    // missing final line feed are part of the expectation.
    QString text;
};

void PrintTo(const InputCase &c, std::ostream *os)
{
    *os << c.name;
}

// The debug directory hangs below /s, the StagingDirectory of the settings, and not below /stage,
// the adapter's own directory; the two differ so that a mix-up shows. The old layout writes no
// such line.
const QString NEW_HEAD = QStringLiteral("DEBUGLOGDIR=/s/trelmdebuglogdir\nSILENT=YES\nSOURCEPATH=/src");
// Shared by the stage and verify texts and absent from a deploy, which really installs. REPORTDIR
// is the adapter's staging directory, where the report is looked for afterwards.
const QString DRY_RUN_LINES = QStringLiteral(
    "\nDRYRUN=YES\nCOMBINED_REPORT=YES\nONFAILEDDEPENDENCY=OMITCOMPONENT\nREPORTDIR=/stage");
// Expected just in the 8.1.0 rows that have a password. The 7.4.0 and 7.5.2 rows have the same
// credentials and get no targets.
const QString TARGETS = QStringLiteral(
    "\n\n[TARGETS]\nHOST=localhost\nUSECURRENTCREDENTIAL=YES\nZOL_USERNAME=admin\nZOL_PASSWORD=pw\n[END]");
// Built from the strings above while the program starts, so the definitions must stay in this
// order within the file; the same holds for the table below.
const QString STAGE_TEXT = NEW_HEAD + DRY_RUN_LINES;

// Pairs of rows isolate one rule. SoftwareOnly with FirmwareOnly gives FORCEALL=YES in a stage run
// but no line in a verify run. Rewrite and Downgrade are left out of a verify run. A deploy writes
// the failed-dependency line and ROMONLY when DirectDeploy is set. IgnoreWarnings adds its switch
// to a deploy and not to a verify. A TPM alone is enough for stage and verify, while a deploy also
// needs the requestor or TpmByPassFlag.
const InputCase INPUT_CASES[] = {
    {"stage_81_tpm_credentials", "Stage", NEW, "8.1.0", true, true, {}, {}, {}, {"-overridedb"},
     "TPMBYPASS=YES\n" + STAGE_TEXT + TARGETS},
    {"stage_81_no_tpm_credentials", "Stage", NEW, "8.1.0", false, true, {}, {}, {}, {"-overridedb"},
     STAGE_TEXT + TARGETS},
    {"stage_81_user_without_password", "Stage", NEW, "8.1.0", false, false, {}, {}, {}, {"-overridedb"}, STAGE_TEXT},
    {"stage_74_tpm_switch_no_targets", "Stage", NEW, "7.4.0", true, true, {}, {}, {}, {"-tpmbypass", "-overridedb"},
     STAGE_TEXT},
    {"stage_75_ignore_tpm", "Stage", NEW, "7.5.2", true, true, {}, {}, {}, {"-ignore_tpm", "-overridedb"}, STAGE_TEXT},
    {"stage_old_layout_no_debug_directory", "Stage", OLD, "8.1.0", false, false, {}, {}, {}, {"-overridedb"},
     "SILENT=YES\nSOURCEPATH=/src" + DRY_RUN_LINES},
    {"stage_both_options_force_all", "Stage", NEW, "7.6.0", false, false, {}, {"SoftwareOnly", "FirmwareOnly"}, {},
     {"-overridedb"}, STAGE_TEXT + "\nFORCEALL=YES"},
    {"stage_software_rewrite_downgrade", "Stage", NEW, "7.6.0", false, false, {},
     {"SoftwareOnly", "Rewrite", "Downgrade"}, {}, {"-overridedb"},
     STAGE_TEXT + "\nSOFTWAREONLY=YES\nREWRITE=YES\nDOWNGRADE=YES"},
    {"deploy_not_direct", "Deploy", NEW, "7.6.0", false, false, {}, {}, {}, {}, NEW_HEAD},
    {"deploy_direct", "Deploy", NEW, "7.6.0", false, false, {"DirectDeploy"}, {"FirmwareOnly"}, {}, {},
     NEW_HEAD + "\nONFAILEDDEPENDENCY=OMITCOMPONENT\nROMONLY=YES"},
    {"deploy_ignore_warnings", "Deploy", NEW, "7.6.0", false, false, {"IgnoreWarnings"}, {}, {}, {"-ignore_warnings"},
     NEW_HEAD},
    {"deploy_administrator_no_tpm_step", "Deploy", NEW, "7.6.0", true, false, {}, {}, "OS Administrator", {},
     NEW_HEAD},
    {"deploy_quinsar_takes_the_tpm_step", "Deploy", NEW, "7.6.0", true, false, {}, {}, "zrquinsar", {},
     "TPMBYPASS=YES\n" + NEW_HEAD},
    {"deploy_tpm_flag_takes_the_tpm_step", "Deploy", NEW, "7.4.0", true, false, {"TpmByPassFlag"}, {}, {},
     {"-tpmbypass"}, NEW_HEAD},
    {"verify_both_options_none", "Verify", NEW, "7.6.0", false, false, {"IgnoreWarnings"},
     {"SoftwareOnly", "FirmwareOnly", "Rewrite", "Downgrade"}, {}, {}, STAGE_TEXT},
    {"verify_firmware_only", "Verify", NEW, "7.6.0", false, false, {}, {"FirmwareOnly", "Rewrite"}, {}, {},
     STAGE_TEXT + "\nROMONLY=YES"},
    {"verify_tpm", "Verify", NEW, "8.2.0", true, false, {}, {}, {}, {}, "TPMBYPASS=YES\n" + STAGE_TEXT},
};

class ZRTRELMAdapterInput : public TrelmRunTest, public ::testing::WithParamInterface<InputCase>
{
};

// The results of the runs are not checked here; what counts is the one call the manager recorded.
// Settings and credentials are filled in before the run because they shape the text written for
// it.
TEST_P(ZRTRELMAdapterInput, ManagerReceivesTheTextArgumentsAndRoot)
{
    const InputCase &c = GetParam();
    // A fatal check, since without the TPM the expected bypass would be missing for a reason that
    // lies in the test's set-up.
    if (c.tpm)
        ASSERT_TRUE(tpmPresent()) << "the controller client did not take the SMBIOS table's TPM record";
    metadata.texts[QStringLiteral("ZRPEVRA/StagingDirectory")] = QStringLiteral("/s");
    metadata.texts[QStringLiteral("ZRPEVRA/OperationRequestor")] = c.requestor;
    for (const QString &flag : c.settings)
        metadata.flags[QStringLiteral("Settings/") + flag] = true;
    HSharedPtr options(new CHIntent());
    for (const QString &name : c.options)
        options->setBoolValue(name, true);
    metadata.records[QStringLiteral("Settings/InstallationOptions")] = options;
    // The user name is set in each case and just the password varies, so the rows without
    // credentials show that a user alone does not produce a targets section.
    adapter.setZolCredentials(QStringLiteral("admin"), c.credentials ? QStringLiteral("pw") : QString());

    // "run" is used here for whichever operation the case starts; other tests name "stage",
    // "deploy" or "verify" to address one. The report lets the stage and verify runs get past
    // reading it.
    const QByteArray scenario = QByteArray(R"({"version": ")") + c.version + R"(", "run": {"report": {"document": )"
                                + ONE_COMPONENT_REPORT + "}}}";
    std::unique_ptr<CZRTRELMAdapter> trelm = adapterFor(c.layout, scenario);
    ASSERT_TRUE(trelm);
    const QString operation = QString::fromLatin1(c.operation);
    QString inputFile;
    if (operation == QLatin1String("Stage")) {
        stage(*trelm);
        inputFile = QStringLiteral("/stage/stageinputfile.txt");
    } else if (operation == QLatin1String("Deploy")) {
        trelm->install();
        inputFile = QStringLiteral("/stage/deployinputfile.txt");
    } else {
        trelm->verify(components);
        inputFile = QStringLiteral("/stage/verifyinputfile.txt");
    }

    const QJsonObject call = lastRun();
    // Stops here when no run was recorded, because the comparisons below would then report
    // misleading empty values.
    ASSERT_FALSE(call.isEmpty());
    EXPECT_EQ(call.value(QStringLiteral("operation")).toString(), operation.toLower());
    EXPECT_EQ(call.value(QStringLiteral("input")).toString(), c.text);
    // The switches come before the input file argument, and no others may be present.
    EXPECT_EQ(argv(call), (c.switches + QStringList{QStringLiteral("-inputfileenc"), inputFile}));
    EXPECT_EQ(call.value(QStringLiteral("program")).toString(), trelmcopy::programName(c.layout));
    // The program runs in the x64 directory below staging, so relative paths it uses start there.
    EXPECT_EQ(call.value(QStringLiteral("cwd")).toString(), QStringLiteral("/stage/x64"));
    // Only the stage run is told where the components are.
    const bool stage = operation == QLatin1String("Stage");
    // The layout picks the variable's name, and the other one must be unset: a missing member
    // reads as an empty string, which equals QString(). For deploy and verify both are empty.
    EXPECT_EQ(call.value(QStringLiteral("TRELM_ROOT")).toString(), stage && c.layout == NEW ? SOURCE : QString());
    EXPECT_EQ(call.value(QStringLiteral("ZRTRELM_ROOT")).toString(), stage && c.layout == OLD ? SOURCE : QString());
}

INSTANTIATE_TEST_SUITE_P(StandIn, ZRTRELMAdapterInput, ::testing::ValuesIn(INPUT_CASES),
                         [](const ::testing::TestParamInfo<InputCase> &info) { return info.param.name; });

using ZRTRELMAdapterSecrets = TrelmRunTest;

TEST_F(ZRTRELMAdapterSecrets, NeitherPasswordNorKeyIsLoggedOrLeftUnderTheRoot)
{
    metadata.texts[QStringLiteral("ZRPEVRA/StagingDirectory")] = QStringLiteral("/s");
    adapter.setZolCredentials(QStringLiteral("admin"), QStringLiteral("pw"));
    std::unique_ptr<CZRTRELMAdapter> trelm =
        adapterFor(NEW, QByteArray(R"({"run": {"report": {"document": )") + ONE_COMPONENT_REPORT + "}}}");
    ASSERT_TRUE(trelm);
    EXPECT_EQ(stage(*trelm), 2);
    EXPECT_EQ(components.size(), 1);

    const QJsonObject call = lastRun();
    // Proves that the password did reach the manager. Without this the searches below could
    // succeed simply because it was never used.
    ASSERT_TRUE(call.value(QStringLiteral("input")).toString().contains(QStringLiteral("ZOL_PASSWORD=pw")));
    // The key arrives as the session key's 32 hex digits and a line feed.
    const QString key = call.value(QStringLiteral("key")).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(key).hasMatch()) << key.toStdString();

    // The search covers the files left below the test root, the encrypted input file among them.
    EXPECT_EQ(root.filesHolding("pw"), QStringList());
    EXPECT_EQ(root.filesHolding(key.toLatin1()), QStringList());
    // The key is also sought in capitals, since hex digits written in the other case would slip
    // past the line above.
    EXPECT_EQ(root.filesHolding(key.toUpper().toLatin1()), QStringList());
    // Logging of the input content is not switched off to achieve this: the line is there while
    // the files hold no password.
    EXPECT_TRUE(wholeLog().contains("TRELM input file content is"));
    QFile input(real(QStringLiteral("/stage/stageinputfile.txt")));
    EXPECT_TRUE(input.exists());
    // An empty permission set means that neither the group nor others may read the input file,
    // which stays in place after the run.
    EXPECT_EQ(input.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

// ---- exit codes, failures to run, time-outs ----

using ZRTRELMAdapterResults = TrelmRunTest;

// The adapter translates codes instead of passing them on: 0 becomes 2, 1 becomes 3, 3 becomes 4.
// 2 and an unlisted code such as 42 both become 1, the plain failure.
TEST_F(ZRTRELMAdapterResults, ExitCodesBecomeRunResults)
{
    const struct
    {
        int exitCode;
        int result;
    } cases[] = {{0, 2}, {1, 3}, {2, 1}, {3, 4}, {255, 5}, {254, 6}, {253, 7}, {42, 1}};
    // Installed once for the whole loop; take() in each round empties it, so the expected single
    // pause belongs to that round.
    TestThreadPauses pauses;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.exitCode);
        std::unique_ptr<CZRTRELMAdapter> trelm =
            adapterFor(NEW, QByteArray(R"({"deploy": {"exit": )") + QByteArray::number(c.exitCode) + "}}");
        ASSERT_TRUE(trelm);
        // Entries and audit text of the round before are dropped, as the same lines are expected
        // again.
        takeEntries();
        runAuditText();
        EXPECT_EQ(trelm->install(), c.result);
        // The watcher is stopped and waited for after every run.
        EXPECT_EQ(pauses.take(), std::vector<qint64>{30000});
        const std::vector<std::string> entries = takeEntries();
        EXPECT_TRUE(logged(entries, infoEntry(QStringLiteral("Stopped File Watcher"))));
        // The audit text carries the translated result and not the exit code: for exit code 0 it
        // ends in 2.
        EXPECT_TRUE(runAuditText().contains(QStringLiteral("TRELM completed return code : %1").arg(c.result).toUtf8()));
    }
    // Negative exit codes as a signed byte tells them.
    EXPECT_EQ(CZRTRELMAdapter::validateCommandResponse(-1), 5);
    EXPECT_EQ(CZRTRELMAdapter::validateCommandResponse(-2), 6);
    EXPECT_EQ(CZRTRELMAdapter::validateCommandResponse(-3), 7);
}

// The clean-up does not depend on a started program: the pause and the watcher's stop entry are
// expected here as after a normal run, while the journal stays empty.
TEST_F(ZRTRELMAdapterResults, NoProgramIsAFailedRun)
{
    trelmcopy::Copy copy;
    copy.withProgram = false;
    layOut(copy);
    // Built directly, because adapterFor would lay out a copy with the program and expect its
    // version to be read.
    CZRTRELMAdapter trelm(STAGING, SOURCE, &metadata, false, true);
    TestThreadPauses pauses;
    EXPECT_EQ(stage(trelm), 1);
    EXPECT_TRUE(components.isEmpty());
    EXPECT_EQ(pauses.take(), std::vector<qint64>{30000});
    EXPECT_TRUE(logged(takeEntries(), infoEntry(QStringLiteral("Stopped File Watcher"))));
    EXPECT_TRUE(journal.entries().empty());
}

TEST_F(ZRTRELMAdapterResults, WithoutARandomSourceTheManagerRunsOnNoInput)
{
    std::unique_ptr<CZRTRELMAdapter> trelm = adapterFor(NEW, "{}");
    ASSERT_TRUE(trelm);
    // Removed after the adapter is set up, since the fixture's SetUp writes the file for each
    // test.
    ASSERT_TRUE(QFile::remove(real(QStringLiteral("/dev/urandom"))));
    EXPECT_EQ(trelm->install(), 1);
    const QJsonObject call = lastRun();
    // The manager is started all the same, with no key and no input, so the failure shows in the
    // result of 1 and not in a missing call.
    EXPECT_EQ(call.value(QStringLiteral("key")).toString(), QString());
    // The recorded input is a JSON null, which is different from an empty text: there was no input
    // to read, and the next line shows that no input file was left either.
    EXPECT_TRUE(call.value(QStringLiteral("input")).isNull());
    EXPECT_FALSE(QFileInfo::exists(real(QStringLiteral("/stage/deployinputfile.txt"))));
}

TEST_F(ZRTRELMAdapterResults, HangingPastTheStageLimitIsEndedAndFails)
{
    std::unique_ptr<CZRTRELMAdapter> trelm = adapterFor(NEW, R"({"stage": {"hang": true}})");
    ASSERT_TRUE(trelm);
    takeEntries();
    // The limit is passed in milliseconds and returns in the log entry below. Running into it
    // counts as a plain failure, 1, with no result of its own.
    EXPECT_EQ(stage(*trelm, HANG_LIMIT_MS), 1);
    const std::vector<std::string> entries = takeEntries();
    EXPECT_TRUE(logged(entries, infoEntry(QStringLiteral("Timeout occurred = %1 \n").arg(HANG_LIMIT_MS))));
    EXPECT_TRUE(logged(entries, infoEntry(QStringLiteral("Stopped File Watcher"))));

    const QJsonObject call = lastRun();
    ASSERT_EQ(call.value(QStringLiteral("operation")).toString(), QStringLiteral("stage"));
    const int pid = call.value(QStringLiteral("pid")).toInt();
    // Must hold before the pid is used: kill() takes 0 or a negative number as a group of
    // processes, and the check would then answer for the wrong ones.
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and just asks whether the process exists. ESRCH also rules out an
    // ended child nobody has waited for, since that would still be found.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// ---- the stage run's report ----

struct StageReportCase
{
    std::string name;
    // The "report" member of the stage run, or empty for none.
    QByteArray report;
    // Lets the adapter take a report from the local directory under /tmp as well; the table holds
    // the same report once with and once without it.
    bool offline;
    int result;
    // One complete log entry that tells the causes of result 5 apart, as several rows share that
    // number.
    std::string entry;
};

void PrintTo(const StageReportCase &c, std::ostream *os)
{
    *os << c.name;
}

// Fragments that the test puts in as the "report" member of the scenario, so each must be a
// complete JSON object.
const QByteArray ONE_REPORT = QByteArray(R"({"document": )") + ONE_COMPONENT_REPORT + "}";
const QByteArray TWO_REPORTS = QByteArray(R"({"copies": 2, "document": )") + ONE_COMPONENT_REPORT + "}";
const QByteArray LOCAL_REPORT =
    QByteArray(R"({"directory": "/tmp/ZRTRELM/localhost", "document": )") + ONE_COMPONENT_REPORT + "}";
const QByteArray CUT_REPORT = QByteArray(R"({"cut": true, "document": )") + ONE_COMPONENT_REPORT + "}";

// The manager exits normally in all rows, which alone would give 2. Reading the report then
// decides: one readable report keeps the 2, while none, two or a cut one turn it into 5. The local
// directory helps the offline adapter alone; online the same file goes unseen and counts as no
// report.
const StageReportCase STAGE_REPORT_CASES[] = {
    {"one_report", ONE_REPORT, false, 2, infoEntry(QStringLiteral("Reading the report xml file /stage/TRELM_Combined_Report_1.xml"))},
    {"two_reports", TWO_REPORTS, false, 5, errorEntry(QStringLiteral("There are multiple reports found, Staging will fail."))},
    {"no_report", QByteArray(), false, 5,
     infoEntry(QStringLiteral("The combined report xml file does not exists in /stage\n"))},
    {"offline_report_in_the_local_directory", LOCAL_REPORT, true, 2,
     infoEntry(QStringLiteral("Reading the report xml file /tmp/ZRTRELM/localhost/TRELM_Combined_Report_1.xml"))},
    {"online_report_in_the_local_directory", LOCAL_REPORT, false, 5,
     infoEntry(QStringLiteral("The combined report xml file does not exists in /stage\n"))},
    {"cut_report", CUT_REPORT, false, 5,
     infoEntry(QStringLiteral("Error in reading the mapping file /stage/TRELM_Combined_Report_1.xml"))},
};

class ZRTRELMAdapterStageReport : public TrelmRunTest, public ::testing::WithParamInterface<StageReportCase>
{
};

TEST_P(ZRTRELMAdapterStageReport, ResultAndEntry)
{
    const StageReportCase &c = GetParam();
    // An empty case leaves the member out, so the manager runs and writes no report.
    const QByteArray scenario =
        c.report.isEmpty() ? QByteArray("{}") : QByteArray(R"({"stage": {"report": )") + c.report + "}}";
    std::unique_ptr<CZRTRELMAdapter> trelm = adapterFor(NEW, scenario, c.offline);
    ASSERT_TRUE(trelm);
    takeEntries();
    runAuditText();
    EXPECT_EQ(stage(*trelm), c.result);
    // The list is filled just for the successful rows; after a 5 it is empty, also for the cut
    // report.
    EXPECT_EQ(components.size(), c.result == 2 ? 1 : 0);
    EXPECT_TRUE(logged(takeEntries(), c.entry)) << c.entry;
    // The audit line holds the result after the report was read, so it shows 5 for a run whose
    // exit code was good.
    EXPECT_TRUE(runAuditText().contains(QStringLiteral("TRELM return code while stage is : %1").arg(c.result).toUtf8()));
}

INSTANTIATE_TEST_SUITE_P(StandIn, ZRTRELMAdapterStageReport, ::testing::ValuesIn(STAGE_REPORT_CASES),
                         [](const ::testing::TestParamInfo<StageReportCase> &info) { return info.param.name; });

// Follows a bad signature from the manager's report to the inventory. x.exe carries the signature
// sentence and y.exe an ordinary reason, so both are failed dependencies and one is refused.
TEST_F(ZRTRELMAdapterResults, StageInventoryRefusesComponentsWithBadSignatures)
{
    // The manager's own sentence for a signature it could not validate.
    std::unique_ptr<CZRTRELMAdapter> trelm = adapterFor(NEW, R"({"stage": {"report": {"document": {"combinedreport": {
        "updatetobeappliedreport": {"system": {
            "needs_install": {"component": {"name": "BIOS", "filename": "bios.exe", "typeofcomponent": "Firmware"}},
            "has_failed_dependencies": "true"}},
        "faileddependencyreport": {"system": {"component": [
            {"filename": "x.exe", "name": "X", "failed_dependencies_list": {"failed_dependency": "$SIGNATURE_FAILURE"}},
            {"filename": "y.exe", "name": "Y", "failed_dependencies_list": {"failed_dependency": "needs z"}}]}}}}}}})");
    ASSERT_TRUE(trelm);
    // The stage run itself succeeds with its one component to install. The refusal first shows in
    // getInventoryResults, whose 80 a caller must check separately.
    EXPECT_EQ(stage(*trelm), 2);
    EXPECT_EQ(components.size(), 1);
    EXPECT_FALSE(own);
    CZRToolsSystemInventoryNS inventory;
    EXPECT_EQ(trelm->getInventoryResults(inventory), 80);
    EXPECT_EQ(inventory.getListSize(QStringLiteral("FailedDependencyComponents")), 2);
    const HIntentList refused = inventory.getHIntentListValue(QStringLiteral("FailedDependencyVerificationFailedComponents"));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused[0]->getStringValue(QStringLiteral("ComponentFileName")), QStringLiteral("x.exe"));
}

// ---- the verify run ----

QByteArray needsInstallReport(const QStringList &fileNames)
{
    // The names go into JSON text unescaped, so they may not hold quotes or backslashes. One name
    // still gives an array, with a single element.
    QByteArray components;
    for (const QString &name : fileNames) {
        if (!components.isEmpty())
            components += ',';
        components += R"({"name": "component )" + name.toLatin1() + R"(", "filename": ")" + name.toLatin1() + R"("})";
    }
    // The report is tied to "verify", so a stage or deploy run with this scenario would leave
    // none.
    return R"({"verify": {"report": {"document": {"combinedreport": {"updatetobeappliedreport": {"system": {
        "needs_install": {"component": [)" + components + R"(]}}}}}}}})";
}

using ZRTRELMAdapterVerify = TrelmRunTest;

TEST_F(ZRTRELMAdapterVerify, EarlierReportsGoFirstAndComponentsLeftFail)
{
    std::unique_ptr<CZRTRELMAdapter> trelm = adapterFor(NEW, needsInstallReport({"a.exe", "b.exe"}));
    ASSERT_TRUE(trelm);
    // Two leftovers with the report's prefix, one a file and one a directory with something in it,
    // because the two are removed in different ways and logged with different entries.
    writeFile(QStringLiteral("/stage/TRELM_Combined_Report_a.xml"), "<old/>");
    writeFile(QStringLiteral("/stage/TRELM_Combined_Report_b/inner.txt"), "left over");
    takeEntries();
    HIntentList components;
    // Left in place, the earlier report would make two.
    EXPECT_EQ(trelm->verify(components), 74);
    // The 74 above means that components are still to be installed after the deploy; they are
    // handed back for the caller to name.
    ASSERT_EQ(components.size(), 2);
    EXPECT_EQ(components[0]->getStringValue(QStringLiteral("filename")), QStringLiteral("a.exe"));
    EXPECT_FALSE(QFileInfo::exists(real(QStringLiteral("/stage/TRELM_Combined_Report_a.xml"))));
    EXPECT_FALSE(QFileInfo::exists(real(QStringLiteral("/stage/TRELM_Combined_Report_b"))));
    const std::vector<std::string> entries = takeEntries();
    EXPECT_TRUE(logged(entries, infoEntry(QStringLiteral("combinedreport file is removed"))));
    EXPECT_TRUE(logged(entries, infoEntry(QStringLiteral("combinedreport folder is removed"))));
    // The names are also kept in the adapter, where updateActivationResults later uses them to
    // tell which components keep their pending reboot.
    EXPECT_EQ(trelm->needsInstallNames(), (QStringList{"a.exe", "b.exe"}));
}

TEST_F(ZRTRELMAdapterVerify, FailedRunReadsNoReport)
{
    QByteArray scenario = needsInstallReport({"a.exe"});
    // Puts an exit code beside the report, so a readable report exists and is still not used. The
    // text must match the start of needsInstallReport's output exactly, as replace() changes
    // nothing otherwise.
    scenario.replace(R"({"verify": {)", R"({"verify": {"exit": 2, )");
    std::unique_ptr<CZRTRELMAdapter> trelm = adapterFor(NEW, scenario);
    ASSERT_TRUE(trelm);
    HIntentList components;
    // The list starts with one record, so that finding it empty proves the run cleared it.
    components << HSharedPtr(new CHIntent());
    EXPECT_EQ(trelm->verify(components), 1);
    EXPECT_TRUE(components.isEmpty());
}

// sata0003.exe does not count as left to install: alone it gives 0, and beside nic.exe it is
// missing from the names while the result stays 74.
TEST_F(ZRTRELMAdapterVerify, SataDriversAloneCountAsNothingToInstall)
{
    const struct
    {
        const char *name;
        QStringList files;
        int result;
        // Expected from needsInstallNames, which is not the same as the result: with nic.exe as
        // the single component the result is 74 and the list of names is empty.
        QStringList names;
    } cases[] = {
        {"one excluded", {"sata0003.exe"}, 0, {}},
        {"one excluded among two", {"sata0003.exe", "nic.exe"}, 74, {"nic.exe"}},
        {"one other", {"nic.exe"}, 74, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CZRTRELMAdapter> trelm = adapterFor(NEW, needsInstallReport(c.files));
        ASSERT_TRUE(trelm);
        takeEntries();
        HIntentList components;
        EXPECT_EQ(trelm->verify(components), c.result);
        EXPECT_EQ(trelm->needsInstallNames(), c.names);
        // The entry must appear in the case with result 0 and be absent from the others, also
        // where the driver stands beside another component.
        EXPECT_EQ(logged(takeEntries(), infoEntry(QStringLiteral("SATA drivers are present "))), c.result == 0);
    }
}

} // namespace
