// IMPORTCONFIG over a metadata interface that answers from tables and a SET
// executor that keeps what it is handed: the update states it runs in, what
// reaches the SET executor, the messages and results of each path, and the
// inventory restore that follows every path past the precondition.
#include "logentries.h"
#include "settingsfilesupport.h"

#include "config/importconfigcommandexecutor.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

using settingsfiletest::KeepingSetExecutor;
using settingsfiletest::TableMetadata;
using testsupport::errorEntry;
using testsupport::infoEntry;

namespace {

class ImportTest : public testsupport::MainLogTest
{
protected:
    void SetUp() override
    {
        MainLogTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        root.makeDirectory(QStringLiteral("/cfg"));
        root.makeDirectory(QStringLiteral("/stage"));
        metadata.strings["Settings.RequestStatus"] = "Idle";
        metadata.strings["ZRPEVRA.StagingDirectory"] = "/stage";
        set.reset(new KeepingSetExecutor(&metadata));
    }

    void plant(const char *systemPath, const std::string &bytes)
    {
        QFile file(root.real(QLatin1String(systemPath)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    static HIntentList entries(const char *firstName, const char *file, bool importEverything = false)
    {
        HSharedPtr first(new CHIntent());
        first->setString("parameter_name", QLatin1String(firstName));
        first->setString("parameter_value", QLatin1String(file));
        HIntentList list{first};
        if (importEverything) {
            HSharedPtr flag(new CHIntent());
            flag->setString("parameter_name", "importeverything");
            list << flag;
        }
        return list;
    }
    int run(const HIntentList &parameters, bool importEverything = false, bool quessa = false)
    {
        CImportConfigCommandExecutor executor(false, false, &metadata, parameters, set, importEverything, quessa);
        return executor.execute();
    }
    bool logged(const std::vector<std::string> &all, const std::string &entry) const
    {
        return std::find(all.begin(), all.end(), entry) != all.end();
    }

    TableMetadata metadata;
    QSharedPointer<KeepingSetExecutor> set;
};

struct AllowedCase
{
    const char *name;
    const char *requestStatus;
    bool isSelfUpdate;
    const char *operationMode;
    bool quessa;
    bool allowed;
};

void PrintTo(const AllowedCase &c, std::ostream *out)
{
    *out << c.name;
}

class ImportAllowedTest : public ImportTest, public ::testing::WithParamInterface<AllowedCase>
{
};

TEST_P(ImportAllowedTest, TheUpdateStateDecides)
{
    const AllowedCase &c = GetParam();
    metadata.strings["Settings.RequestStatus"] = QLatin1String(c.requestStatus);
    metadata.strings["Settings.OperationMode"] = QLatin1String(c.operationMode);
    metadata.bools["ZRPEVRA.IsSelfUpdate"] = c.isSelfUpdate;
    plant("/cfg/f.dat", "[<SAVELOGS>]\ntrue\n");
    testsupport::ConsoleCapture console;
    const int result = run(entries("FILENAME", "/cfg/f.dat"), false, c.quessa);
    const std::string shown = console.take();
    if (c.allowed) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(set->runs, 1);
        EXPECT_EQ(shown.rfind("Importing configuration settings\n", 0), 0u) << shown;
    } else {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(set->runs, 0);
        EXPECT_EQ(shown, "Current deploy status is " + std::string(c.requestStatus) +
                             ". ImportConfig command is not allowed\n");
        // Refused before anything: not even the inventory comes back.
        EXPECT_EQ(metadata.inventoryStores, 0);
    }
}

const AllowedCase kAllowedCases[] = {
    {"Idle", "Idle", false, "Online", false, true},
    {"FinishedStateInLowerCase", "installedpendingreboot", false, "Online", false, true},
    {"StagedDuringSelfUpdate", "staged", true, "Online", false, true},
    {"StagedOutsideSelfUpdate", "Staged", false, "Online", false, false},
    {"InstallingDuringSelfUpdate", "Installing", true, "Online", false, true},
    {"StagingWhileOfflineInCapitals", "Staging", false, "OFFLINE", false, true},
    {"StagingOfflineWithQuessa", "Staging", false, "Offline", true, false},
    {"StagedOfflineOutsideSelfUpdate", "Staged", false, "offline", false, true},
    {"ScheduleFailed", "ScheduleFailed", true, "Online", false, false},
    {"EmptyState", "", false, "Online", false, false},
};

INSTANTIATE_TEST_SUITE_P(Import, ImportAllowedTest, ::testing::ValuesIn(kAllowedCases),
                         [](const ::testing::TestParamInfo<AllowedCase> &info) { return std::string(info.param.name); });

TEST_F(ImportTest, TheFileEntriesGoToTheSetExecutorAndItsResultIsTheImports)
{
    plant("/cfg/f.dat", "# c\n[< mode >]\nOnDemand\n[<SAVELOGS>]\n// x\n\nfalse\n");
    const struct {
        int answer;
        const char *closing;
    } cases[] = {
        {0, "Configuration settings imported successfully and will take effect during stage/deploy operation\n"},
        {15, "Failed to import configuration settings\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        set->answer = c.answer;
        testsupport::ConsoleCapture console;
        EXPECT_EQ(run(entries("FILENAME", "/cfg/f.dat")), c.answer);
        EXPECT_EQ(console.take(), std::string("Importing configuration settings\n") + c.closing);
        ASSERT_EQ(set->handed.size(), 2);
        EXPECT_EQ(set->handed.at(0)->getString("parameter_name"), "MODE");
        EXPECT_EQ(set->handed.at(0)->getLongLong("parameter_index"), 2);
        EXPECT_EQ(set->handed.at(0)->getString("parameter_value"), "OnDemand");
        EXPECT_EQ(set->handed.at(1)->getString("parameter_value"), "false");
    }
    EXPECT_TRUE(logged(takeEntries(), infoEntry(QStringLiteral("Importing from config file /cfg/f.dat"))));
    EXPECT_EQ(metadata.inventoryStores, 0) << "no restore without a self-update or importeverything";
}

TEST_F(ImportTest, AFileThatDoesNotReadAppliesNothing)
{
    plant("/cfg/range.dat", "[<MODE>]\nautostage\n[<POLLINGINTERVALINMINUTES>]\n1\n");
    plant("/cfg/empty.dat", "# only a comment\n");
    const struct {
        const char *name;
        HIntentList parameters;
        std::string shown;
        int result;
        int setRuns;
    } cases[] = {
        {"a value out of range",
         entries("FILENAME", "/cfg/range.dat"),
         "Invalid options: Value given is out of range (2-1440)\nError while reading config file /cfg/range.dat\n",
         1,
         0},
        {"a missing file", entries("FILENAME", "/cfg/none.dat"), "File /cfg/none.dat does not exist\n", 1, 0},
        {"no FILENAME first", entries("filename", "/cfg/range.dat"), "File does not exist\n", 1, 0},
        {"only comments", entries("FILENAME", "/cfg/empty.dat"),
         "Configuration settings imported successfully and will take effect during stage/deploy operation\n", 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        set->runs = 0;
        set->handed = HIntentList{HSharedPtr(new CHIntent())};
        testsupport::ConsoleCapture console;
        EXPECT_EQ(run(c.parameters), c.result);
        EXPECT_EQ(console.take(), "Importing configuration settings\n" + c.shown);
        EXPECT_EQ(set->runs, c.setRuns);
        EXPECT_EQ(set->handed.size(), c.setRuns == 0 ? 1 : 0);
    }
}

TEST_F(ImportTest, TheInventoryComesBackOnEveryPathOfAFullRestore)
{
    plant("/stage/ExportedSystemInventoryData.json",
          R"({"Type":"t","@odata.type":"#x","@odata.id":"/i","@odata.context":"/c","NodeStatus":"Ready"})");
    // The settings file is missing: the result is 1, the restore still runs.
    EXPECT_EQ(run(entries("FILENAME", "/cfg/none.dat", true), true), 1);
    ASSERT_EQ(metadata.inventoryStores, 1);
    const HSharedPtr stored = CHIntent::fromJsonString(metadata.storedInventory);
    ASSERT_TRUE(stored);
    for (const char *gone : {"Type", "@odata.type", "@odata.id", "@odata.context"})
        EXPECT_FALSE(stored->hasMember(QLatin1String(gone))) << gone;
    EXPECT_EQ(stored->getString("NodeStatus"), "Ready");
    EXPECT_TRUE(logged(takeEntries(),
                       infoEntry(QStringLiteral("Successfully imported system inventory name space content"))));

    // A refused store is logged; the result stays the SET executor's.
    metadata.inventoryAnswer = 5;
    plant("/cfg/f.dat", "[<SAVELOGS>]\ntrue\n");
    EXPECT_EQ(run(entries("FILENAME", "/cfg/f.dat"), true), 0);
    EXPECT_TRUE(logged(takeEntries(), errorEntry(QStringLiteral("Failed to import system inventory name space content"))));
}

TEST_F(ImportTest, DuringASelfUpdateAMissingOrBrokenInventoryIsOnlyLogged)
{
    metadata.bools["ZRPEVRA.IsSelfUpdate"] = true;
    plant("/cfg/f.dat", "[<SAVELOGS>]\ntrue\n");
    const struct {
        const char *name;
        const char *content; // nullptr: no file
        QString fault;
    } cases[] = {
        {"missing", nullptr, QStringLiteral("File /stage/ExportedSystemInventoryData.json does not exists")},
        {"no JSON object", "[1,2]",
         QStringLiteral("Failed to create JSON out of /stage/ExportedSystemInventoryData.json")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(root.real(QStringLiteral("/stage/ExportedSystemInventoryData.json")));
        if (c.content)
            plant("/stage/ExportedSystemInventoryData.json", c.content);
        EXPECT_EQ(run(entries("FILENAME", "/cfg/f.dat")), 0);
        const std::vector<std::string> all = takeEntries();
        EXPECT_TRUE(logged(all, errorEntry(c.fault)));
        EXPECT_TRUE(logged(all, errorEntry(QStringLiteral("Failed to import system inventory name space content"))));
        EXPECT_EQ(metadata.inventoryStores, 0);
    }
}

} // namespace
