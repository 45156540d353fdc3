// IMPORTKEYS over a metadata interface that answers from tables and a
// security utility that records what it is asked: the key directory chosen
// from the parameters, the refusal while installing, the messages shown and
// the utility's result passed on.
#include "logentries.h"
#include "settingsfilesupport.h"

#include "config/importkeyscommandexecutor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using settingsfiletest::TableMetadata;
using testsupport::infoEntry;

namespace {

class RecordingSecurityUtility : public CSecurityUtility
{
public:
    int verifyComponentList(const QString &) override { return 1; }
    int checkRpmSignature(const QString &) override { return 1; }
    int verifyZRTRELMFiles(const QString &) override { return 1; }
    int importKnownKeys(bool &) override { return 1; }
    int checkComponentKey(const QString &) override { return 1; }
    int importPublicKeysFromArchive(const QString &keyDirectory) override
    {
        asked << keyDirectory;
        return answer;
    }

    QStringList asked;
    int answer = 0;
};

const char kNotStructured[] = "The Import of public keys has failed. The command was not structured correctly.\n";

class ImportKeysTest : public testsupport::MainLogTest
{
protected:
    void SetUp() override
    {
        MainLogTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        metadata.strings["Settings.RequestStatus"] = "Idle";
    }

    static HIntentList directories(std::initializer_list<const char *> values)
    {
        HIntentList list;
        for (const char *value : values) {
            HSharedPtr record(new CHIntent());
            record->setString("parameter_name", "IMPORTKEYS");
            record->setString("parameter_value", QLatin1String(value));
            list << record;
        }
        return list;
    }
    // The result; what was printed in shown.
    int run(const HIntentList &parameters, std::string &shown)
    {
        CImportKeysCommandExecutor executor(false, false, &metadata, nullptr, security, parameters);
        testsupport::ConsoleCapture console;
        const int result = executor.execute();
        shown = console.take();
        return result;
    }

    TableMetadata metadata;
    std::shared_ptr<RecordingSecurityUtility> security = std::make_shared<RecordingSecurityUtility>();
};

TEST_F(ImportKeysTest, TheLastNonEmptyDirectoryIsImportedAndTheUtilitysResultPassedOn)
{
    const struct {
        const char *name;
        int answer;
        const char *shown;
    } cases[] = {
        {"imported", 0, "The Import of the public keys has been successfully done.\n"},
        {"failed", 7, "The Import of public keys has failed. Check Logs for more details.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        security->asked.clear();
        security->answer = c.answer;
        takeEntries();
        std::string shown;
        EXPECT_EQ(run(directories({"/keys/a", "", "/keys/b", ""}), shown), c.answer);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(security->asked, QStringList{QStringLiteral("/keys/b")});
        // Failures too are shown at the information level.
        const std::vector<std::string> entries = takeEntries();
        const std::string wanted = infoEntry(QString::fromLatin1(c.shown).chopped(1));
        EXPECT_NE(std::find(entries.begin(), entries.end(), wanted), entries.end()) << wanted;
    }
}

TEST_F(ImportKeysTest, NoDirectoryOrAnInstallingRequestRefusesTheCommand)
{
    const struct {
        const char *name;
        const char *requestStatus;
        std::vector<const char *> values;
        std::string shown;
    } cases[] = {
        {"no directory", "Idle", {"", ""}, kNotStructured},
        {"no parameter", "Staged", {}, kNotStructured},
        {"installing in any case", "iNSTALLING", {"/keys/a"},
         std::string("The Import of public keys has failed since the status is Installing.\n") + kNotStructured},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        metadata.strings["Settings.RequestStatus"] = QLatin1String(c.requestStatus);
        HIntentList parameters;
        for (const char *value : c.values)
            parameters << directories({value});
        std::string shown;
        EXPECT_EQ(run(parameters, shown), 1);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(security->asked.isEmpty());
    }
}

} // namespace
