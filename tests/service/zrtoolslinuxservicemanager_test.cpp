// The service manager against the esxcli stand-in in a temporary root: the
// daemon's status from its control script and its pid file (counted while
// it names the holder of the root's service lock) with the request marks, the requests as the host's daemon control gets them (words and
// working directory), and a host without the control program.
#include "logentries.h"
#include "otherservice.h"
#include "scopedenvironment.h"
#include "standinpath.h"

#include "app/zrtoolslinuxservicemanager.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::infoEntry;

namespace {

const char *kPidFile = "/var/run/vmware/daemon-pevra-pevra.pid";
const char *kScript = "/opt/pevra/bin/pevrad.sh";

class ServiceManagerTest : public testsupport::MainLogTest
{
protected:
    void SetUp() override
    {
        MainLogTest::SetUp();
        root.makeDirectory(QStringLiteral("/var/run/vmware"));
        root.makeDirectory(QStringLiteral("/opt/pevra/bin"));
        // The daemon control only records what it is asked.
        ASSERT_TRUE(hosttools::writeToolStateFile(root.path().toStdString(), "esxcli", "state.json",
                                                  "{\"daemon\": \"ignore\"}"));
    }
    // The script, or the pid file of a live service: a process holding the
    // root's service lock, which the file names.
    void place(const char *systemPath, bool present)
    {
        const bool pidFile = QLatin1String(systemPath) == QLatin1String(kPidFile);
        if (!present) {
            QFile::remove(root.real(QLatin1String(systemPath)));
            if (pidFile)
                service.reset();
            return;
        }
        QByteArray content("1234");
        if (pidFile) {
            if (!service)
                service.reset(new testsupport::OtherService());
            ASSERT_TRUE(service->holding());
            content = QByteArray::number(static_cast<qlonglong>(service->pid()));
        }
        writeTo(systemPath, content);
    }
    void writeTo(const char *systemPath, const QByteArray &content)
    {
        QFile file(root.real(QLatin1String(systemPath)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The daemon-control calls the stand-in recorded, once there are count
    // of them (the control program runs detached).
    std::vector<std::string> daemonCalls(size_t count)
    {
        std::vector<std::string> calls;
        for (int attempt = 0; attempt < 1000 && calls.size() < count; ++attempt) {
            calls.clear();
            QFile journal(root.real(QStringLiteral("/sim/esxcli/daemon.jsonl")));
            if (journal.open(QIODevice::ReadOnly))
                for (const QByteArray &line : journal.readAll().split('\n'))
                    if (!line.isEmpty()) {
                        const QJsonObject call = QJsonDocument::fromJson(line).object();
                        QStringList words;
                        for (const QJsonValue &word : call.value(QStringLiteral("args")).toArray())
                            words << word.toString();
                        calls.push_back((words.join(QLatin1Char(' ')) + QStringLiteral(" in ") +
                                         call.value(QStringLiteral("cwd")).toString())
                                            .toStdString());
                    }
            if (calls.size() < count)
                QThread::msleep(10);
        }
        return calls;
    }
    // The manager's own entries (the OS query logs the host version on
    // every status question).
    std::vector<std::string> managerEntries()
    {
        std::vector<std::string> kept;
        for (const std::string &entry : takeEntries())
            if (entry.find("PEVRA") != std::string::npos)
                kept.push_back(entry);
        return kept;
    }
    std::string inBin() const { return " in " + root.real(QStringLiteral("/opt/pevra/bin")).toStdString(); }

    hosttools::StandInsOnPath standIns;
    std::unique_ptr<testsupport::OtherService> service;
    CZRToolsLinuxServiceManager manager{nullptr};
};

TEST_F(ServiceManagerTest, StatusFromTheScriptAndThePidFile)
{
    const struct {
        bool script;
        bool pidFile;
        int status;
    } cases[] = {{false, true, 11}, {false, false, 11}, {true, true, 9}, {true, false, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.script ? "script" : "no script") + (c.pidFile ? ", pid file" : ""));
        place(kScript, c.script);
        place(kPidFile, c.pidFile);
        EXPECT_EQ(manager.getServiceStatus(), c.status);
    }
    EXPECT_EQ(manager.installService(QStringLiteral("/opt/pevra/bin/pevra")), 0);
    EXPECT_EQ(manager.uninstallService(), 0);
}

// A pid file its service left when it was killed names a process that is
// gone, or once the pid is reused any other: no service runs, and a start
// request goes to the host.
TEST_F(ServiceManagerTest, APidFileNamingNoHolderOfTheRootIsNoService)
{
    place(kScript, true);
    const auto parent = [] { return static_cast<qlonglong>(::getppid()); };
    const auto gone = [] {
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return static_cast<qlonglong>(child);
    };
    const struct {
        const char *name;
        std::function<qlonglong()> named;
        bool holder; // a service holds the root, not named by the file
    } cases[] = {{"an unrelated live process", parent, false},
                 {"a process gone", gone, false},
                 {"a service before its pid file", parent, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::OtherService other;
        if (!c.holder)
            other.end();
        writeTo(kPidFile, QByteArray::number(c.named()));
        EXPECT_EQ(manager.getServiceStatus(), 10);
    }
    ASSERT_EQ(manager.startService(), 0);
    EXPECT_EQ(manager.getServiceStatus(), 13) << "the start stays pending until a service names itself";
    place(kPidFile, true);
    EXPECT_EQ(manager.getServiceStatus(), 9);
}

TEST_F(ServiceManagerTest, AStopRequestIsPendingWhileThePidFileStays)
{
    place(kScript, true);
    place(kPidFile, true);
    ASSERT_EQ(manager.stopService(), 0);
    EXPECT_EQ(daemonCalls(1), std::vector<std::string>{"daemon control stop -s pevra" + inBin()});
    EXPECT_EQ(manager.getServiceStatus(), 14);
    place(kPidFile, false);
    EXPECT_EQ(manager.getServiceStatus(), 10);
    EXPECT_EQ(managerEntries(), (std::vector<std::string>{infoEntry(QStringLiteral("PEVRA Stop service request pending"))}));
}

TEST_F(ServiceManagerTest, AStartRequestIsPendingUntilThePidFileComes)
{
    place(kScript, true);
    EXPECT_EQ(manager.getServiceStatus(), 10);
    ASSERT_EQ(manager.startService(), 0);
    EXPECT_EQ(manager.getServiceStatus(), 13);
    place(kPidFile, true);
    EXPECT_EQ(manager.getServiceStatus(), 9);
    // The marks only grow: with both requests made, the pid file decides.
    ASSERT_EQ(manager.stopService(), 0);
    EXPECT_EQ(manager.getServiceStatus(), 14);
    place(kPidFile, false);
    EXPECT_EQ(manager.getServiceStatus(), 13);
    EXPECT_EQ(daemonCalls(2), (std::vector<std::string>{"daemon control start -s pevra" + inBin(),
                                                        "daemon control stop -s pevra" + inBin()}));
    EXPECT_EQ(managerEntries(), (std::vector<std::string>{infoEntry(QStringLiteral("Starting PEVRA service Succeeded")),
                                                       infoEntry(QStringLiteral("PEVRA Start service request pending")),
                                                       infoEntry(QStringLiteral("PEVRA Stop service request pending")),
                                                       infoEntry(QStringLiteral("PEVRA Start service request pending"))}));
}

// A service that has marked its end is no running one: alone it is
// stopping; a start request beside it is pending (the control script waits
// for that end), a stop request too, until it has gone.
TEST_F(ServiceManagerTest, AServiceThatMarkedItsEndIsStopping)
{
    place(kScript, true);
    service.reset(new testsupport::OtherService(true));
    ASSERT_TRUE(service->holding());
    writeTo(kPidFile, QByteArray::number(static_cast<qlonglong>(service->pid())));
    EXPECT_EQ(manager.getServiceStatus(), 15);
    CZRToolsLinuxServiceManager stopping{nullptr};
    ASSERT_EQ(stopping.stopService(), 0);
    EXPECT_EQ(stopping.getServiceStatus(), 14);
    ASSERT_EQ(manager.startService(), 0);
    EXPECT_EQ(manager.getServiceStatus(), 13);
    ASSERT_EQ(stopping.startService(), 0);
    EXPECT_EQ(stopping.getServiceStatus(), 13) << "with both requests made, the start is the one pending";
    place(kPidFile, false);
    EXPECT_EQ(manager.getServiceStatus(), 13);
    EXPECT_EQ(stopping.getServiceStatus(), 13);
    CZRToolsLinuxServiceManager fresh{nullptr};
    EXPECT_EQ(fresh.getServiceStatus(), 10);
}

TEST_F(ServiceManagerTest, WithoutTheControlProgramNothingIsRequested)
{
    testsupport::ScopedEnvironment path("PATH", root.real(QStringLiteral("/nowhere")).toLocal8Bit().constData());
    place(kScript, true);
    EXPECT_EQ(manager.startService(), 1);
    EXPECT_EQ(manager.stopService(), 1);
    // The marks stay clear.
    EXPECT_EQ(manager.getServiceStatus(), 10);
    place(kPidFile, true);
    EXPECT_EQ(manager.getServiceStatus(), 9);
    EXPECT_EQ(managerEntries(), (std::vector<std::string>{infoEntry(QStringLiteral("Starting PEVRA service failed")),
                                                       infoEntry(QStringLiteral("Stopping PEVRA service failed \n"))}));
}

TEST(ServiceManagerDistribution, WhichHostsKeepTheScriptAmongTheSystemScripts)
{
    const struct {
        const char *name;
        const char *version;
        bool supported;
    } cases[] = {{"Red Hat Linux", "6.9", false}, {"Red Hat Linux", "7.0", true}, {"SUSE Linux", "15", true},
                 {"SUSE Linux", "14.4", false},  {"Ubuntu", "", true},           {"ubuntu", "22.04", false},
                 {"VMware ESXi", "8.0", false},  {"Red Hat Linux", "seven", false}, {"Red Hat Linux", "inf", false},
                 {"SUSE Linux", "1e99", false},  {"Red Hat Linux", "nan", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.version);
        EXPECT_EQ(CZRToolsLinuxServiceManager::isSupportedDistribution(QLatin1String(c.name), QLatin1String(c.version)),
                  c.supported);
    }
    EXPECT_EQ(CZRToolsLinuxServiceManager::controlScriptPath(true), QStringLiteral("/usr/lib/systemd/scripts/pevrad.sh"));
    EXPECT_EQ(CZRToolsLinuxServiceManager::controlScriptPath(false), QStringLiteral("/opt/pevra/bin/pevrad.sh"));
}

} // namespace
