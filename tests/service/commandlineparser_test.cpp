// The command-line parser: command words and prefixes, the parameter text,
// the command record it hands out, its log entries in order, and that no
// entry (log file or syslog) shows a password.
#include "commandtestsupport.h"
#include "logentries.h"

#include "commands/commandlineparser.h"
#include "state/command.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <ostream>
#include <string>
#include <vector>

using namespace commandtest;
using namespace testsupport;

namespace {

typedef std::vector<std::string> Entries;

const std::string kClosing = infoEntry("at the end of the parseSingleCommand status is false");

struct ParseCase
{
    const char *name;
    QString line;
    bool accepted;
    // The command record's JSON when accepted.
    const char *record;
    Entries entries;
};

void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

class ParseLine : public MainLogTest, public ::testing::WithParamInterface<ParseCase>
{
};

TEST_P(ParseLine, AnswersRecordsAndLogs)
{
    const ParseCase &c = GetParam();
    CCommandLineParser parser(nullptr);
    ConsoleCapture console;
    EXPECT_EQ(parser.parse(c.line), c.accepted);
    EXPECT_EQ(console.take(), "");
    EXPECT_EQ(takeEntries(), c.entries);
    const HSharedPtr record = parser.getCommand();
    if (c.accepted) {
        ASSERT_TRUE(record);
        EXPECT_EQ(recordJson(record), canonicalJson(c.record));
    } else {
        EXPECT_FALSE(record);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLine,
    ::testing::Values(
        ParseCase{"DashHelp", "-help", true, R"({"command_name":"HELP","command_index":1,"parameters":{}})", {}},
        ParseCase{"SlashHelpCapitals", "/HELP", true, R"({"command_name":"HELP","command_index":1,"parameters":{}})",
                  {}},
        ParseCase{"DashHelpMixedCase", "-Help", true,
                  R"({"command_name":"HELP","command_index":1,"parameters":{}})", {}},
        ParseCase{"SlashQuestionMark", "/?", true, R"({"command_name":"?","command_index":1,"parameters":{}})", {}},
        ParseCase{"DashQuestionMark", "-?", true, R"({"command_name":"?","command_index":1,"parameters":{}})", {}},
        ParseCase{"WordUpperCasedByUnicodeRules", QString::fromUtf8("-\u017fet mode=autostage"), true,
                  R"({"command_name":"SET","command_index":6,"parameters":{"parameter":[)"
                  R"({"parameter_name":"MODE","parameter_value":"autostage","parameter_index":2}]}})",
                  {}},
        ParseCase{"NoPrefix", "help", false, nullptr, {infoEntry("Command help is invalid"), kClosing}},
        ParseCase{"DoubleDash", "--help", false, nullptr, {infoEntry("Command -HELP is invalid"), kClosing}},
        ParseCase{"LoneDash", "- help", false, nullptr, {infoEntry("Command  is invalid"), kClosing}},
        ParseCase{"OneBlank", " ", false, nullptr, {infoEntry("Command   is invalid"), kClosing}},
        ParseCase{"UnknownWord", "-install now", false, nullptr, {infoEntry("Command INSTALL is invalid"), kClosing}},
        ParseCase{"SetTextTrimmed", "-set  mode=autostage ", true,
                  R"({"command_name":"SET","command_index":6,"parameters":{"parameter":[)"
                  R"({"parameter_name":"MODE","parameter_value":"autostage","parameter_index":2}]}})",
                  {}},
        ParseCase{"SetInnerBlanksKept", "-set a=1  b=2", false, nullptr, {kClosing}},
        ParseCase{"AppAccountCreate", "appaccount create -u bob -p pw", true,
                  R"({"command_name":"CREATE","command_index":30,"parameters":{"parameter":[)"
                  R"({"parameter_name":"-U","parameter_value":"bob","parameter_index":-1},)"
                  R"({"parameter_name":"-P","parameter_value":"pw","parameter_index":-1}]}})",
                  {}},
        ParseCase{"AppAccountDeleteMixedCase", "AppAccount Delete", true,
                  R"({"command_name":"DELETE","command_index":29,"parameters":{}})", {}},
        ParseCase{"PrefixedCreate", "-create -u bob -p pw", true,
                  R"({"command_name":"CREATE","command_index":30,"parameters":{"parameter":[)"
                  R"({"parameter_name":"-U","parameter_value":"bob","parameter_index":-1},)"
                  R"({"parameter_name":"-P","parameter_value":"pw","parameter_index":-1}]}})",
                  {}},
        ParseCase{"PrefixedDelete", "/delete", true, R"({"command_name":"DELETE","command_index":29,"parameters":{}})",
                  {}},
        ParseCase{"AppAccountAlone", "appaccount", false, nullptr, {infoEntry("Command  is invalid"), kClosing}},
        ParseCase{"AppAccountDoubleBlank", "appaccount  create", false, nullptr,
                  {infoEntry("Command  is invalid"), kClosing}},
        ParseCase{"AppAccountAnyWord", "appaccount help", true,
                  R"({"command_name":"HELP","command_index":1,"parameters":{}})", {}},
        ParseCase{"AppAccountCreateWithoutCredentials", "appaccount create", false, nullptr, {kClosing}},
        ParseCase{"EmptyLine", "", false, nullptr, {infoEntry("No command provided")}},
        ParseCase{"HelpWithWord", "-help x", false, nullptr, {kClosing}},
        ParseCase{"StatusAnnouncesItsCheck", "-status serversettings", true,
                  R"({"command_name":"STATUS","command_index":2,"parameters":{"parameter":[)"
                  R"({"parameter_name":"SERVERSETTINGS","parameter_value":"","parameter_index":-1}]}})",
                  {infoEntry("Inside the validate parameter check for status")}}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

// Every word of the table reaches its index, given parameters its command
// accepts.
TEST_F(MainLogTest, EveryCommandWordReachesItsIndex)
{
    const QString file = root.path() + QStringLiteral("/settings.cfg");
    QFile settings(file);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.close();

    struct WordCase
    {
        QString line;
        int index;
    };
    const std::vector<WordCase> cases = {
        {"-help", HelpCommandIndex},
        {"-?", HelpCommandIndex},
        {"-status", StatusCommandIndex},
        {"-stage", StageCommandIndex},
        {"-deploy", DeployCommandIndex},
        {"-deployreboot", DeployRebootCommandIndex},
        {"-set mode=ondemand", SetCommandIndex},
        {"-importconfig " + file, ImportConfigCommandIndex},
        {"-exportconfig", ExportConfigCommandIndex},
        {"-register", RegisterCommandIndex},
        {"-deregister", DeregisterCommandIndex},
        {"-clearstaging", ClearStagingCommandIndex},
        {"-activate", ActivateCommandIndex},
        {"-stop", StopCommandIndex},
        {"-start", StartCommandIndex},
        {"-version", VersionCommandIndex},
        {"-deployfinish", DeployFinishCommandIndex},
        {"-verify", VerifyCommandIndex},
        {"-isselfupdate", IsSelfUpdateCommandIndex},
        {"-configure options=bios", ConfigureCommandIndex},
        {"-importkeys dir=" + root.path(), ImportKeysCommandIndex},
        {"-importconfigfromrovan", ImportConfigFromRovanCommandIndex},
        {"-clearzolcreds", ClearZolCredsCommandIndex},
        {"-addcertificate " + file, AddCertificateCommandIndex},
        {"-clearcertificate", ClearCertificateCommandIndex},
        {"-delete", AppAccountDeleteCommandIndex},
        {"-create -u a -p b", AppAccountCreateCommandIndex},
    };
    ASSERT_EQ(cases.size(), 27u);
    ESXi700HostFlag otherHost(false);
    for (const WordCase &c : cases) {
        CCommandLineParser parser(nullptr);
        ASSERT_TRUE(parser.parse(c.line)) << c.line.toStdString();
        const HSharedPtr record = parser.getCommand();
        ASSERT_TRUE(record) << c.line.toStdString();
        EXPECT_EQ(record->getInt(QStringLiteral("command_index")), c.index) << c.line.toStdString();
        EXPECT_EQ(record->getString(QStringLiteral("command_name")),
                  c.line.section(QLatin1Char(' '), 0, 0).mid(1).toUpper());
    }
    // The internal commands have no word.
    for (const char *line : {"-recovery", "-zolqueuedupdate", "-scheduleddeploy", "-appaccount"}) {
        CCommandLineParser parser(nullptr);
        EXPECT_FALSE(parser.parse(QString::fromLatin1(line))) << line;
    }
}

TEST_F(MainLogTest, OneCommandObjectServesEveryParse)
{
    CCommandLineParser parser(nullptr);
    ASSERT_TRUE(parser.parse(QStringLiteral("-set mode=autostage")));
    const HSharedPtr setRecord = parser.getCommand();
    ASSERT_TRUE(setRecord);

    ASSERT_TRUE(parser.parse(QStringLiteral("-status")));
    const HSharedPtr statusRecord = parser.getCommand();
    ASSERT_TRUE(statusRecord);
    EXPECT_EQ(statusRecord->getString(QStringLiteral("command_name")), QStringLiteral("STATUS"));

    // A line refused before a word is found leaves the last command alone.
    EXPECT_FALSE(parser.parse(QStringLiteral("-bogus")));
    EXPECT_FALSE(parser.parse(QStringLiteral("status")));
    EXPECT_EQ(parser.getCommand(), statusRecord);

    // A word whose parameters are refused leaves no command to hand out.
    EXPECT_FALSE(parser.parse(QStringLiteral("-help x")));
    EXPECT_FALSE(parser.getCommand());

    // Records handed out earlier keep what they held.
    EXPECT_EQ(setRecord->getString(QStringLiteral("command_name")), QStringLiteral("SET"));
    EXPECT_EQ(recordedParametersOf(setRecord), (std::vector<Parameter>{{"MODE", "autostage", SetKeyMode}}));
}

TEST(CommandLineParser, HandedOutRecordOutlivesTheParser)
{
    HSharedPtr record;
    {
        CCommandLineParser parser(nullptr);
        ASSERT_TRUE(parser.parse(QStringLiteral("-stage simulate")));
        record = parser.getCommand();
    }
    ASSERT_TRUE(record);
    EXPECT_EQ(recordJson(record),
              canonicalJson(R"({"command_name":"STAGE","command_index":3,"parameters":{"parameter":[)"
                            R"({"parameter_name":"SIMULATE","parameter_value":"","parameter_index":-1}]}})"));
}

TEST(CommandLineParser, NoCommandBeforeTheFirstParse)
{
    CCommandLineParser parser(nullptr);
    EXPECT_FALSE(parser.getCommand());
}

// ---- secrets never reach an entry --------------------------------------------

struct SecretCase
{
    const char *name;
    QString line;
    bool accepted;
    // Every entry, the DEBUG one included.
    Entries entries;
};

void PrintTo(const SecretCase &c, std::ostream *os)
{
    *os << c.name;
}

class SecretLine : public MainLogTest, public ::testing::WithParamInterface<SecretCase>
{
protected:
    void SetUp() override
    {
        MainLogTest::SetUp();
        ASSERT_TRUE(CGlobal::globalLogger());
        CGlobal::globalLogger()->setDebug(true);
    }
};

std::string debugEntry(const QString &line)
{
    return logEntry(CLogger::Debug, QStringLiteral("Command without EXE name: ") + line);
}

TEST_P(SecretLine, IsMaskedInEveryEntry)
{
    const SecretCase &c = GetParam();
    CCommandLineParser parser(nullptr);
    ConsoleCapture console;
    EXPECT_EQ(parser.parse(c.line), c.accepted);
    console.take();
    EXPECT_EQ(takeEntries(), c.entries);
    EXPECT_FALSE(QString::fromUtf8(wholeLog()).contains(QStringLiteral("Sekr3t"), Qt::CaseInsensitive));
    for (const SyslogRecord &record : syslog.take())
        EXPECT_FALSE(QString::fromUtf8(record.text).contains(QStringLiteral("Sekr3t"), Qt::CaseInsensitive));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SecretLine,
    ::testing::Values(
        SecretCase{"NoPrefix",
                   "set zolpassword=Sekr3t",
                   false,
                   {debugEntry("set zolpassword=<********>"),
                    infoEntry("Command set zolpassword=<********> is invalid"), kClosing}},
        SecretCase{"PasswordAsCommandWord",
                   "-zolpassword=Sekr3t",
                   false,
                   {debugEntry("-zolpassword=<********>"), infoEntry("Command ZOLPASSWORD=<********> is invalid"),
                    kClosing}},
        SecretCase{"DeployFinish",
                   "-deployfinish zolpassword=Sekr3t",
                   false,
                   {debugEntry("-deployfinish zolpassword=<********>"),
                    infoEntry("Inside validateParametersInstallFinishCommand rest of the command "
                              "zolpassword=<********>"),
                    infoEntry("Parameter name ZOLPASSWORD"), kClosing}},
        SecretCase{"BarePasswordKey", "-stage ZOLPASSWORD Sekr3t", false,
                   {debugEntry("-stage ZOLPASSWORD <********>"), kClosing}},
        SecretCase{"AppAccountSwitch", "appaccount create -u a -p Sekr3t", true,
                   {debugEntry("appaccount create -u a -p <********>")}},
        SecretCase{"AppAccountSwitchDoubledBlank", "appaccount create -u a -p  Sekr3t", true,
                   {debugEntry("appaccount create -u a -p  <********>")}},
        SecretCase{"AppAccountSwitchWithEquals", "appaccount create -P=Sekr3t", true,
                   {debugEntry("appaccount create -P=<********>")}},
        SecretCase{"PasswordWithEquals", "-stage zolpassword=a=Sekr3t", true,
                   {debugEntry("-stage zolpassword=<********>")}},
        SecretCase{"PasswordAfterWhiteSpace", "-set \tzolpassword=Sekr3t", true,
                   {debugEntry("-set \tzolpassword=<********>")}},
        SecretCase{"SetPassword", "-set zolpassword=Sekr3t", true, {debugEntry("-set zolpassword=<********>")}},
        SecretCase{"UrlCredentials",
                   "-set baselineuri=https://admin:Sekr3t@zol.example/b.iso",
                   true,
                   {infoEntry("the masked uri is : baselineuri=https://<********>zol.example/b.iso"),
                    debugEntry("-set baselineuri=https://<********>zol.example/b.iso")}}),
    [](const ::testing::TestParamInfo<SecretCase> &info) { return std::string(info.param.name); });

TEST_F(MainLogTest, DebugEntryIsLeftOutWhileDebuggingIsOff)
{
    CCommandLineParser parser(nullptr);
    EXPECT_TRUE(parser.parse(QStringLiteral("-set baselineuri=https://admin:Sekr3t@zol.example/b.iso")));
    EXPECT_TRUE(takeEntries().empty());
}

} // namespace
