// The command runner after the words have parsed: the credentials taken off
// the command line, the reachability check, the routing past the recovery
// marker and the preparation, the update mode's verdict on firmware
// requests with the queue-sync flag it gives the factory, and the mini-image
// step. The controller side of the metadata interface answers as each case
// says and journals what the runner asked; each executor the factory built
// is noted and replaced by one that answers 0.
#include "applicationfixture.h"

#include "app/startcommandexecutor.h"
#include "app/zrtoolsapplication.h"
#include "dataservice/jsoninterface.h"
#include "dataservice/norvainterface.h"
#include "hosttools.h"
#include "platform/global.h"
#include "standinpath.h"

#include "constants/messagecode.h"
#include "state/command.h"

#include <QMap>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using applicationtest::Journal;
using testsupport::infoEntry;

const char kThisVersion[] = "#ZRPEVRA.v6_9_0.ZRPEVRA";

class RunnerMetadata : public CPEVRAMetadataInterface
{
public:
    RunnerMetadata(CJsonInterface *store, Journal &journal)
        : CPEVRAMetadataInterface(nullptr, store, false), m_journal(journal)
    {
    }
    QString getZRPEVRAProviderType(std::optional<QString> &) override { return providerType; }
    QString getOperationMode() override { return operationMode; }
    QString getString(const QString &key, const QString &member) override
    {
        if (key == QLatin1String("ZRPEVRA") && member == QLatin1String("OperationRequestor")) {
            m_journal.push_back("requestor");
            return requestor;
        }
        return QString();
    }
    int syncFromNORVA(bool a, bool b, bool c, bool d) override
    {
        m_journal.push_back(std::string("pull ") + (a ? '1' : '0') + (b ? '1' : '0') + (c ? '1' : '0') +
                            (d ? '1' : '0'));
        return 0;
    }
    int initializeNamespaces(bool) override { return 0; }
    bool getBool(const QString &, const QString &) override { return false; }
    int refreshUpdateMode() override
    {
        m_journal.push_back("update mode");
        return updateMode;
    }
    bool isBaselineEmpty() override { return baselineEmpty; }
    int syncQNToPEVRA(bool mirrorState) override
    {
        m_journal.push_back(std::string("manager sync ") + (mirrorState ? '1' : '0'));
        return 0;
    }
    int resetRequest() override
    {
        m_journal.push_back("reset request");
        return 0;
    }
    int readQNTaskSettings() override
    {
        m_journal.push_back("task settings");
        return 0;
    }
    int setString(const QString &key, const QString &member, const QString &value) override
    {
        m_journal.push_back(("set " + key + '.' + member + '=' + value).toStdString());
        return 0;
    }
    void setZolCredentials(QString userName, QString password) override
    {
        m_journal.push_back(("credentials " + userName + '/' + password).toStdString());
    }
    int storeZolCredentials(QString userName, QString password) override
    {
        m_journal.push_back(("store " + userName + '/' + password).toStdString());
        return storeAnswer;
    }
    void reloadZolCredentials() override { m_journal.push_back("reload"); }

    QString providerType = QString::fromLatin1(kThisVersion);
    QString operationMode = QStringLiteral("Online");
    QString requestor = QStringLiteral("Skyve");
    int updateMode = 89;
    bool baselineEmpty = true;
    int storeAnswer = 0;

private:
    Journal &m_journal;
};

using applicationtest::StandInExecutor;

struct RunFlags {
    bool quessa = false;
    bool newGeneration = true;
    bool miniIso = false;
};

class RunnerTest : public applicationtest::ApplicationObjectsTest<zolsimclient::Adapter, RunnerMetadata>
{
protected:
    void SetUp() override
    {
        ApplicationObjectsTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        makeObjects(new zolsimclient::Adapter(controller));
        CZRTOOLSApplication::setExecutorHook(
            [this](int index, const HIntentList &parameters, CCommandExecutorSharedPtr &executor) {
                std::string note = "executor " + std::to_string(index);
                for (const HSharedPtr &p : parameters)
                    note += " " + p->getString(QStringLiteral("parameter_name")).toStdString();
                if (auto *start = dynamic_cast<CStartCommandExecutor *>(executor.get()))
                    note += start->queueSync() ? " queue-sync" : " no-queue-sync";
                journal.push_back(note);
                executor.reset(new StandInExecutor(executorAnswers.value(index, 0)));
            });
    }
    // The stand-in executors' answers by command index; 0 for the others.
    QMap<int, int> executorAnswers;

    int run(const std::vector<std::string> &words, std::string &out, RunFlags flags = RunFlags())
    {
        QStringList arguments{QStringLiteral("/opt/pevra/bin/pevra")};
        for (const std::string &word : words)
            arguments << QString::fromStdString(word);
        testsupport::ConsoleCapture console;
        const int result = CZRTOOLSApplication::runOnDemandCommand(services(flags.quessa), flags.newGeneration,
                                                                   flags.miniIso, arguments);
        out = console.take();
        return result;
    }

    std::vector<std::string> runnerEntries() { return log.takeEntriesOf(QStringLiteral("zrtoolsapplication")); }
    bool hasEntry(const std::vector<std::string> &entries, const std::string &entry)
    {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }
    void plant(const QString &systemPath)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(real(systemPath)).path()));
        QFile file(real(systemPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

};

const std::string kNothingQueued =
    "No action needed, firmware deployment request and Zol task queue both are empty.";

struct ModeRow {
    const char *name;
    std::vector<std::string> words;
    int updateMode;
    bool baselineEmpty;
    const char *requestor;
    bool quessa;
    int result;
    std::string out;
    Journal journal;
};

void PrintTo(const ModeRow &row, std::ostream *out)
{
    *out << row.name;
}

class RunnerModeTest : public RunnerTest, public ::testing::WithParamInterface<ModeRow>
{
};

TEST_P(RunnerModeTest, TheUpdateModeDecidesOnFirmwareRequestsAndTheQueueSyncFlag)
{
    const ModeRow &row = GetParam();
    metadata->updateMode = row.updateMode;
    metadata->baselineEmpty = row.baselineEmpty;
    metadata->requestor = QString::fromLatin1(row.requestor);
    RunFlags flags;
    flags.quessa = row.quessa;
    std::string out;
    EXPECT_EQ(run(row.words, out, flags), row.result);
    EXPECT_EQ(out, row.out);
    EXPECT_EQ(journal, row.journal);
    const std::vector<std::string> entries = runnerEntries();
    EXPECT_TRUE(hasEntry(entries, infoEntry(QStringLiteral("Mode of update is detected as %1.").arg(row.updateMode))));
    // A refused request never reaches the factory.
    bool created = false;
    for (const std::string &entry : entries)
        created = created || entry.find("Object creation successfull") != std::string::npos;
    EXPECT_EQ(created, row.result != 28);
}

// A command that runs after the preparation has the recovery (18) built
// first.
const ModeRow kModeRows[] = {
    {"StageWithNothingQueuedAndNoBaselineIsRefused", {"-stage"}, 84, true, "Skyve", false, 28, kNothingQueued + "\n",
     {"reload", "pull 1111", "update mode"}},
    {"StageWithNothingQueuedButABaselineWaitingRuns",
     {"-stage"}, 84, false, "Skyve", false, 0, "",
     {"reload", "pull 1111", "update mode", "manager sync 1", "executor 18", "executor 3"}},
    {"DeployOnTheLegacyInterfaceIsRefused", {"-deploy"}, 85, false, "Skyve", false, 28,
     "Firmware update request is not supported\n", {"reload", "pull 1111", "update mode"}},
    {"RefusedUnderQuessaReadsTheTaskSettings", {"-deployreboot"}, 84, true, "Skyve", true, 28, kNothingQueued + "\n",
     {"reload", "pull 1111", "update mode", "task settings"}},
    {"StartWithNothingQueuedGetsNoQueueSync", {"-start"}, 84, true, "Skyve", false, 0, "",
     {"reload", "pull 1111", "update mode", "manager sync 1", "executor 18", "executor 14 no-queue-sync"}},
    {"StartOnTheLegacyInterface", {"-start"}, 85, true, "Skyve", false, 0, "",
     {"reload", "pull 1111", "update mode", "manager sync 0", "executor 18", "executor 14 no-queue-sync"}},
    {"QueuedUpdateWaitingResetsAnOperatorsRequest", {"-start"}, 86, true, "os administrator", false, 0, "",
     {"reload", "pull 1111", "update mode", "manager sync 1", "requestor", "reset request",
      "executor 18", "executor 14 queue-sync"}},
    {"QueuedUpdateWaitingKeepsAManagersRequest", {"-start"}, 86, true, "Skyve", false, 0, "",
     {"reload", "pull 1111", "update mode", "manager sync 1", "requestor", "executor 18", "executor 14 queue-sync"}},
    {"QueuedUpdateRunning", {"-start"}, 88, true, "Skyve", false, 0, "",
     {"reload", "pull 1111", "update mode", "manager sync 1", "executor 18", "executor 14 queue-sync"}},
    {"NoModeFromTheDataService", {"-start"}, 1, true, "Skyve", true, 0, "",
     {"reload", "pull 1111", "update mode", "task settings", "executor 18", "executor 14 no-queue-sync"}},
};

INSTANTIATE_TEST_SUITE_P(Runner, RunnerModeTest, ::testing::ValuesIn(kModeRows),
                         [](const ::testing::TestParamInfo<ModeRow> &info) { return std::string(info.param.name); });

TEST_F(RunnerTest, AnUnreachableDataServiceEndsTheRunWithALogLineOnly)
{
    metadata->providerType.clear();
    std::string out;
    EXPECT_EQ(run({"-status"}, out), 1);
    EXPECT_EQ(out, "");
    const std::vector<std::string> entries = runnerEntries();
    EXPECT_TRUE(hasEntry(entries, infoEntry("Command 2 execution will not proceed as NORVA is not accessible.")));
    EXPECT_EQ(journal, Journal{"reload"});

    // No check for the installer, for SET carrying both credentials, for a
    // program without the new generation, or under the mini image.
    const struct {
        std::vector<std::string> words;
        RunFlags flags;
    } unchecked[] = {
        {{"-status", "-installer"}, RunFlags()},
        {{"-set", "zolusername=a", "zolpassword=b"}, RunFlags()},
        {{"-status"}, RunFlags{false, false, false}},
        {{"-status"}, RunFlags{false, true, true}},
    };
    for (const auto &c : unchecked) {
        run(c.words, out, c.flags);
        EXPECT_FALSE(hasEntry(runnerEntries(), infoEntry(QStringLiteral("Command %1 execution will not proceed as "
                                                                         "NORVA is not accessible.")
                                                             .arg(c.words.front() == "-set" ? 6 : 2))))
            << c.words.front() << " " << c.words.size();
    }
}

// Two commands bring their own way in and go to their executor with the
// data service unreachable: ADDCERTIFICATE (the certificate is what lets the
// program in), and START while the app-account expiry marker lies where the
// controller login leaves it, in the log directory.
TEST_F(RunnerTest, CommandsThatBringTheirOwnAccessSkipTheCheck)
{
    metadata->providerType.clear();
    plant(QStringLiteral("/certs/host.pem"));
    std::string out;
    EXPECT_EQ(run({"-addcertificate", "/certs/host.pem"}, out), 0);
    EXPECT_EQ(journal, (Journal{"reload", "executor 27 FILENAME"}));

    journal.clear();
    EXPECT_EQ(run({"-start"}, out), 1) << "without the marker START waits for the data service";
    EXPECT_EQ(journal, Journal{"reload"});
    EXPECT_TRUE(hasEntry(runnerEntries(), infoEntry("Command 14 execution will not proceed as NORVA is not accessible.")));
    plant(CGlobal::logDirectoryPath() + QStringLiteral("/appAccExpiryStatus.log"));
    journal.clear();
    EXPECT_EQ(run({"-start"}, out), 0);
    EXPECT_EQ(journal, (Journal{"reload", "executor 14 no-queue-sync"}));
    EXPECT_FALSE(hasEntry(runnerEntries(), infoEntry("Command 14 execution will not proceed as NORVA is not accessible.")));
}

TEST_F(RunnerTest, TheRecoveryMarkerWaitsForTheServiceOrIsRecoveredFirst)
{
    hosttools::StandInsOnPath standIns;
    plant(QStringLiteral("/usr/local/pevra/pevra_recovery.dat"));
    ASSERT_TRUE(hosttools::writeToolStateFile(
        sim.Root(), "ps", "processes.json",
        R"([{"pid": 4242, "args": "/opt/pevra/bin/pevra /svc", "user": "root", "comm": "pevra"}])"));
    std::string out;
    EXPECT_EQ(run({"-register"}, out), 1);
    EXPECT_EQ(out, "PEVRA initialization is in progress, please retry the command later.\n");
    EXPECT_EQ(journal, Journal{"reload"});
    EXPECT_EQ(log.wholeLog().indexOf("initialization is in progress"), -1);

    // Without the service the interrupted initialisation is resumed (the
    // deploy-finish executor, 16) before the command's own executor.
    ASSERT_TRUE(hosttools::writeToolStateFile(sim.Root(), "ps", "processes.json", "[]"));
    journal.clear();
    EXPECT_EQ(run({"-register"}, out), 0);
    EXPECT_EQ(journal, (Journal{"reload", "executor 16", "executor 9"}));

    // Words that skip the marker: no recovery, no preparation.
    journal.clear();
    EXPECT_EQ(run({"-status", "serversettings"}, out), 0);
    EXPECT_EQ(journal, (Journal{"reload", "executor 2 SERVERSETTINGS"}));
}

// The deploy-finish's success code lets the command go on like 0; any
// other answer ends it before its executor is built.
TEST_F(RunnerTest, TheRecoveredInitialisationsSuccessCodeLetsTheCommandRun)
{
    hosttools::StandInsOnPath standIns;
    plant(QStringLiteral("/usr/local/pevra/pevra_recovery.dat"));
    ASSERT_TRUE(hosttools::writeToolStateFile(sim.Root(), "ps", "processes.json", "[]"));
    std::string out;
    executorAnswers.insert(DeployFinishCommandIndex, Success);
    EXPECT_EQ(run({"-register"}, out), 0);
    EXPECT_EQ(journal, (Journal{"reload", "executor 16", "executor 9"}));

    journal.clear();
    executorAnswers.insert(DeployFinishCommandIndex, 1);
    EXPECT_EQ(run({"-register"}, out), 1);
    EXPECT_EQ(journal, (Journal{"reload", "executor 16"}));
}

TEST_F(RunnerTest, TheMiniImageLeavesTheOperationModeOfflineExceptAfterDeregister)
{
    RunFlags mini;
    mini.miniIso = true;
    std::string out;
    run({"-status"}, out, mini);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back(), "set Settings.OperationMode=Offline");
    const std::vector<std::string> entries = runnerEntries();
    EXPECT_TRUE(hasEntry(entries, infoEntry("Setting operation mode to offline after command completion in MINI ISO")));

    journal.clear();
    run({"-deregister"}, out, mini);
    EXPECT_EQ(journal, (Journal{"reload", "executor 10"}));
}

TEST_F(RunnerTest, TheOfflineLogUploadFlagFollowsTheControllerGenerationAndConfigure)
{
    // The simulated controller is of the seventh generation or later: DEPLOY
    // does not ask for the upload.
    std::string out;
    run({"-deploy"}, out);
    EXPECT_FALSE(CZRTOOLSApplication::isOfflineLogUploadRequested());
    // A CONFIGURE that succeeds clears a request left from before.
    CZRTOOLSApplication::setOfflineLogUploadRequested(true);
    run({"-configure", "serversettings"}, out);
    EXPECT_EQ(journal.back(), "executor 20 SERVERSETTINGS");
    EXPECT_FALSE(CZRTOOLSApplication::isOfflineLogUploadRequested());
}

// Standard input fed from a text for the object's lifetime.
class FedStandardInput
{
public:
    explicit FedStandardInput(const std::string &text)
    {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::pipe(ends), 0);
        EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(ends[1]);
        m_saved = ::dup(STDIN_FILENO);
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
    }
    ~FedStandardInput()
    {
        ::dup2(m_saved, STDIN_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

struct CredentialRow {
    const char *name;
    int commandIndex;
    std::vector<std::pair<std::string, std::string>> parameters; // value "\x01": none
    std::string typed;
    bool newGeneration;
    std::string out;
    Journal journal;
    std::vector<std::string> left; // names left in the list
};

void PrintTo(const CredentialRow &row, std::ostream *out)
{
    *out << row.name;
}

class CredentialTest : public RunnerTest, public ::testing::WithParamInterface<CredentialRow>
{
};

const std::string kPasswordPrompt = "Provide Zol password for Zol username: \n";

TEST_P(CredentialTest, TakesTheCredentialsOffTheListAndAsksForWhatIsMissing)
{
    const CredentialRow &row = GetParam();
    HIntentList parameters;
    for (const auto &p : row.parameters) {
        HSharedPtr record(new CHIntent());
        record->setString(QStringLiteral("parameter_name"), QString::fromStdString(p.first));
        if (p.second != "\x01")
            record->setString(QStringLiteral("parameter_value"), QString::fromStdString(p.second));
        parameters << record;
    }
    std::string out;
    {
        FedStandardInput input(row.typed);
        testsupport::ConsoleCapture console;
        CZRTOOLSApplication::handleZOLCredentials(services(), row.newGeneration, row.commandIndex, parameters);
        out = console.take();
    }
    EXPECT_EQ(out, row.out);
    EXPECT_EQ(journal, row.journal);
    std::vector<std::string> left;
    for (const HSharedPtr &p : parameters)
        left.push_back(p->getString(QStringLiteral("parameter_name")).toStdString());
    EXPECT_EQ(left, row.left);
    // Nothing typed or given reaches the log.
    for (const char *secret : {"s3cret", "typed-pw"})
        EXPECT_EQ(log.wholeLog().indexOf(secret), -1) << secret;
}

const std::string kSaved =
    "Successfully saved Zol credentials. Use the command pevra -clearzolcreds to clear stored Zol credentials.\n";

const CredentialRow kCredentialRows[] = {
    {"MixedCaseNamesBothGiven", 2,
     {{"zolUserName", "admin"}, {"ZolPassword", "s3cret"}, {"serversettings", "\x01"}}, "", true, "",
     {"credentials admin/s3cret"}, {"serversettings"}},
    {"UserNameAloneAsksOnceWithoutEcho", 2, {{"ZOLUSERNAME", "admin"}}, "  typed-pw  \n", true, kPasswordPrompt + "\n",
     {"credentials admin/typed-pw"}, {}},
    {"EndOfInputEndsTheAnswer", 2, {{"ZOLUSERNAME", "admin"}}, "", true, kPasswordPrompt + "\n",
     {"credentials admin/"}, {}},
    {"PasswordAloneReloadsTheStoredOnes", 2, {{"zolpassword", "s3cret"}, {"force", "\x01"}}, "", true, "",
     {"reload"}, {"force"}},
    {"UnreadableValuesAreConsumedButACertificateStays", 2,
     {{"ZOLUSERNAME", "\x01"}, {"ZOLCERTIFICATE", "\x01"}}, "", true, "", {"reload"}, {"ZOLCERTIFICATE"}},
    {"SetStoresWhatTheControllerAccepts", 6, {{"ZOLUSERNAME", "admin"}, {"ZOLPASSWORD", "s3cret"}}, "", true, kSaved,
     {"credentials admin/s3cret", "store admin/s3cret"}, {}},
    {"SetWithoutTheNewGenerationNeedsNoCredentials", 6, {{"ZOLUSERNAME", "admin"}, {"ZOLPASSWORD", "s3cret"}}, "",
     false, "Credentials not required on this system.\n", {"credentials admin/s3cret"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Runner, CredentialTest, ::testing::ValuesIn(kCredentialRows),
                         [](const ::testing::TestParamInfo<CredentialRow> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
