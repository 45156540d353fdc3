// CONFIGURE's task mode: the tasks in Order with their states written back
// after each step, the script's way from the BLOB store through the join
// and the signature check to the python run, and the exit-status names.
#include "configuresupport.h"
#include "metadatastandins.h"

#include <QStandardPaths>

namespace {

using namespace configuretest;
using testsupport::errorEntry;
using testsupport::infoEntry;

// Drives the configure executor from a task list to the python run, and also calls some of its
// steps directly. A test fills blobs and the signature folder, usually through offerScript, sets
// dataService.tasks, and then calls run(), which hands the blobs to a new executor. The outcome is
// read from dataService.written for the last list written, from the journal for the order of
// reads, writes, syncs and BLOB commands, and from the log the scripts append to. The journal and
// that log last for the whole test, so a second run() adds to them.
const QString kStaging = QStringLiteral("/opt/pevra/tmp/stagingdirectory/configure/");
// Both folders end in a slash because file names are appended to them directly.
const QString kSignatures = QStringLiteral("/opt/pevra/signature_files/");
const QString kPythonLog = QStringLiteral("/python.log");

class ConfigureTasks : public ConfigureTest
{
protected:
    // Derived fixtures inherit this pair, so each of their suites makes a key of its own. Suites
    // run one after another, and the pointer is deleted and cleared before the next key is made.
    static void SetUpTestSuite() { signer = new SigningKey(QStringLiteral("Configure Signer")); }
    static void TearDownTestSuite()
    {
        delete signer;
        signer = nullptr;
    }
    void SetUp() override
    {
        // The base SetUp has to come first, since plant() writes below its root. The public key is
        // then on the floppy for each test; one that needs it missing must remove it.
        ConfigureTest::SetUp();
        ASSERT_TRUE(signer && signer->ok()) << "gpg could not make the signing key";
        plant(kSignatures + QStringLiteral("signer.pub"), signer->publicKey());
    }

    // The script of a kind ("bios" or "storage"), stored whole under its
    // name and signed on the floppy.
    void offerScript(const QString &name, const QString &label, const std::vector<int> &exitCodes)
    {
        // The script gets the real path of the log because python runs as a separate process and
        // opens the path as it stands.
        const QByteArray zip = script(root.real(kPythonLog), label, exitCodes);
        ASSERT_FALSE(zip.isEmpty());
        blobs[name] = zip;
        // The signature covers the zip's exact bytes under the unnumbered name, so a script stored
        // in chunks could pass only after being joined to the same bytes.
        plant(kSignatures + name + QStringLiteral(".sig"), signer->sign(zip));
    }
    int run(const QString &options, bool serverSettings = false)
    {
        // serverSettings is passed on twice, as a SERVERSETTINGS parameter without a value and as
        // the constructor's flag.
        HIntentList parameters{parameter(QStringLiteral("OPTIONS"), options)};
        if (serverSettings)
            parameters << parameter(QStringLiteral("SERVERSETTINGS"), QString());
        const std::unique_ptr<TestExecutor> configure = executor(parameters, serverSettings);
        configure->blobs = blobs;
        return configure->execute();
    }
    std::string pythonLog() const { return real(kPythonLog).toStdString(); }
    std::string scriptPath(const QString &name) const { return root.real(kStaging + name).toStdString(); }

    static SigningKey *signer;
    QMap<QString, QByteArray> blobs;
};

SigningKey *ConfigureTasks::signer = nullptr;

// The list positions 0, 1, 2 carry the Orders 3, 1, 2, so the tasks run as positions 1, 2, 0. The
// mixed case of the types and of "pending" shows that case does not matter, and the storage
// script's exit status 16 counts as success.
TEST_F(ConfigureTasks, RunsTheEnabledTasksInOrderAndWritesEveryStep)
{
    offerScript(QStringLiteral("biosActuatorZIP"), QStringLiteral("bios"), {0});
    offerScript(QStringLiteral("localStorageActuatorZIP"), QStringLiteral("storage"), {16});
    dataService.tasks = {task(QStringLiteral("STORAGE"), 3, QStringLiteral("/tmp/localStorageActuatorZIP")),
                         task(QStringLiteral("bios"), 1, QStringLiteral("/tmp/biosActuatorZIP")),
                         task(QStringLiteral("bios"), 2, QStringLiteral("/tmp/biosActuatorZIP"), QStringLiteral("pending"))};

    EXPECT_EQ(run(QStringLiteral("BIOSLOCALSTORAGE")), 0);
    // Each line holds the label and argv[0], which proves both the order and that python was given
    // the staged file. The one-entry code list repeats its last code, so the second bios run ends
    // with 0 too.
    EXPECT_EQ(pythonLog(), "bios " + scriptPath(QStringLiteral("biosActuatorZIP")) + "\nbios " +
                               scriptPath(QStringLiteral("biosActuatorZIP")) + "\nstorage " +
                               scriptPath(QStringLiteral("localStorageActuatorZIP")) + "\n");
    // Running empties the earlier message; each write carries the whole
    // list and is followed by the copy into the manager's namespace.
    const Journal expected = {
        "read tasksettings.TaskSettings",
        "write tasksettings.TaskSettings Pending/Earlier Running/ pending/Earlier",
        "sync 1",
        "write tasksettings.TaskSettings Pending/Earlier Activated/Success pending/Earlier",
        "sync 1",
        "write tasksettings.TaskSettings Pending/Earlier Activated/Success Running/",
        "sync 2",
        "write tasksettings.TaskSettings Pending/Earlier Activated/Success Activated/Success",
        "sync 2",
        "write tasksettings.TaskSettings Running/ Activated/Success Activated/Success",
        "sync 0",
        "write tasksettings.TaskSettings Activated/Success Activated/Success Activated/Success",
        "sync 0",
    };
    // BLOB commands are left out here; what remains must match exactly. The number after "sync" is
    // the task's position in the list, not its Order: the task with Order 3 syncs as 0.
    Journal writes;
    for (const std::string &entry : journal)
        if (entry.rfind("blob", 0) != 0)
            writes.push_back(entry);
    EXPECT_EQ(writes, expected);
    // Tasks are entered in list order with their positions, before the first of them is run.
    EXPECT_TRUE(metadatatest::inOrder(takeEntries(),
                                      {infoEntry(QStringLiteral("Inserted into tasksToProcess STORAGE, 0")),
                                       infoEntry(QStringLiteral("Inserted into tasksToProcess bios, 1")),
                                       infoEntry(QStringLiteral("Inserted into tasksToProcess bios, 2")),
                                       infoEntry(QStringLiteral("Updating Task State to Running for bios")),
                                       infoEntry(QStringLiteral("Running command python ") +
                                                 QString::fromStdString(scriptPath(QStringLiteral("biosActuatorZIP")))),
                                       infoEntry(QStringLiteral("The exitCode for the configure process is 0"))}));
}

TEST_F(ConfigureTasks, TheManagersTaskSettingsAreWrittenThereAlone)
{
    offerScript(QStringLiteral("biosActuatorZIP"), QStringLiteral("bios"), {0});
    dataService.tasks = {task(QStringLiteral("BIOS"), 1, QStringLiteral("/tmp/biosActuatorZIP"))};
    EXPECT_EQ(run(QStringLiteral("BIOS"), true), 0);
    // With the manager's own list as the source there is no second namespace to copy to, so no
    // sync may appear, and both read and writes name qntasksettings.
    EXPECT_EQ(journalOf("sync"), Journal());
    EXPECT_EQ(journalOf("write"), (Journal{"write qntasksettings.TaskSettings Running/",
                                           "write qntasksettings.TaskSettings Activated/Success"}));
    EXPECT_EQ(journalOf("read"), Journal{"read qntasksettings.TaskSettings"});
}

TEST_F(ConfigureTasks, AFailureStopsTheRunAndLaterTasksKeepTheirState)
{
    // The script counts its own earlier lines in the log to pick its code: the first run finds
    // none and ends with 0, the second finds one and ends with 3.
    offerScript(QStringLiteral("biosActuatorZIP"), QStringLiteral("bios"), {0, 3});
    dataService.tasks = {task(QStringLiteral("bios"), 1, QStringLiteral("/tmp/biosActuatorZIP")),
                         task(QStringLiteral("bios"), 2, QStringLiteral("/tmp/biosActuatorZIP")),
                         task(QStringLiteral("bios"), 3, QStringLiteral("/tmp/biosActuatorZIP"))};
    EXPECT_EQ(run(QStringLiteral("bios")), 1);
    // Status 3 becomes the bios message for a failed apply. The third task still has its old state
    // and message, which shows that the run stopped there.
    EXPECT_EQ(states(dataService.written),
              "Activated/Success Failed/BiosSettingFailApplySettings Pending/Earlier");
}

TEST_F(ConfigureTasks, OnlyTheEnabledKindRuns)
{
    offerScript(QStringLiteral("biosActuatorZIP"), QStringLiteral("bios"), {0});
    // No storage script is offered, so an attempt to run this task would fail; the result 0 shows
    // it was passed over.
    dataService.tasks = {task(QStringLiteral("storage"), 1, QStringLiteral("/tmp/localStorageActuatorZIP")),
                         task(QStringLiteral("bios"), 2, QStringLiteral("/tmp/biosActuatorZIP"))};
    EXPECT_EQ(run(QStringLiteral("BIOS")), 0);
    EXPECT_EQ(states(dataService.written), "Pending/Earlier Activated/Success");
}

// The map of Orders: a later equal Order replaces, whatever its type;
// records that cannot be placed are left out but keep their positions;
// negative Orders come first.
TEST_F(ConfigureTasks, OrdersPlaceTheTasks)
{
    offerScript(QStringLiteral("biosActuatorZIP"), QStringLiteral("bios"), {0});
    offerScript(QStringLiteral("localStorageActuatorZIP"), QStringLiteral("storage"), {0});
    // Has Properties but neither BaselineSettings nor TaskResults, so it cannot be placed and
    // states() prints it as "-".
    HSharedPtr noBaseline(new CHIntent());
    noBaseline->setHIntentValue(QStringLiteral("Properties"), HSharedPtr(new CHIntent()));
    HSharedPtr textOrder = task(QStringLiteral("bios"), 0, QStringLiteral("/tmp/biosActuatorZIP"));
    // The numeric Order is taken out before a text one is put in, leaving a record whose Order
    // exists but is no number.
    textOrder->getHIntent(QStringLiteral("Properties"))
        ->getHIntent(QStringLiteral("BaselineSettings"))
        ->removeMember(QStringLiteral("Order"));
    textOrder->getHIntent(QStringLiteral("Properties"))
        ->getHIntent(QStringLiteral("BaselineSettings"))
        ->setString(QStringLiteral("Order"), QStringLiteral("first"));
    dataService.tasks = {noBaseline,
                         task(QStringLiteral("bios"), 1, QStringLiteral("/tmp/biosActuatorZIP")),
                         textOrder,
                         task(QStringLiteral("storage"), 1, QStringLiteral("/tmp/localStorageActuatorZIP")),
                         task(QStringLiteral("bios"), -5, QStringLiteral("/tmp/biosActuatorZIP"))};
    EXPECT_EQ(run(QStringLiteral("BIOS,LOCALSTORAGE")), 0);
    // Position 3 has the same Order 1 as position 1 and takes its place, so position 1 stays
    // pending. Position 2 has the text Order. Positions 4 and 3 run, in that order.
    EXPECT_EQ(states(dataService.written), "- Pending/Earlier Pending/Earlier Activated/Success Activated/Success");
    EXPECT_EQ(pythonLog().substr(0, 5), "bios ") << "Order -5 ran first";
    const auto entries = takeEntries();
    // The entry for bios at position 1 is logged although the storage task later replaces it: the
    // log tells of insertions, not of what will run.
    EXPECT_TRUE(metadatatest::inOrder(entries, {infoEntry(QStringLiteral("Inserted into tasksToProcess bios, 1")),
                                                infoEntry(QStringLiteral("Inserted into tasksToProcess storage, 3")),
                                                infoEntry(QStringLiteral("Inserted into tasksToProcess bios, 4"))}));
}

TEST_F(ConfigureTasks, NoTaskThatCanBePlacedIsAFailure)
{
    // The first run meets an empty list, the second a record without Properties. The journal spans
    // both, so the last check covers the two together.
    EXPECT_EQ(run(QStringLiteral("BIOS")), 1);
    HSharedPtr bare(new CHIntent());
    dataService.tasks = {bare};
    EXPECT_EQ(run(QStringLiteral("BIOS")), 1);
    EXPECT_EQ(journalOf("write"), Journal());
}

TEST_F(ConfigureTasks, ATaskThatIsNotPendingIsSkippedUntouched)
{
    dataService.tasks = {task(QStringLiteral("bios"), 1, QStringLiteral("/tmp/biosActuatorZIP"), QStringLiteral("Running"))};
    testsupport::ConsoleCapture console;
    // Skipping is not a failure: the run returns 0, and the task's state is neither changed nor
    // written back. No BLOB command is issued either, so the state is checked before the script is
    // fetched.
    EXPECT_EQ(run(QStringLiteral("BIOS")), 0);
    EXPECT_EQ(console.take(), "No configuration requested for bios; skipping configuration for bios\n");
    EXPECT_EQ(journalOf("write"), Journal());
    EXPECT_EQ(journalOf("blob"), Journal());
}

// What becomes of one BIOS task whose script cannot be had, checked or run.
struct ScriptCase
{
    // Also becomes the last part of the test's name, where googletest accepts only letters, digits
    // and underscores.
    const char *name;
    // The working form is /namespace/key, as in /tmp/biosActuatorZIP.
    const char *programName;
    bool signedScript;  // the floppy's signature matches the script
    bool pythonOnPath;
    const char *messageId;
    // The exact BLOB commands expected, in order; an empty list means the task must fail before
    // the store is asked.
    std::vector<std::string> blobCommands;
};

// googletest finds this by argument lookup and prints the case's name in place of its raw bytes;
// it has to stay in the namespace of ScriptCase.
void PrintTo(const ScriptCase &c, std::ostream *out) { *out << c.name; }

class ConfigureScriptFailures : public ConfigureTasks, public ::testing::WithParamInterface<ScriptCase>
{
};

TEST_P(ConfigureScriptFailures, FailTheTaskWithTheirMessage)
{
    const ScriptCase &c = GetParam();
    offerScript(QStringLiteral("biosActuatorZIP"), QStringLiteral("bios"), {0});
    // The replacement is a genuine signature by the same key, but over another zip. The key is
    // known, so what fails is the match with the content.
    if (!c.signedScript)
        plant(kSignatures + QStringLiteral("biosActuatorZIP.sig"),
              signer->sign(script(root.real(kPythonLog), QStringLiteral("other"), {0})));
    // Without python, the tools of the check alone are on PATH.
    std::unique_ptr<testsupport::ScopedEnvironment> path;
    if (!c.pythonOnPath) {
        const QString tools = root.real(QStringLiteral("/gpg-only"));
        QDir().mkpath(tools);
        // The links must be made before PATH is narrowed, because findExecutable searches the
        // current PATH.
        for (const QString &tool : {QStringLiteral("gpg"), QStringLiteral("gpgconf")})
            ASSERT_TRUE(QFile::link(QStandardPaths::findExecutable(tool), tools + QLatin1Char('/') + tool));
        // The holder is declared outside the block so that the narrowed PATH is still in force
        // during run().
        path.reset(new testsupport::ScopedEnvironment("PATH", tools.toUtf8().constData()));
    }
    dataService.tasks = {task(QStringLiteral("BIOS"), 1, QString::fromUtf8(c.programName))};
    testsupport::ConsoleCapture console;
    EXPECT_EQ(run(QStringLiteral("BIOS")), 1);
    const std::string shown = console.take();
    EXPECT_EQ(states(dataService.written), std::string("Failed/") + c.messageId);
    // Even a program name that cannot be used is first written as Running, so a failing task costs
    // two writes at whatever step it fails.
    EXPECT_EQ(journalOf("write").size(), 2u) << "Running, then Failed";
    EXPECT_EQ(journalOf("blob"), c.blobCommands);
    EXPECT_EQ(pythonLog(), "") << "the script never ran";
    if (std::string(c.messageId) != "UnableToRunScript") {
        EXPECT_EQ(shown, std::string(c.messageId) + "\n");
    }
}

const std::string kList = "blob --list --namespace tmp";
// The seven words are what TestExecutor's --read branch expects, with the key third and the target
// path last; a changed layout would make each read fail.
const std::string kRead = "blob --read --key biosActuatorZIP --namespace tmp -f "
                          "/opt/pevra/tmp/stagingdirectory/configure/biosActuatorZIP";

// The cases go steadily further. A name without a slash is no script at all; two parts, or a
// namespace that is not a plain word, fail before a command is issued; "other" fails at the
// listing. The last three reach the read. With biosActuatorZIPX the key read is still
// biosActuatorZIP, the one the store lists, and the check then fails.
INSTANTIATE_TEST_SUITE_P(
    Tasks, ConfigureScriptFailures,
    ::testing::Values(
        ScriptCase{"NoSlash", "biosActuatorZIP", true, true, "InvalidConfigureScript", {}},
        ScriptCase{"TwoPartsListNothing", "tmp/biosActuatorZIP", true, true, "ScriptReadFromBlobFailed", {}},
        ScriptCase{"NamespaceWithArguments", "/tmp --read/biosActuatorZIP", true, true, "ScriptReadFromBlobFailed",
                   {}},
        ScriptCase{"OtherNamespace", "/other/biosActuatorZIP", true, true, "ScriptReadFromBlobFailed",
                   {"blob --list --namespace other"}},
        ScriptCase{"BadSignature", "/tmp/biosActuatorZIP", false, true, "SignatureValidationFailed", {kList, kRead}},
        ScriptCase{"ScriptNameWithoutSignature", "/tmp/biosActuatorZIPX", true, true, "SignatureValidationFailed",
                   {kList, kRead}},
        ScriptCase{"NoPython", "/tmp/biosActuatorZIP", true, false, "UnableToRunScript", {kList, kRead}}),
    [](const ::testing::TestParamInfo<ScriptCase> &info) { return std::string(info.param.name); });

TEST_F(ConfigureTasks, ExitStatusesNameTheirFailure)
{
    struct Row
    {
        int exitCode;
        const char *type;
        const char *messageId;
    };
    // The type is compared without regard to case, and a type that is not bios gets the storage
    // names, as "other" shows. Named storage codes have gaps: 11 and 173 have messages, 12 and 172
    // do not. Codes without a name, 0 and -1 among them, give IncorrectExitCodeForConfigure.
    const Row rows[] = {
        {3, "bios", "BiosSettingFailApplySettings"},      {3, "BiOs", "BiosSettingFailApplySettings"},
        {201, "BIOS", "BiosWriteResultToBlobFailed"},     {16, "BIOS", "IncorrectExitCodeForConfigure"},
        {3, "STORAGE", "LssFailEstablishReadControllerNode"}, {3, "other", "LssFailEstablishReadControllerNode"},
        {7, "storage", "LssMultipleLogicalDrives"},       {11, "STORAGE", "LssSetPriorityNoneFailed"},
        {12, "STORAGE", "IncorrectExitCodeForConfigure"}, {172, "STORAGE", "IncorrectExitCodeForConfigure"},
        {173, "STORAGE", "LssUnableDeleteLogicalDrive"},  {-1, "BIOS", "IncorrectExitCodeForConfigure"},
        {-1, "STORAGE", "IncorrectExitCodeForConfigure"}, {0, "BIOS", "IncorrectExitCodeForConfigure"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(CConfigureCommandExecutor::getMessageIdForExitCode(row.exitCode, QString::fromUtf8(row.type))
                      .toStdString(),
                  row.messageId)
            << row.exitCode << " " << row.type;
}

TEST_F(ConfigureTasks, StorageExitingWith16SucceedsAndBiosDoesNot)
{
    offerScript(QStringLiteral("biosActuatorZIP"), QStringLiteral("bios"), {16});
    offerScript(QStringLiteral("localStorageActuatorZIP"), QStringLiteral("storage"), {16});
    // Storage has the lower Order, so its success with 16 is settled before the bios task fails on
    // the same status and turns the whole run into a failure.
    dataService.tasks = {task(QStringLiteral("storage"), 1, QStringLiteral("/tmp/localStorageActuatorZIP")),
                         task(QStringLiteral("bios"), 2, QStringLiteral("/tmp/biosActuatorZIP"))};
    EXPECT_EQ(run(QStringLiteral("BIOSLOCALSTORAGE")), 1);
    EXPECT_EQ(states(dataService.written), "Activated/Success Failed/IncorrectExitCodeForConfigure");
}

// ---- chunks ------------------------------------------------------------------------

TEST_F(ConfigureTasks, ChunksAreJoinedInTextOrder)
{
    // Each chunk holds its own number, so the joined file spells out the order: 1, 10, 11, 12, 2
    // and on to 9. The QMap behind the listing sorts its keys in the same way. A script cut into
    // ten or more chunks must have been numbered with this order in mind.
    for (int n = 1; n <= 12; ++n)
        blobs[QStringLiteral("biosActuatorZIP%1").arg(n)] = QByteArray::number(n) + '\n';
    dataService.tasks = {task(QStringLiteral("bios"), 1, QStringLiteral("/tmp/biosActuatorZIP"))};
    EXPECT_EQ(run(QStringLiteral("BIOS")), 1) << "the chunks are no signed script";
    // The joined file is still in staging after the failed check, which is what lets the test read
    // it.
    EXPECT_EQ(real(kStaging + QStringLiteral("biosActuatorZIP")).toStdString(),
              "1\n10\n11\n12\n2\n3\n4\n5\n6\n7\n8\n9\n");
    EXPECT_EQ(states(dataService.written), "Failed/SignatureValidationFailed");
}

TEST_F(ConfigureTasks, AnUnnumberedKeyBesideChunksIsJoinedWhole)
{
    blobs[QStringLiteral("biosActuatorZIP")] = "whole\n";
    blobs[QStringLiteral("biosActuatorZIP1")] = "one\n";
    blobs[QStringLiteral("biosActuatorZIP2")] = "two\n";
    dataService.tasks = {task(QStringLiteral("bios"), 1, QStringLiteral("/tmp/biosActuatorZIP"))};
    // The result is not looked at: no signature was planted for this text, and the test is about
    // the joined content. The unnumbered key comes first because it is a prefix of the others.
    run(QStringLiteral("BIOS"));
    EXPECT_EQ(real(kStaging + QStringLiteral("biosActuatorZIP")).toStdString(), "whole\none\ntwo\n");
}

TEST_F(ConfigureTasks, ASingleNumberedChunkKeepsItsNameAndFailsTheCheck)
{
    offerScript(QStringLiteral("biosActuatorZIP"), QStringLiteral("bios"), {0});
    // take() removes the unnumbered key as it moves the zip, so the store holds the numbered one
    // alone. The content and its signature are still good; just the name differs.
    blobs[QStringLiteral("biosActuatorZIP1")] = blobs.take(QStringLiteral("biosActuatorZIP"));
    dataService.tasks = {task(QStringLiteral("bios"), 1, QStringLiteral("/tmp/biosActuatorZIP"))};
    EXPECT_EQ(run(QStringLiteral("BIOS")), 1);
    EXPECT_EQ(states(dataService.written), "Failed/SignatureValidationFailed");
    // A lone file is neither joined nor renamed, so nothing exists under the name the check looks
    // for.
    EXPECT_TRUE(QFile::exists(root.real(kStaging + QStringLiteral("biosActuatorZIP1"))));
    EXPECT_FALSE(QFile::exists(root.real(kStaging + QStringLiteral("biosActuatorZIP"))));
    EXPECT_TRUE(metadatatest::hasEntry(takeEntries(), infoEntry(QStringLiteral(
                                                          "Aggregation of files not needed. Only a single file present"))));
}

TEST_F(ConfigureTasks, AChunkThatCannotBeReadFailsTheJoinAndKeepsTheTarget)
{
    // A target from before shows that a failed join leaves it as it was, neither cut short nor
    // half overwritten.
    plant(kStaging + QStringLiteral("biosActuatorZIP"), "before\n");
    const std::unique_ptr<TestExecutor> configure = executor({});
    const QString a = kStaging + QStringLiteral("biosActuatorZIP1");
    plant(a, "one\n");
    // The first chunk is readable and the second does not exist, so the failure comes after the
    // join has found good input.
    EXPECT_EQ(configure->aggregateChunkFiles(QStringLiteral("bios"), kStaging,
                                             {a, kStaging + QStringLiteral("biosActuatorZIP2")}),
              1);
    EXPECT_EQ(real(kStaging + QStringLiteral("biosActuatorZIP")).toStdString(), "before\n");
    // An empty list is a failure with a message of its own, not an empty join.
    EXPECT_EQ(configure->aggregateChunkFiles(QStringLiteral("storage"), kStaging, {}), 1);
    const auto entries = takeEntries();
    EXPECT_TRUE(metadatatest::hasEntry(entries, errorEntry(QStringLiteral(
                                                    "Copy from Blob failed. No matching file found in staging path"))));
    // Only the start of the message is compared, and it must occur once: the empty list above must
    // not log it as well. The name biosActuatorZIP comes from the type "bios".
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string &e) {
                                return e.rfind("[ERROR] Aggregation of chunks failed for biosActuatorZIP.", 0) == 0;
                            }),
              1);
    // An empty type gives an empty file name back.
    EXPECT_EQ(configure->copyFileFromBlob(QString(), kStaging), QString());
    EXPECT_EQ(configure->getConfigureStagingPath(), QStringLiteral("/opt/pevra/tmp/stagingdirectory"));
}

TEST_F(ConfigureTasks, OnlyPlainWordsAreBlobNamespaces)
{
    // Letters, digits, dot, hyphen and underscore pass. The namespace becomes part of a command
    // line whose words are split at blanks, so a blank in it would add arguments.
    for (const char *good : {"tmp", "a.b-c_D9"})
        EXPECT_TRUE(CConfigureCommandExecutor::isSafeBlobNamespace(QString::fromUtf8(good))) << good;
    // "tmp\n" is there because a pattern ending in $ can match just before a final newline.
    for (const char *bad : {"", "tmp --read", "tmp\n", "a/b", "$(x)", "tmp;", "t*"})
        EXPECT_FALSE(CConfigureCommandExecutor::isSafeBlobNamespace(QString::fromUtf8(bad))) << bad;
}

// ---- the signature check --------------------------------------------------------

// With a HOME of the test's own, to show what the check leaves there.
class ConfigureSignatures : public ConfigureTasks
{
protected:
    void SetUp() override
    {
        ConfigureTasks::SetUp();
        root.makeDirectory(QStringLiteral("/home"));
        // Set after the base SetUp, which provides the root that this HOME lies in.
        m_home.reset(new testsupport::ScopedEnvironment("HOME", root.real(QStringLiteral("/home")).toUtf8().constData()));
    }
    void TearDown() override
    {
        // HOME is put back before the base fixture ends, so it does not point into the root while
        // that is taken down.
        m_home.reset();
        ConfigureTasks::TearDown();
    }
    int verify(const QByteArray &content, const QByteArray &signature)
    {
        // Places the pair under the names the check expects and calls the check directly, so no
        // task list or BLOB store is involved. Returns 0 for a good signature and 1 otherwise.
        plant(kStaging + QStringLiteral("biosActuatorZIP"), content);
        plant(kSignatures + QStringLiteral("biosActuatorZIP.sig"), signature);
        return executor({})->verifyScriptSignature(kStaging, QStringLiteral("biosActuatorZIP"));
    }
    // gpg agents whose command line names this test's root.
    int agentsOfThisRoot() const
    {
        int count = 0;
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QByteArray commandLine = testsupport::readAll(QStringLiteral("/proc/%1/cmdline").arg(pid));
            // The kernel separates the arguments in cmdline with NUL bytes; with blanks in their
            // place it reads as one line of text.
            commandLine.replace('\0', ' ');
            // The root's path tells this test's agents from others on the machine. The suite's
            // signing key was made before this root, in a directory of its own, so its agent is
            // not counted.
            if (commandLine.contains("gpg-agent") && commandLine.contains(root.path().toUtf8()))
                ++count;
        }
        return count;
    }

private:
    std::unique_ptr<testsupport::ScopedEnvironment> m_home;
};

TEST_F(ConfigureSignatures, AGoodSignatureVerifiesAndLeavesNoKeyringBehind)
{
    EXPECT_EQ(verify("script", signer->sign("script")), 0);
    EXPECT_TRUE(metadatatest::hasEntry(
        takeEntries(), infoEntry(QStringLiteral("Verification of the file biosActuatorZIP completed successfully. "
                                                "Proceeding to configure the device."))));
    // gpg falls back to .gnupg below HOME when given no other home, so its absence shows the check
    // used a keyring elsewhere.
    EXPECT_FALSE(QFileInfo::exists(root.real(QStringLiteral("/home/.gnupg"))));
    // Hidden entries are asked for as well, since a leftover dot folder would otherwise go unseen.
    EXPECT_EQ(QDir(root.real(QStringLiteral("/tmp"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList()) << "the check's own keyring is gone";
    EXPECT_EQ(agentsOfThisRoot(), 0);
}

TEST_F(ConfigureSignatures, ABadSignatureFails)
{
    // The signature is valid for other content and its key is on the floppy, so the import
    // succeeds and the verification itself has to fail.
    EXPECT_EQ(verify("script", signer->sign("another script")), 1);
    EXPECT_TRUE(metadatatest::hasEntry(
        takeEntries(), errorEntry(QStringLiteral("The GPG verification of the file biosActuatorZIP failed"))));
    EXPECT_FALSE(QFileInfo::exists(root.real(QStringLiteral("/home/.gnupg"))));
}

// Only the floppy's keys vouch for a script: one the agent's user trusts
// in its own keyring does not.
TEST_F(ConfigureSignatures, AKeyOnlyInTheUsersKeyringDoesNotPass)
{
    SigningKey stranger(QStringLiteral("Stranger"));
    ASSERT_TRUE(stranger.ok());
    const QString userKeyring = root.real(QStringLiteral("/home/.gnupg"));
    QDir().mkpath(userKeyring);
    // gpg warns about a home that others can enter, hence owner-only access.
    QFile::setPermissions(userKeyring, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    plant(QStringLiteral("/stranger.pub"), stranger.publicKey());
    // The import must succeed, or the rejection below would prove nothing about a key the user
    // already has.
    ASSERT_EQ(gpg(userKeyring, {QStringLiteral("--import"), root.real(QStringLiteral("/stranger.pub"))}), 0);
    EXPECT_EQ(verify("script", stranger.sign("script")), 1);
    // Ends what gpg may have started for this keyring before the root that holds it goes away.
    QProcess::execute(QStringLiteral("gpgconf"),
                      {QStringLiteral("--homedir"), userKeyring, QStringLiteral("--kill"), QStringLiteral("all")});
}

TEST_F(ConfigureSignatures, NoPublicKeyOnTheFloppyFailsTheImport)
{
    QFile::remove(root.real(kSignatures + QStringLiteral("signer.pub")));
    // The content is the right key, but the name does not end in .pub, so the file must not be
    // picked up for the import.
    plant(kSignatures + QStringLiteral("signer.PUB.txt"), signer->publicKey());
    EXPECT_EQ(verify("script", signer->sign("script")), 1);
    const auto entries = takeEntries();
    EXPECT_TRUE(metadatatest::hasEntry(
        entries, errorEntry(QStringLiteral("Unable to import any public key files or unable to read the location"))));
    // A failed import ends the check: the absent second message shows that verification was not
    // tried with an empty keyring.
    EXPECT_FALSE(metadatatest::hasEntry(
        entries, errorEntry(QStringLiteral("The GPG verification of the file biosActuatorZIP failed"))));
}

TEST_F(ConfigureSignatures, AMissingScriptFailsBeforeGpg)
{
    // Nothing was planted in staging, while signer.pub is there from SetUp, so the missing script
    // alone brings about this result and its message.
    EXPECT_EQ(executor({})->verifyScriptSignature(kStaging, QStringLiteral("biosActuatorZIP")), 1);
    EXPECT_TRUE(metadatatest::hasEntry(
        takeEntries(),
        errorEntry(QStringLiteral("The location does not have any public key files or unable to read the location"))));
}

} // namespace
