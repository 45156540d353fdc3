#pragma once
// Stand-ins around the queued-update executor: settings kept in memory
// with every write journalled, a reboot executor that records what it is
// asked, an executor whose host (boot time, update manager) the test sets,
// and a clock that moves only by the waits asked of it.
#include "commands/commandexecutor.h"
#include "constants/dataservice.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "hintent/hintent.h"
#include "platform/clock.h"
#include "settingsfilesupport.h"
#include "taskqueue/zolqueuedupdateexecutor.h"

#include <QMap>

#include <string>
#include <functional>
#include <vector>

namespace queuedupdatetest {

typedef std::vector<std::string> Journal;

// The data service the base's status writes reach; it sends nothing.
class SilentDataService : public CNORVAInterface
{
public:
    SilentDataService() : CNORVAInterface(nullptr, false, false) {}
    int clearAdditionalMessageIDs(bool) override { return 0; }
};

// Members as "Namespace.Member" in memory (the tables of TableMetadata).
// Writes are journalled as "Namespace.Member=value" and take effect; syncs
// as "sync ...".
class MemoryMetadata : public settingsfiletest::TableMetadata
{
public:
    explicit MemoryMetadata(CNORVAInterface *dataService) : TableMetadata(dataService) {}

    HIntentList getHIntentList(const QString &key, const QString &member) override
    {
        return lists.value(key + QLatin1Char('.') + member);
    }
    int setString(const QString &key, const QString &member, const QString &value) override
    {
        strings[key + QLatin1Char('.') + member] = value;
        journal.push_back((key + QLatin1Char('.') + member + QLatin1Char('=') + value).toStdString());
        return 0;
    }
    int setBool(const QString &key, const QString &member, bool value) override
    {
        bools[key + QLatin1Char('.') + member] = value;
        journal.push_back((key + QLatin1Char('.') + member + (value ? "=true" : "=false")).toStdString());
        return 0;
    }
    int setInt(const QString &key, const QString &member, int value) override
    {
        journal.push_back((key + QLatin1Char('.') + member + QLatin1Char('=') + QString::number(value)).toStdString());
        return 0;
    }
    int setHIntentList(const QString &key, const QString &member, const HIntentList &value) override
    {
        QStringList ids;
        for (const HSharedPtr &record : value)
            if (record && !record->getString(QStringLiteral("MessageID")).isEmpty())
                ids << record->getString(QStringLiteral("MessageID"));
        journal.push_back((key + QLatin1Char('.') + member + QLatin1Char('=') + ids.join(QLatin1Char(','))).toStdString());
        return listWriteResult;
    }
    QString getCurrentZolTime() override
    {
        ++clockReads;
        return controllerTime;
    }
    int getUpdateMode() override { return updateMode; }
    int refreshUpdateMode() override { return updateMode; }
    int syncFromNORVA(bool, bool, bool, bool) override
    {
        journal.push_back("sync from controller");
        if (stateAfterSync.isEmpty())
            return 0;
        strings[QStringLiteral("Settings.RequestStatus")] = stateAfterSync;
        return 0;
    }
    int syncQNToPEVRA(bool) override
    {
        journal.push_back("sync from manager");
        return 0;
    }
    int syncPEVRAToQN(bool, bool) override
    {
        journal.push_back("sync to manager");
        return 0;
    }

    // Only the writes whose key starts with prefix.
    Journal writesOf(const std::string &prefix) const
    {
        Journal out;
        for (const std::string &line : journal)
            if (line.compare(0, prefix.size(), prefix) == 0)
                out.push_back(line);
        return out;
    }

    QMap<QString, HIntentList> lists;
    QString controllerTime;
    // RequestStatus as the manager leaves it once the namespaces are pulled.
    QString stateAfterSync;
    int updateMode = 88;
    int listWriteResult = 0;
    int clockReads = 0;
    Journal journal;
};

// The reboot executor as the queued-update executor drives it.
class RebootDouble : public CCommandExecutor
{
public:
    explicit RebootDouble(CPEVRAMetadataInterface *metadata) : CCommandExecutor(true, true, metadata) {}
    int execute() override
    {
        calls.push_back(overridden ? "reboot with override" : "reboot");
        // What the managers can read of the run while the host goes down.
        messageIdsAtReboot.push_back(metadataInterface->getString(SETTINGS_NS, QStringLiteral("MessageID")).toStdString());
        return rebootAnswer;
    }
    int preExecute(bool flag) override
    {
        calls.push_back(flag ? "power off 1" : "power off 0");
        return powerOffAnswer;
    }
    void applyRequestOverrides(bool flag) override { overridden = flag; }

    std::vector<std::string> calls;
    std::vector<std::string> messageIdsAtReboot;
    bool overridden = false;
    int rebootAnswer = 34;
    int powerOffAnswer = 34;
};

// A clearing step that answers as told.
class ClearDouble : public CCommandExecutor
{
public:
    explicit ClearDouble(CPEVRAMetadataInterface *metadata) : CCommandExecutor(true, true, metadata) {}
    int execute() override
    {
        ++runs;
        return answer;
    }
    int runs = 0;
    int answer = 0;
};

// The executor with its host set by the test.
class HostedExecutor : public CZOLQueuedUpdateExecutor
{
public:
    using CZOLQueuedUpdateExecutor::CZOLQueuedUpdateExecutor;

    QDateTime bootTime;
    bool bootTimeRead = true;
    bool updateManagerRunning = false;
    // The update manager is looked for in the host's process list.
    bool askTheHost = false;
    QString installLog;
    int componentLogAnswer = 0;
    std::vector<std::pair<QString, QString>> componentLogs;

protected:
    bool hostBootTime(QDateTime &out) override
    {
        out = bootTime;
        return bootTimeRead;
    }
    bool isUpdateManagerServiceRunning() override
    {
        return askTheHost ? CZOLQueuedUpdateExecutor::isUpdateManagerServiceRunning() : updateManagerRunning;
    }
    int writeComponentLog(const QString &fileName, const QString &text) override
    {
        componentLogs.emplace_back(fileName, text);
        return componentLogAnswer;
    }
    QString readInstallLog() override { return installLog; }
};

// The clock seam replaced for one object's lifetime: now moves only by the
// sleeps asked, each recorded.
class SteppedClock
{
public:
    SteppedClock()
    {
        CClock::setFunctions([this] { return m_now; },
                             [this](qint64 ms) {
                                 sleeps.push_back(ms);
                                 m_now += ms;
                                 if (atEachSleep)
                                     atEachSleep(ms);
                             });
    }
    ~SteppedClock() { CClock::setFunctions(CClock::NowFunction(), CClock::SleepFunction()); }
    SteppedClock(const SteppedClock &) = delete;
    SteppedClock &operator=(const SteppedClock &) = delete;

    qint64 total() const
    {
        qint64 sum = 0;
        for (qint64 ms : sleeps)
            sum += ms;
        return sum;
    }
    std::vector<qint64> sleeps;
    // Called after each sleep with its length (a test's event at a time).
    std::function<void(qint64)> atEachSleep;

private:
    qint64 m_now = 1000000;
};

} // namespace queuedupdatetest
