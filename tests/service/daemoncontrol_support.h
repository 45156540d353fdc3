#pragma once
// The daemon-control executors over stand-ins: a service manager that
// answers the statuses the test lists and journals every request, an
// adapter whose firmware, namespace and provider answers the test sets, a
// metadata interface that also journals its reads, a clock moved only by
// the sleeps asked of it, and the audit entries and console output caught.
#include "servicestandins.h"

#include "app/zrtoolsservicemanager.h"
#include "commands/commandexecutor.h"
#include "platform/systempath.h"

#include <QDir>

#include <deque>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace daemontest {

using servicetest::Journal;

// Whether another open file description could take the REST tool's lock
// now, i.e. whether this process does not hold it.
inline bool toolLockIsFree()
{
    const int fd = ::open(CSystemPath::resolve(QStringLiteral("/opt/pevra/tmp/zolrest.lock")).toLocal8Bit().constData(),
                          O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

class ScriptedServiceManager : public CZRToolsServiceManager
{
public:
    explicit ScriptedServiceManager(Journal &journal) : CZRToolsServiceManager(nullptr), m_journal(journal) {}

    // Each status question takes the next answer; the last one stays.
    int getServiceStatus() override
    {
        const int answer = statuses.empty() ? NotRunning : statuses.front();
        if (statuses.size() > 1)
            statuses.pop_front();
        m_journal.push_back("status " + std::to_string(answer));
        return answer;
    }
    int startService() override
    {
        m_journal.push_back("start");
        return startAnswer;
    }
    int stopService() override
    {
        m_journal.push_back(toolLockIsFree() ? "stop" : "stop under the tool lock");
        return stopAnswer;
    }
    int installService(const QString &path) override
    {
        m_journal.push_back("install " + path.toStdString());
        return installAnswer;
    }
    int uninstallService() override
    {
        m_journal.push_back("uninstall");
        return uninstallAnswer;
    }

    std::deque<int> statuses;
    int startAnswer = 0;
    int stopAnswer = 0;
    int installAnswer = 0;
    int uninstallAnswer = 0;

private:
    Journal &m_journal;
};

class DaemonAdapter : public servicetest::SilentAdapter
{
public:
    explicit DaemonAdapter(Journal &journal) : m_journal(journal) {}
    int checkMinimumZolFirmware(QString &) override { return firmwareAnswer; }
    bool pevraNamespaceExists(QString &) override
    {
        m_journal.push_back("namespace exists?");
        return namespaceExists;
    }
    int deregisterProvider(QString &) override
    {
        m_journal.push_back("deregister provider");
        return deregisterAnswer;
    }

    int firmwareAnswer = 0;
    bool namespaceExists = true;
    int deregisterAnswer = 0;

private:
    Journal &m_journal;
};

class DaemonMetadata : public servicetest::PlannedMetadata
{
public:
    DaemonMetadata(CNORVAInterface *dataService, CJsonInterface *store, Journal &journal)
        : PlannedMetadata(dataService, store, journal), m_journal(journal)
    {
    }
    QString getString(const QString &key, const QString &member) override
    {
        m_journal.push_back(("read " + key + '.' + member).toStdString());
        return PlannedMetadata::getString(key, member);
    }
    bool getBool(const QString &key, const QString &member) override
    {
        m_journal.push_back(("read " + key + '.' + member).toStdString());
        return PlannedMetadata::getBool(key, member);
    }
    int getUpdateMode() override
    {
        m_journal.push_back("read update mode");
        return updateMode;
    }
    QString getScheduledDateTime() override { return scheduledAt; }
    int checkMinimumZolFirmware() override { return firmwareAnswer; }
    void invalidateNamespace(const QString &key) override { m_journal.push_back("invalidate " + key.toStdString()); }
    int initializeNamespaces(bool force) override
    {
        m_journal.push_back(force ? "initialize namespaces forced" : "initialize namespaces");
        return initializeAnswer;
    }

    QString scheduledAt = QStringLiteral("2027-01-02T03:04:05");
    int firmwareAnswer = 0;
    int initializeAnswer = 0;

private:
    Journal &m_journal;
};

// An executor the register executor runs in place of START.
class StubStartExecutor : public CCommandExecutor
{
public:
    StubStartExecutor(CPEVRAMetadataInterface *metadata, Journal &journal, int answer)
        : CCommandExecutor(false, false, metadata), m_journal(journal), m_answer(answer)
    {
    }
    int execute() override
    {
        m_journal.push_back("start executor");
        return m_answer;
    }

private:
    Journal &m_journal;
    int m_answer;
};

class DaemonControlTest : public servicetest::ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        daemonAdapter.reset(new DaemonAdapter(journal));
        daemonMetadata.reset(new DaemonMetadata(dataService.get(), store.get(), journal));
        manager.reset(new ScriptedServiceManager(journal));
        log.start(m_logPath);
    }
    void TearDown() override
    {
        manager.reset();
        daemonMetadata.reset();
        daemonAdapter.reset();
        ServiceTest::TearDown();
    }
    ScriptedServiceManager &scripted() { return *manager.staticCast<ScriptedServiceManager>(); }
    // A fresh journal, statuses and settings for the next row of a table.
    void resetRow(std::deque<int> statuses)
    {
        journal.clear();
        scripted().statuses = std::move(statuses);
        daemonMetadata->values.clear();
        audit.recording.calls.clear();
        clock.slept = 0;
        clock.sleeps = 0;
        log.takeEntries();
    }
    bool journalHas(const std::string &entry) const
    {
        return std::find(journal.begin(), journal.end(), entry) != journal.end();
    }
    // Runs the executor with its console output caught in output.
    int runCaptured(CCommandExecutor &executor)
    {
        testsupport::ConsoleCapture console;
        const int result = executor.execute();
        output = console.take();
        return result;
    }
    std::vector<std::string> auditTexts() const
    {
        std::vector<std::string> texts;
        for (const testsupport::AuditLogCall &call : audit.recording.calls)
            texts.push_back(call.message.toStdString());
        return texts;
    }

    servicetest::FakeClock clock;
    testsupport::RecordingAuditLogFactory audit;
    testsupport::LogFileReader log;
    std::unique_ptr<DaemonAdapter> daemonAdapter;
    std::unique_ptr<DaemonMetadata> daemonMetadata;
    CZRToolsServiceManagerSharedPtr manager;
    std::string output;
};

} // namespace daemontest
