#pragma once
// Phase C of a stage run in process: a temporary root whose settings store
// holds the program's records, an image's package directory in "/image/packages",
// a staged manager copy in "/stage" run by the stand-in sim/bin/trelm, a
// security check that answers as the test says, the real clear-staging
// executor, a clock the test moves, and a controller whose Settings
// namespace the test writes (or makes unreadable).
#include "executorsupport.h"
#include "logentries.h"
#include "standinpath.h"
#include "stageimagefixture.h"
#include "trelmcopy.h"

#include "constants/dataservice.h"
#include "engine/securityutility.h"
#include "engine/zrtrelmadapter.h"
#include "platform/clock.h"
#include "staging/clearstagingdirectorycommandexecutor.h"
#include "staging/stagecommandexecutor.h"
#include "dataservice/stagingdirectorycheck.h"
#include "state/zrtoolssysteminventoryns.h"
#include "zol/norvaadapter.h"
#include "zol/redfishlib.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace stagetest {

const QString STAGING = QStringLiteral("/stage/dir");
const QString IMAGE_ROOT = QStringLiteral("/image/packages");

class PlannedSecurity : public CSecurityUtility
{
public:
    int verifyComponentList(const QString &) override
    {
        ++verifications;
        return verifyResult;
    }
    int checkRpmSignature(const QString &) override { return 0; }
    int verifyZRTRELMFiles(const QString &) override { return 0; }
    int importKnownKeys(bool &) override { return 0; }
    int checkComponentKey(const QString &) override { return 0; }

    int verifyResult = 0;
    int verifications = 0;
};

// Answers a GET of the program's Settings namespace with the document the
// test holds, or fails it.
class SettingsRedfishLib : public CRedfishLib
{
public:
    SettingsRedfishLib(const QByteArray *document)
        : CRedfishLib(QString(), QString(), true, QString(), QString(), QString(), Start::MaterialOnly),
          m_document(document)
    {
    }
    bool isZolTypeDetected() override { return true; }
    bool isZolSevenOrLater() override { return false; }
    int getSecurityState(QString &) override { return 1; }
    int executeRedfishCall(const QString &operation, const QString &link, const QString &, QByteArray &output,
                           QString &etag, int) override
    {
        if (m_document->isEmpty() || operation.compare(QLatin1String("rawget"), Qt::CaseInsensitive) != 0
            || !link.contains(QLatin1String("Settings"), Qt::CaseInsensitive))
            return 18;
        output = *m_document;
        etag = QStringLiteral("W/\"1\"");
        return 0;
    }

private:
    const QByteArray *m_document;
};

class SettingsAdapter : public CNORVAAdapter
{
public:
    SettingsAdapter() : CNORVAAdapter(QStringLiteral("/opt/pevra/bin"), false, true) {}
    int getSecurityState(QString &) override { return 1; }
    // Empty: the read fails.
    QByteArray settingsDocument;

protected:
    std::unique_ptr<CRedfishLib> newRedfishLib(const QString &, const QString &, bool, const QString &,
                                               const QString &, const QString &) override
    {
        return std::unique_ptr<CRedfishLib>(new SettingsRedfishLib(&settingsDocument));
    }
};

// The metadata interface of the executor tests, with the controller's
// version and the inventory writes answered here.
class StageMetadata : public executortest::RecordingMetadata
{
public:
    using RecordingMetadata::RecordingMetadata;

    int getZolFirmwareVersion(int &type, float &version, bool) override
    {
        if (!zolReadable)
            return 1;
        type = zolType;
        version = zolVersion;
        return 0;
    }
    int setSystemInventory(const CZRToolsSystemInventoryNS &ns) override
    {
        inventories.push_back(HSharedPtr(new CHIntent(ns)));
        return 0;
    }

    bool zolReadable = true;
    int zolType = 5;
    float zolVersion = 2.3f;
    HIntentList inventories;
};

class StageComponentsTest : public executortest::ExecutorTest
{
protected:
    void SetUp() override
    {
        ExecutorTest::SetUp();
        ASSERT_TRUE(CGlobal::setLogDirectory());
        CClock::setFunctions([this] { return now(); }, [this](qint64 ms) { recordSleep(ms); });
        CGlobal::restartStagingTimer();
        plantDefaults(settingsstore::kPevraData, [](CHIntent &r) { r.setStringValue(QStringLiteral("StagingDirectory"), STAGING); });
        plantDefaults(settingsstore::kSettings);
        root.makeDirectory(STAGING);
        root.makeDirectory(IMAGE_ROOT);
        // The manager's input is encrypted under a fresh session key.
        root.makeDirectory(QStringLiteral("/dev"));
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/urandom"), root.real(QStringLiteral("/dev/urandom"))));
    }
    void TearDown() override
    {
        CGlobal::resetStagingTimer();
        CClock::setFunctions(CClock::NowFunction(), CClock::SleepFunction());
        ExecutorTest::TearDown();
    }

    qint64 now()
    {
        std::lock_guard<std::mutex> lock(m_clockMutex);
        return m_now;
    }
    void advance(qint64 ms)
    {
        std::lock_guard<std::mutex> lock(m_clockMutex);
        m_now += ms;
    }
    // Waits are recorded, never slept (the progress watcher's steps are
    // given a moment so it does not spin).
    void recordSleep(qint64 ms)
    {
        {
            std::lock_guard<std::mutex> lock(m_clockMutex);
            m_sleeps.push_back(ms);
        }
        QThread::msleep(1);
    }
    std::vector<qint64> sleeps()
    {
        std::lock_guard<std::mutex> lock(m_clockMutex);
        return m_sleeps;
    }

    // Package-directory entries (a trailing "/" makes a directory) and the
    // bundle description bp012345.xml.
    void image(const QStringList &files, const QString &bundle = QStringLiteral("bp012345.xml"))
    {
        stageimage::Image description;
        description.withManager = false;
        description.bundleName = bundle;
        description.files = files;
        ASSERT_FALSE(stageimage::build(root.real(QStringLiteral("/image")), description).isEmpty());
    }
    void managerCopy(trelmcopy::Layout layout)
    {
        trelmcopy::Copy copy;
        copy.layout = layout;
        ASSERT_TRUE(trelmcopy::layOut(root.real(STAGING), copy));
    }
    void scenario(const QByteArray &json) { ASSERT_TRUE(trelmcopy::writeScenario(root.path(), json)); }
    void setting(const QString &key, const QString &member, const QVariant &value)
    {
        const QString className = key == SETTINGS_NS ? settingsstore::kSettings : settingsstore::kPevraData;
        HSharedPtr record = stored(className);
        ASSERT_TRUE(record);
        if (value.type() == QVariant::Bool)
            record->setBoolValue(member, value.toBool());
        else
            record->setStringValue(member, value.toString());
        plant(className, record);
    }
    // The controller's Settings namespace: the shipped defaults with these
    // members.
    void controllerSettings(const QJsonObject &members)
    {
        QFile file(QStringLiteral(PEVRA_SOURCE_DIR "/data/PEVRASettings_Vyr10.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = members.begin(); it != members.end(); ++it)
            document.insert(it.key(), it.value());
        adapter.settingsDocument = QJsonDocument(document).toJson(QJsonDocument::Compact);
    }

    // A run context as phases A and B leave it.
    std::unique_ptr<CStageRunContext> context(bool newBuild, bool selectiveCopy)
    {
        auto run = std::make_unique<CStageRunContext>();
        run->stageStartTime = QDateTime(QDate(2026, 12, 26), QTime(23, 59, 30));
        run->imageRoot = IMAGE_ROOT;
        run->stagingDirectory = STAGING;
        run->newManagerBuild = newBuild;
        run->selectiveCopy = selectiveCopy;
        run->repositoryPath = selectiveCopy ? IMAGE_ROOT : STAGING;
        run->managerStaged = true;
        run->managerAdapter = std::make_unique<CZRTRELMAdapter>(STAGING, run->repositoryPath, &metadata, false, newBuild);
        return run;
    }

    std::unique_ptr<CStageCommandExecutor> executor(bool offline = false)
    {
        const CCommandExecutorSharedPtr clear(
            new CClearStagingDirectoryCommandExecutor(true, true, &metadata, true, true));
        return std::make_unique<CStageCommandExecutor>(false, false, &adapter, &metadata, clear, security, offline,
                                                       false);
    }

    // The staging directory's entries, relative paths, sorted; the manager
    // copy (x64, its build file) left out.
    QStringList staged() const
    {
        QStringList names;
        const QString top = root.real(STAGING);
        QDirIterator it(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = it.next().mid(top.size() + 1);
            if (name != stagingDirectoryMarkerName() && !name.startsWith(QLatin1String("x64"))
                && !name.startsWith(QLatin1String("trelm"))
                && !name.startsWith(QLatin1String("TRELM_")) && !name.startsWith(QLatin1String("ZRTRELM_"))
                && name != QLatin1String("stageinputfile.txt"))
                names << name;
        }
        names.sort();
        return names;
    }

    // An empty staging directory again, for the next case of a table.
    void emptyStaging()
    {
        QDir(root.real(STAGING)).removeRecursively();
        root.makeDirectory(STAGING);
        // As the stage's own phase leaves it: made and marked for staging.
        markStagingDirectory(STAGING);
    }
    // The main log, for a failure's message.
    std::string logText() const { return wholeLog().toStdString(); }
    std::string settingText(const QString &key, const QString &member) { return metadata.getString(key, member).toStdString(); }
    std::string messages() { return executortest::describeMessages(metadata.getHIntentList(SETTINGS_NS, QStringLiteral("AdditionalMessageIDs"))); }
    // The granular statuses written, in order.
    std::string progress() const
    {
        std::string text;
        for (const std::string &entry : journal)
            if (entry.rfind("progress ", 0) == 0)
                text += entry.substr(9) + "\n";
        return text;
    }
    // Forgets the stand-in's runs so far.
    void trelmJournalReset() { QFile::remove(trelmJournal.path()); }
    size_t stageRuns() const
    {
        size_t runs = 0;
        for (const QJsonObject &entry : trelmJournal.entries())
            runs += entry.value(QStringLiteral("operation")).toString() == QLatin1String("stage");
        return runs;
    }

    hosttools::StandInsOnPath standIns;
    trelmcopy::Journal trelmJournal;
    std::shared_ptr<PlannedSecurity> security = std::make_shared<PlannedSecurity>();
    // The adapter opens its lock file in the log directory as it is built.
    bool logDirectoryReady = [this] {
        root.makeDirectory(QStringLiteral("/opt/pevra/tmp"));
        return CGlobal::setLogDirectory();
    }();
    SettingsAdapter adapter;
    StageMetadata metadata{journal, &dataService, &store};

private:
    std::mutex m_clockMutex;
    qint64 m_now = 1000000;
    std::vector<qint64> m_sleeps;
};

} // namespace stagetest
