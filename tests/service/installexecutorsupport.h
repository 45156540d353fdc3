#pragma once
// The deploy command over the recording stand-ins: doubles of the stage,
// reboot, register and verify executors and of the package check, which
// write their runs into the one journal; a data service whose controller
// members (Verify, WaitTimeInSeconds) the test gives, absent ones thrown as
// the real one does; the host tools of sim/bin on PATH, with no manager
// process listed.
#include "executorsupport.h"
#include "hosttools.h"
#include "metadatastandins.h"
#include "trelmcopy.h"

#include "engine/securityutility.h"
#include "staging/installcommandexecutor.h"

#include <QMap>
#include <QVariant>

#include <functional>
#include <stdexcept>

namespace installtest {

using executortest::Journal;
using settingsstore::kInventory;
using settingsstore::kPevraData;
using settingsstore::kSettings;

// A chained executor: journals "run <name>", does what the test says, and
// answers as told.
class StepExecutor : public CCommandExecutor
{
public:
    StepExecutor(Journal &journal, CPEVRAMetadataInterface *metadata, const char *name, int answer)
        : CCommandExecutor(true, true, metadata), m_journal(journal), m_name(name), answer(answer)
    {
    }
    int execute() override
    {
        m_journal.push_back(std::string("run ") + m_name);
        if (action)
            action();
        return answer;
    }
    bool isCommandAllowed() override { return true; }

private:
    Journal &m_journal;
    std::string m_name;

public:
    int answer;
    std::function<void()> action;
};

class SignatureStandIn : public CSecurityUtility
{
public:
    int verifyComponentList(const QString &) override { return 0; }
    int checkRpmSignature(const QString &packagePath) override
    {
        checked << packagePath;
        return answer;
    }
    int verifyZRTRELMFiles(const QString &) override { return 0; }
    int importKnownKeys(bool &known) override
    {
        known = true;
        return 0;
    }
    int checkComponentKey(const QString &) override { return 0; }
    int answer = 0;
    QStringList checked;
};

// The controller's members as the test gives them; the inventory write is
// journalled and answered with inventoryAnswer.
class ControllerData : public executortest::RecordingDataService
{
public:
    using RecordingDataService::RecordingDataService;

    QString getString(const QString &key, const QString &member, std::optional<QString> &) override
    {
        return value(key, member).toString();
    }
    int getInt(const QString &key, const QString &member, std::optional<QString> &) override
    {
        return value(key, member).toInt();
    }
    int setSystemInventory(const CZRToolsSystemInventoryNS &, std::optional<QString> &) override
    {
        ++inventoryWrites;
        return inventoryAnswer;
    }

    QMap<QString, QVariant> members; // "key.member"
    int inventoryAnswer = 0;
    int inventoryWrites = 0;

private:
    QVariant value(const QString &key, const QString &member) const
    {
        const auto found = members.constFind(key + QLatin1Char('.') + member);
        if (found == members.constEnd())
            throw std::runtime_error(
                QStringLiteral("Unable to read %1 from %2 name space").arg(member, key).toStdString());
        return *found;
    }
};

// The adapter as the program builds it (beside "/opt/pevra/bin"), whose
// controller already holds the program's namespace: the settings backup is
// then only removed after the run.
class BackupAdapter : public metadatatest::RecordingAdapter
{
public:
    bool pevraNamespaceExists(QString &) override
    {
        ++namespaceQueries;
        return true;
    }
    int namespaceQueries = 0;
};

class InstallTest : public executortest::ExecutorTest
{
protected:
    void SetUp() override
    {
        ExecutorTest::SetUp();
        ASSERT_TRUE(hosttools::writeToolState(root.path(), QStringLiteral("ps"), QStringLiteral("processes.json"), "[]"));
        controller.members.insert(QStringLiteral("ZRPEVRA.Verify"), QStringLiteral("autoVerify"));
        controller.members.insert(QStringLiteral("Settings.WaitTimeInSeconds"), 0);
    }

    // The request as the test wants it over the default records; the
    // staging directory is "/stage".
    void plant(const QString &state, const std::function<void(CHIntent &)> &settings = {},
               const std::function<void(CHIntent &)> &pevra = {})
    {
        plantDefaults(kSettings, [&](CHIntent &r) {
            r.setString("RequestStatus", state);
            r.setString("OperationMode", "Online");
            r.setString("UpdateSubOperationAllowed", "Ignore");
            r.setString("UriBaselineVersion", "2026.01");
            r.setBool("SaveLogs", false);
            if (settings)
                settings(r);
        });
        plantDefaults(kPevraData, [&](CHIntent &r) {
            r.setString("Mode", "ondemand");
            r.setString("StagingDirectory", "/stage");
            if (pevra)
                pevra(r);
        });
    }
    // An inventory of these staged files, each also laid into "/stage".
    void plantInventory(const QStringList &files, bool createFiles = true)
    {
        HIntentList entries;
        for (const QString &file : files) {
            HSharedPtr entry(new CHIntent());
            entry->setStringValue(QStringLiteral("ComponentFileName"), file);
            entry->setStringValue(QStringLiteral("DeploymentResult"), QString());
            entries << entry;
            if (createFiles)
                trelmcopy::writeFile(root.real(QStringLiteral("/stage/") + file), "package");
        }
        plantDefaults(kInventory, [&](CHIntent &r) {
            r.removeMember(QStringLiteral("ComponentInventory"));
            r.setHIntentListValue(QStringLiteral("ComponentInventory"), entries, true);
            r.setIntValue(QStringLiteral("FirmwareComponentCount"), static_cast<int>(files.size()));
        });
    }
    // A staged manager copy, told what to do.
    void stageManager(const QByteArray &scenario, const trelmcopy::Copy &copy = trelmcopy::Copy{})
    {
        ASSERT_TRUE(trelmcopy::layOut(root.real(QStringLiteral("/stage")), copy));
        ASSERT_TRUE(trelmcopy::writeScenario(root.path(), scenario));
    }

    int deploy(bool rebootAfterDeploy, bool quessa = false)
    {
        CInstallCommandExecutor executor(false, false, &metadata, &adapter, &controller, stage, reboot, registration,
                                         verify, signature, rebootAfterDeploy, quessa);
        testsupport::ConsoleCapture capture;
        const int result = executor.execute();
        console = capture.take();
        return result;
    }

    // Whether the entries come in this order in the journal.
    bool journalInOrder(const std::vector<std::string> &entries) const
    {
        return metadatatest::inOrder(journal, entries);
    }
    std::string state() const { return localText(kSettings, "RequestStatus").toStdString(); }

    hosttools::StandInsOnPath tools;
    BackupAdapter adapter;
    ControllerData controller{journal};
    executortest::RecordingMetadata metadata{journal, &controller, &store};
    QSharedPointer<StepExecutor> stage = QSharedPointer<StepExecutor>::create(journal, &metadata, "stage", Success);
    QSharedPointer<StepExecutor> reboot = QSharedPointer<StepExecutor>::create(journal, &metadata, "reboot", 0);
    QSharedPointer<StepExecutor> registration =
        QSharedPointer<StepExecutor>::create(journal, &metadata, "register", 0);
    QSharedPointer<StepExecutor> verify = QSharedPointer<StepExecutor>::create(journal, &metadata, "verify", Success);
    std::shared_ptr<SignatureStandIn> signature = std::make_shared<SignatureStandIn>();
    std::string console;
};

} // namespace installtest
