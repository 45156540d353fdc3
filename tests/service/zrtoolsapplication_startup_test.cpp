// The start-up against the controller: its steps over a journaling
// metadata interface and an adapter on the simulated controller whose
// provider removal and security state the test decides; the default records
// from the shipped data files; the backup imports, whose chosen file is read
// from the import executor's FILENAME entry; the recovery.
#include "applicationfixture.h"
#include "dataservice_fixture.h"
#include "namespacedocuments.h"

#include "app/zrtoolsapplication.h"
#include "dataservice/jsoninterface.h"
#include "platform/global.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

using adaptertest::Entries;
using testsupport::errorEntry;
using testsupport::infoEntry;
typedef std::vector<std::string> Journal;

// Provider removal and security state as the test says, journaled.
class StartupAdapter : public zolsimclient::Adapter
{
public:
    StartupAdapter(zolsimclient::Controller &controller, Journal &journal)
        : zolsimclient::Adapter(controller), m_journal(journal)
    {
    }
    int deregisterProvider(QString &) override
    {
        m_journal.push_back("deregister provider");
        return deregisterAnswer;
    }
    int getSecurityState(QString &state) override
    {
        m_journal.push_back("security state");
        if (securityStateAnswer == 0)
            state = securityState;
        return securityStateAnswer;
    }
    int deregisterAnswer = 0;
    int securityStateAnswer = 0;
    QString securityState = QStringLiteral("Production");

private:
    Journal &m_journal;
};

// The controller's side of the metadata interface as the test says,
// journaled; the local records are the real store's.
class StartupMetadata : public CPEVRAMetadataInterface
{
public:
    StartupMetadata(CJsonInterface *store, Journal &journal)
        : CPEVRAMetadataInterface(nullptr, store, false), m_journal(journal)
    {
    }
    QString getZRPEVRAProviderType(std::optional<QString> &etag) override
    {
        m_journal.push_back("provider type");
        if (remoteEtag)
            etag = QString::fromLatin1(remoteEtag);
        return providerType;
    }
    QString getString(const QString &key, const QString &member) override
    {
        m_journal.push_back(("get " + key + '.' + member).toStdString());
        if (key == QLatin1String("CPEVRAData") && member == QLatin1String("etag"))
            return storedEtag;
        if (key == QLatin1String("ZRPEVRA") && member == QLatin1String("ServiceVersion"))
            return serviceVersion;
        return QString();
    }
    QString getOperationMode() override
    {
        m_journal.push_back("operation mode");
        return operationMode;
    }
    int syncFromNORVA(bool a, bool b, bool c, bool d) override
    {
        m_journal.push_back(std::string("sync ") + (a ? '1' : '0') + (b ? '1' : '0') + (c ? '1' : '0') +
                            (d ? '1' : '0'));
        return 0;
    }
    int initializeNamespaces(bool force) override
    {
        m_journal.push_back(std::string("initialize namespaces ") + (force ? '1' : '0'));
        return 0;
    }
    bool getBool(const QString &key, const QString &member) override
    {
        m_journal.push_back(("bool " + key + '.' + member).toStdString());
        return isSelfUpdate;
    }
    int setBool(const QString &key, const QString &member, bool value) override
    {
        m_journal.push_back(("set " + key + '.' + member + '=' + (value ? "true" : "false")).toStdString());
        return 0;
    }
    void invalidateNamespace(const QString &key) override { m_journal.push_back(("invalidate " + key).toStdString()); }

    QString providerType;
    const char *remoteEtag = nullptr; // nullptr: no etag came
    QString storedEtag;
    QString serviceVersion;
    QString operationMode = QStringLiteral("Automatic");
    bool isSelfUpdate = false;

private:
    Journal &m_journal;
};

// Takes the part of an executor the import or the recovery built.
using applicationtest::StandInExecutor;

class StartupTest : public applicationtest::ApplicationObjectsTest<StartupAdapter, StartupMetadata>
{
protected:
    void SetUp() override
    {
        ApplicationObjectsTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        makeObjects(new StartupAdapter(controller, journal));
        // Each executor the import or the recovery built is noted by what it
        // was built for and answers importAnswer.
        CZRTOOLSApplication::setExecutorHook(
            [this](int index, const HIntentList &parameters, CCommandExecutorSharedPtr &executor) {
                std::string note = "executor " + std::to_string(index);
                for (const HSharedPtr &p : parameters) {
                    note += " " + p->getString(QStringLiteral("parameter_name")).toStdString();
                    if (p->hasMember(QStringLiteral("parameter_value")))
                        note += "=" + p->getString(QStringLiteral("parameter_value")).toStdString();
                }
                journal.push_back(note);
                executor.reset(new StandInExecutor(importAnswer));
            });
    }
    // A file in the log directory as the start-up names it.
    std::string logDirectoryFile(const char *name) const
    {
        return (QFileInfo(real(QStringLiteral("/opt/pevra/tmp"))).canonicalFilePath() + QLatin1Char('/') +
                QLatin1String(name))
            .toStdString();
    }
    void plantFile(const QString &systemPath)
    {
        QFile file(real(systemPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Mode=autostage\n");
    }
    Entries applicationEntries() { return log.takeEntriesOf(QStringLiteral("zrtoolsapplication")); }
    void storeRootNamespace()
    {
        ASSERT_TRUE(store(dataservicetest::kRootPath, namespacedocuments::kRootDocument)) << sim.LastError();
    }

    int importAnswer = 0;
};

// ---- the steps ----

struct StartupCase
{
    const char *name;
    const char *providerType;
    const char *remoteEtag;
    const char *storedEtag;
    const char *operationMode;
    bool quessa;
    Journal after; // the journal after the provider-type, etag and mode reads
};

void PrintTo(const StartupCase &c, std::ostream *out)
{
    *out << c.name;
}

class StartupStepsTest : public StartupTest, public ::testing::WithParamInterface<StartupCase>
{
};

TEST_P(StartupStepsTest, ThisVersionPullsOnlyOnAnEtagMismatch)
{
    const StartupCase &c = GetParam();
    metadata->providerType = QString::fromLatin1(c.providerType);
    metadata->remoteEtag = c.remoteEtag;
    metadata->storedEtag = QString::fromLatin1(c.storedEtag);
    metadata->operationMode = QString::fromLatin1(c.operationMode);
    ASSERT_TRUE(sim.ClearJournal());
    EXPECT_EQ(CZRTOOLSApplication::startup(services(c.quessa), true), 1);
    Journal expected{"provider type", "get CPEVRAData.etag", "operation mode"};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(journal, expected);
    for (const std::string &line : requestLines())
        EXPECT_NE(line.rfind("DELETE", 0), 0u) << line;
    const Entries entries = applicationEntries();
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        infoEntry(QStringLiteral("The provider type from NORVA is %1 and the zrpevraversion is 6_9_0")
                                      .arg(QString::fromLatin1(c.providerType)))),
              entries.end());
}

const char *const kThisVersion = "#ZrPevra.v6_9_0.ZrPevra";

const StartupCase kStartupCases[] = {
    {"EtagsDifferingInCaseOnly", kThisVersion, "A", "a", "Automatic", false, {}},
    {"BothEtagsEmpty", kThisVersion, "", "", "Automatic", false, {}},
    {"NoEtagCameAndNoneStored", kThisVersion, nullptr, "", "Automatic", false, {}},
    {"EtagsDiffer", kThisVersion, "A", "B", "Automatic", false, {"sync 1111"}},
    {"OnlyTheStoredEtag", kThisVersion, nullptr, "B", "Automatic", false, {"sync 1111"}},
    {"DottedVersionCounts", "ZrPevra 6.9.0", "A", "B", "Automatic", false, {"sync 1111"}},
    {"OfflineWithoutQuessaRegistersAgain", kThisVersion, "A", "B", "offline", false, {"initialize namespaces 1"}},
    {"OfflineWithQuessaComparesEtags", kThisVersion, "A", "B", "offline", true, {"sync 1111"}},
};

INSTANTIATE_TEST_SUITE_P(Application, StartupStepsTest, ::testing::ValuesIn(kStartupCases),
                         [](const ::testing::TestParamInfo<StartupCase> &info) { return std::string(info.param.name); });

// ---- the provider migration ----

struct MigrationCase
{
    const char *name;
    const char *serviceVersion;
    bool selfUpdate;
    bool selfUpdateBackup;
    bool oldProviderBackup;
    const char *chosen; // the imported file: "log:<name>" or "vital"
};

void PrintTo(const MigrationCase &c, std::ostream *out)
{
    *out << c.name;
}

class MigrationTest : public StartupTest, public ::testing::WithParamInterface<MigrationCase>
{
};

// The reads of the self-update backup's export (the journal leaves out the
// integer and nested-record reads), between the flag's read and the
// migration's own read of the service version.
const Journal kSelfUpdateExportReads = {
    "bool ZRPEVRA.IsSelfUpdate",           "get ZRPEVRA.PEVRACompName",        "get ZRPEVRA.SelfUpdateStatus",
    "get ZRPEVRA.OperationRequestor",      "get Settings.RequestStatus",       "get Settings.UriBaselineVersion",
    "get Settings.UriBaseline",            "get Settings.InstallOrStageOccurredViaMode", "get ZRPEVRA.Verify",
    "get ZRPEVRA.ServiceVersion",          "bool Settings.DirectDeploy",       "get ZRPEVRA.ServiceVersion",
    "get ZRPEVRA.StagingDirectory",        "bool Settings.SaveLogs",           "bool Settings.TpmByPassFlag",
    "bool Settings.IgnoreWarnings",        "get ZRPEVRA.Mode",                 "bool Settings.EnableZolQueuedUpdates",
    "bool Settings.RebootAllowed",         "get ZRPEVRA.LastBootUptime",       "get ZRPEVRA.StagingDirectory",
};

TEST_P(MigrationTest, AnotherVersionIsReplacedAndTheChosenBackupImported)
{
    const MigrationCase &c = GetParam();
    metadata->providerType = QStringLiteral("#ZrPevra.v6_8_0.ZrPevra");
    metadata->serviceVersion = QString::fromLatin1(c.serviceVersion);
    metadata->isSelfUpdate = c.selfUpdate;
    if (c.selfUpdateBackup) {
        plantFile(QStringLiteral("/opt/pevra/tmp/backup_cfg_selfupdate.dat"));
    } else if (c.selfUpdate) {
        // The export cannot write its file, so the migration has none.
        ASSERT_TRUE(QDir().mkpath(real(QStringLiteral("/opt/pevra/tmp/backup_cfg_selfupdate.dat"))));
    }
    if (c.oldProviderBackup)
        plantFile(QStringLiteral("/opt/pevra/tmp/backup_cfg.dat"));
    importAnswer = 6;
    EXPECT_EQ(CZRTOOLSApplication::startup(services(), true), 6);

    const std::string chosen = std::string(c.chosen).rfind("log:", 0) == 0
                                   ? logDirectoryFile(c.chosen + 4)
                                   : real(QStringLiteral("/opt/pevra/vital/backup_cfg.dat")).toStdString();
    Journal expected{"provider type", "get CPEVRAData.etag", "operation mode", "bool ZRPEVRA.IsSelfUpdate"};
    if (c.selfUpdate)
        expected.insert(expected.end(), kSelfUpdateExportReads.begin(), kSelfUpdateExportReads.end());
    for (const char *step : {"get ZRPEVRA.ServiceVersion", "deregister provider", "invalidate ZRPEVRA",
                             "invalidate Settings", "invalidate SystemInventory", "initialize namespaces 1"})
        expected.push_back(step);
    expected.push_back("executor 7 FILENAME=" + chosen);
    if (c.selfUpdateBackup)
        expected.push_back("set ZRPEVRA.IsSelfUpdate=false");
    EXPECT_EQ(journal, expected);

    const Entries entries = applicationEntries();
    const bool lowerLogged = std::find(entries.begin(), entries.end(),
                                       infoEntry(QStringLiteral("Provider version is lower than 250"))) != entries.end();
    EXPECT_EQ(lowerLogged, !c.selfUpdateBackup && CZRTOOLSApplication::isProviderVersionLowerThan250(
                                                      QString::fromLatin1(c.serviceVersion)));
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        infoEntry(QStringLiteral("Self Update flag on NORVA is %1").arg(c.selfUpdate ? 1 : 0))),
              entries.end());
}

const MigrationCase kMigrationCases[] = {
    {"Version24TakesTheLogDirectoryBackup", "2.4", false, false, true, "log:backup_cfg.dat"},
    {"Version24WithoutItTakesTheVitalOne", "2.4", false, false, false, "vital"},
    {"EmptyVersionCountsAsLower", "", false, false, true, "log:backup_cfg.dat"},
    {"Version25TakesTheVitalOne", "2.5", false, false, true, "vital"},
    {"SelfUpdateBackupWinsOverBoth", "2.4", true, true, true, "log:backup_cfg_selfupdate.dat"},
    {"SelfUpdateBackupWinsWithoutTheFlag", "2.5", false, true, false, "log:backup_cfg_selfupdate.dat"},
    {"SelfUpdateFlagWithoutAnExportFile", "2.5", true, false, false, "vital"},
};

INSTANTIATE_TEST_SUITE_P(Application, MigrationTest, ::testing::ValuesIn(kMigrationCases),
                         [](const ::testing::TestParamInfo<MigrationCase> &info) { return std::string(info.param.name); });

TEST_F(StartupTest, AFailedProviderRemovalEndsTheMigration)
{
    metadata->providerType = QStringLiteral("#ZrPevra.v6_9_1.ZrPevra");
    metadata->isSelfUpdate = true;
    adapter->deregisterAnswer = 18; // the controller answered 500
    plantFile(QStringLiteral("/opt/pevra/tmp/backup_cfg_selfupdate.dat"));
    EXPECT_EQ(CZRTOOLSApplication::startup(services(), false), 18);
    Journal expected{"provider type", "get CPEVRAData.etag", "operation mode", "bool ZRPEVRA.IsSelfUpdate"};
    expected.insert(expected.end(), kSelfUpdateExportReads.begin(), kSelfUpdateExportReads.end());
    expected.push_back("get ZRPEVRA.ServiceVersion");
    expected.push_back("deregister provider");
    EXPECT_EQ(journal, expected);
    const Entries entries = applicationEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), errorEntry(QStringLiteral("Failed to remove the PEVRA external Provider")));
}

// ---- the security hint ----

const QString kVirtualNicHint = QStringLiteral(
    "PEVRA application uses virtual NIC (VNIC) to communicate with Zol. Virtual NIC requires app account or Zol "
    "credentials to communicate to Zol. Use pevra appacount create -u <username> -p <password> to create app "
    "account. Use pevra -set zolusername=<username> zolpassword=<password> to set the Zol credentials. If Zol is in "
    "CAC mode, then use pevra -addcertificate <path_to_certificate_file> to set the certificate details");
const QString kHigherSecurityHint = QStringLiteral(
    "Zol is in a higher security mode. PEVRA needs credentials to communicate with Zol. Use pevra -set "
    "zolusername=<username> zolpassword=<password> to set the Zol credentials. If Zol is in CAC mode, then use pevra "
    "-addcertificate <path_to_certificate_file> to set the certificate details");

TEST_F(StartupTest, AnUnreadableProviderTypeExplainsItselfInTheService)
{
    testsupport::RecordingAuditLogFactory audit;
    const struct {
        const char *name;
        int type;
        int stateAnswer;
        const char *state;
        bool serviceFlag;
        QString hint; // empty: none
        bool onRunAudit;
    } cases[] = {
        {"type 7", 7, 0, "Production", true, kVirtualNicHint, false},
        {"type 5 high security", 5, 0, "High Security", true, kHigherSecurityHint, true},
        {"type 5 production in capitals", 5, 0, "PRODUCTION", true, QString(), false},
        {"type 5 state unreadable", 5, 1, "", true, QString(), false},
        {"command runner", 5, 0, "High Security", false, QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        controller.type = c.type;
        adapter->securityStateAnswer = c.stateAnswer;
        adapter->securityState = QString::fromLatin1(c.state);
        journal.clear();
        EXPECT_EQ(CZRTOOLSApplication::startup(services(), c.serviceFlag), 1);
        Journal expected{"provider type", "get CPEVRAData.etag", "operation mode"};
        if (c.serviceFlag)
            expected.push_back("security state");
        EXPECT_EQ(journal, expected);
        Entries wanted{infoEntry(QStringLiteral("Could not read provider type from ZOL"))};
        if (!c.hint.isEmpty())
            wanted.push_back(infoEntry(c.hint));
        Entries got = applicationEntries();
        // The default records are written by the first round only.
        got.erase(std::remove_if(got.begin(), got.end(),
                                 [](const std::string &e) { return e.find("initiali") != std::string::npos; }),
                  got.end());
        EXPECT_EQ(got, wanted);
        EXPECT_EQ(testsupport::takeRunAuditText(audit).contains("higher security mode"), c.onRunAudit);
    }
}

// ---- default records ----

TEST_F(StartupTest, TheDefaultRecordsAreWrittenOnceFromTheShippedFiles)
{
    CZRTOOLSApplication::initialiseDB(services());
    EXPECT_EQ(applicationEntries(),
              (Entries{infoEntry(QStringLiteral("The PEVRA DB has been initialized with default Schema values")),
                       infoEntry(QStringLiteral("The PEVRA Settings DB has been initialized with default Schema values")),
                       infoEntry(QStringLiteral("initializing System Inventory Db"))}));
    const HSharedPtr program = CHIntent::loadFromJsonFile(QStringLiteral("CPEVRAData"));
    ASSERT_TRUE(program);
    EXPECT_EQ(program->getString(QStringLiteral("StagingDirectory")).toStdString(),
              logDirectoryFile("stagingdirectory"));
    EXPECT_TRUE(CHIntent::loadFromJsonFile(QStringLiteral("CPEVRASettingsData")));
    EXPECT_TRUE(CHIntent::loadFromJsonFile(QStringLiteral("CSystemInventory")));

    CZRTOOLSApplication::initialiseDB(services());
    EXPECT_EQ(applicationEntries(), Entries());
}

TEST_F(StartupTest, AMissingDefaultsFileLeavesItsRecordMissing)
{
    ASSERT_TRUE(QFile::remove(real(QStringLiteral("/opt/pevra/data/PEVRASettings.json"))));
    ASSERT_TRUE(QFile::remove(real(QStringLiteral("/opt/pevra/data/PEVRA_Vyr10.json"))));
    CZRTOOLSApplication::initialiseDB(services());
    EXPECT_EQ(applicationEntries(),
              (Entries{infoEntry(QStringLiteral("Could not get the HIntent content from schema file")),
                       infoEntry(QStringLiteral("initializing System Inventory Db"))}));
    EXPECT_FALSE(CHIntent::loadFromJsonFile(QStringLiteral("CPEVRAData")));
    EXPECT_FALSE(CHIntent::loadFromJsonFile(QStringLiteral("CPEVRASettingsData")));
}

// ---- the installing backup and the recovery ----

TEST_F(StartupTest, TheInstallingBackupIsRemovedAfterItsFirstUse)
{
    const QString backup = QStringLiteral("/opt/pevra/bin/../config/backup_cfg_installing.dat");
    const struct {
        const char *name;
        bool present;
        bool namespaceOnController;
        int importAnswer;
        int result;
        Journal journal;
        Entries entries;
    } cases[] = {
        {"no file", false, false, 0, 1, {}, {}},
        {"namespace readable", true, true, 0, 1, {}, {}},
        {"imported",
         true,
         false,
         0,
         0,
         {"executor 7 FILENAME=" + backup.toStdString() + " importeverything"},
         {infoEntry(QStringLiteral("Imported settings from backup successfully"))}},
        {"import failed",
         true,
         false,
         4,
         4,
         {"executor 7 FILENAME=" + backup.toStdString() + " importeverything"},
         {infoEntry(QStringLiteral("Unable to import settings from backup"))}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.namespaceOnController)
            storeRootNamespace();
        else
            drop(dataservicetest::kRootPath);
        if (c.present)
            plantFile(backup);
        importAnswer = c.importAnswer;
        journal.clear();
        EXPECT_EQ(CZRTOOLSApplication::importInstallingBackup(false, metadata.get(), adapter.get(), dataService.get(), false),
                  c.result);
        EXPECT_EQ(journal, c.journal);
        EXPECT_EQ(applicationEntries(), c.entries);
        EXPECT_FALSE(QFileInfo::exists(real(backup)));
    }
}

TEST_F(StartupTest, TheRecoveryRunsTheDeployFinishExecutor)
{
    importAnswer = 9;
    EXPECT_EQ(CZRTOOLSApplication::recoverInitialisation(services()), 9);
    EXPECT_EQ(journal, Journal{"executor 16"});
    EXPECT_EQ(applicationEntries(),
              (Entries{infoEntry(QStringLiteral("In CZRTOOLSApplication::recoverInitialisation()")),
                       infoEntry(QStringLiteral("Performing recovery of initialisation"))}));
}

TEST_F(StartupTest, AnImportWithoutExecutorAnswersOne)
{
    CZRTOOLSApplication::setExecutorHook(
        [](int, const HIntentList &, CCommandExecutorSharedPtr &executor) { executor.reset(); });
    EXPECT_EQ(CZRTOOLSApplication::importSettingsFromBackup(true, metadata.get(), adapter.get(), dataService.get(), false,
                                                            QStringLiteral("/x.dat"), false),
              1);
    EXPECT_EQ(applicationEntries(), Entries{infoEntry(QStringLiteral("Unable to create import command executor object"))});
}

} // namespace
