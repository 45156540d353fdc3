#pragma once
// The queued-update executor over the simulated controller's task queue and
// firmware repository, with the settings kept in a map and the install
// engine replaced by a double that records what it was handed and answers
// as the test planned.
#include "dataservice_fixture.h"
#include "queuedupdate_support.h"

#include "dataservice/pevrametadatainterface.h"
#include "platform/systempath.h"
#include "taskqueue/zolqueuedupdateexecutor.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <functional>
#include <new>
#include <string>
#include <vector>

namespace queuedapplytest {

using dataservicetest::DataServiceTest;
using queuedupdatetest::Journal;

// The settings in memory; the pull of the program's namespaces journaled
// and, when the test says so, moving RequestStatus on as the manager would.
class QueueMetadata : public queuedupdatetest::MemoryMetadata {
public:
    explicit QueueMetadata(CNORVAInterface *dataService) : MemoryMetadata(dataService) { }
    int syncFromNORVAToDB(bool pullPEVRA, bool pullQN) override
    {
        journal.push_back(std::string("pull ") + (pullPEVRA ? "1" : "0") + (pullQN ? "1" : "0"));
        if (!stateAfterSync.isEmpty())
            strings[QStringLiteral("Settings.RequestStatus")] = stateAfterSync;
        return 0;
    }
};

// What the install double was handed.
struct InstallCall {
    QString location;
    QString fileName;
    QStringList parameters;
    int timeoutMs = 0;
    qint64 sizeBytes = 0;
    bool fileThere = false;
};

// The executor with its host set by the test and the install engine's
// deploy replaced.
class ApplyExecutor : public queuedupdatetest::HostedExecutor {
public:
    ApplyExecutor(CPEVRAMetadataInterface *metadata, CNORVAAdapter *adapter,
                  const CCommandExecutorSharedPtr &rebootExecutor = CCommandExecutorSharedPtr(),
                  bool isAutoMode = false)
        : HostedExecutor(isAutoMode, true, metadata, adapter, CCommandExecutorSharedPtr(), rebootExecutor,
                         CSecurityUtilitySharedPtr(), true, false, QString())
    {
    }
    using CZOLQueuedUpdateExecutor::setStagingDirectoryForTests;

    int deployQueuedComponent(const QString &location, const QString &fileName, const QStringList &parameters, bool,
                              QString &logText, QString &messageId, int timeoutMs, qint64 componentSizeBytes) override
    {
        installs.push_back({location, fileName, parameters, timeoutMs, componentSizeBytes,
                            QFileInfo::exists(CSystemPath::resolve(location + '/' + fileName))});
        if (plannedThrow == Throw::StorageRanOut)
            throw std::bad_alloc();
        if (plannedThrow == Throw::Anything)
            throw 13;
        logText = plannedReport;
        messageId = plannedMessageId;
        return plannedResult;
    }

    // What the install throws instead of answering.
    enum class Throw { Nothing, StorageRanOut, Anything };

    std::vector<InstallCall> installs;
    Throw plannedThrow = Throw::Nothing;
    int plannedResult = 0;
    QString plannedMessageId = QStringLiteral("Success");
    QString plannedReport = QStringLiteral("installed");
};

constexpr const char *kStaging = "/opt/pevra/staging";

class QueuedApplyTest : public DataServiceTest {
protected:
    void SetUp() override
    {
        DataServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QDir().mkpath(real(kStaging)));
        executor.reset(new ApplyExecutor(&metadata, adapter.get(), reboot));
        executor->setStagingDirectoryForTests(QString::fromLatin1(kStaging));
    }
    void TearDown() override
    {
        executor.reset();
        DataServiceTest::TearDown();
    }

    // A file of the firmware repository, as its route answers it.
    void offer(const std::string &name, const std::string &content = "component bytes")
    {
        ASSERT_TRUE(sim.Op("redfish_route",
                           R"({"method":"GET","path":"/fwrepo/)" + name + R"(","body":")" + content
                               + R"(","content_type":"application/octet-stream"})"))
            << sim.LastError();
    }
    bool inStaging(const QString &name) { return QFileInfo::exists(real(kStaging) + '/' + name); }
    // The entries since the last call (displays are logged by the base).
    std::vector<std::string> entries() { return log.takeEntries(); }
    static bool has(const std::vector<std::string> &entries, const std::string &entry)
    {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }
    std::string resultMessageId()
    {
        const HSharedPtr result = executor->itemUpdate()->getHIntentValue(QStringLiteral("Result"));
        return result ? result->getStringValue(QStringLiteral("MessageId")).toStdString() : std::string("<none>");
    }
    std::string updateMember(const char *name)
    {
        return executor->itemUpdate()->getStringValue(QString::fromLatin1(name)).toStdString();
    }

    queuedupdatetest::SilentDataService silentDataService;
    QueueMetadata metadata{&silentDataService};
    QSharedPointer<queuedupdatetest::RebootDouble> reboot{new queuedupdatetest::RebootDouble(&metadata)};
    std::unique_ptr<ApplyExecutor> executor;
};

} // namespace queuedapplytest
