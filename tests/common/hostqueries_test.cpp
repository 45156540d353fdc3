// The host and process queries against the stand-ins of sim/bin (esxcli,
// rpm, ps, df) in a temporary root: what each tool was asked, what its
// report turns into, and where the work files go.
#include "hosttools.h"
#include "platform_testsupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace testsupport;
using hosttools::ToolCall;

namespace {

class HostQueries : public PlatformRoot
{
protected:
    void SetUp() override
    {
        PlatformRoot::SetUp();
        CGlobal::resetComponentBuildCache();
    }
    void TearDown() override { CGlobal::resetComponentBuildCache(); }

    std::vector<ToolCall> calls() const { return hosttools::toolCalls(root.path()); }
    int callsOf(const QString &tool) const
    {
        int count = 0;
        for (const ToolCall &call : calls())
            count += call.tool == tool ? 1 : 0;
        return count;
    }
    void toolState(const QString &tool, const QString &name, const QByteArray &content)
    {
        ASSERT_TRUE(hosttools::writeToolState(root.path(), tool, name, content));
    }
    void esxcliState(const QByteArray &state) { toolState(QStringLiteral("esxcli"), QStringLiteral("state.json"), state); }
    void forceStatus(const QString &tool, int status)
    {
        ASSERT_TRUE(hosttools::forceToolStatus(root.path(), tool, status));
    }
    // Entries left in the host's temporary directory under the root.
    QStringList temporaryEntries() const { return tree(QStringLiteral("/tmp")); }

    hosttools::StandInsOnPath standIns;
};

// --- free disk space ---------------------------------------------------------------

struct FreeSpaceCase
{
    const char *name;
    const char *directory;
    QByteArray filesystems; // JSON for the df stand-in
    int forcedStatus;
    bool result;
    quint64 freeBytes; // expected; 77 means "left unchanged"
};

class FreeDiskSpace : public HostQueries, public ::testing::WithParamInterface<FreeSpaceCase>
{
};

TEST_P(FreeDiskSpace, ReadsTheAvailableBlocksOfDf)
{
    const FreeSpaceCase &c = GetParam();
    root.makeDirectory(QStringLiteral("/vmfs/volumes/datastore1"));
    root.makeDirectory(QStringLiteral("/vmfs/volumes/odd name; touch planted"));
    toolState(QStringLiteral("df"), QStringLiteral("filesystems.json"), c.filesystems);
    if (c.forcedStatus)
        forceStatus(QStringLiteral("df"), c.forcedStatus);

    quint64 freeBytes = 77;
    EXPECT_EQ(CGlobal::getFreeDiskSpace(QString::fromUtf8(c.directory), freeBytes), c.result);
    EXPECT_EQ(freeBytes, c.freeBytes);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].args, QStringList({QStringLiteral("-P"), root.real(QString::fromUtf8(c.directory))}))
        << "the path reaches df as one argument";
    if (c.result) {
        EXPECT_EQ(logCount(QStringLiteral(":: space available in bytes  is %1\n").arg(c.freeBytes).toUtf8()), 1);
    } else {
        EXPECT_EQ(logCount("failed with return code"), 1);
    }
    EXPECT_FALSE(exists(QStringLiteral("/planted")));
    EXPECT_FALSE(exists(QStringLiteral("/vmfs/volumes/planted")));
}

const QByteArray kVolumes = R"([{"mount": "/", "available": 600, "used": 400},
    {"mount": "/vmfs/volumes/datastore1", "available": 5368709120, "used": 10}])";

INSTANTIATE_TEST_SUITE_P(
    Reports, FreeDiskSpace,
    ::testing::Values(
        FreeSpaceCase{"SmallFileSystem", "/opt", kVolumes, 0, true, 614400},
        FreeSpaceCase{"MoreThanFourTebibytesFree", "/vmfs/volumes/datastore1", kVolumes, 0, true, 5497558138880ull},
        FreeSpaceCase{"ShellTextInThePathIsOnlyAPath", "/vmfs/volumes/odd name; touch planted", kVolumes, 0, true,
                      614400},
        FreeSpaceCase{"AvailableNotANumberCountsAsZero", "/opt", R"([{"mount": "/", "available": "-"}])", 0, true, 0},
        FreeSpaceCase{"MissingPathFails", "/vmfs/volumes/gone", kVolumes, 0, false, 77},
        FreeSpaceCase{"DfFailing", "/opt", kVolumes, 1, false, 77}),
    [](const ::testing::TestParamInfo<FreeSpaceCase> &info) { return std::string(info.param.name); });

// --- installed build -----------------------------------------------------------------

const QString kRpm = QStringLiteral("rpm");

struct BuildCase
{
    const char *name;
    const char *package;
    QByteArray installed; // the rpm stand-in's database; empty: pevra not installed
    bool newer;
    bool cached;
};

class ComponentBuild : public HostQueries, public ::testing::WithParamInterface<BuildCase>
{
};

TEST_P(ComponentBuild, ComparesWithTheInstalledReleaseAndKeepsOnlyASuccessfulAnswer)
{
    const BuildCase &c = GetParam();
    toolState(kRpm, QStringLiteral("installed.json"), c.installed.isEmpty() ? QByteArray("{}") : c.installed);
    const QString path = QStringLiteral("/opt/stage/swpackages/") + QString::fromUtf8(c.package);

    EXPECT_EQ(CGlobal::isComponentBuildNewerThanInstalled(path), c.newer);
    EXPECT_EQ(CGlobal::isComponentBuildNewerThanInstalled(path), c.newer);
    EXPECT_EQ(callsOf(kRpm), c.cached ? 1 : 2) << "a kept answer runs no tool";
    ASSERT_FALSE(calls().empty());
    // The query format holds real line feeds, so rpm prints two lines.
    EXPECT_EQ(calls()[0].args, QStringList({"-q", "--qf", "%{VERSION}\n%{RELEASE}\n", "pevra"}));
    bool kept = false;
    EXPECT_EQ(CGlobal::componentBuildCache(kept), c.cached);
    EXPECT_EQ(logCount(":: Could not detect the component build numbers\n"), c.cached ? 0 : 2);
}

const QByteArray kInstalled123 = R"({"pevra": {"VERSION": "6.9.0", "RELEASE": "123.esx"}})";

INSTANTIATE_TEST_SUITE_P(
    Packages, ComponentBuild,
    ::testing::Values(
        BuildCase{"HigherBuildOfThisVersion", "pevra-6.9.0-124.linux.x86_64.rpm", kInstalled123, true, true},
        BuildCase{"SameBuild", "pevra-6.9.0-123.linux.x86_64.rpm", kInstalled123, false, true},
        BuildCase{"LowerBuild", "pevra-6.9.0-99.linux.x86_64.rpm", kInstalled123, false, true},
        BuildCase{"AnotherVersion", "pevra-6.10.0-500.linux.x86_64.rpm", kInstalled123, false, true},
        BuildCase{"NameWithoutThePackageMarker", "agent-6.9.0-124.linux.x86_64.rpm", kInstalled123, false, false},
        BuildCase{"BuildNotANumber", "pevra-6.9.0-abc.linux.x86_64.rpm", kInstalled123, false, false},
        BuildCase{"PackageNotInstalled", "pevra-6.9.0-124.linux.x86_64.rpm", QByteArray(), false, false},
        BuildCase{"InstalledReleaseMissing", "pevra-6.9.0-124.linux.x86_64.rpm",
                  R"({"pevra": {"VERSION": "6.9.0", "RELEASE": ""}})", false, false}),
    [](const ::testing::TestParamInfo<BuildCase> &info) { return std::string(info.param.name); });

TEST_F(HostQueries, AFailedBuildComparisonAsksAgainAndTheFirstSuccessIsKept)
{
    toolState(kRpm, QStringLiteral("installed.json"), "{}");
    const QString path = QStringLiteral("/opt/stage/pevra-6.9.0-124.linux.x86_64.rpm");
    EXPECT_FALSE(CGlobal::isComponentBuildNewerThanInstalled(path));
    EXPECT_EQ(logCount(":: Failed to run the command rpm -q --qf '%{VERSION}\n"), 1);

    toolState(kRpm, QStringLiteral("installed.json"), kInstalled123);
    EXPECT_TRUE(CGlobal::isComponentBuildNewerThanInstalled(path));
    // The kept answer holds even when the installed release changes.
    toolState(kRpm, QStringLiteral("installed.json"), R"({"pevra": {"VERSION": "6.9.0", "RELEASE": "500.esx"}})");
    EXPECT_TRUE(CGlobal::isComponentBuildNewerThanInstalled(path));
    EXPECT_EQ(callsOf(kRpm), 2);
    EXPECT_EQ(logCount(":: Component version is 6.9.0-124 and available Build is 124\n"), 2);
    EXPECT_EQ(logCount(":: Current Component version is 6.9.0 and current Build is 123\n"), 1);

    CGlobal::resetComponentBuildCache();
    EXPECT_FALSE(CGlobal::isComponentBuildNewerThanInstalled(path)) << "asked afresh after a reset";
    EXPECT_EQ(callsOf(kRpm), 3);
}

TEST_F(HostQueries, RpmVersionSupportFrom412)
{
    struct Case { const char *name; QByteArray installed; bool supported; };
    const Case cases[] = {
        {"4.18.0", R"({"rpm": {"VERSION": "4.18.0"}})", true},
        {"4.12", R"({"rpm": {"VERSION": "4.12"}})", true},
        {"4.11.3", R"({"rpm": {"VERSION": "4.11.3"}})", false},
        {"5.0", R"({"rpm": {"VERSION": "5.0"}})", true},
        {"3.99", R"({"rpm": {"VERSION": "3.99"}})", false},
        {"one part only", R"({"rpm": {"VERSION": "4"}})", false},
        {"rpm not in its database", "{}", false},
    };
    for (const Case &c : cases) {
        toolState(kRpm, QStringLiteral("installed.json"), c.installed);
        EXPECT_EQ(CGlobal::isRpmVersionSupported(), c.supported) << c.name;
        ASSERT_FALSE(calls().empty());
        EXPECT_EQ(calls().back().args, QStringList({"-q", "--qf", "%{VERSION}", "rpm"})) << c.name;
    }
    EXPECT_EQ(logCount(":: rpm major version: 4.\n"), 3);
    EXPECT_EQ(logCount(":: rpm minor version: 11.\n"), 1);
}

// --- maintenance mode ------------------------------------------------------------------

TEST_F(HostQueries, MaintenanceModeIsOnUnlessTheReportSaysDisabled)
{
    struct Case { const char *name; QByteArray state; int forcedStatus; bool enabled; };
    const Case cases[] = {
        {"disabled", R"({"maintenanceMode": "Disabled"})", 0, false},
        {"disabled in capitals", R"({"maintenanceMode": "DISABLED"})", 0, false},
        {"disabled in lower case", R"({"maintenanceMode": "disabled"})", 0, false},
        {"enabled", R"({"maintenanceMode": "Enabled"})", 0, true},
        {"esxcli failing prints nothing", R"({"maintenanceMode": "Disabled"})", 1, true},
    };
    const QString staging = QStringLiteral("/vmfs/volumes/ds1/stage");
    for (const Case &c : cases) {
        QFile::remove(root.real(QStringLiteral("/sim/esxcli/status")));
        esxcliState(c.state);
        if (c.forcedStatus)
            forceStatus(QStringLiteral("esxcli"), c.forcedStatus);
        EXPECT_EQ(CGlobal::isMaintenanceModeEnabled(staging), c.enabled) << c.name;
        ASSERT_FALSE(calls().empty());
        EXPECT_EQ(calls().back().args, QStringList({"system", "maintenanceMode", "get"})) << c.name;
        EXPECT_TRUE(exists(staging + QStringLiteral("/pevramaintenancemode.log"))) << "kept: " << c.name;
    }
    EXPECT_EQ(logCount(":: Staging dir path /vmfs/volumes/ds1/stage does not exist and creating it.\n"), 1);
    EXPECT_EQ(entryCount(QStringLiteral("Console log content for the command (esxcli system maintenanceMode get > %1 2>&1) is : Enabled\n")
                             .arg(root.real(staging + QStringLiteral("/pevramaintenancemode.log")))),
              1);
}

TEST_F(HostQueries, MaintenanceModeWorkFileUnreadableMeansEnabled)
{
    esxcliState(R"({"maintenanceMode": "Disabled"})");
    // A directory where the report should go: the shell cannot write it.
    root.makeDirectory(QStringLiteral("/stage/pevramaintenancemode.log"));
    EXPECT_TRUE(CGlobal::isMaintenanceModeEnabled(QStringLiteral("/stage")));
    EXPECT_EQ(logCount("Console log content"), 0);
}

TEST_F(HostQueries, MaintenanceModeStagingPathIsOneShellWord)
{
    esxcliState(R"({"maintenanceMode": "Disabled"})");
    const QString staging = QStringLiteral("/stage/it's $(touch planted) here");
    EXPECT_FALSE(CGlobal::isMaintenanceModeEnabled(staging));
    EXPECT_EQ(content(staging + QStringLiteral("/pevramaintenancemode.log")), QByteArray("Disabled\n"));
    EXPECT_FALSE(exists(QStringLiteral("/planted")));
    EXPECT_EQ(tree(QStringLiteral("/stage")),
              QStringList({"it's $(touch planted) here/", "it's $(touch planted) here/pevramaintenancemode.log"}));
}

// --- uptime ---------------------------------------------------------------------------------

struct UptimeCase
{
    const char *name;
    QByteArray state;
    bool result;
    qint64 upSeconds; // the boot time's distance from now
};

class SystemUptime : public HostQueries, public ::testing::WithParamInterface<UptimeCase>
{
};

TEST_P(SystemUptime, BootTimeIsNowLessTheWholeSecondsUp)
{
    const UptimeCase &c = GetParam();
    esxcliState(c.state);
    QDateTime boot;
    const QDateTime before = QDateTime::currentDateTime();
    EXPECT_EQ(CGlobal::getSystemUptime(boot), c.result);
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_TRUE(boot.isValid()) << "stored whenever the report was read";
    EXPECT_GE(boot, before.addSecs(-c.upSeconds));
    EXPECT_LE(boot, after.addSecs(-c.upSeconds));
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].args, QStringList({"system", "stats", "uptime", "get"}));
    EXPECT_TRUE(exists(QStringLiteral("/opt/pevra/tmp/uptime.txt"))) << "the work file is kept";
    EXPECT_EQ(entryCount(QStringLiteral("Executing the command esxcli system stats uptime get > %1 2>&1")
                             .arg(root.real(QStringLiteral("/opt/pevra/tmp/uptime.txt")))),
              1);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, SystemUptime,
    ::testing::Values(UptimeCase{"OneDay", R"({"uptime": 86400000000})", true, 86400},
                      UptimeCase{"ExactlyOneSecond", R"({"uptime": 1000000})", true, 1},
                      UptimeCase{"JustUnderOneSecond", R"({"uptime": 999999})", false, 0},
                      // Past what 32 bits hold, in microseconds and in seconds.
                      UptimeCase{"FourHundredDays", R"({"uptime": 34560000000000})", true, 34560000},
                      UptimeCase{"CenturiesUp", R"({"uptime": 9000000000000000000})", true, 9000000000000ll},
                      UptimeCase{"NotANumber", R"({"reports": {"system stats uptime get": "soon\n"}})", false, 0}),
    [](const ::testing::TestParamInfo<UptimeCase> &info) { return std::string(info.param.name); });

TEST_F(HostQueries, UptimeFailureLeavesTheBootTimeAlone)
{
    esxcliState(R"({"uptime": 86400000000})");
    forceStatus(QStringLiteral("esxcli"), 1);
    const QDateTime given(QDate(2020, 1, 2), QTime(3, 4, 5));
    QDateTime boot = given;
    EXPECT_FALSE(CGlobal::getSystemUptime(boot));
    EXPECT_EQ(boot, given);
    EXPECT_EQ(entryCount(QStringLiteral("system call failed to execute esxcli system stats uptime get > %1 2>&1 command")
                             .arg(root.real(QStringLiteral("/opt/pevra/tmp/uptime.txt")))),
              1);
}

// --- host version -----------------------------------------------------------------------------

TEST_F(HostQueries, OsVersionIsTheVersionLineOfTheReport)
{
    struct Case { const char *name; QByteArray state; int forcedStatus; bool result; const char *version; };
    const Case cases[] = {
        {"7.0.3 host", hosttools::fixture(QStringLiteral("esxcli/esxi-7.0.3.json")), 0, true, "7.0.3"},
        {"6.7.0 host", hosttools::fixture(QStringLiteral("esxcli/esxi-6.7.0.json")), 0, true, "6.7.0"},
        {"three lines, blanks around", R"({"reports": {"system version get": "\n A: b\n\n Version:   8.0.1  \nC: d\n"}})", 0,
         true, "8.0.1"},
        {"two lines only", R"({"reports": {"system version get": "   Product: VMware ESXi\n   Version: 7.0.3\n"}})", 0,
         false, "unchanged"},
        {"second line without a colon", R"({"reports": {"system version get": "Product: x\nVersion 7.0.3\nBuild: 1\n"}})", 0,
         false, "unchanged"},
        {"esxcli failing", "{}", 1, false, "unchanged"},
    };
    for (const Case &c : cases) {
        ASSERT_FALSE(c.state.isEmpty()) << "fixture missing for " << c.name;
        QFile::remove(root.real(QStringLiteral("/sim/esxcli/status")));
        esxcliState(c.state);
        if (c.forcedStatus)
            forceStatus(QStringLiteral("esxcli"), c.forcedStatus);
        QString name;
        QString version = QStringLiteral("unchanged");
        EXPECT_EQ(CGlobal::getOSVersion(name, version), c.result) << c.name;
        EXPECT_EQ(name, QStringLiteral("VMware ESXi")) << c.name;
        EXPECT_EQ(version, QString::fromUtf8(c.version)) << c.name;
        ASSERT_FALSE(calls().empty());
        EXPECT_EQ(calls().back().args, QStringList({"system", "version", "get"})) << c.name;
        EXPECT_EQ(temporaryEntries(), QStringList()) << "the private work directory goes: " << c.name;
    }
    EXPECT_EQ(logCount(":: OS version is`: 7.0.3\n"), 1);
}

TEST_F(HostQueries, WorkFilesNeverGoThroughAPlantedLink)
{
    esxcliState(hosttools::fixture(QStringLiteral("esxcli/esxi-7.0.3.json")));
    toolState(QStringLiteral("ps"), QStringLiteral("processes.json"), R"([{"pid": 7, "args": "/opt/pevra/bin/pevra /svc"}])");
    writeFile(QStringLiteral("/etc/precious"), "keep");
    makeLink(root.real(QStringLiteral("/etc/precious")), QStringLiteral("/tmp/output.txt"));
    makeLink(root.real(QStringLiteral("/etc/precious")), QStringLiteral("/tmp/browseProc"));

    QString name;
    QString version;
    EXPECT_TRUE(CGlobal::getOSVersion(name, version));
    int services = 0;
    int commands = 0;
    EXPECT_TRUE(CGlobal::countProgramProcesses(services, commands));
    EXPECT_EQ(services, 1);
    EXPECT_EQ(content(QStringLiteral("/etc/precious")), QByteArray("keep"));
    EXPECT_EQ(temporaryEntries(), QStringList({"browseProc@", "output.txt@"}));
}

TEST_F(HostQueries, PrivateWorkDirectoryUnavailable)
{
    // "/tmp" is a file: no private directory can be made there.
    writeFile(QStringLiteral("/tmp"), "not a directory");
    esxcliState(hosttools::fixture(QStringLiteral("esxcli/esxi-7.0.3.json")));
    QString name;
    QString version = QStringLiteral("unchanged");
    EXPECT_FALSE(CGlobal::getOSVersion(name, version));
    EXPECT_EQ(version, QStringLiteral("unchanged"));
    int services = 5;
    int commands = 5;
    EXPECT_FALSE(CGlobal::countProgramProcesses(services, commands));
    EXPECT_EQ(services, 0);
    EXPECT_EQ(commands, 0);
    EXPECT_TRUE(calls().empty()) << "no tool runs without a place for its report";
    EXPECT_EQ(logCount(":: Could not create a private work directory in /tmp\n"), 2);
}

// --- processes ------------------------------------------------------------------------------------

TEST_F(HostQueries, UpdateManagerServiceFoundByNameInTheProcessList)
{
    struct Case { const char *name; QByteArray processes; bool running; int psRuns; };
    const Case cases[] = {
        {"first name", R"([{"args": "/scratch/zrtrelm/zrtrelm_service_x86 -d"}])", true, 1},
        {"last name inside a longer one", R"([{"args": "/scratch/zrtrelm_service_x64"}])", true, 3},
        {"plain last name", R"([{"args": "/opt/trelm/trelm_service_x64"}])", true, 4},
        {"name followed by more letters", R"([{"args": "trelm_service_x64d"}, {"args": "sh"}])", false, 4},
        {"none", R"([{"args": "/bin/sh"}, {"args": "/opt/pevra/bin/pevra /svc"}])", false, 4},
    };
    for (const Case &c : cases) {
        QFile::remove(root.real(QStringLiteral("/sim/calls.jsonl")));
        toolState(QStringLiteral("ps"), QStringLiteral("processes.json"), c.processes);
        EXPECT_EQ(CGlobal::isZRTRELMServiceRunning(), c.running) << c.name;
        EXPECT_EQ(callsOf(QStringLiteral("ps")), c.psRuns) << "one listing per name asked: " << c.name;
        EXPECT_FALSE(exists(QStringLiteral("/opt/pevra/tmp/psCommandOutput"))) << c.name;
    }
    toolState(QStringLiteral("ps"), QStringLiteral("processes.json"), R"([{"args": "/scratch/zrtrelm_service_x64"}])");
    EXPECT_TRUE(CGlobal::isProcessListed(QStringLiteral("trelm_service_x64"))) << "found inside the longer name";
    toolState(QStringLiteral("ps"), QStringLiteral("processes.json"), R"([{"args": "/opt/pevra/bin/pevra /svc"}])");
    EXPECT_TRUE(CGlobal::isProcessListed(QStringLiteral("pevra")));
    EXPECT_FALSE(CGlobal::isProcessListed(QStringLiteral("pev")));
    EXPECT_FALSE(CGlobal::isProcessListed(QStringLiteral("p.vra"))) << "a name is never a pattern";
}

TEST_F(HostQueries, ProcessListUnreadableMeansNotListed)
{
    toolState(QStringLiteral("ps"), QStringLiteral("processes.json"), R"([{"args": "trelm_service_x64"}])");
    QDir(root.real(QStringLiteral("/opt/pevra/tmp"))).removeRecursively();
    EXPECT_FALSE(CGlobal::isProcessListed(QStringLiteral("trelm_service_x64")));
}

TEST_F(HostQueries, ProgramProcessesCountedByTheirSwitches)
{
    toolState(QStringLiteral("ps"), QStringLiteral("processes.json"), R"([
        {"pid": 10, "args": "/opt/pevra/bin/pevra /svc"},
        {"pid": 11, "args": "/opt/pevra/bin/pevra -stage"},
        {"pid": 12, "args": "pevra   -deploy  now"},
        {"pid": 13, "args": "/opt/pevra/bin/pevra /stage"},
        {"pid": 14, "args": "/opt/pevra/bin/pevra"},
        {"pid": 15, "args": "/bin/sh -c pevra -stage", "comm": "sh"}])");
    int services = 0;
    int commands = 0;
    ASSERT_TRUE(CGlobal::countProgramProcesses(services, commands));
    EXPECT_EQ(services, 1);
    EXPECT_EQ(commands, 2);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].args, QStringList({"-fC", "pevra"}));
    EXPECT_EQ(temporaryEntries(), QStringList());
    EXPECT_TRUE(CGlobal::isServiceProcessRunning());

    toolState(QStringLiteral("ps"), QStringLiteral("processes.json"), R"([{"args": "/opt/pevra/bin/pevra -status"}])");
    EXPECT_FALSE(CGlobal::isServiceProcessRunning());
    forceStatus(QStringLiteral("ps"), 1);
    services = commands = 9;
    EXPECT_TRUE(CGlobal::countProgramProcesses(services, commands)) << "an empty listing is still a listing";
    EXPECT_EQ(services + commands, 0);
}

// Without a listing of its own the ps stand-in answers from the machine's
// process table, where the runs of other tests and demos beside this one
// live too: only the processes of this root may show, or a recovery here
// would take another root's run for a live competing one.
TEST_F(HostQueries, WithoutAListingOnlyThisRootsProcessesShow)
{
    // A command run of the program: a script named like it that waits on
    // its standard input after it has said it started.
    const QString program = root.real(QStringLiteral("/opt/pevra/bin/pevra"));
    writeFile(QStringLiteral("/opt/pevra/bin/pevra"), "#!/bin/sh\n: >\"$STARTED\"\nread line\n");
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QTemporaryDir otherRoot;
    ASSERT_TRUE(otherRoot.isValid());

    struct Run { const char *name; QString root; };
    const Run runs[] = {{"this root", root.path()}, {"another root", otherRoot.path()}, {"no root", QString()}};
    std::vector<std::unique_ptr<QProcess>> started;
    for (const Run &run : runs) {
        const QString marker = otherRoot.path() + QStringLiteral("/started-") + QString::number(started.size());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("PEVRA_ROOT"));
        if (!run.root.isEmpty())
            environment.insert(QStringLiteral("PEVRA_ROOT"), run.root);
        environment.insert(QStringLiteral("STARTED"), marker);
        std::unique_ptr<QProcess> process(new QProcess);
        process->setProcessEnvironment(environment);
        process->start(program, {QStringLiteral("-stage")});
        ASSERT_TRUE(process->waitForStarted(60000)) << run.name;
        // Started once it made its marker; only a hang reaches the limit.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!QFileInfo::exists(marker) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(QFileInfo::exists(marker)) << run.name;
        started.push_back(std::move(process));
    }

    int services = 0;
    int commands = 0;
    EXPECT_TRUE(CGlobal::countProgramProcesses(services, commands));
    EXPECT_EQ(services, 0);
    EXPECT_EQ(commands, 1) << "the command run of this root alone";
    EXPECT_TRUE(CGlobal::isProcessListed(QStringLiteral("pevra")));

    for (std::unique_ptr<QProcess> &process : started) {
        process->closeWriteChannel();
        EXPECT_TRUE(process->waitForFinished(60000));
    }
    EXPECT_TRUE(CGlobal::countProgramProcesses(services, commands));
    EXPECT_EQ(services + commands, 0);
}

} // namespace
