// The reader of esxcli's console output: what each kind of output turns
// into (code, name and every log entry, in order), what survives a reset,
// the exit-code table, and the component query's name and display version.
#include "logentries.h"

#include "engine/esxclioutputparser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

typedef std::vector<std::string> Entries;

// Expected entries are written "I message" or "E message"; "<output>"
// stands for the whole console text, trimmed.
Entries expectedEntries(const std::vector<const char *> &lines, const QString &output)
{
    Entries entries;
    for (const char *line : lines) {
        QString message = QString::fromUtf8(line + 2);
        message.replace(QStringLiteral("<output>"), output.trimmed());
        entries.push_back(line[0] == 'E' ? errorEntry(message) : infoEntry(message));
    }
    return entries;
}

const char *const kOutputEntry = "I ESXCLI console output is : <output>";

struct ParseCase
{
    const char *name;
    const char *output;
    int type;
    int parseResult;
    int code;
    const char *text;
    std::vector<const char *> log;
};

void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

class ConsoleOutput : public MainLogTest, public ::testing::WithParamInterface<ParseCase>
{
};

TEST_P(ConsoleOutput, GivesItsResultAndLogsWhatItDidNotRecognise)
{
    const ParseCase &c = GetParam();
    const QString output = QString::fromUtf8(c.output);
    CEsxcliOutputParser parser;
    EXPECT_EQ(parser.parseConsoleOutput(output, c.type), c.parseResult);
    int code = -99;
    QString text;
    ASSERT_EQ(parser.getResult(code, text), 0);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(text.toStdString(), c.text);
    EXPECT_EQ(takeEntries(), expectedEntries(c.log, output));
}

const ParseCase kParseCases[] = {
    {"WorkedExampleWithReboot",
     "Installation Result\n   Message: Operation finished successfully\n\n   Reboot Required: true\n", 0, 0, 1,
     "SystemResetRequired", {"I Ignoring line []"}},
    {"WorkedExampleWithoutReboot",
     "Installation Result\n   Message: Operation finished successfully\n\n   Reboot Required: false\n", 0, 0, 0,
     "Success", {"I Ignoring line []"}},
    {"HeaderWithColon", "Installation Result:\n   Message: The update completed successfully, but...\n", 0, 0, 0,
     "Success", {}},
    {"HostNotChangedWinsOverFinished",
     "Installation Result\n   Message: Host is not changed. Operation finished successfully.\n   Reboot Required: false", 0,
     0, 2, "Success", {}},
    {"HostNotChangedWithReboot", "Installation Result\n   Message: Host is not changed.\n   Reboot Required: TRUE", 0, 0,
     1, "SystemResetRequired", {}},
    {"RebootKeyInOtherCaseIsNoReboot",
     "Installation Result\n   Message: Operation finished successfully.\n   Reboot required: true", 0, 0, 0, "Success", {}},
    {"RebootValueMustBeTrueAsAWhole",
     "Installation Result\n   Message: Operation finished successfully.\n   Reboot Required: true later", 0, 0, 0,
     "Success", {}},
    {"LineEndsWithCarriageReturns",
     "Installation Result\r\n   Message: Operation finished successfully.\r\n   Reboot Required: true\r\n", 0, 0, 1,
     "SystemResetRequired", {}},
    {"LeadingBlankLinesAndBlanksAroundTheHeader",
     "\n\n   Installation Result   \n   Message:   Operation   finished successfully\n", 0, 0, 0, "Success", {}},
    {"LaterKeyReplacesTheEarlier",
     "Installation Result\n   Message: Nothing was done\n   Message: Operation finished successfully", 0, 0, 0, "Success",
     {}},
    {"ColonsStayInTheValue", "Installation Result\nMessage: Error: a: b", 0, 0, 7, "UpdateFailed",
     {"E ESXCLI console output Message string [Error: a: b] does not match known values", kOutputEntry}},
    {"ResultWithoutMessage", "Installation Result\n   Reboot Required: true", 0, 0, 7, "UpdateFailed",
     {"E ESXCLI console output Message string [] does not match known values", kOutputEntry}},
    {"HeaderInSmallLettersIsUnknown", "installation result\nMessage: Operation finished successfully", 0, 0, 7,
     "UpdateFailed", {"E ESXCLI console output has an unknown header string = [installation result]", kOutputEntry}},
    {"EmptyText", "", 0, 0, 7, "UpdateFailed",
     {"E ESXCLI console output has an unknown header string = []", kOutputEntry}},
    {"BlanksOnly", "  \n \t \n", 0, 0, 7, "UpdateFailed",
     {"E ESXCLI console output has an unknown header string = []", kOutputEntry}},
    {"ShellErrorInsteadOfOutput", "sh: esxcli: not found", 0, 0, 7, "UpdateFailed",
     {"E ESXCLI console output has an unknown header string = [sh: esxcli: not found]", kOutputEntry}},
    {"UntrustedSignerBrokenAcrossLines", "[InstallationError]\nCould not find a\ntrusted signer", 0, 0, 100,
     "UpdateInvalidFile", {}},
    {"UntrustedSignerInOtherCase", "[InstallationError]\n VIB x: COULD NOT FIND A TRUSTED SIGNER: self signed", 0, 0, 100,
     "UpdateInvalidFile", {}},
    {"OtherInstallationError", "[InstallationError]\n No space left on device", 0, 0, 7, "UpdateFailed",
     {"E ESXCLI console output has an unknown installation error", kOutputEntry}},
    {"AcceptanceLevelDependency",
     "[DependencyError]\n VIB x requires a lower acceptance level. Please change the host\n acceptance level.", 0, 0, 6,
     "UpdateDependencyFailure", {}},
    {"OtherDependencyError", "[DependencyError]\n VIB x requires y >= 2.0", 0, 0, 7, "UpdateFailed",
     {"E ESXCLI console output has an unknown dependency error", kOutputEntry}},
    {"DowngradeRefusedAlone", "[ComponentDowngradeError]", 0, 0, 3, "UpdateFailed", {}},
    {"DowngradeRefusedWithItsAttributes",
     "[ComponentDowngradeError]\n Components: Foo(7.0.3-1)\n Message: Operation finished successfully", 0, 0, 3,
     "UpdateFailed", {}},
    {"ExitStatusZero", "Running firmware\nExit Status: 0\n", 1, 0, 0, "Success", {}},
    {"ExitStatusFour", "Exit Status: 4", 1, 0, 4, "UpdateFailed", {}},
    {"ExitStatusOfTwoDigits", "Exit Status: 12", 1, 0, 12, "UpdateFailed", {}},
    {"ExitStatusSix", "Exit Status: 6", 1, 0, 6, "UpdateDependencyFailure", {}},
    {"FirstOfTwoExitStatuses", "Exit Status: 1\nExit Status: 0", 1, 0, 1, "SystemResetRequired", {}},
    {"ExitStatusInSmallLetters", "exit status: 0", 1, 0, 7, "UpdateFailed",
     {"E ESXCLI console output does not have exit status", kOutputEntry}},
    {"ExitStatusWithTwoBlanks", "Exit Status:  0", 1, 0, 7, "UpdateFailed",
     {"E ESXCLI console output does not have exit status", kOutputEntry}},
    {"ExitStatusTooLargeForAnyProcess", "Exit Status: 99999999999", 1, 0, 7, "UpdateFailed",
     {"E ESXCLI console output does not have exit status", kOutputEntry}},
    {"UnknownComponentType", "Exit Status: 0", 2, 1, 100, "UpdateFailed",
     {"E ESXCLI console output from an unknown component type is provided"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleOutput, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

// --- state: reset, the exit-code table and the downgrade header ----------------

TEST(EsxcliParserState, AnswersOnlyAfterAParseAndNotAfterAReset)
{
    CEsxcliOutputParser parser;
    int code = -99;
    QString text = QStringLiteral("untouched");
    EXPECT_EQ(parser.getResult(code, text), 1);

    ASSERT_EQ(parser.parseConsoleOutput(QStringLiteral("Exit Status: 0"), CEsxcliOutputParser::ExitStatusOutput), 0);
    parser.reset();
    EXPECT_EQ(parser.getResult(code, text), 1);
    EXPECT_EQ(code, -99);
    EXPECT_EQ(text, QStringLiteral("untouched"));

    QString named;
    parser.setResultFromExitCode(1, named);
    EXPECT_EQ(named, QStringLiteral("SystemResetRequired"));
    EXPECT_EQ(parser.getResult(code, text), 1) << "an exit code is no parse";
}

TEST(EsxcliParserState, ExitCodesAfterAResetFollowTheTable)
{
    const struct
    {
        int code;
        const char *text;
    } table[] = {{0, "Success"},         {1, "SystemResetRequired"},     {2, "AlreadyUpToDate"},
                 {3, "AlreadyUpToDate"}, {4, "UpdateFailed"},            {5, "UpdateCancelled"},
                 {6, "UpdateDependencyFailure"}, {7, "UpdateFailed"},     {100, "InternalError"},
                 {-1, "UpdateFailed"},   {255, "UpdateFailed"}};
    CEsxcliOutputParser parser;
    ASSERT_EQ(parser.parseConsoleOutput(QStringLiteral("[ComponentDowngradeError]"), 0), 0);
    for (const auto &row : table) {
        parser.reset();
        QString text;
        parser.setResultFromExitCode(row.code, text);
        EXPECT_EQ(text.toStdString(), row.text) << row.code;
        // The header of a refused downgrade is back before the next row.
        ASSERT_EQ(parser.parseConsoleOutput(QStringLiteral("[ComponentDowngradeError]"), 0), 0);
    }
}

TEST(EsxcliParserState, ThreeAfterARefusedDowngradeFailsUntilAReset)
{
    CEsxcliOutputParser parser;
    ASSERT_EQ(parser.parseConsoleOutput(QStringLiteral("[ComponentDowngradeError]\n Components: Foo"), 0), 0);
    QString text;
    parser.setResultFromExitCode(3, text);
    EXPECT_EQ(text, QStringLiteral("UpdateFailed"));
    int code = -99;
    ASSERT_EQ(parser.getResult(code, text), 0);
    EXPECT_EQ(code, 3) << "the exit code replaces the parse's code";

    // An exit-status parse keeps the header it found before.
    ASSERT_EQ(parser.parseConsoleOutput(QStringLiteral("Exit Status: 3"), 1), 0);
    parser.setResultFromExitCode(3, text);
    EXPECT_EQ(text, QStringLiteral("UpdateFailed"));

    parser.reset();
    parser.setResultFromExitCode(3, text);
    EXPECT_EQ(text, QStringLiteral("AlreadyUpToDate"));
}

TEST(EsxcliParserState, ANewParseForgetsTheAttributesOfTheLast)
{
    CEsxcliOutputParser parser;
    ASSERT_EQ(parser.parseConsoleOutput(QStringLiteral("Installation Result\n Reboot Required: true\n Message: -"), 0), 0);
    ASSERT_EQ(parser.parseConsoleOutput(QStringLiteral("Installation Result\n Message: Operation finished successfully"), 0),
              0);
    int code = -99;
    QString text;
    ASSERT_EQ(parser.getResult(code, text), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text, QStringLiteral("Success"));
}

// --- the component query ----------------------------------------------------------

struct DetailsCase
{
    const char *name;
    const char *details;
    const char *version;
    const char *componentName; // "untouched" when the output is left alone
    std::vector<const char *> log;
};

void PrintTo(const DetailsCase &c, std::ostream *os)
{
    *os << c.name;
}

class ComponentDetails : public MainLogTest, public ::testing::WithParamInterface<DetailsCase>
{
};

TEST_P(ComponentDetails, GivesTheDisplayVersionAndTheNameWhenBothAreThere)
{
    const DetailsCase &c = GetParam();
    const CEsxcliOutputParser parser;
    QString name = QStringLiteral("untouched");
    EXPECT_EQ(parser.getComponentNameAndVersion(QString::fromUtf8(c.details), name).toStdString(), c.version);
    EXPECT_EQ(name.toStdString(), c.componentName);
    EXPECT_EQ(takeEntries(), expectedEntries(c.log, QString()));
}

const char *const kUnparsed = "E Component name or version could not be parsed";

const DetailsCase kDetailsCases[] = {
    {"NameAndVersion", "a.b.Name.s=Foo=x\na.b.DisplayVersion.s=1.2-3", "1.2-3", "Foo",
     {"I Component name is Foo and displayversion is 1.2-3"}},
    {"StandInsKeyValueOutput",
     "Component.Details.Name.string=Foo\nComponent.Details.DisplayName.string=Foo driver\n"
     "Component.Details.Version.string=7.0.3-1.0\nComponent.Details.DisplayVersion.string=7.0.3-1\n",
     "7.0.3-1", "Foo", {"I Component name is Foo and displayversion is 7.0.3-1"}},
    {"VersionAlone", "a.b.DisplayVersion.s=1.2-3", "1.2-3", "untouched", {kUnparsed}},
    {"NameAlone", "a.b.Name.s=Foo", "", "untouched", {kUnparsed}},
    {"DisplayNameIsNoName", "a.b.DisplayName.s=Bar\na.b.DisplayVersion.s=2\na.b.Name.s=Foo", "2", "Foo",
     {"I Component name is Foo and displayversion is 2"}},
    {"NameWithoutDotsIsNoNameLine", "Name=Foo\na.b.DisplayVersion.s=2", "2", "untouched", {kUnparsed}},
    {"NameLineWithoutEqualsGivesNoName", "a.b.Name\na.b.Name.s=Foo\na.b.DisplayVersion.s=2", "2", "Foo",
     {"I Component name is Foo and displayversion is 2"}},
    {"ValueStopsAtASecondEquals", "a.b.Name.s=Foo\na.b.DisplayVersion.s=1.2=3", "1.2", "Foo",
     {"I Component name is Foo and displayversion is 1.2"}},
    {"LaterVersionReplacesWhileTheNameIsMissing", "a.b.DisplayVersion.s=1\na.b.DisplayVersion.s=2\na.b.Name.s=Foo", "2",
     "Foo", {"I Component name is Foo and displayversion is 2"}},
    {"ReadingStopsOnceBothAreFound", "a.b.Name.s=Foo\na.b.DisplayVersion.s=1\na.b.DisplayVersion.s=2", "1", "Foo",
     {"I Component name is Foo and displayversion is 1"}},
    {"NotInstalled", "[NoMatchError]\n No component matching 'Foo' was found.\n", "", "untouched", {kUnparsed}},
    {"Empty", "", "", "untouched", {kUnparsed}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ComponentDetails, ::testing::ValuesIn(kDetailsCases),
                         [](const ::testing::TestParamInfo<DetailsCase> &info) { return std::string(info.param.name); });

} // namespace
