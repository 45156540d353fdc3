// VERIFY after the reboot, with the esxcli stand-in's boot time, a staged
// manager copy run by the update-manager stand-in and the recording data
// service: the refusals, the reboot detection, the checks and their
// outcomes, the forced and the chained run, and the daemon's deregistration.
#include "daemoncontrol_support.h"
#include "executorsupport.h"
#include "stagejournal.h"
#include "standinpath.h"
#include "trelmcopy.h"

#include "constants/dataservice.h"
#include "staging/verifycommandexecutor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace executortest;
using settingsstore::kInventory;
using settingsstore::kPevraData;
using settingsstore::kSettings;

namespace {

const qint64 kBootTime = 1795000000;
const QString kStaging = QStringLiteral("/var/tmp/stage");

// A recorded boot this far after the host's: well past the 5 s tolerance, so
// the stand-in's uptime, read a moment before the program's own clock on a
// loaded machine, still reads as a boot that went backwards.
const qint64 kWentBackwards = 30;

QString bootRecord(qint64 secondsAfterBoot)
{
    return QDateTime::fromSecsSinceEpoch(kBootTime + secondsAfterBoot).toString(QStringLiteral("yyyyMMddhhmmss"));
}

// The controller's copies cannot be read: the refresh keeps the local
// records. The push to the managers' namespace is journalled.
class VerifyDataService : public RecordingDataService
{
public:
    using RecordingDataService::RecordingDataService;
    int getZrServerSettings(COperatingSystemSettingsNS &, std::optional<QString> &, bool) override { return 1; }
    int getSettingsNamespace(CZRToolsSettingsNS &, std::optional<QString> &, bool) override { return settingsRead; }
    int getPEVRANamespace(CZRToolsNS &, std::optional<QString> &, bool) override { return 1; }
    int syncStateToQN(std::optional<QString> &, bool, bool) override
    {
        ++pushes;
        return 0;
    }
    int settingsRead = 0;
    int pushes = 0;
};

class DeregisterStandIn : public CCommandExecutor
{
public:
    explicit DeregisterStandIn(CPEVRAMetadataInterface *metadata) : CCommandExecutor(true, true, metadata) {}
    int execute() override
    {
        ++runs;
        return 0;
    }
    bool isCommandAllowed() override { return true; }
    int runs = 0;
};

struct Planted {
    QString requestStatus = QStringLiteral("InstalledPendingReboot");
    QString mode = QStringLiteral("ondemand");
    QString verify = QStringLiteral("autoVerify");
    QString lastBoot = bootRecord(-60);
};

class VerifyRun : public ExecutorTest
{
protected:
    void SetUp() override
    {
        ExecutorTest::SetUp();
        // No daemon to deregister unless a test says so.
        manager->statuses = {CZRToolsServiceManager::NotRegistered};
        ASSERT_TRUE(hosttools::writeToolStateFile(root.real(QStringLiteral("/")).toStdString(), "esxcli", "state.json",
                                                  "{\"bootTime\": " + std::to_string(kBootTime) + "}"));
        // The session keys' random source.
        root.makeDirectory(QStringLiteral("/dev"));
        QFile random(root.real(QStringLiteral("/dev/urandom")));
        ASSERT_TRUE(random.open(QIODevice::WriteOnly));
        random.write(QByteArray(64, '\x5a'));
        random.close();
        stageFiles();
    }

    // A staged manager copy, the two components and their inventory, and a
    // verify run that finds nothing left to install.
    void stageFiles()
    {
        ASSERT_TRUE(trelmcopy::layOut(root.real(kStaging), trelmcopy::Copy{}));
        for (const char *name : {"a.rpm", "b.zip"}) {
            QFile component(root.real(kStaging + QLatin1Char('/') + QLatin1String(name)));
            ASSERT_TRUE(component.open(QIODevice::WriteOnly));
        }
        verifyReport({});
        plantInventory({"a.rpm", "b.zip"});
    }

    // The manager's verify run reports these components as still to install.
    void verifyReport(const QStringList &fileNames)
    {
        QByteArray components;
        for (const QString &name : fileNames)
            components += QByteArray(components.isEmpty() ? "" : ",") + R"({"name": "c )" + name.toLatin1() +
                          R"(", "filename": ")" + name.toLatin1() + R"("})";
        const QByteArray needs = fileNames.isEmpty() ? QByteArray(R"({})")
                                                     : R"({"needs_install": {"component": [)" + components + "]}}";
        ASSERT_TRUE(trelmcopy::writeScenario(
            root.path(), R"({"verify": {"report": {"document": {"combinedreport": {"updatetobeappliedreport": {"system": )" +
                             needs + "}}}}}}"));
    }

    void plantInventory(const std::vector<const char *> &files)
    {
        plantDefaults(kInventory, [&](CHIntent &r) {
            HIntentList inventory;
            for (const char *file : files) {
                const HSharedPtr entry(new CHIntent());
                entry->setStringValue(QStringLiteral("ComponentFileName"), QLatin1String(file));
                entry->setStringValue(QStringLiteral("DeploymentResult"), QStringLiteral("SuccessRebootRequired"));
                inventory << entry;
            }
            r.removeMember("ComponentInventory");
            r.setHIntentList("ComponentInventory", inventory);
        });
    }

    void plant(const Planted &planted)
    {
        plantDefaults(kSettings, [&](CHIntent &r) {
            r.setString("RequestStatus", planted.requestStatus);
            r.setString("MessageID", "Success");
            r.setBool("SaveLogs", false);
        });
        plantDefaults(kPevraData, [&](CHIntent &r) {
            r.setString("Mode", planted.mode);
            r.setString("Verify", planted.verify);
            r.setString("LastBootUptime", planted.lastBoot);
            r.setString("StagingDirectory", kStaging);
            r.setString("PEVRACompName", "pevra-6.9.0-125.linux.rpm");
        });
    }

    int verify(bool inChain, bool force, std::string &console)
    {
        CVerifyCommandExecutor executor(false, false, &meta, deregister, manager, inChain, force);
        testsupport::ConsoleCapture capture;
        const int result = executor.execute();
        console = capture.take();
        return result;
    }

    QString local(const QString &className, const char *member) const
    {
        const HSharedPtr record = CHIntent::loadFromJsonFile(className);
        return record ? record->getStringValue(QLatin1String(member)) : QStringLiteral("no record");
    }
    bool journalHas(const std::string &entry) const
    {
        return std::find(journal.begin(), journal.end(), entry) != journal.end();
    }
    bool anyWrite() const
    {
        for (const std::string &line : journal)
            if (line.rfind("set ", 0) == 0 || line.rfind("list ", 0) == 0)
                return true;
        return false;
    }
    bool uptimeAsked() const
    {
        return testsupport::readAll(root.real(QStringLiteral("/sim/calls.jsonl"))).contains("\"uptime\"");
    }

    hosttools::StandInsOnPath standIns;
    trelmcopy::Journal trelmJournal;
    VerifyDataService service{journal};
    RecordingMetadata meta{journal, &service, &store};
    Journal managerJournal;
    QSharedPointer<daemontest::ScriptedServiceManager> manager =
        QSharedPointer<daemontest::ScriptedServiceManager>::create(managerJournal);
    QSharedPointer<DeregisterStandIn> deregister = QSharedPointer<DeregisterStandIn>::create(&meta);
};

TEST_F(VerifyRun, AReportedRebootWithEverythingInPlaceActivates)
{
    plant(Planted());
    std::string console;
    EXPECT_EQ(verify(false, false, console), Success);
    EXPECT_EQ(console, "Verification successful\n");
    EXPECT_EQ(local(kSettings, "RequestStatus"), QStringLiteral("Activated"));
    EXPECT_EQ(stagejournal::lastMessage(journal), "Success");
    EXPECT_EQ(local(kPevraData, "Verify"), QStringLiteral("noVerify"));
    // The host's boot as the program works it out: the stand-in's boot time
    // plus the moment between its uptime and the program's clock.
    const QDateTime recorded =
        QDateTime::fromString(local(kPevraData, "LastBootUptime"), QStringLiteral("yyyyMMddhhmmss"));
    ASSERT_TRUE(recorded.isValid()) << local(kPevraData, "LastBootUptime").toStdString();
    EXPECT_GE(recorded.toSecsSinceEpoch(), kBootTime);
    EXPECT_LE(recorded.toSecsSinceEpoch(), kBootTime + 3);
    EXPECT_EQ(local(kPevraData, "PEVRACompName"), QString());
    const HSharedPtr inventory = CHIntent::loadFromJsonFile(kInventory);
    ASSERT_TRUE(inventory);
    const HIntentList components = inventory->getHIntentListValue(QStringLiteral("ComponentInventory"));
    ASSERT_EQ(components.size(), 2);
    EXPECT_EQ(components[0]->getStringValue(QStringLiteral("DeploymentResult")), QStringLiteral("Success"));
    EXPECT_EQ(deregister->runs, 0);
}

TEST_F(VerifyRun, ComponentsStillToInstallFailTheActivationByName)
{
    plant(Planted());
    verifyReport({"a.rpm", "b.zip"});
    std::string console;
    EXPECT_EQ(verify(false, false, console), ActivationFailed);
    EXPECT_EQ(console, "Verification failed\n");
    EXPECT_EQ(local(kSettings, "RequestStatus"), QStringLiteral("ActivateFailed"));
    EXPECT_NE(stagejournal::lastAdditional(journal).find("ActivationFailedDetail[a.rpm,b.zip]"), std::string::npos)
        << stagejournal::lastAdditional(journal);
    EXPECT_FALSE(journalHas("set Settings.RequestStatus=Activated"));
    EXPECT_EQ(local(kPevraData, "Verify"), QStringLiteral("noVerify"));
}

TEST_F(VerifyRun, AnythingMissingFailsAsMissingFiles)
{
    const struct {
        const char *name;
        std::function<void()> spoil;
    } cases[] = {
        {"no inventory entry", [this] { plantInventory({}); }},
        {"a component gone", [this] { QFile::remove(root.real(kStaging + QStringLiteral("/b.zip"))); }},
        {"a manager file gone", [this] { QFile::remove(root.real(kStaging + QStringLiteral("/x64/zroncfg"))); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        stageFiles();
        plant(Planted());
        c.spoil();
        std::string console;
        EXPECT_EQ(verify(false, false, console), ActivationFailedDueToMissingFiles);
        EXPECT_EQ(console, "");
        EXPECT_EQ(local(kSettings, "RequestStatus"), QStringLiteral("ActivateFailed"));
        EXPECT_EQ(stagejournal::lastMessage(journal), "ActivationFailedDueToMissingFiles");
        EXPECT_EQ(local(kPevraData, "Verify"), QStringLiteral("noVerify"));
    }
}

struct Refusal {
    const char *name;
    Planted planted;
    const char *console;
};

void PrintTo(const Refusal &row, std::ostream *os)
{
    *os << row.name;
}

Planted with(std::function<void(Planted &)> edit)
{
    Planted planted;
    edit(planted);
    return planted;
}

class VerifyRefusal : public VerifyRun, public ::testing::WithParamInterface<Refusal>
{
};

INSTANTIATE_TEST_SUITE_P(
    Requests, VerifyRefusal,
    ::testing::Values(
        Refusal{"AlreadyVerified", with([](Planted &p) { p.verify = "noVerify"; }),
                "Verify command is not allowed as verification is already performed\n"},
        Refusal{"InProgress", with([](Planted &p) { p.verify = "VERIFYING"; }),
                "Verify command is not allowed when verification is in progress\n"},
        Refusal{"Staged", with([](Planted &p) { p.requestStatus = "Staged"; }),
                "Current deploy status is Staged. Verify command is not allowed\n"}),
    [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

TEST_P(VerifyRefusal, WritesNothing)
{
    plant(GetParam().planted);
    std::string console;
    EXPECT_EQ(verify(false, false, console), 15);
    EXPECT_EQ(console, GetParam().console);
    EXPECT_FALSE(anyWrite());
    EXPECT_EQ(deregister->runs, 0);
}

struct Detection {
    const char *name;
    QString lastBoot;
    bool uptimeFails;
    int result;
    // The last MessageID written, "" for none.
    const char *messageId;
};

void PrintTo(const Detection &row, std::ostream *os)
{
    *os << row.name;
}

class VerifyDetection : public VerifyRun, public ::testing::WithParamInterface<Detection>
{
};

INSTANTIATE_TEST_SUITE_P(
    Boots, VerifyDetection,
    ::testing::Values(Detection{"SameBoot", bootRecord(0), false, 1, ""},
                      Detection{"BootWentBackwards", bootRecord(kWentBackwards), false, RebootDetectionFailed,
                                "RebootDetectionFailed"},
                      Detection{"UptimeUnreadable", bootRecord(-60), true, RebootDetectionFailed,
                                "RebootDetectionFailed"}),
    [](const ::testing::TestParamInfo<Detection> &info) { return std::string(info.param.name); });

TEST_P(VerifyDetection, WithoutARebootTheStateAndVerifyStay)
{
    const Detection &row = GetParam();
    Planted planted;
    planted.lastBoot = row.lastBoot;
    plant(planted);
    if (row.uptimeFails)
        ASSERT_TRUE(hosttools::writeToolStateFile(root.real(QStringLiteral("/")).toStdString(), "esxcli", "status", "1"));
    std::string console;
    EXPECT_EQ(verify(false, false, console), row.result);
    EXPECT_EQ(console, "Requires reboot to activate some of the components. Use -activate command to reboot\n");
    EXPECT_EQ(local(kSettings, "RequestStatus"), QStringLiteral("InstalledPendingReboot"));
    EXPECT_EQ(local(kPevraData, "Verify"), QStringLiteral("autoVerify"));
    EXPECT_EQ(local(kPevraData, "LastBootUptime"), row.lastBoot);
    EXPECT_EQ(stagejournal::lastMessage(journal), row.messageId);
    EXPECT_EQ(service.pushes, *row.messageId ? 1 : 0);
}

// A push that went through reads as the failed detection, never success;
// one that failed keeps its own code.
TEST_F(VerifyRun, AFailedDetectionNeverReadsAsSuccess)
{
    Planted planted;
    planted.lastBoot = bootRecord(kWentBackwards);
    plant(planted);
    service.settingsRead = 7;
    std::string console;
    EXPECT_EQ(verify(false, false, console), 7);
}

TEST_F(VerifyRun, AnActivatedRequestOnDemandDeregistersTheDaemonOnly)
{
    const struct {
        const char *mode;
        int status;
        int runs;
    } cases[] = {
        {"ondemand", CZRToolsServiceManager::Running, 1},
        {"OnDemand", CZRToolsServiceManager::NotRunning, 1},
        {"ondemand", CZRToolsServiceManager::Stopping, 1},
        {"ondemand", CZRToolsServiceManager::NotRegistered, 0},
        {"autodeploy", CZRToolsServiceManager::Running, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.status));
        journal.clear();
        deregister->runs = 0;
        Planted planted;
        planted.requestStatus = QStringLiteral("Activated");
        planted.mode = QLatin1String(c.mode);
        plant(planted);
        manager->statuses = {c.status};
        std::string console;
        // The deregistration's own result when it ran.
        EXPECT_EQ(verify(false, false, console), c.runs ? 0 : int(Success));
        EXPECT_EQ(console, c.runs ? "Stopping and deregistering the service used for autoverification\n" : "");
        EXPECT_EQ(deregister->runs, c.runs);
        EXPECT_FALSE(anyWrite());
        EXPECT_EQ(local(kPevraData, "PEVRACompName"), QStringLiteral("pevra-6.9.0-125.linux.rpm"));
    }
}

TEST_F(VerifyRun, AForcedRunActivatesWithoutChecksAndClosesTheVerification)
{
    Planted planted;
    planted.lastBoot = bootRecord(0);
    plant(planted);
    plantInventory({});
    std::string console;
    EXPECT_EQ(verify(false, true, console), Success);
    EXPECT_EQ(console, "Force Verification successful\n");
    EXPECT_EQ(local(kSettings, "RequestStatus"), QStringLiteral("Activated"));
    EXPECT_EQ(local(kPevraData, "Verify"), QStringLiteral("noVerify"));
    EXPECT_FALSE(uptimeAsked());
    EXPECT_TRUE(trelmJournal.entries().empty());
}

TEST_F(VerifyRun, AChainedRunChecksWithoutLookingForAReboot)
{
    Planted planted;
    planted.lastBoot = bootRecord(0);
    plant(planted);
    std::string console;
    EXPECT_EQ(verify(true, false, console), Success);
    EXPECT_EQ(console, "Verification successful\n");
    EXPECT_FALSE(uptimeAsked());
    EXPECT_EQ(local(kPevraData, "LastBootUptime"), QString());
    EXPECT_EQ(local(kSettings, "RequestStatus"), QStringLiteral("Activated"));
}

// After a self-update the agent's own package may be gone from the staging
// directory; any other missing component still fails.
TEST_F(VerifyRun, TheAgentsOwnPackageMayBeMissingAfterASelfUpdate)
{
    plantInventory({"a.rpm", "b.zip", "pevra-6.9.0-125.linux.rpm"});
    for (const char *status : {"completed", "InProgress"}) {
        SCOPED_TRACE(status);
        journal.clear();
        plant(Planted());
        ASSERT_EQ(meta.setString(PROVIDER_NAME, QStringLiteral("SelfUpdateStatus"), QLatin1String(status)), 0);
        std::string console;
        const bool completed = status == std::string("completed");
        EXPECT_EQ(verify(false, false, console), completed ? int(Success) : int(ActivationFailedDueToMissingFiles));
        EXPECT_EQ(local(kPevraData, "PEVRACompName"), QString());
    }
}

// The older manager build has no verify run: the file checks alone decide.
TEST_F(VerifyRun, AnOlderManagerBuildActivatesWithoutAVerifyRun)
{
    QDir(root.real(kStaging)).removeRecursively();
    trelmcopy::Copy copy;
    copy.layout = trelmcopy::Layout::Old;
    ASSERT_TRUE(trelmcopy::layOut(root.real(kStaging), copy));
    for (const char *name : {"a.rpm", "b.zip"}) {
        QFile component(root.real(kStaging + QLatin1Char('/') + QLatin1String(name)));
        ASSERT_TRUE(component.open(QIODevice::WriteOnly));
    }
    verifyReport({"a.rpm"});
    plant(Planted());
    std::string console;
    EXPECT_EQ(verify(false, false, console), Success);
    EXPECT_EQ(console, "Verification successful\n");
    for (const QJsonObject &call : trelmJournal.entries())
        EXPECT_NE(call.value(QStringLiteral("operation")).toString(), QStringLiteral("verify"));
    EXPECT_FALSE(journalHas("progress PEVRA.6.9.0.LaunchTRELMVerify args= whole"));
    EXPECT_TRUE(journalHas("progress PEVRA.6.9.0.VerifyStagedFiles args= whole"));
}

} // namespace
