// The SET vocabulary: the key tables, the value check of every key with its
// boundaries, refusal texts and rewrites, the two list checks and the
// internal-key answer.
#include "logentries.h"

#include "state/command.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// The refusal texts are compared letter for letter with the console and the log. Both ends of a
// range belong to it: 2 and 1440 are accepted, 1 and 1441 refused.
const QString kPollingRange = QStringLiteral("Invalid options: Value given is out of range (2-1440)");
const QString kDelayRange = QStringLiteral("Invalid options: Value given is out of range (60-3600)");
const QString kRetryRange = QStringLiteral("Invalid options: Value given is out of range (0-10)");
const QString kModeWords =
    QStringLiteral("Invalid options: Supported values are OnDemand, AutoStage, AutoDeploy or AutoDeployReboot");
const QString kEmptyStaging = QStringLiteral("Invalid options: Staging directory path cannot be empty");
const QString kForceWords =
    QStringLiteral("Invalid options: Supported values are DOWNGRADE, REWRITE, FIRMWARE, SOFTWARE, ALL or None");
// Shared by several keys: the cases expect it for TpmBypassFlag, EnableZolQueuedUpdates and
// RebootAllowed. For the last one, yes and no are accepted as well and rewritten to True and
// False.
const QString kTrueFalse = QStringLiteral("Invalid options: Supported values are true or false");
const QString kComponentWords = QStringLiteral("Invalid options: Supported values are SNMP, YLQ, WBEM, or None");
// The check also accepts yes and no, which this text does not list.
const QString kActionWords =
    QStringLiteral("Invalid options: Supported values for rebootaction are Always, Never or IfNeeded");
const QString kMessageLength = QStringLiteral("Invalid options: Maximum allowed length for rebootmessage is 256 characters");
// The word None is accepted too, in any letter case tried here, although it is no address; an
// empty value gets this refusal.
const QString kUriForm = QStringLiteral("Invalid options: Baselineuri value must start with http/https and end with .iso");

// One row of the value check: the key and text that go in, and the answer, the text afterwards and
// the message that must come out. The three helpers below fill the rows, so that a row shows by
// its helper which outcome it expects.
struct SetValueCase
{
    // Also becomes the last part of the test's name, so it has to be unique in its list and
    // consist of letters, digits and underscores.
    const char *name;
    // A plain int, so that ids outside the table such as 31 and -1 can be tried.
    int keyId;
    QString value;
    bool accepted;
    // The value as the check leaves it.
    QString after;
    // The refusal's message; empty for none.
    QString message;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay in the
// same namespace as the struct. Without it a failing case would be shown as raw bytes instead of
// by its name.
void PrintTo(const SetValueCase &c, std::ostream *os)
{
    *os << c.name;
}

// Expects a yes that leaves the text as it was and reports nothing, so the input is used for the
// after column too.
SetValueCase accepts(const char *name, int keyId, const QString &value)
{
    return {name, keyId, value, true, value, QString()};
}
// Expects a yes with the text changed in place, such as "yes" becoming "True" for RebootAllowed.
SetValueCase rewrites(const char *name, int keyId, const QString &value, const QString &after)
{
    return {name, keyId, value, true, after, QString()};
}
// Expects a no that leaves the text unchanged. An empty message stands for a silent refusal, as
// with an unknown InstallStageOccurredMode.
SetValueCase refuses(const char *name, int keyId, const QString &value, const QString &message)
{
    return {name, keyId, value, false, value, message};
}

// MainLogTest is already a GoogleTest fixture, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base class.
class SetValueCheck : public MainLogTest, public ::testing::WithParamInterface<SetValueCase>
{
};

// Runs one row through validateSetValue and checks its answer, the text it leaves and its two
// outputs. A refusal with a message has to show it once on the console, with a line end, and once
// in the log as an information entry; in the other cases both must stay empty.
TEST_P(SetValueCheck, AnswersRewritesAndReports)
{
    const SetValueCase &c = GetParam();
    // The check may write into its argument, so it is given a copy and the row stays as it was for
    // the comparisons.
    QString value = c.value;
    ConsoleCapture console;
    const bool accepted = CCommand::validateSetValue(c.keyId, value, false);
    // Taken before the comparisons, so that a failure text from GoogleTest cannot mix with the
    // output under test.
    const std::string printed = console.take();

    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(value, c.after);
    if (c.message.isEmpty()) {
        EXPECT_EQ(printed, "");
        EXPECT_TRUE(takeEntries().empty());
    } else {
        EXPECT_EQ(printed, c.message.toStdString() + "\n");
        EXPECT_EQ(takeEntries(), std::vector<std::string>{infoEntry(c.message)});
    }
}

// Some rows are chosen for a special reason. 4294967298 is 2^32 + 2 and would wrap to the
// permitted 2 in 32 bits, so its refusal shows that nothing is cut off. "twice" counts as 0, which
// is within 0-10, so the retry count accepts it. "firmware,all" becomes "ALL", but "all,bogus" is
// refused, so finding "all" does not excuse the other pieces. Keys without a rule and ids outside
// the table are accepted with any text given here, even an empty one.
INSTANTIATE_TEST_SUITE_P(
    Keys, SetValueCheck,
    ::testing::Values(
        accepts("PollingIntervalLowest", SetKeyPollingIntervalInMinutes, "2"),
        accepts("PollingIntervalHighest", SetKeyPollingIntervalInMinutes, "1440"),
        refuses("PollingIntervalBelow", SetKeyPollingIntervalInMinutes, "1", kPollingRange),
        refuses("PollingIntervalAbove", SetKeyPollingIntervalInMinutes, "1441", kPollingRange),
        refuses("PollingIntervalNotANumber", SetKeyPollingIntervalInMinutes, "often", kPollingRange),
        refuses("PollingIntervalBeyond32Bits", SetKeyPollingIntervalInMinutes, "4294967298", kPollingRange),
        accepts("ModeLowerCase", SetKeyMode, "ondemand"),
        accepts("ModeMixedCase", SetKeyMode, "AutoDeployReboot"),
        accepts("ModeAutoStage", SetKeyMode, "AUTOSTAGE"),
        refuses("ModePrefixOnly", SetKeyMode, "auto", kModeWords),
        accepts("StagingDirectoryAnyText", SetKeyStagingDirectory, " "),
        refuses("StagingDirectoryEmpty", SetKeyStagingDirectory, "", kEmptyStaging),
        accepts("ForceTwoWords", SetKeyForce, "firmware,software"),
        accepts("ForceNone", SetKeyForce, "none"),
        rewrites("ForceWithAll", SetKeyForce, "firmware,all", "ALL"),
        rewrites("ForceAllAlone", SetKeyForce, "All", "ALL"),
        refuses("ForceUnknownWord", SetKeyForce, "firmware,bogus", kForceWords),
        refuses("ForceTrailingComma", SetKeyForce, "firmware,", kForceWords),
        refuses("ForceAllWithUnknownWord", SetKeyForce, "all,bogus", kForceWords),
        accepts("IgnoreWarningsTrue", SetKeyIgnoreWarnings, "true"),
        accepts("SaveLogsFalse", SetKeySaveLogs, "FALSE"),
        refuses("TpmBypassYes", SetKeyTpmBypassFlag, "yes", kTrueFalse),
        refuses("QueuedUpdatesOne", SetKeyEnableZolQueuedUpdates, "1", kTrueFalse),
        accepts("ComponentsTwo", SetKeyOptionalComponents, "snmp,wbem"),
        accepts("ComponentsNone", SetKeyOptionalComponents, "None"),
        refuses("ComponentsEmptyPiece", SetKeyOptionalComponents, "SNMP,,WBEM", kComponentWords),
        refuses("ComponentsEmpty", SetKeyOptionalComponents, "", kComponentWords),
        accepts("ActionYes", SetKeyAction, "yes"),
        accepts("ActionNo", SetKeyAction, "No"),
        accepts("ActionIfNeeded", SetKeyAction, "ifneeded"),
        accepts("ActionAlways", SetKeyAction, "Always"),
        refuses("ActionUnknown", SetKeyAction, "sometimes", kActionWords),
        accepts("RebootMessageEmpty", SetKeyRebootMessage, ""),
        accepts("RebootMessageLongest", SetKeyRebootMessage, QString(256, QLatin1Char('m'))),
        refuses("RebootMessageTooLong", SetKeyRebootMessage, QString(257, QLatin1Char('m')), kMessageLength),
        accepts("RebootDelayLowest", SetKeyRebootDelay, "60"),
        accepts("RebootDelayHighest", SetKeyRebootDelay, "3600"),
        refuses("RebootDelayBelow", SetKeyRebootDelay, "59", kDelayRange),
        refuses("RebootDelayAbove", SetKeyRebootDelay, "3601", kDelayRange),
        accepts("BaselineNone", SetKeyBaselineUri, "NONE"),
        accepts("BaselineCapitalScheme", SetKeyBaselineUri, "HTTP://server/images/baseline.ISO"),
        accepts("BaselineHttps", SetKeyBaselineUri, "https://server/baseline.iso"),
        refuses("BaselineOtherScheme", SetKeyBaselineUri, "ftp://server/baseline.iso", kUriForm),
        refuses("BaselineOtherExtension", SetKeyBaselineUri, "http://server/baseline.img", kUriForm),
        refuses("BaselineEmpty", SetKeyBaselineUri, "", kUriForm),
        accepts("RetryCountLowest", SetKeyStageRetryCount, "0"),
        accepts("RetryCountHighest", SetKeyStageRetryCount, "10"),
        accepts("RetryCountNotANumberReadsAsZero", SetKeyStageRetryCount, "twice"),
        refuses("RetryCountAbove", SetKeyStageRetryCount, "11", kRetryRange),
        refuses("RetryCountNegative", SetKeyStageRetryCount, "-1", kRetryRange),
        accepts("StageOccurrenceEmpty", SetKeyInstallStageOccurredMode, ""),
        accepts("StageOccurrenceNone", SetKeyInstallStageOccurredMode, "None"),
        accepts("StageOccurrenceAnyCase", SetKeyInstallStageOccurredMode, "stagedinautozolqueuedmode"),
        refuses("StageOccurrenceUnknownIsSilent", SetKeyInstallStageOccurredMode, "StagedSomehow", QString()),
        rewrites("RebootAllowedYes", SetKeyRebootAllowed, "yes", "True"),
        rewrites("RebootAllowedNo", SetKeyRebootAllowed, "NO", "False"),
        accepts("RebootAllowedTrueStays", SetKeyRebootAllowed, "true"),
        accepts("RebootAllowedFalseStays", SetKeyRebootAllowed, "FALSE"),
        refuses("RebootAllowedUnknown", SetKeyRebootAllowed, "maybe", kTrueFalse),
        accepts("NoKey", 0, "anything"),
        accepts("OperationRequestorHasNoRule", SetKeyOperationRequestor, ""),
        accepts("VerifyHasNoRule", SetKeyVerify, "x"),
        accepts("PasswordHasNoRule", SetKeyZolPassword, ""),
        accepts("LastBootUpTimeHasNoRule", SetKeyLastBootUpTime, "x"),
        accepts("IdBeyondTheTable", 31, "x"),
        accepts("NegativeId", -1, "x")),
    [](const ::testing::TestParamInfo<SetValueCase> &info) { return std::string(info.param.name); });

// The last argument silences the console and nothing else: the value is still refused and the log
// still gets its entry. The table above runs with false, so this is the one test here of the quiet
// form of the value check.
TEST_F(MainLogTest, AQuietRefusalIsLoggedButNotPrinted)
{
    QString value = QStringLiteral("1");
    ConsoleCapture console;
    EXPECT_FALSE(CCommand::validateSetValue(SetKeyPollingIntervalInMinutes, value, true));
    EXPECT_EQ(console.take(), "");
    // Exactly one entry is expected, so a second log line for the same refusal would fail as well.
    EXPECT_EQ(takeEntries(), std::vector<std::string>{infoEntry(kPollingRange)});
}

// --- the list checks on their own ------------------------------------------

struct ListCase
{
    const char *name;
    QString value;
    // The answer expected from validateOptionalComponents.
    bool components;
    // The answer expected from validateForceOptions for the same text.
    bool force;
    // The text after the force check: "ALL" where an accepted list contains that word in any
    // letter case, otherwise the text as it was given.
    QString forceAfter;
};

void PrintTo(const ListCase &c, std::ostream *os)
{
    *os << c.name;
}

// The log is not looked at here, so the plain parameter fixture is enough.
class ListChecks : public ::testing::TestWithParam<ListCase>
{
};

// Both checks judge the same text, so a row also shows that the words of one list are refused by
// the other. The component check gets the constant original, while the force check needs a copy
// because it writes its rewrite back.
TEST_P(ListChecks, JudgeEveryPiece)
{
    const ListCase &c = GetParam();
    EXPECT_EQ(CCommand::validateOptionalComponents(c.value), c.components);
    QString value = c.value;
    EXPECT_EQ(CCommand::validateForceOptions(value), c.force);
    EXPECT_EQ(value, c.forceAfter);
}

// The pieces are compared without regard to case but are not trimmed, so " None" with its leading
// blank is refused by both checks. ",None" fails because its first piece is empty, and an empty
// text fails in the same way. "None" is the one row here that both lists accept.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListChecks,
    ::testing::Values(ListCase{"None", "None", true, true, "None"},
                      ListCase{"ComponentWords", "ylq,Snmp", true, false, "ylq,Snmp"},
                      ListCase{"ForceWords", "downgrade,REWRITE", false, true, "downgrade,REWRITE"},
                      ListCase{"AllLast", "downgrade,aLL", false, true, "ALL"},
                      ListCase{"AllTwice", "all,ALL", false, true, "ALL"},
                      ListCase{"LeadingComma", ",None", false, false, ",None"},
                      ListCase{"BlankAroundWord", " None", false, false, " None"},
                      ListCase{"Empty", "", false, false, ""}),
    [](const ::testing::TestParamInfo<ListCase> &info) { return std::string(info.param.name); });

// --- internal keys -----------------------------------------------------------

TEST(InternalKey, PassesAllowThroughForTheStateKeysOnly)
{
    // These ids are not the whole internal table: 27 and 29, DIRECTDEPLOY and
    // UPDATESUBOPERATIONALLOWED, stand there too but get false here. Moving a key into that table
    // is therefore not the same as making it a state key.
    const int stateKeys[] = {14, 15, 16, 17, 18, 19, 20, 22};
    // The known ids run from 1 to 30, so the loop goes past them on both sides, with -1 and 0
    // below and 31 above.
    for (int id = -1; id <= 31; ++id) {
        const bool stateKey = std::find(std::begin(stateKeys), std::end(stateKeys), id) != std::end(stateKeys);
        for (bool allow : {true, false}) {
            // The quiet flag must not change the answer, so both settings have the same expected
            // value. For id 14 the answer is true with allow and false without it; for id 1 it is
            // false either way.
            for (bool quiet : {true, false})
                EXPECT_EQ(CCommand::isInternalKey(id, QStringLiteral("value"), allow, quiet), stateKey && allow)
                    << "id " << id << " allow " << allow;
        }
    }
}

// --- key tables --------------------------------------------------------------

QSet<int> idsOf(const CCommand::SetKeyTable &table)
{
    // A set drops the order and also hides an id that two words share, which is why the test
    // checks the size of each table besides the ids.
    QSet<int> ids;
    for (int id : table)
        ids.insert(id);
    return ids;
}

// Checks the tables from both directions: which ids each one holds, and under which word. The
// size, the id set and the word list below have to be changed together when a key is added or
// moved.
TEST(SetKeyTables, HoldEveryKeyInItsTableUnderItsUpperCaseWord)
{
    CCommand::SetKeyTable settable;
    CCommand::SetKeyTable internal;
    // The ids 99 and 98 lie outside 1 to 30, so the planted entries cannot be mistaken for built
    // ones. The first must vanish, because the settable table is emptied before it is filled.
    settable.insert(QStringLiteral("LEFTOVER"), 99);
    internal.insert(QStringLiteral("KEPT"), 98);
    CCommand::buildSetKeyTables(settable, internal);

    EXPECT_EQ(settable.size(), 20);
    EXPECT_FALSE(settable.contains(QStringLiteral("LEFTOVER")));
    EXPECT_EQ(idsOf(settable), (QSet<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 21, 23, 24, 25, 26, 28, 30}));
    // The internal table is added to, not emptied.
    EXPECT_EQ(internal.size(), 11);
    EXPECT_EQ(internal.value(QStringLiteral("KEPT")), 98);
    // Removed so that the id set and the later comparison deal with the ten built entries alone.
    internal.remove(QStringLiteral("KEPT"));
    EXPECT_EQ(idsOf(internal), (QSet<int>{14, 15, 16, 17, 18, 19, 20, 22, 27, 29}));

    // Lists the 30 words with their ids and the table each belongs to; the flag picks the table
    // that must hold the word and the one that must not.
    struct Word
    {
        const char *word;
        int id;
        bool settable;
    } words[] = {
        {"POLLINGINTERVALINMINUTES", 1, true}, {"MODE", 2, true},
        {"STAGINGDIRECTORY", 3, true},         {"FORCE", 4, true},
        {"IGNOREWARNINGS", 5, true},           {"OPTIONALCOMPONENTS", 6, true},
        {"ACTION", 7, true},                   {"REBOOTMESSAGE", 8, true},
        {"REBOOTDELAY", 9, true},              {"BASELINEURI", 10, true},
        {"SAVELOGS", 11, true},                {"STAGERETRYCOUNT", 12, true},
        {"TPMBYPASSFLAG", 13, true},           {"OPERATIONREQUESTOR", 14, false},
        {"ISSELFUPDATE", 15, false},           {"SELFUPDATESTATUS", 16, false},
        {"PEVRACOMPNAME", 17, false},          {"ZRTRELMPID", 18, false},
        {"REQUESTSTATUS", 19, false},          {"BASELINEVERSION", 20, false},
        {"INSTALLSTAGEOCCURREDMODE", 21, true}, {"VERIFY", 22, false},
        {"REBOOTALLOWED", 23, true},           {"ENABLEZOLQUEUEDUPDATES", 24, true},
        {"ZOLUSERNAME", 25, true},             {"ZOLPASSWORD", 26, true},
        {"DIRECTDEPLOY", 27, false},           {"ZOLCERTIFICATE", 28, true},
        {"UPDATESUBOPERATIONALLOWED", 29, false}, {"LASTBOOTUPTIME", 30, true},
    };
    for (const Word &w : words) {
        const QString word = QString::fromLatin1(w.word);
        const CCommand::SetKeyTable &home = w.settable ? settable : internal;
        const CCommand::SetKeyTable &other = w.settable ? internal : settable;
        // The default -1 is no listed id, so a missing word fails here instead of passing as some
        // key.
        EXPECT_EQ(home.value(word, -1), w.id) << w.word;
        EXPECT_FALSE(other.contains(word)) << w.word;
    }
    // Only the upper-case word is a key.
    EXPECT_FALSE(settable.contains(QStringLiteral("mode")));

    // Filling again ends with the same tables.
    const CCommand::SetKeyTable firstSettable = settable;
    // Copied before the second call. As the internal table is not emptied, that call writes over
    // entries that are already there and must not add or change one.
    const CCommand::SetKeyTable firstInternal = internal;
    CCommand::buildSetKeyTables(settable, internal);
    EXPECT_EQ(settable, firstSettable);
    EXPECT_EQ(internal, firstInternal);
}

} // namespace
