// The application object: its arguments, the on-demand self-update test
// over a stand-in metadata interface, and the command runner's road from
// the argument words to the executor.
#include "settingsstore_fixture.h"

#include "app/zrtoolsapplication.h"
#include "dataservice/pevrametadatainterface.h"
#include "platform/global.h"
#include "state/pevradata.h"

#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using settingsstore::kPevraData;
using testsupport::infoEntry;
typedef std::vector<std::string> Journal;

// Answers IsSelfUpdate and the provider type as the test says, journaling
// which of the two was asked.
class SelfUpdateMetadata : public CPEVRAMetadataInterface
{
public:
    explicit SelfUpdateMetadata(Journal &journal) : CPEVRAMetadataInterface(nullptr, nullptr, false), m_journal(journal)
    {
    }
    bool getBool(const QString &key, const QString &member) override
    {
        m_journal.push_back(("bool " + key + '.' + member).toStdString());
        return isSelfUpdate;
    }
    QString getZRPEVRAProviderType(std::optional<QString> &) override
    {
        m_journal.push_back("provider type");
        return providerType;
    }
    bool isSelfUpdate = false;
    QString providerType;

private:
    Journal &m_journal;
};

struct SelfUpdateRow {
    const char *name;
    const char *mode; // nullptr: no program record
    bool isSelfUpdate;
    const char *providerType;
    bool answer;
    Journal journal;
    std::vector<std::string> entries;
};

void PrintTo(const SelfUpdateRow &row, std::ostream *out)
{
    *out << row.name;
}

class SelfUpdateTest : public settingsstore::SettingsStoreTest, public ::testing::WithParamInterface<SelfUpdateRow>
{
};

TEST_P(SelfUpdateTest, AnswersByModeSelfUpdateAndProviderVersion)
{
    const SelfUpdateRow &row = GetParam();
    if (row.mode)
        plantDefaults(kPevraData, [&](CHIntent &record) { record.setString("Mode", row.mode); });
    Journal journal;
    SelfUpdateMetadata metadata(journal);
    metadata.isSelfUpdate = row.isSelfUpdate;
    metadata.providerType = row.providerType;
    EXPECT_EQ(CZRTOOLSApplication::isOnDemandSelfUpdate(metadata), row.answer);
    EXPECT_EQ(journal, row.journal);
    EXPECT_EQ(takeEntries(), row.entries);
}

const SelfUpdateRow kSelfUpdateRows[] = {
    {"NoProgramRecord",
     nullptr,
     true,
     "x",
     false,
     {},
     {infoEntry("Mode value could not be retrieved. Setting the value to autostage.")}},
    {"AutoStage", "autostage", true, "x", false, {}, {}},
    {"OnDemandInCapitalsWithoutSelfUpdate", "OnDemand", false, "x", true, {"bool ZRPEVRA.IsSelfUpdate"}, {}},
    {"SelfUpdateWithoutProviderType", "ondemand", true, "", false, {"bool ZRPEVRA.IsSelfUpdate", "provider type"}, {}},
    {"SelfUpdateRegisteredByThisVersion",
     "ondemand",
     true,
     "#ZRPEVRA.v6_9_0.ZRPEVRA",
     true,
     {"bool ZRPEVRA.IsSelfUpdate", "provider type"},
     {infoEntry("The provider type from NORVA is #ZRPEVRA.v6_9_0.ZRPEVRA and the zrpevraversion is 6_9_0")}},
    {"SelfUpdateRegisteredByAnOlderVersion",
     "ondemand",
     true,
     "#ZRPEVRA.v6_8_0.ZRPEVRA",
     false,
     {"bool ZRPEVRA.IsSelfUpdate", "provider type"},
     {infoEntry("The provider type from NORVA is #ZRPEVRA.v6_8_0.ZRPEVRA and the zrpevraversion is 6_9_0")}},
    {"DottedVersionIsNotThisVersion",
     "ondemand",
     true,
     "6.9.0",
     false,
     {"bool ZRPEVRA.IsSelfUpdate", "provider type"},
     {infoEntry("The provider type from NORVA is 6.9.0 and the zrpevraversion is 6_9_0")}},
};

INSTANTIATE_TEST_SUITE_P(Application, SelfUpdateTest, ::testing::ValuesIn(kSelfUpdateRows),
                         [](const ::testing::TestParamInfo<SelfUpdateRow> &info) {
                             return std::string(info.param.name);
                         });

// An application object over the given words, in a temporary root.
class ApplicationTest : public testsupport::MainLogTest
{
protected:
    // The result of runOnDemandCommand for the words after the program
    // name; the console output in out.
    int run(const std::vector<std::string> &words, std::string &out)
    {
        std::vector<std::string> storage{"pevra"};
        storage.insert(storage.end(), words.begin(), words.end());
        std::vector<char *> vector;
        for (std::string &word : storage)
            vector.push_back(&word[0]);
        vector.push_back(nullptr);
        int count = static_cast<int>(storage.size());
        CZRTOOLSApplication application(count, vector.data(), false, true, false);
        QStringList arguments{QStringLiteral("stale")};
        application.getArguments(arguments);
        EXPECT_EQ(arguments.size(), count);
        EXPECT_EQ(arguments.first(), "pevra");
        testsupport::ConsoleCapture console;
        const int result = application.runOnDemandCommand();
        out = console.take();
        return result;
    }

    // The runner flushes the audit buffers at its end: a recording audit
    // log takes them instead of the health log's client.
    testsupport::RecordingAuditLogFactory audit;

    // The runner asks the controller client whether the controller type
    // was detected; with no controller here, the client's attempts are
    // logged too.
    static bool isControllerClientEntry(const std::string &entry)
    {
        for (const char *text : {"DetectZOL", "zol type", "Error value from login"})
            if (entry.find(text) != std::string::npos)
                return true;
        return false;
    }

    // The runner's own entries since the last call.
    std::vector<std::string> runnerEntries()
    {
        std::vector<std::string> out;
        // The audit log reaches for the health log on its first record and
        // says so when no controller answers; that is not the runner's way.
        for (const std::string &entry : takeEntries())
            if (entry.find("commandlineparser") == std::string::npos &&
                entry.find("InitQuilletLibrary failed") == std::string::npos &&
                entry.find("Initialize quillet lib failed") == std::string::npos && !isControllerClientEntry(entry))
                out.push_back(entry);
        return out;
    }
};

const std::string kVersion = "Copyright (C) 2024 The Pevra Project. All rights reserved.\nPevra version 6.9.0.0\n";
const std::string kInvalid =
    "Command or parameter(s) is invalid or out-of-range. Use pevra /help to get available commands and syntax.";

TEST_F(ApplicationTest, TheRunnerRemovesItsOwnWordsOnlyWhereSpeltExactly)
{
    const struct {
        std::vector<std::string> words;
        int result;
        std::string out;
    } cases[] = {
        {{"--silent", "-version"}, 0, kVersion},
        {{"-version", "-installer"}, 0, kVersion},
        {{"--silent", "--silent", "-version"}, 1, kInvalid + "\n"},
        {{"--SILENT", "-version"}, 1, kInvalid + "\n"},
        {{"-Installer", "-version"}, 1, kInvalid + "\n"},
        {{}, 1, kInvalid + "\n"},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(run(c.words, out), c.result) << c.words.size();
        EXPECT_EQ(out, c.out);
    }
}

TEST_F(ApplicationTest, TheRunnerLogsItsWayToTheExecutor)
{
    std::string out;
    ASSERT_EQ(run({"-installer", "/version", "short"}, out), 0);
    EXPECT_EQ(out, "6.9.0.0\n");
    const std::vector<std::string> entries = runnerEntries();
    const std::vector<std::string> expected{
        infoEntry("Executing OnDemand mode command"),
        infoEntry("Detected Installer parameter, truncating it to /version short"),
        infoEntry("Executing command 15"),
        infoEntry("In handleZOLCredentials()"),
        infoEntry("Object creation successfull, executing the command 15"),
        infoEntry("6.9.0.0"),
    };
    EXPECT_EQ(entries, expected);
}

TEST_F(ApplicationTest, TheInstallerEntryMasksAPassword)
{
    std::string out;
    // A ZOLPASSWORD record passes SET and changes nothing.
    EXPECT_EQ(run({"-installer", "-set", "zolpassword=Secr3t"}, out), 0);
    EXPECT_EQ(wholeLog().indexOf("Secr3t"), -1);
    EXPECT_NE(wholeLog().indexOf("truncating it to -set zolpassword=<********>"), -1);
}

TEST_F(ApplicationTest, AnEscapedExceptionIsLoggedAndPrinted)
{
    const struct {
        std::exception_ptr escaped;
        std::string entry;
        std::string out;
    } cases[] = {
        {std::make_exception_ptr(
             std::runtime_error("Failed to initialize command execution object; unsupported command")),
         testsupport::errorEntry(
             "Application error: Failed to initialize command execution object; unsupported command\n"),
         "Failed to initialize command execution object; unsupported command\n"},
        {std::make_exception_ptr(std::bad_alloc()), testsupport::errorEntry("Application error: std::bad_alloc\n"),
         "std::bad_alloc\n"},
        {std::make_exception_ptr(42), testsupport::errorEntry("Unknown application error\n"),
         "Unknown application error\n"},
    };
    for (const auto &c : cases) {
        testsupport::ConsoleCapture console;
        CZRTOOLSApplication::reportEscapedException(c.escaped);
        EXPECT_EQ(console.take(), c.out);
        EXPECT_EQ(takeEntries(), std::vector<std::string>{c.entry});
    }
}

TEST(ApplicationFlags, TheProcessWideFlagsStartClear)
{
    EXPECT_FALSE(CZRTOOLSApplication::isMiniIsoQuessa());
    EXPECT_FALSE(CZRTOOLSApplication::isOfflineLogUploadRequested());
    CZRTOOLSApplication::setOfflineLogUploadRequested(true);
    CZRTOOLSApplication::setMiniIsoQuessa(true);
    EXPECT_TRUE(CZRTOOLSApplication::isMiniIsoQuessa());
    EXPECT_TRUE(CZRTOOLSApplication::isOfflineLogUploadRequested());
}

} // namespace
