// The command object: validation by command index, the readers of the
// parameter text (allowed keys in both forms, SET, CONFIGURE, the return
// code, VERSION, the file rules), the records they fill, and the masking of
// secrets for the log.
#include "commandtestsupport.h"
#include "logentries.h"

#include "platform/systempath.h"
#include "state/command.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <ostream>
#include <string>
#include <vector>

using namespace commandtest;
using namespace testsupport;

namespace {

typedef std::vector<Parameter> Parameters;

Parameter plain(const QString &name, const QString &value)
{
    return {name, value, -1};
}

const QString kPollingRange = QStringLiteral("Invalid options: Value given is out of range (2-1440)");

// ---- readers, by command index ---------------------------------------------

struct ReaderCase
{
    const char *name;
    int index;
    QString text;
    bool accepted;
    // What the parameter record holds afterwards; the command record holds
    // the same when the text was accepted, nothing otherwise.
    Parameters parameters;
    // Printed by a refused SET value.
    std::string console;
};

void PrintTo(const ReaderCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandReader : public MainLogTest, public ::testing::WithParamInterface<ReaderCase>
{
};

TEST_P(CommandReader, AcceptsRefusesAndRecords)
{
    const ReaderCase &c = GetParam();
    CCommand command(c.index, QStringLiteral("WORD"), c.text, nullptr);
    ConsoleCapture console;
    EXPECT_EQ(command.validate(), c.accepted);
    EXPECT_EQ(console.take(), c.console);

    EXPECT_EQ(parametersOf(command.parameterRecord()), c.parameters);
    const HSharedPtr record = command.commandRecord();
    ASSERT_TRUE(record);
    if (c.accepted) {
        EXPECT_EQ(record->getClassName(), QStringLiteral("command"));
        EXPECT_EQ(record->getString(QStringLiteral("command_name")), QStringLiteral("WORD"));
        EXPECT_EQ(record->getInt(QStringLiteral("command_index")), c.index);
        EXPECT_EQ(recordedParametersOf(record), c.parameters);
    } else {
        EXPECT_FALSE(record->hasMember(QStringLiteral("command_name")));
        EXPECT_FALSE(record->hasMember(QStringLiteral("parameters")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllowedKeys, CommandReader,
    ::testing::Values(
        ReaderCase{"StatusEmpty", StatusCommandIndex, "", true, {}, ""},
        ReaderCase{"StatusServerSettingsMixedCase", StatusCommandIndex, "ServerSettings", true,
                   {plain("SERVERSETTINGS", "")}, ""},
        ReaderCase{"StatusSimulateRefused", StatusCommandIndex, "simulate", false, {}, ""},
        ReaderCase{"StatusDoubleBlankRefusedButBothRead", StatusCommandIndex, "serversettings  ZOLUSERNAME=admin",
                   false, {plain("SERVERSETTINGS", ""), plain("ZOLUSERNAME", "admin")}, ""},
        ReaderCase{"StageSimulateAlone", StageCommandIndex, "simulate", true, {plain("SIMULATE", "")}, ""},
        ReaderCase{"StageBareWordTakesNextWord", StageCommandIndex, "simulate ZOLUSERNAME=admin", true,
                   {plain("SIMULATE", "ZOLUSERNAME=admin"), plain("ZOLUSERNAME", "admin")}, ""},
        ReaderCase{"StageCredentials", StageCommandIndex, "zolusername=admin zolpassword=pw", true,
                   {plain("ZOLUSERNAME", "admin"), plain("ZOLPASSWORD", "pw")}, ""},
        ReaderCase{"StagePasswordKeepsSecondEquals", StageCommandIndex, "zolpassword=a=b==", true,
                   {plain("ZOLPASSWORD", "a=b==")}, ""},
        ReaderCase{"StageEmptyValue", StageCommandIndex, "ZOLUSERNAME=", true, {plain("ZOLUSERNAME", "")}, ""},
        ReaderCase{"StageKeyTwiceKeepsBoth", StageCommandIndex, "zolusername=a ZolUserName=b", true,
                   {plain("ZOLUSERNAME", "a"), plain("ZOLUSERNAME", "b")}, ""},
        ReaderCase{"StageValueNotTrimmed", StageCommandIndex, QString::fromUtf8("zolusername=a\u00a0"), true,
                   {plain("ZOLUSERNAME", QString::fromUtf8("a\u00a0"))}, ""},
        ReaderCase{"StageKeyUpperCasedByUnicodeRules", StageCommandIndex, QString::fromUtf8("\u017fimulate"), true,
                   {plain("SIMULATE", "")}, ""},
        ReaderCase{"StageNoAutoVerifyRefused", StageCommandIndex, "noautoverify", false, {}, ""},
        ReaderCase{"StageUnknownThenKnownRefused", StageCommandIndex, "bogus simulate", false,
                   {plain("SIMULATE", "")}, ""},
        ReaderCase{"DeployNoAutoVerify", DeployCommandIndex, "noautoverify", true, {plain("NOAUTOVERIFY", "")}, ""},
        ReaderCase{"DeployOfflineHighSecurity", DeployCommandIndex, "offlinehighsecurity", true,
                   {plain("OFFLINEHIGHSECURITY", "")}, ""},
        ReaderCase{"DeployRebootNoAutoVerify", DeployRebootCommandIndex, "NoAutoVerify", true,
                   {plain("NOAUTOVERIFY", "")}, ""},
        ReaderCase{"DeployRebootOfflineRefused", DeployRebootCommandIndex, "offlinehighsecurity", false, {}, ""},
        ReaderCase{"ActivateForce", ActivateCommandIndex, "force", true, {plain("FORCE", "")}, ""},
        ReaderCase{"VerifyForce", VerifyCommandIndex, "Force", true, {plain("FORCE", "")}, ""},
        ReaderCase{"ClearStagingForceRefused", ClearStagingCommandIndex, "force", false, {}, ""},
        ReaderCase{"ClearStagingCertificateRefused", ClearStagingCommandIndex, "zolcertificate=/c.pem", false, {},
                   ""},
        ReaderCase{"StopCertificate", StopCommandIndex, "zolcertificate=/c.pem", true,
                   {plain("ZOLCERTIFICATE", "/c.pem")}, ""},
        ReaderCase{"StartSimulateRefused", StartCommandIndex, "simulate", false, {}, ""},
        ReaderCase{"CreateCredentialForm", AppAccountCreateCommandIndex, "-u bob -p pw", true,
                   {plain("-U", "bob"), plain("-P", "pw")}, ""},
        ReaderCase{"CreateCredentialFormSkipsOtherWords", AppAccountCreateCommandIndex,
                   "-u bob serversettings -p pw", true, {plain("-U", "bob"), plain("-P", "pw")}, ""},
        ReaderCase{"CreateCredentialFormSkipsEmptyWords", AppAccountCreateCommandIndex, "-u  bob -p pw", true,
                   {plain("-U", ""), plain("-P", "pw")}, ""},
        ReaderCase{"CreateUpperCaseSwitchesRefused", AppAccountCreateCommandIndex, "-U bob -P pw", false,
                   {plain("-U", "bob"), plain("-P", "pw")}, ""},
        ReaderCase{"CreatePasswordHoldingSwitchIsAValue", AppAccountCreateCommandIndex, "-u bob -p my-pass", true,
                   {plain("-U", "bob"), plain("-P", "my-pass")}, ""},
        ReaderCase{"CreateUserHoldingSwitchIsAValue", AppAccountCreateCommandIndex, "-u ad-user -p pw", true,
                   {plain("-U", "ad-user"), plain("-P", "pw")}, ""},
        ReaderCase{"CreatePasswordThatIsASwitch", AppAccountCreateCommandIndex, "-u bob -p -u", true,
                   {plain("-U", "bob"), plain("-P", "-u")}, ""},
        ReaderCase{"CreateUnknownSwitchStillRefused", AppAccountCreateCommandIndex, "-u bob -p pw -x-p y", false,
                   {plain("-U", "bob"), plain("-P", "pw")}, ""},
        ReaderCase{"CreateEmptyRefused", AppAccountCreateCommandIndex, "", false, {}, ""},
        ReaderCase{"StatusCredentialFormSwitchesRefused", StatusCommandIndex, "-u bob -p pw serversettings", false,
                   {}, ""}),
    [](const ::testing::TestParamInfo<ReaderCase> &info) { return std::string(info.param.name); });

Parameter setKey(const QString &name, const QString &value, int keyId)
{
    return {name, value, keyId};
}

INSTANTIATE_TEST_SUITE_P(
    Set, CommandReader,
    ::testing::Values(
        ReaderCase{"ModeAutoStage", SetCommandIndex, "mode=autostage", true,
                   {setKey("MODE", "autostage", SetKeyMode)}, ""},
        ReaderCase{"TwoPairs", SetCommandIndex, "Mode=OnDemand savelogs=true", true,
                   {setKey("MODE", "OnDemand", SetKeyMode), setKey("SAVELOGS", "true", SetKeySaveLogs)}, ""},
        ReaderCase{"EmptyTextRefused", SetCommandIndex, "", false, {}, ""},
        ReaderCase{"BareKeyRefused", SetCommandIndex, "mode", false, {}, ""},
        ReaderCase{"UnknownKeyThenValidPairRefused", SetCommandIndex, "bogus=1 mode=autostage", false,
                   {setKey("MODE", "autostage", SetKeyMode)}, ""},
        ReaderCase{"InternalKeyRefused", SetCommandIndex, "requeststatus=Idle", false, {}, ""},
        ReaderCase{"DoubleBlankRefusedButBothRead", SetCommandIndex, "mode=autostage  savelogs=false", false,
                   {setKey("MODE", "autostage", SetKeyMode), setKey("SAVELOGS", "false", SetKeySaveLogs)}, ""},
        ReaderCase{"RebootMessageOfTwoWordsRefused", SetCommandIndex, "rebootmessage=two words", false,
                   {setKey("REBOOTMESSAGE", "two", SetKeyRebootMessage)}, ""},
        ReaderCase{"RefusedValueShowsItsMessage", SetCommandIndex, "pollingintervalinminutes=1", false, {},
                   kPollingRange.toStdString() + "\n"},
        ReaderCase{"RefusedValueEndsReading", SetCommandIndex, "pollingintervalinminutes=1 mode=autostage", false,
                   {}, kPollingRange.toStdString() + "\n"},
        ReaderCase{"ValueRewrittenByItsCheck", SetCommandIndex, "force=firmware,all rebootallowed=yes", true,
                   {setKey("FORCE", "ALL", SetKeyForce), setKey("REBOOTALLOWED", "True", SetKeyRebootAllowed)}, ""},
        ReaderCase{"ValueTrimmedOfUnicodeSpace", SetCommandIndex,
                   QString::fromUtf8("stagingdirectory=/data/stage\u00a0\u2003"), true,
                   {setKey("STAGINGDIRECTORY", "/data/stage", SetKeyStagingDirectory)}, ""},
        ReaderCase{"UriKeepsEveryEquals", SetCommandIndex, "baselineuri=https://h/get?name=b.iso", true,
                   {setKey("BASELINEURI", "https://h/get?name=b.iso", SetKeyBaselineUri)}, ""},
        ReaderCase{"PasswordKeepsEveryEquals", SetCommandIndex, "zolpassword=p=w", true,
                   {setKey("ZOLPASSWORD", "p=w", SetKeyZolPassword)}, ""}),
    [](const ::testing::TestParamInfo<ReaderCase> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    OwnRules, CommandReader,
    ::testing::Values(
        ReaderCase{"ConfigureBios", ConfigureCommandIndex, "options=bios", true, {plain("OPTIONS", "bios")}, ""},
        ReaderCase{"ConfigureLocalStorage", ConfigureCommandIndex, "options=LocalStorage", true,
                   {plain("OPTIONS", "LocalStorage")}, ""},
        ReaderCase{"ConfigureOptionsTrimmedCaseKept", ConfigureCommandIndex,
                   QString::fromUtf8("Options=\u00a0Bios,Raid\u2003"), true, {plain("OPTIONS", "Bios,Raid")}, ""},
        ReaderCase{"ConfigureServerSettingsAndStage", ConfigureCommandIndex, "serversettings stage", true,
                   {plain("SERVERSETTINGS", ""), plain("STAGE", "")}, ""},
        ReaderCase{"ConfigureStageValueDropped", ConfigureCommandIndex, "stage=now", true, {plain("STAGE", "")}, ""},
        ReaderCase{"ConfigureRaidRefused", ConfigureCommandIndex, "options=raid", false, {}, ""},
        ReaderCase{"ConfigureBareOptionsRefused", ConfigureCommandIndex, "options", false, {}, ""},
        ReaderCase{"ConfigureEmptyRefused", ConfigureCommandIndex, "", false, {}, ""},
        ReaderCase{"ConfigureDoubleBlankRefused", ConfigureCommandIndex, "serversettings  stage", false,
                   {plain("SERVERSETTINGS", "")}, ""},
        ReaderCase{"DeployFinishEmpty", DeployFinishCommandIndex, "", true, {}, ""},
        ReaderCase{"DeployFinishReturnCode", DeployFinishCommandIndex, "pevrareturncode=3", true,
                   {plain("PEVRARETURNCODE", "3")}, ""},
        ReaderCase{"DeployFinishEmptyReturnCode", DeployFinishCommandIndex, "PevraReturnCode=", true,
                   {plain("PEVRARETURNCODE", "")}, ""},
        ReaderCase{"DeployFinishReturnCodeTrimmedNotANumber", DeployFinishCommandIndex,
                   QString::fromUtf8("pevrareturncode=\u00a0x=1"), true, {plain("PEVRARETURNCODE", "x=1")}, ""},
        ReaderCase{"DeployFinishBareRefused", DeployFinishCommandIndex, "pevrareturncode", false, {}, ""},
        ReaderCase{"DeployFinishThenOtherWordRefused", DeployFinishCommandIndex, "pevrareturncode=3 force", false,
                   {plain("PEVRARETURNCODE", "3")}, ""},
        ReaderCase{"DeployFinishAfterOtherWordRefused", DeployFinishCommandIndex, "force pevrareturncode=3", false,
                   {}, ""},
        ReaderCase{"DeployFinishDoubleBlankRefused", DeployFinishCommandIndex,
                   "pevrareturncode=3  pevrareturncode=4", false, {plain("PEVRARETURNCODE", "3")}, ""},
        ReaderCase{"QueuedUpdateReturnCode", ZolQueuedUpdateCommandIndex, "pevrareturncode=0", true,
                   {plain("PEVRARETURNCODE", "0")}, ""},
        ReaderCase{"QueuedUpdateEmpty", ZolQueuedUpdateCommandIndex, "", true, {}, ""},
        ReaderCase{"VersionEmpty", VersionCommandIndex, "", true, {}, ""},
        ReaderCase{"VersionShort", VersionCommandIndex, "short", true, {plain("short", "")}, ""},
        ReaderCase{"VersionShortCapitals", VersionCommandIndex, "SHORT", true, {plain("SHORT", "")}, ""},
        ReaderCase{"VersionShortThenWordRefused", VersionCommandIndex, "short x", false, {}, ""},
        ReaderCase{"VersionOtherWordRefused", VersionCommandIndex, "long", false, {}, ""}),
    [](const ::testing::TestParamInfo<ReaderCase> &info) { return std::string(info.param.name); });

// ---- the commands without parameters, and the indices that name none -------

struct IndexCase
{
    const char *name;
    int index;
};

void PrintTo(const IndexCase &c, std::ostream *os)
{
    *os << c.name;
}

class NoParameterCommand : public MainLogTest, public ::testing::WithParamInterface<IndexCase>
{
};

TEST_P(NoParameterCommand, AcceptsOnlyTheEmptyText)
{
    CCommand empty(GetParam().index, QStringLiteral("WORD"), QString(), nullptr);
    EXPECT_TRUE(empty.validate());
    EXPECT_TRUE(empty.commandRecord()->hasMember(QStringLiteral("command_name")));
    EXPECT_EQ(recordedParametersOf(empty.commandRecord()), Parameters());

    for (const QString &text : {QStringLiteral("force"), QStringLiteral(" ")}) {
        CCommand given(GetParam().index, QStringLiteral("WORD"), text, nullptr);
        EXPECT_FALSE(given.validate()) << text.toStdString();
        EXPECT_FALSE(given.commandRecord()->hasMember(QStringLiteral("command_name")));
    }
}

INSTANTIATE_TEST_SUITE_P(Indices, NoParameterCommand,
                         ::testing::Values(IndexCase{"Help", HelpCommandIndex},
                                           IndexCase{"Register", RegisterCommandIndex},
                                           IndexCase{"Deregister", DeregisterCommandIndex},
                                           IndexCase{"IsSelfUpdate", IsSelfUpdateCommandIndex},
                                           IndexCase{"ImportConfigFromRovan", ImportConfigFromRovanCommandIndex},
                                           IndexCase{"ClearZolCreds", ClearZolCredsCommandIndex},
                                           IndexCase{"ClearCertificate", ClearCertificateCommandIndex},
                                           IndexCase{"AppAccountDelete", AppAccountDeleteCommandIndex}),
                         [](const ::testing::TestParamInfo<IndexCase> &info) { return std::string(info.param.name); });

class IndexWithoutCommand : public MainLogTest, public ::testing::WithParamInterface<IndexCase>
{
};

TEST_P(IndexWithoutCommand, IsRefusedWithoutReadingTheText)
{
    for (const QString &text : {QString(), QStringLiteral("pevrareturncode=0"), QStringLiteral("mode=autostage")}) {
        CCommand command(GetParam().index, QStringLiteral("WORD"), text, nullptr);
        EXPECT_FALSE(command.validate()) << text.toStdString();
        EXPECT_EQ(parametersOf(command.parameterRecord()), Parameters());
        EXPECT_FALSE(command.commandRecord()->hasMember(QStringLiteral("command_name")));
    }
    EXPECT_TRUE(takeEntries().empty());
}

INSTANTIATE_TEST_SUITE_P(Indices, IndexWithoutCommand,
                         ::testing::Values(IndexCase{"None", NoCommandIndex},
                                           IndexCase{"Recovery", RecoveryCommandIndex},
                                           IndexCase{"ScheduledStageDeploy", ScheduledStageDeployCommandIndex},
                                           IndexCase{"TwentyFour", 24}, IndexCase{"ThirtyOne", 31},
                                           IndexCase{"Negative", -1}),
                         [](const ::testing::TestParamInfo<IndexCase> &info) { return std::string(info.param.name); });

// ---- the ESXi 7.0.0 host ----------------------------------------------------

class ESXi700Refusal : public MainLogTest, public ::testing::WithParamInterface<IndexCase>
{
};

TEST_P(ESXi700Refusal, RefusesOnlyOnThatHost)
{
    {
        ESXi700HostFlag other(false);
        CCommand command(GetParam().index, QStringLiteral("WORD"), QString(), nullptr);
        EXPECT_TRUE(command.validate());
    }
    ESXi700HostFlag esxi700(true);
    for (const QString &text : {QString(), QStringLiteral("zolusername=admin")}) {
        CCommand command(GetParam().index, QStringLiteral("WORD"), text, nullptr);
        EXPECT_FALSE(command.validate()) << text.toStdString();
        EXPECT_FALSE(command.commandRecord()->hasMember(QStringLiteral("command_name")));
    }
}

INSTANTIATE_TEST_SUITE_P(Indices, ESXi700Refusal,
                         ::testing::Values(IndexCase{"Register", RegisterCommandIndex},
                                           IndexCase{"Stop", StopCommandIndex},
                                           IndexCase{"Start", StartCommandIndex}),
                         [](const ::testing::TestParamInfo<IndexCase> &info) { return std::string(info.param.name); });

TEST_F(MainLogTest, OtherCommandsRunOnAnESXi700Host)
{
    ESXi700HostFlag esxi700(true);
    for (const int index : {StatusCommandIndex, DeregisterCommandIndex, VersionCommandIndex}) {
        CCommand command(index, QStringLiteral("WORD"), QString(), nullptr);
        EXPECT_TRUE(command.validate()) << index;
    }
}

// ---- the object's records ---------------------------------------------------

TEST(CommandRecords, ReinitialisingStartsFreshRecordsAndLeavesHandedOutOnesAlone)
{
    CCommand command(SetCommandIndex, QStringLiteral("SET"), QStringLiteral("mode=autostage"), nullptr);
    ASSERT_TRUE(command.validate());
    const HSharedPtr setRecord = command.commandRecord();
    EXPECT_EQ(command.currentKeyId(), SetKeyMode);
    EXPECT_EQ(command.settableKeys().size(), 20);
    EXPECT_EQ(command.internalKeys().size(), 10);

    command.initialize(StatusCommandIndex, QStringLiteral("STATUS"), QStringLiteral("serversettings"));
    EXPECT_EQ(command.currentKeyId(), -1);
    EXPECT_NE(command.commandRecord(), setRecord);
    EXPECT_EQ(parametersOf(command.parameterRecord()), Parameters());
    EXPECT_FALSE(command.commandRecord()->hasMember(QStringLiteral("command_name")));
    ASSERT_TRUE(command.validate());

    EXPECT_EQ(recordJson(setRecord),
              canonicalJson(R"({"command_name":"SET","command_index":6,"parameters":{"parameter":[)"
                            R"({"parameter_name":"MODE","parameter_value":"autostage","parameter_index":2}]}})"));
    EXPECT_EQ(recordJson(command.commandRecord()),
              canonicalJson(R"({"command_name":"STATUS","command_index":2,"parameters":{"parameter":[)"
                            R"({"parameter_name":"SERVERSETTINGS","parameter_value":"","parameter_index":-1}]}})"));
}

TEST(CommandRecords, FillingAgainTakesTheCurrentParameters)
{
    CCommand command(StageCommandIndex, QStringLiteral("STAGE"), QString(), nullptr);
    command.toJson();
    command.addParameter(QStringLiteral("SIMULATE"), QString());
    EXPECT_EQ(recordedParametersOf(command.commandRecord()), Parameters());
    command.toJson();
    EXPECT_EQ(recordedParametersOf(command.commandRecord()), Parameters{plain("SIMULATE", "")});
}

// ---- log entries of the readers ---------------------------------------------

TEST_F(MainLogTest, StatusAnnouncesItsCheck)
{
    CCommand command(StatusCommandIndex, QStringLiteral("STATUS"), QStringLiteral("serversettings"), nullptr);
    EXPECT_TRUE(command.validate());
    EXPECT_EQ(takeEntries(), std::vector<std::string>{infoEntry("Inside the validate parameter check for status")});
}

struct ReturnCodeLogCase
{
    const char *name;
    int index;
    QString text;
    std::vector<std::string> entries;
};

void PrintTo(const ReturnCodeLogCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReturnCodeLog : public MainLogTest, public ::testing::WithParamInterface<ReturnCodeLogCase>
{
};

TEST_P(ReturnCodeLog, NamesEveryWordReadAndMasksTheText)
{
    const ReturnCodeLogCase &c = GetParam();
    CCommand command(c.index, QStringLiteral("WORD"), c.text, nullptr);
    command.validate();
    EXPECT_EQ(takeEntries(), c.entries);
    EXPECT_FALSE(wholeLog().contains("Sekr3t"));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ReturnCodeLog,
    ::testing::Values(
        ReturnCodeLogCase{"DeployFinish",
                          DeployFinishCommandIndex,
                          QString::fromUtf8("pevrareturncode=\u00a03"),
                          {infoEntry(QString::fromUtf8("Inside validateParametersInstallFinishCommand rest of the "
                                                       "command pevrareturncode=\u00a03")),
                           infoEntry("Parameter name PEVRARETURNCODE"),
                           infoEntry(QString::fromUtf8("Parameter value \u00a03"))}},
        ReturnCodeLogCase{"QueuedUpdate",
                          ZolQueuedUpdateCommandIndex,
                          "pevrareturncode=0",
                          {infoEntry("Inside validateParametersZolQueuedUpdateCommand rest of the command "
                                     "pevrareturncode=0"),
                           infoEntry("Parameter name PEVRARETURNCODE"), infoEntry("Parameter value 0")}},
        ReturnCodeLogCase{"EmptyText",
                          DeployFinishCommandIndex,
                          "",
                          {infoEntry("Inside validateParametersInstallFinishCommand rest of the command "),
                           infoEntry("Parameter name ")}},
        ReturnCodeLogCase{"PasswordWord",
                          DeployFinishCommandIndex,
                          "zolpassword=Sekr3t",
                          {infoEntry("Inside validateParametersInstallFinishCommand rest of the command "
                                     "zolpassword=<********>"),
                           infoEntry("Parameter name ZOLPASSWORD")}},
        ReturnCodeLogCase{"PasswordAfterSwitch",
                          ZolQueuedUpdateCommandIndex,
                          "pevrareturncode=0 -p Sekr3t",
                          {infoEntry("Inside validateParametersZolQueuedUpdateCommand rest of the command "
                                     "pevrareturncode=0 -p <********>"),
                           infoEntry("Parameter name PEVRARETURNCODE"), infoEntry("Parameter value 0"),
                           infoEntry("Parameter name -P")}}),
    [](const ::testing::TestParamInfo<ReturnCodeLogCase> &info) { return std::string(info.param.name); });

// ---- the file rules -----------------------------------------------------------

class CommandFiles : public MainLogTest
{
protected:
    void SetUp() override
    {
        MainLogTest::SetUp();
        base = root.path() + QStringLiteral("/operator");
        ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/keys")));
        QFile file(base + QStringLiteral("/settings.cfg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Mode:  ondemand\n");
    }

    // The command validated, with its parameter record and whether the
    // command record was filled.
    bool validate(int index, const QString &text, Parameters &parameters)
    {
        CCommand command(index, QStringLiteral("WORD"), text, nullptr);
        const bool accepted = command.validate();
        parameters = parametersOf(command.parameterRecord());
        EXPECT_EQ(command.commandRecord()->hasMember(QStringLiteral("command_name")), accepted);
        if (accepted) {
            EXPECT_EQ(recordedParametersOf(command.commandRecord()), parameters);
        }
        return accepted;
    }

    QString base;
};

TEST_F(CommandFiles, ImportConfigNeedsAnExistingFileAndKeepsThePathAsTyped)
{
    Parameters parameters;
    const QString file = base + QStringLiteral("/settings.cfg");
    EXPECT_TRUE(validate(ImportConfigCommandIndex, file, parameters));
    EXPECT_EQ(parameters, Parameters{plain("FILENAME", file)});

    {
        WorkingDirectory inside(base);
        EXPECT_TRUE(validate(ImportConfigCommandIndex, QStringLiteral("settings.cfg"), parameters));
        EXPECT_EQ(parameters, Parameters{plain("FILENAME", "settings.cfg")});
        EXPECT_TRUE(validate(AddCertificateCommandIndex, QStringLiteral("./settings.cfg"), parameters));
        EXPECT_EQ(parameters, Parameters{plain("FILENAME", "./settings.cfg")});
    }

    EXPECT_FALSE(validate(ImportConfigCommandIndex, base + QStringLiteral("/missing.cfg"), parameters));
    EXPECT_FALSE(validate(ImportConfigCommandIndex, QString(), parameters));
    EXPECT_FALSE(validate(AddCertificateCommandIndex, QStringLiteral("   "), parameters));
    EXPECT_EQ(parameters, Parameters());
    EXPECT_TRUE(takeEntries().empty());
}

TEST_F(CommandFiles, ImportKeysTakesDirWordsNamingExistingPaths)
{
    Parameters parameters;
    const QString keys = base + QStringLiteral("/keys");
    const QString file = base + QStringLiteral("/settings.cfg");
    EXPECT_TRUE(validate(ImportKeysCommandIndex, QStringLiteral("DIR=") + keys, parameters));
    EXPECT_EQ(parameters, Parameters{plain("IMPORTKEYS", keys)});
    EXPECT_TRUE(validate(ImportKeysCommandIndex, QStringLiteral("dir=%1 Dir=%2").arg(keys, file), parameters));
    EXPECT_EQ(parameters, (Parameters{plain("IMPORTKEYS", keys), plain("IMPORTKEYS", file)}));

    EXPECT_FALSE(validate(ImportKeysCommandIndex, QStringLiteral("dir=") + base + QStringLiteral("/none"), parameters));
    EXPECT_FALSE(validate(ImportKeysCommandIndex, QStringLiteral("dir"), parameters));
    EXPECT_FALSE(validate(ImportKeysCommandIndex, QStringLiteral("keys=") + keys, parameters));
    EXPECT_FALSE(validate(ImportKeysCommandIndex, QString(), parameters));
    EXPECT_FALSE(validate(ImportKeysCommandIndex, QStringLiteral("dir=%1  dir=%1").arg(keys), parameters));
    EXPECT_EQ(parameters, Parameters{plain("IMPORTKEYS", keys)});
}

TEST_F(CommandFiles, ExportConfigIntoAnExistingPlaceLogsNothing)
{
    Parameters parameters;
    EXPECT_TRUE(validate(ExportConfigCommandIndex, QString(), parameters));
    EXPECT_EQ(parameters, Parameters{plain("FILENAME", "")});
    const QString target = base + QStringLiteral("/keys/out.cfg");
    EXPECT_TRUE(validate(ExportConfigCommandIndex, target, parameters));
    EXPECT_EQ(parameters, Parameters{plain("FILENAME", target)});
    EXPECT_TRUE(validate(ExportConfigCommandIndex, QStringLiteral("out.cfg"), parameters));
    EXPECT_EQ(parameters, Parameters{plain("FILENAME", "out.cfg")});
    EXPECT_TRUE(takeEntries().empty());
}

TEST_F(CommandFiles, ExportConfigCreatesAMissingDirectory)
{
    Parameters parameters;
    const QString directory = base + QStringLiteral("/exports/new");
    const QString target = directory + QStringLiteral("/out.cfg");
    EXPECT_TRUE(validate(ExportConfigCommandIndex, target, parameters));
    EXPECT_EQ(parameters, Parameters{plain("FILENAME", target)});
    EXPECT_TRUE(QFileInfo(directory).isDir());
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(takeEntries(), (std::vector<std::string>{infoEntry("Absolute path of the file is " + directory),
                                                       infoEntry("Successfully created the location provided")}));
}

// A place that cannot be made is refused, and the console and the log say
// which path and why before the general refusal.
TEST_F(CommandFiles, ExportConfigRefusesAPlaceThatCannotBeCreated)
{
    const struct
    {
        const char *name;
        const char *below; // the export file, below base
        const char *location;
    } cases[] = {
        {"DirectlyBelowAFile", "/settings.cfg/out.cfg", "/settings.cfg"},
        {"DeeperBelowAFile", "/settings.cfg/sub/out.cfg", "/settings.cfg/sub"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Parameters parameters;
        const QString target = base + QLatin1String(c.below);
        const QString location = base + QLatin1String(c.location);
        const QString why = QStringLiteral("Cannot export the settings to %1: the directory %2 cannot be made: "
                                           "%3/settings.cfg is not a directory")
                                .arg(target, location, base);
        testsupport::ConsoleCapture console;
        EXPECT_FALSE(validate(ExportConfigCommandIndex, target, parameters));
        EXPECT_EQ(console.take(), why.toStdString() + "\n");
        // The entry stays in the parameter record; the command record is empty.
        EXPECT_EQ(parameters, Parameters{plain("FILENAME", target)});
        EXPECT_EQ(takeEntries(), (std::vector<std::string>{infoEntry("Absolute path of the file is " + location),
                                                           errorEntry(why),
                                                           infoEntry("Could not create the provided location")}));
        EXPECT_TRUE(QFileInfo(base + QStringLiteral("/settings.cfg")).isFile());
    }
}

// Qt turns a path holding a NUL into a relative one, which would create the
// directory below the working directory instead of where the path points.
TEST_F(CommandFiles, APathHoldingANulNamesNoFile)
{
    Parameters parameters;
    const QString nul(QChar(0));
    const QString file = base + QStringLiteral("/settings.cfg");
    EXPECT_FALSE(validate(ImportConfigCommandIndex, file + nul + QStringLiteral("x"), parameters));
    EXPECT_FALSE(validate(ImportKeysCommandIndex, QStringLiteral("dir=") + file + nul, parameters));
    {
        WorkingDirectory inside(base + QStringLiteral("/keys"));
        const QString target = QStringLiteral("out/new") + nul + QStringLiteral("x/s.cfg");
        EXPECT_FALSE(validate(ExportConfigCommandIndex, target, parameters));
        EXPECT_EQ(parameters, Parameters{plain("FILENAME", target)});
    }
    EXPECT_EQ(QDir(base + QStringLiteral("/keys")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(takeEntries(), std::vector<std::string>{infoEntry("Could not create the provided location")});
    EXPECT_FALSE(wholeLog().contains('\0'));
}

// A relative path is made below the working directory, where it lies on
// the host, also when its first name begins with ":" (which Qt would take
// for one of its resource paths and make where the process stands).
TEST_F(CommandFiles, ARelativeExportPathIsMadeBelowTheWorkingDirectory)
{
    for (const char *first : {"exports", ":exports"}) {
        SCOPED_TRACE(first);
        Parameters parameters;
        const QString target = QLatin1String(first) + QStringLiteral("/new/s.cfg");
        const QString location = base + QStringLiteral("/keys/") + QLatin1String(first) + QStringLiteral("/new");
        {
            WorkingDirectory inside(base + QStringLiteral("/keys"));
            EXPECT_TRUE(validate(ExportConfigCommandIndex, target, parameters));
        }
        EXPECT_EQ(parameters, Parameters{plain("FILENAME", target)});
        EXPECT_TRUE(QFileInfo(CSystemPath::resolve(location)).isDir());
        EXPECT_EQ(takeEntries(), (std::vector<std::string>{infoEntry("Absolute path of the file is " + location),
                                                           infoEntry("Successfully created the location provided")}));
    }
}

TEST_F(CommandFiles, ExportConfigDirectoryTestNeedsADirectory)
{
    CCommand command(ExportConfigCommandIndex, QStringLiteral("EXPORTCONFIG"), QString(), nullptr);
    EXPECT_TRUE(command.directoryExists(base + QStringLiteral("/keys/x")));
    EXPECT_FALSE(command.directoryExists(base + QStringLiteral("/settings.cfg/x")));
    EXPECT_TRUE(command.directoryExists(QStringLiteral("/x")));
    EXPECT_TRUE(command.directoryExists(QStringLiteral("x")));
    EXPECT_TRUE(command.fileExists(base + QStringLiteral("/keys")));
    EXPECT_FALSE(command.fileExists(QString()));
}

// ---- masking for the log ----------------------------------------------------

struct MaskCase
{
    const char *name;
    QString text;
    QString masked;
};

void PrintTo(const MaskCase &c, std::ostream *os)
{
    *os << c.name;
}

class LogMask : public MainLogTest, public ::testing::WithParamInterface<MaskCase>
{
};

TEST_P(LogMask, HidesEveryPasswordValue)
{
    EXPECT_EQ(CCommand::maskForLog(GetParam().text), GetParam().masked);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LogMask,
    ::testing::Values(
        MaskCase{"NothingSecret", "-stage simulate zolusername=admin -u bob",
                 "-stage simulate zolusername=admin -u bob"},
        MaskCase{"PasswordPair", "zolusername=a zolpassword=Sekr3t", "zolusername=a zolpassword=<********>"},
        MaskCase{"PasswordPairAnyCase", "ZolPassword=Sekr3t", "ZolPassword=<********>"},
        MaskCase{"PasswordWithEquals", "zolpassword=a=b", "zolpassword=<********>"},
        MaskCase{"PasswordKeyByUnicodeRules", QString::fromUtf8("zolpa\u017fsword=Sekr3t"),
                 QString::fromUtf8("zolpa\u017fsword=<********>")},
        MaskCase{"PasswordKeyAfterWhiteSpace", "-set \tzolpassword=Sekr3t", "-set \tzolpassword=<********>"},
        MaskCase{"SwitchAfterWhiteSpace", QString::fromUtf8("-create \u00a0-p Sekr3t"),
                 QString::fromUtf8("-create \u00a0-p <********>")},
        MaskCase{"PasswordBehindSwitch", "--zolpassword=Sekr3t", "--zolpassword=<********>"},
        MaskCase{"EmptyPassword", "zolpassword=", "zolpassword=<********>"},
        MaskCase{"SwitchLowerCase", "-u a -p Sekr3t", "-u a -p <********>"},
        MaskCase{"SwitchUpperCase", "-U a -P Sekr3t", "-U a -P <********>"},
        MaskCase{"BarePasswordKey", "ZOLPASSWORD Sekr3t serversettings", "ZOLPASSWORD <********> serversettings"},
        MaskCase{"BarePasswordKeyLowerCase", "-stage zolpassword Sekr3t", "-stage zolpassword <********>"},
        MaskCase{"SwitchWithEquals", "-u=a -P=Sekr3t", "-u=a -P=<********>"},
        MaskCase{"SwitchAtTheEnd", "-u a -p", "-u a -p"},
        MaskCase{"DoubledBlankAfterSwitch", "-p  Sekr3t x", "-p  <********> x"},
        MaskCase{"SwitchTakenAsPassword", "-p -p Sekr3t", "-p <********> <********>"},
        MaskCase{"UrlCredentials", "baselineuri=https://admin:Sekr3t@zol.example/b.iso",
                 "baselineuri=https://<********>zol.example/b.iso"},
        MaskCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<MaskCase> &info) { return std::string(info.param.name); });

} // namespace
