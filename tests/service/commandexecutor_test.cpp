// The executor base: what displayMessage prints and logs by level and run
// flags, the hooks' defaults, the ten-record additional-message lists and
// the progress message.
#include "executorsupport.h"

#include "../common/logger_testsupport.h"

#include <stdexcept>

using namespace executortest;
using testsupport::errorEntry;
using testsupport::infoEntry;
using testsupport::warnEntry;

namespace {

// ---- displayMessage ---------------------------------------------------------------

struct DisplayCase
{
    std::string name;
    const char *message;
    bool simplify;
    bool newline;
    int level;
    bool autoMode;
    bool silent;
    const char *printed;
    settingsstore::Entries logged;
};

void PrintTo(const DisplayCase &c, std::ostream *os)
{
    *os << c.name;
}

class DisplayMessage : public ExecutorTest, public ::testing::WithParamInterface<DisplayCase>
{
};

TEST_P(DisplayMessage, PrintsUnlessQuietAndLogsByLevel)
{
    const DisplayCase &c = GetParam();
    ProbeExecutor executor(c.autoMode, c.silent, &metadata);
    testsupport::ConsoleCapture console;
    executor.displayMessage(QString::fromUtf8(c.message), c.simplify, c.newline, c.level, 0);
    EXPECT_EQ(console.take(), c.printed);
    EXPECT_EQ(executorEntries(), c.logged);
}

const DisplayCase kDisplayCases[] = {
    {"EmptyMessageDoesNothing", "", true, true, 0, false, false, "", {}},
    // The emptiness test comes before the simplification.
    {"BlanksSimplifiedMakeAnEmptyLineAndEntry", "   ", true, true, 0, false, false, "\n", {infoEntry("")}},
    {"SimplifiedCollapsesWhitespace", "  two\twords \n", true, true, 0, false, false, "two words\n",
     {infoEntry("two words")}},
    {"UnsimplifiedKeepsSpacing", "  a\t b", false, true, 0, false, false, "  a\t b\n", {infoEntry("  a\t b")}},
    {"NoNewlineForAPrompt", "Continue? (y/n)", true, false, 0, false, false, "Continue? (y/n)",
     {infoEntry("Continue? (y/n)")}},
    {"AutoModeOnlyLogs", "Staging started", true, true, 0, true, false, "", {infoEntry("Staging started")}},
    {"SilentOnlyLogs", "Imported", true, true, 0, false, true, "", {infoEntry("Imported")}},
    {"LevelOneIsAnError", "It failed", true, true, 1, false, false, "It failed\n", {errorEntry("It failed")}},
    {"LevelTwoIsAWarning", "Careful", true, true, 2, false, false, "Careful\n", {warnEntry("Careful")}},
    {"LevelThreeIsPrintedOnly", "Help text", false, true, 3, false, false, "Help text\n", {}},
    {"LevelThreeQuietGoesNowhere", "Help text", false, true, 3, true, false, "", {}},
};

INSTANTIATE_TEST_SUITE_P(Levels, DisplayMessage, ::testing::ValuesIn(kDisplayCases),
                         [](const ::testing::TestParamInfo<DisplayCase> &info) { return info.param.name; });

// The audit channel given goes with informational entries only; errors and
// warnings are filed under the logger's own channel for them.
TEST_F(ExecutorTest, ErrorsIgnoreTheGivenAuditChannel)
{
    testsupport::RecordingAuditLogFactory audit;
    ProbeExecutor executor(false, false, &metadata);
    struct Case
    {
        const char *name;
        int level;
        int channel;
        std::vector<int> shipped;
    } const cases[] = {
        {"error given channel 1", 1, 1, {7}},
        {"warning given channel 8", 2, 8, {7}},
        {"information given channel 1", 0, 1, {1}},
        {"information without channel", 0, 0, {}},
    };
    testsupport::ConsoleCapture console;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        audit.recording.shipped.clear();
        executor.displayMessage(QStringLiteral("entry"), true, true, c.level, c.channel);
        CLogger::flushAuditLog(CGlobal::globalLogger());
        std::vector<int> codes;
        for (const testsupport::ShippedBuffer &buffer : audit.recording.shipped)
            codes.push_back(buffer.code);
        EXPECT_EQ(codes, c.shipped);
    }
}

// ---- the hooks ----------------------------------------------------------------------

TEST_F(ExecutorTest, HooksHaveNeutralDefaultsAndTheAllowedQuestionThrows)
{
    ProbeExecutor executor(false, false, &metadata);
    CCommandExecutor &base = executor;
    EXPECT_EQ(base.preExecute(true), 1);
    EXPECT_EQ(base.preExecute(false), 1);
    EXPECT_FALSE(base.performActivation());
    base.applyRequestOverrides(true);
    base.setIntArgument(true);
    base.setStringArgument(HIntentList{HSharedPtr(new CHIntent())});
    try {
        base.isCommandAllowed();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "isCommandAllowed() is not implemented");
    }
    EXPECT_TRUE(journal.empty()) << "the defaults touch nothing";
}

// ---- createAdditionalMessageIDs ------------------------------------------------------

struct MessageListCase
{
    std::string name;
    MessageCodeList codes;
    MessageArgumentLists arguments;
    const char *updateManagerId;
    std::string records;
    settingsstore::Entries logged;
};

void PrintTo(const MessageListCase &c, std::ostream *os)
{
    *os << c.name;
}

class AdditionalMessageList : public ExecutorTest, public ::testing::WithParamInterface<MessageListCase>
{
};

TEST_P(AdditionalMessageList, HoldsTenRecords)
{
    const MessageListCase &c = GetParam();
    const HIntentList records =
        CCommandExecutor::createAdditionalMessageIDs(c.codes, c.arguments, QString::fromUtf8(c.updateManagerId));
    EXPECT_EQ(records.size(), 10);
    EXPECT_EQ(describeMessages(records), c.records);
    EXPECT_EQ(executorEntries(), c.logged);
}

const std::string kNineEmpty = "\"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\"";

const MessageListCase kMessageLists[] = {
    {"NothingGivesTenEmpty", {}, {}, "", "\"\" " + kNineEmpty, {}},
    {"ThreeCodesOneArgumentList",
     {InsufficientDiskSpace, FileCopyError, RebootError},
     {{"/tmp/staging", "20"}},
     "",
     "PEVRA.6.9.0.InsufficientDiskSpace[/tmp/staging|20] PEVRA.6.9.0.FileCopyError PEVRA.6.9.0.RebootError "
     "\"\" \"\" \"\" \"\" \"\" \"\" \"\"",
     {infoEntry("additionalMessageID = PEVRA.6.9.0.InsufficientDiskSpace"),
      infoEntry("additionalMessageID = PEVRA.6.9.0.FileCopyError"),
      infoEntry("additionalMessageID = PEVRA.6.9.0.RebootError")}},
    {"AnEmptyArgumentListGivesNoArguments",
     {RebootError},
     {{}},
     "",
     "PEVRA.6.9.0.RebootError " + kNineEmpty,
     {infoEntry("additionalMessageID = PEVRA.6.9.0.RebootError")}},
    {"UpdateManagerIdFirst",
     {RebootError},
     {},
     "T.1.M",
     "T.1.M PEVRA.6.9.0.RebootError \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\"",
     {infoEntry("TRELMadditionalMessageID = T.1.M"), infoEntry("additionalMessageID = PEVRA.6.9.0.RebootError")}},
};

INSTANTIATE_TEST_SUITE_P(Lists, AdditionalMessageList, ::testing::ValuesIn(kMessageLists),
                         [](const ::testing::TestParamInfo<MessageListCase> &info) { return info.param.name; });

TEST_F(ExecutorTest, ACodeWithoutANameGivesAnIdEndingInTheDot)
{
    CGlobal::setNewGenerationController(false);
    const HIntentList records =
        CCommandExecutor::createAdditionalMessageIDs({static_cast<MessageCode>(72)}, {}, QString());
    EXPECT_EQ(describeMessages(records), "ZRPEVRA.6.9.0. " + kNineEmpty);
}

// ---- setAdditionalMessageIDs ---------------------------------------------------------------

TEST_F(ExecutorTest, NoCodesNeitherWriteNorSync)
{
    ProbeExecutor executor(false, false, &metadata);
    EXPECT_EQ(executor.setAdditionalMessageIDs({}), 1);
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(exists(settingsstore::kSettings));
}

struct SetMessagesCase
{
    std::string name;
    bool writeRefused;
    int syncResult;
    bool autoMode;
    int result;
    Journal journal;
    const char *printed;
    settingsstore::Entries logged;
};

void PrintTo(const SetMessagesCase &c, std::ostream *os)
{
    *os << c.name;
}

class SetAdditionalMessages : public ExecutorTest, public ::testing::WithParamInterface<SetMessagesCase>
{
};

const std::string kTwoCodes = "PEVRA.6.9.0.ClearStagingFailed PEVRA.6.9.0.FileCopyError \"\" \"\" \"\" \"\" \"\" "
                              "\"\" \"\" \"\"";
const char kChanged[] = "Operation request was changed unexpectedly while processing previous request";
const char kSyncFailed[] = "Failed to sync data from PEVRA namespace to QN namespace\n";

TEST_P(SetAdditionalMessages, WriteThenSync)
{
    const SetMessagesCase &c = GetParam();
    if (c.writeRefused)
        metadata.localFailures.insert(QStringLiteral("AdditionalMessageIDs"), 1);
    metadata.syncResult = c.syncResult;
    ProbeExecutor executor(c.autoMode, false, &metadata);
    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor.setAdditionalMessageIDs({ClearStagingFailed, FileCopyError}), c.result);
    EXPECT_EQ(console.take(), c.printed);
    EXPECT_EQ(journal, c.journal);
    settingsstore::Entries logged{infoEntry("additionalMessageID = PEVRA.6.9.0.ClearStagingFailed"),
                                  infoEntry("additionalMessageID = PEVRA.6.9.0.FileCopyError")};
    logged.insert(logged.end(), c.logged.begin(), c.logged.end());
    EXPECT_EQ(executorEntries(), logged);
    if (!c.writeRefused)
        EXPECT_EQ(describeMessages(store.getHIntentList(settingsstore::kSettings, "AdditionalMessageIDs")), kTwoCodes)
            << "the local record holds the list whatever the sync says";
}

const SetMessagesCase kSetMessages[] = {
    {"Synced", false, 0, false, 0, {"list Settings.AdditionalMessageIDs=" + kTwoCodes, "sync 00"}, "", {}},
    {"WriteRefused", true, 0, false, 1, {"list Settings.AdditionalMessageIDs refused"}, "",
     {infoEntry("Failed to set additional message\n")}},
    {"RequestChangedIsShown", false, 17, false, 17,
     {"list Settings.AdditionalMessageIDs=" + kTwoCodes, "sync 00"},
     "Operation request was changed unexpectedly while processing previous request\n", {errorEntry(kChanged)}},
    {"RequestChangedInTheAutomaticCycleIsOnlyLogged", false, 17, true, 17,
     {"list Settings.AdditionalMessageIDs=" + kTwoCodes, "sync 00"}, "", {errorEntry(kChanged)}},
    {"SyncFailed", false, 72, false, 72, {"list Settings.AdditionalMessageIDs=" + kTwoCodes, "sync 00"}, "",
     {errorEntry(kSyncFailed)}},
};

INSTANTIATE_TEST_SUITE_P(Results, SetAdditionalMessages, ::testing::ValuesIn(kSetMessages),
                         [](const ::testing::TestParamInfo<SetMessagesCase> &info) { return info.param.name; });

// ---- setGranularStatus ----------------------------------------------------------------------

TEST_F(ExecutorTest, ProgressClearsThenPublishesTheFullMessageId)
{
    ProbeExecutor executor(true, false, &metadata);
    executor.setGranularStatus(StageComponent, QStringLiteral("a.zip,b.zip"), true);
    EXPECT_EQ(journal, Journal({"clear", "progress PEVRA.6.9.0.StageComponent args=a.zip,b.zip split"}));
    EXPECT_EQ(executorEntries(), settingsstore::Entries({
                                     infoEntry("Clearing previous Additional Message ID's from PEVRA Settings \n"),
                                     infoEntry("Granular status update  is : PEVRA.6.9.0.StageComponent"),
                                     infoEntry("Granular status Args are : a.zip,b.zip"),
                                 }));
}

TEST_F(ExecutorTest, ProgressFailureIsOnlyLogged)
{
    metadata.progressResult = 1;
    dataService.clearResult = 1;
    ProbeExecutor executor(false, false, &metadata);
    testsupport::ConsoleCapture console;
    executor.setGranularStatus(RebootingSystem, QString(), false);
    EXPECT_EQ(console.take(), "");
    EXPECT_EQ(journal, Journal({"clear", "progress PEVRA.6.9.0.RebootingSystem args= whole"}));
    EXPECT_EQ(executorEntries(), settingsstore::Entries({
                                     infoEntry("Clearing previous Additional Message ID's from PEVRA Settings \n"),
                                     infoEntry("Granular status update  is : PEVRA.6.9.0.RebootingSystem"),
                                     infoEntry("Unable to set granular message \n"),
                                 }));
}

} // namespace
