// EXPORTCONFIG and the settings backups over a metadata interface that
// answers from tables: the file's entries, their order and forms, the
// conditions of the internal state, the service-version and self-update
// entries, the listing, the default name, the failures (a short write
// among them) and the inventory file.
#include "logentries.h"
#include "settingsfilesupport.h"

#include "platform/global.h"
#include "shared/exportconfigcommandexecutor.h"
#include "shared/settingsfilewriter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

using settingsfiletest::TableMetadata;
using testsupport::errorEntry;
using testsupport::infoEntry;

namespace {

// The names of the name lines, joined by blanks.
std::string keysOf(const std::string &text)
{
    static const QRegularExpression name(QStringLiteral("^\\[<(.*)>\\]$"), QRegularExpression::MultilineOption);
    QStringList keys;
    auto it = name.globalMatch(QString::fromStdString(text));
    while (it.hasNext())
        keys << it.next().captured(1);
    return keys.join(QLatin1Char(' ')).toStdString();
}

const char *const kPlainKeys = "FORCE ACTION REBOOTMESSAGE REBOOTDELAY STAGINGDIRECTORY SAVELOGS TPMBYPASSFLAG "
                               "POLLINGINTERVALINMINUTES IGNOREWARNINGS OPTIONALCOMPONENTS MODE STAGERETRYCOUNT "
                               "ENABLEZOLQUEUEDUPDATES REBOOTALLOWED";

class ExportTest : public testsupport::MainLogTest
{
protected:
    void SetUp() override
    {
        MainLogTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        root.makeDirectory(QStringLiteral("/out"));
        root.makeDirectory(QStringLiteral("/stage"));
        auto &s = metadata.strings;
        s["ZRPEVRA.PEVRACompName"] = "pevra-6.9.0";
        s["ZRPEVRA.SelfUpdateStatus"] = "Done";
        s["ZRPEVRA.OperationRequestor"] = "OS Administrator";
        s["ZRPEVRA.Verify"] = "autoVerify";
        s["ZRPEVRA.ServiceVersion"] = "6.9.0.0";
        s["ZRPEVRA.StagingDirectory"] = "/stage";
        s["ZRPEVRA.Mode"] = "ondemand";
        s["ZRPEVRA.LastBootUptime"] = "20260101120000";
        s["Settings.RequestStatus"] = "Idle";
        s["Settings.UriBaselineVersion"] = "2026.01";
        s["Settings.UriBaseline"] = "https://user:pw@host/sp.iso";
        s["Settings.InstallOrStageOccurredViaMode"] = "None";
        s["Settings.UpdateSubOperationAllowed"] = "stagedeploy";
        metadata.ints["ZRPEVRA.ZRTRELMPID"] = 321;
        metadata.ints["ZRPEVRA.PollingIntervalInMinutes"] = 30;
        metadata.ints["Settings.StageRetryCount"] = 3;
        metadata.bools["Settings.SaveLogs"] = true;
        metadata.bools["Settings.RebootAllowed"] = true;
        metadata.setFlags("Settings.InstallationOptions",
                          {{"Rewrite", false}, {"Downgrade", true}, {"FirmwareOnly", true}, {"SoftwareOnly", false}});
        metadata.setFlags("Settings.OptionalComponents", {{"YLQ", false}, {"SNMP", true}, {"WBEM", true}});
        HSharedPtr reboot(new CHIntent());
        reboot->setString("Action", "IfNeeded");
        reboot->setString("RebootMessage", "");
        reboot->setLongLong("DelaySeconds", 0);
        metadata.records["Settings.RebootOptions"] = reboot;
        metadata.inventory = CHIntent::fromJsonString(QStringLiteral(
            R"({"Type":"t","@odata.type":"#x","@odata.id":"/i","NodeStatus":"Ready","ComponentCount":2})"));
    }
    void TearDown() override { CGlobal::setApplicationDirectoryPath(QString()); }

    HIntentList fileNameEntry(const char *name, const QString &value) const
    {
        HSharedPtr entry(new CHIntent());
        entry->setString("parameter_name", QLatin1String(name));
        entry->setString("parameter_value", value);
        return HIntentList() << entry;
    }
    int run(const QString &path, bool backup = false, bool internalState = false, bool quiet = false)
    {
        return run(fileNameEntry("FILENAME", path), backup, internalState, quiet);
    }
    int run(const HIntentList &parameters, bool backup = false, bool internalState = false, bool quiet = false)
    {
        CExportConfigCommandExecutor executor(false, quiet, backup, &metadata, parameters, internalState);
        return executor.execute();
    }
    std::string fileText(const QString &path) const { return testsupport::readAll(root.real(path)).toStdString(); }
    bool inventoryWritten() const
    {
        return QFile::exists(root.real(QStringLiteral("/stage/ExportedSystemInventoryData.json")));
    }
    bool logged(const std::vector<std::string> &entries, const std::string &entry) const
    {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }

    TableMetadata metadata;
};

TEST_F(ExportTest, AnOperatorsExportWritesTheSettingsAndShowsThem)
{
    testsupport::ConsoleCapture console;
    EXPECT_EQ(run(QStringLiteral("/out/c.dat")), 0);
    EXPECT_EQ(fileText("/out/c.dat"),
              "[<FORCE>]\nDOWNGRADE,FIRMWARE\n[<ACTION>]\nIfNeeded\n[<REBOOTMESSAGE>]\n\n[<REBOOTDELAY>]\n0\n"
              "[<STAGINGDIRECTORY>]\n/stage\n[<SAVELOGS>]\ntrue\n[<TPMBYPASSFLAG>]\nfalse\n"
              "[<POLLINGINTERVALINMINUTES>]\n30\n[<IGNOREWARNINGS>]\nfalse\n[<OPTIONALCOMPONENTS>]\nSNMP,WBEM\n"
              "[<MODE>]\nondemand\n[<STAGERETRYCOUNT>]\n3\n[<ENABLEZOLQUEUEDUPDATES>]\nfalse\n"
              "[<REBOOTALLOWED>]\ntrue\n");
    const std::string shown = console.take();
    const std::string saveLogs = "SaveLogs" + std::string(42, '.') + ":  true" + std::string(46, ' ') + "\n";
    EXPECT_EQ(shown.rfind("Exporting configuration setting to /out/c.dat\nForceOptions....", 0), 0u) << shown;
    EXPECT_NE(shown.find(saveLogs), std::string::npos) << shown;
    const std::string end = "RebootAllowed" + std::string(37, '.') + ":  true" + std::string(46, ' ') +
                            "\n\nExported to /out/c.dat successfully\n";
    ASSERT_GE(shown.size(), end.size());
    EXPECT_EQ(shown.substr(shown.size() - end.size()), end) << shown;
    // Fifteen lines of the listing: its head and one per entry; then the
    // blank line and the closing message.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 15 + 1 + 1);
    EXPECT_FALSE(inventoryWritten());
}

TEST_F(ExportTest, ABackupShowsNothing)
{
    testsupport::ConsoleCapture console;
    EXPECT_EQ(run(QStringLiteral("/out/b.dat"), true, false, true), 0);
    EXPECT_EQ(console.take(), "");
    EXPECT_EQ(keysOf(fileText("/out/b.dat")), kPlainKeys);
}

struct EntriesCase
{
    const char *name;
    bool backup;
    bool internalState;
    bool isSelfUpdate;
    const char *serviceVersion;
    const char *file;
    std::string keys;
    bool inventory;
};

void PrintTo(const EntriesCase &c, std::ostream *out)
{
    *out << c.name;
}

class ExportEntriesTest : public ExportTest, public ::testing::WithParamInterface<EntriesCase>
{
};

TEST_P(ExportEntriesTest, TheInternalStateAndTheConditionalEntries)
{
    const EntriesCase &c = GetParam();
    metadata.bools["ZRPEVRA.IsSelfUpdate"] = c.isSelfUpdate;
    metadata.strings["ZRPEVRA.ServiceVersion"] = QLatin1String(c.serviceVersion);
    const QString path = QStringLiteral("/out/") + QLatin1String(c.file);
    EXPECT_EQ(run(path, c.backup, c.internalState, true), 0);
    const std::string text = fileText(path);
    EXPECT_EQ(keysOf(text), c.keys);
    EXPECT_EQ(inventoryWritten(), c.inventory);
    if (c.keys.rfind("ISSELFUPDATE", 0) == 0) {
        EXPECT_EQ(text.rfind(std::string("[<ISSELFUPDATE>]\n") + (c.isSelfUpdate ? "true" : "false") + "\n", 0), 0u);
    }
}

const std::string kInternal = "ISSELFUPDATE PEVRACOMPNAME SELFUPDATESTATUS OPERATIONREQUESTOR ZRTRELMPID "
                              "REQUESTSTATUS BASELINEVERSION BASELINEURI INSTALLSTAGEOCCURREDMODE VERIFY ";
const std::string kSubOperations = "UPDATESUBOPERATIONALLOWED ";
const std::string kDirect = "DirectDeploy ";
const std::string kPlain = kPlainKeys;
const std::string kWithoutStaging = "FORCE ACTION REBOOTMESSAGE REBOOTDELAY SAVELOGS TPMBYPASSFLAG "
                                    "POLLINGINTERVALINMINUTES IGNOREWARNINGS OPTIONALCOMPONENTS MODE STAGERETRYCOUNT "
                                    "ENABLEZOLQUEUEDUPDATES REBOOTALLOWED";

const EntriesCase kEntriesCases[] = {
    {"OperatorWithoutSelfUpdate", false, false, false, "6.9.0.0", "c.dat", kPlain, false},
    {"OperatorDuringSelfUpdate", false, false, true, "6.9.0.0", "c.dat", kInternal + kSubOperations + kDirect + kPlain,
     true},
    {"OperatorDuringSelfUpdateIntoTheSelfUpdateName", false, false, true, "6.9.0.0", "x_backup_cfg_selfupdate.dat",
     kInternal + kSubOperations + kDirect + kPlain + " LASTBOOTUPTIME", true},
    {"SettingsBackupDuringSelfUpdate", true, false, true, "6.9.0.0", "backup_cfg.dat", kPlain, false},
    {"SelfUpdateBackup", true, true, true, "2.6.0-3", "backup_cfg_selfupdate.dat",
     kInternal + kSubOperations + kDirect + kPlain + " LASTBOOTUPTIME", true},
    {"FullBackupOutsideASelfUpdateHasNoBootTime", true, true, false, "2.5.9", "backup_cfg_selfupdate.dat",
     kInternal + kDirect + kPlain, true},
    {"Version300HasSubOperations", true, true, false, "3.0.0", "i.dat", kInternal + kSubOperations + kDirect + kPlain,
     true},
    {"Version190HasNone", true, true, false, "1.9.0", "i.dat", kInternal + kDirect + kPlain, true},
    {"EmptyVersionHasNone", true, true, false, "", "i.dat", kInternal + kDirect + kPlain, true},
    {"Version235DropsTheStagingDirectory", false, false, false, "2.3.5", "c.dat", kWithoutStaging, false},
    {"AVersionHolding235DropsItToo", true, true, false, "12.3.5.1", "i.dat",
     kInternal + kSubOperations + kDirect + kWithoutStaging, true},
};

INSTANTIATE_TEST_SUITE_P(Export, ExportEntriesTest, ::testing::ValuesIn(kEntriesCases),
                         [](const ::testing::TestParamInfo<EntriesCase> &info) { return std::string(info.param.name); });

TEST_F(ExportTest, AFullBackupMasksTheBaselineAndLogsTheVersionParts)
{
    metadata.strings["ZRPEVRA.ServiceVersion"] = "2.6.0-3";
    EXPECT_EQ(run(QStringLiteral("/out/i.dat"), true, true, true), 0);
    const std::string text = fileText("/out/i.dat");
    EXPECT_NE(text.find("[<BASELINEURI>]\nhttps://<********>host/sp.iso\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("pw"), std::string::npos);
    EXPECT_NE(text.find("[<ZRTRELMPID>]\n321\n"), std::string::npos);
    EXPECT_NE(text.find("[<UPDATESUBOPERATIONALLOWED>]\nstagedeploy\n[<DirectDeploy>]\nfalse\n"), std::string::npos);
    EXPECT_TRUE(logged(takeEntries(), infoEntry(QStringLiteral("major = 2 minor=6 submajor=0 "))));
    EXPECT_EQ(wholeLog().indexOf("user:pw"), -1);
}

TEST_F(ExportTest, TheFlagWordsOfTheNestedRecords)
{
    CExportConfigCommandExecutor executor(false, true, false, &metadata, HIntentList(), false);
    const struct {
        bool rewrite, downgrade, firmware, software;
        const char *force;
    } forceCases[] = {{false, false, false, false, "None"},
                      {true, false, false, true, "REWRITE,SOFTWARE"},
                      {true, true, true, true, "REWRITE,DOWNGRADE,FIRMWARE,SOFTWARE"}};
    for (const auto &c : forceCases) {
        metadata.setFlags("Settings.InstallationOptions", {{"Rewrite", c.rewrite},
                                                           {"Downgrade", c.downgrade},
                                                           {"FirmwareOnly", c.firmware},
                                                           {"SoftwareOnly", c.software}});
        EXPECT_EQ(executor.getForceOptions().toStdString(), c.force);
    }
    metadata.setFlags("Settings.OptionalComponents", {{"YLQ", true}, {"SNMP", false}, {"WBEM", true}});
    EXPECT_EQ(executor.getOptionalComponents().toStdString(), "YLQ,WBEM");
}

TEST_F(ExportTest, UnreadableNestedRecordsLeaveTheirEntriesEmptyOrOut)
{
    metadata.records.clear();
    EXPECT_EQ(run(QStringLiteral("/out/c.dat"), false, false, true), 0);
    const std::string text = fileText("/out/c.dat");
    EXPECT_EQ(text.rfind("[<FORCE>]\n\n[<STAGINGDIRECTORY>]\n", 0), 0u) << text;
    EXPECT_NE(text.find("[<OPTIONALCOMPONENTS>]\n\n[<MODE>]"), std::string::npos) << text;
    const std::vector<std::string> entries = takeEntries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), errorEntry(QStringLiteral("Unable to read InstallationOptions"))),
              2);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), errorEntry(QStringLiteral("Unable to read OptionalComponents"))),
              2);
    EXPECT_TRUE(logged(entries, errorEntry(QStringLiteral("Unable to read RebootOptions"))));
}

TEST_F(ExportTest, WithoutAGivenNameTheFileGoesBesideTheExecutable)
{
    root.makeDirectory(QStringLiteral("/opt/pevra/bin"));
    CGlobal::setApplicationDirectoryPath(root.real(QStringLiteral("/opt/pevra/bin")));
    const QRegularExpression defaultName(
        QStringLiteral("^PevraConfiguration_[0-3][0-9]-[01][0-9]-20[0-9]{2}_[0-2][0-9]-[0-5][0-9]-[0-5][0-9]\\.dat$"));
    const struct {
        const char *name;
        HIntentList parameters;
    } cases[] = {
        {"no entry", HIntentList()},
        {"a name in lower case", fileNameEntry("filename", QStringLiteral("/out/x.dat"))},
        {"an empty value", fileNameEntry("FILENAME", QString())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir bin(root.real(QStringLiteral("/opt/pevra/bin")));
        for (const QString &old : bin.entryList(QDir::Files))
            bin.remove(old);
        testsupport::ConsoleCapture console;
        EXPECT_EQ(run(c.parameters), 0);
        const QStringList files = bin.entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(defaultName.match(files.first()).hasMatch()) << files.first().toStdString();
        const std::string shown = console.take();
        const std::string path = (bin.path() + QLatin1Char('/') + files.first()).toStdString();
        EXPECT_EQ(shown.rfind("Exporting configuration setting to " + path + "\n", 0), 0u) << shown;
        EXPECT_NE(shown.find("Exported to " + path + " successfully\n"), std::string::npos) << shown;
        EXPECT_FALSE(QFile::exists(root.real(QStringLiteral("/out/x.dat"))));
    }
}

TEST_F(ExportTest, AFileThatIsNotWrittenWholeFailsAndKeepsTheEarlierOne)
{
    QFile earlier(root.real(QStringLiteral("/out/c.dat")));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("[<MODE>]\nautostage\n");
    earlier.close();
    root.makeDirectory(QStringLiteral("/out/dir.dat"));
    const struct {
        const char *name;
        const char *path;
        qint64 sizeLimit; // 0: none
    } cases[] = {{"a short write", "/out/c.dat", 64}, {"a directory", "/out/dir.dat", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ConsoleCapture console;
        int result = 0;
        {
            std::unique_ptr<testsupport::FileSizeLimit> limit;
            if (c.sizeLimit > 0)
                limit.reset(new testsupport::FileSizeLimit(c.sizeLimit));
            result = run(QLatin1String(c.path));
        }
        EXPECT_EQ(result, 1);
        EXPECT_EQ(console.take(), "Failed to export: Unable to create " + std::string(c.path) + " file\n");
    }
    EXPECT_EQ(fileText("/out/c.dat"), "[<MODE>]\nautostage\n");
    EXPECT_TRUE(QFileInfo(root.real(QStringLiteral("/out/dir.dat"))).isDir());
}

TEST_F(ExportTest, TheInventoryGoesIntoTheStagingDirectoryWithoutItsType)
{
    EXPECT_EQ(run(QStringLiteral("/out/i.dat"), true, true, true), 0);
    const HSharedPtr written =
        CHIntent::fromJsonString(QString::fromUtf8(testsupport::readAll(root.real("/stage/ExportedSystemInventoryData.json"))));
    ASSERT_TRUE(written);
    EXPECT_FALSE(written->hasMember("Type"));
    EXPECT_FALSE(written->hasMember("@odata.type"));
    EXPECT_EQ(written->getString("@odata.id"), "/i");
    EXPECT_EQ(written->getString("NodeStatus"), "Ready");
    const std::vector<std::string> entries = takeEntries();
    EXPECT_TRUE(logged(entries, infoEntry(QStringLiteral("Successfully exported system inventory content"))));

    // Without its staging directory the inventory fails alone; so does a
    // settings file that cannot be written, the inventory still follows.
    metadata.strings["ZRPEVRA.StagingDirectory"] = "/gone";
    root.makeDirectory(QStringLiteral("/out/dir.dat"));
    EXPECT_EQ(run(QStringLiteral("/out/i.dat"), true, true, true), 0);
    metadata.strings["ZRPEVRA.StagingDirectory"] = "/stage";
    QFile::remove(root.real(QStringLiteral("/stage/ExportedSystemInventoryData.json")));
    EXPECT_EQ(run(QStringLiteral("/out/dir.dat"), true, true, true), 1);
    EXPECT_TRUE(inventoryWritten());
    const std::vector<std::string> later = takeEntries();
    EXPECT_TRUE(logged(later, errorEntry(QStringLiteral(
                                  "Staging Directory /gone does not exists; system inventory export failed"))));
    EXPECT_TRUE(logged(later, errorEntry(QStringLiteral("Failed to export system inventory content"))));
}

} // namespace
