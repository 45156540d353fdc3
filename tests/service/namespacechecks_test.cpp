// The checks of the program's root and Settings namespaces and of the
// manager's task settings, on documents read from JSON as the controller
// sends them: the answer, and every log entry in order.
#include "logentries.h"
#include "namespacedocuments.h"
#include "recorddescribe.h"

#include "state/qntasksettingsns.h"
#include "state/zrtoolsns.h"
#include "state/zrtoolssettingsns.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

typedef std::vector<std::string> Entries;

const QString kEmptyStaging = QStringLiteral("Invalid options: Staging directory path cannot be empty");
const QString kModeWords =
    QStringLiteral("Invalid options: Supported values are OnDemand, AutoStage, AutoDeploy or AutoDeployReboot");
const QString kUriForm = QStringLiteral("Invalid options: Baselineuri value must start with http/https and end with .iso");
const QString kMessageLength = QStringLiteral("Invalid options: Maximum allowed length for rebootmessage is 256 characters");

using namespacedocuments::kRootDocument;
using namespacedocuments::kSettingsDocument;

// Stands for "no value" where a case removes a member.
const std::string kRemoved;

// The document with one member replaced by a JSON value, or removed for
// kRemoved; a nested member is named with a dot.
std::string withMember(const std::string &document, const char *path, const std::string &value)
{
    Json::Value root;
    Json::CharReaderBuilder reader;
    std::string errors;
    std::istringstream input(document);
    if (!Json::parseFromStream(reader, input, &root, &errors))
        return std::string();
    Json::Value *holder = &root;
    std::string member = path;
    const size_t dot = member.find('.');
    if (dot != std::string::npos) {
        holder = &root[member.substr(0, dot)];
        member = member.substr(dot + 1);
    }
    if (value.empty()) {
        holder->removeMember(member);
    } else {
        Json::Value parsed;
        std::istringstream valueInput(value);
        if (!Json::parseFromStream(reader, valueInput, &parsed, &errors))
            return std::string();
        (*holder)[member] = parsed;
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, root);
}

// A namespace object filled as the adapter fills it: the body parsed into a
// record and assigned in.
template <typename Namespace>
std::unique_ptr<Namespace> filled(const std::string &json)
{
    const HSharedPtr document = CHIntent::fromJsonString(QString::fromStdString(json));
    if (!document)
        return nullptr;
    std::unique_ptr<Namespace> object(new Namespace());
    object->assign(*document);
    return object;
}

QString jsonText(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

struct MemberCase
{
    const char *name;
    const char *member;
    // JSON text, or kRemoved.
    std::string value;
    bool valid;
    Entries entries;
};

void PrintTo(const MemberCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string caseName(const ::testing::TestParamInfo<MemberCase> &info)
{
    return info.param.name;
}

// --- the root namespace ------------------------------------------------------

class RootNamespaceMember : public MainLogTest, public ::testing::WithParamInterface<MemberCase>
{
};

TEST_P(RootNamespaceMember, PassesOrIsLogged)
{
    const MemberCase &c = GetParam();
    const std::unique_ptr<CZRToolsNS> root = filled<CZRToolsNS>(withMember(kRootDocument, c.member, c.value));
    ASSERT_TRUE(root);
    ConsoleCapture console;
    EXPECT_EQ(root->validate(), c.valid);
    EXPECT_EQ(takeEntries(), c.entries);
}

INSTANTIATE_TEST_SUITE_P(
    Members, RootNamespaceMember,
    ::testing::Values(
        MemberCase{"PollingIntervalLowest", "PollingIntervalInMinutes", "2", true, {}},
        MemberCase{"PollingIntervalHighest", "PollingIntervalInMinutes", "1440", true, {}},
        MemberCase{"PollingIntervalOne", "PollingIntervalInMinutes", "1", false,
                   {infoEntry("PollingIntervalInMinutes value 1 is invalid")}},
        MemberCase{"PollingIntervalZero", "PollingIntervalInMinutes", "0", false,
                   {infoEntry("PollingIntervalInMinutes value 0 is invalid")}},
        MemberCase{"PollingIntervalNegative", "PollingIntervalInMinutes", "-5", false,
                   {infoEntry("PollingIntervalInMinutes value -5 is invalid")}},
        MemberCase{"PollingIntervalAbove", "PollingIntervalInMinutes", "1441", false,
                   {infoEntry("PollingIntervalInMinutes value 1441 is invalid")}},
        // Its low 32 bits would read as 2.
        MemberCase{"PollingIntervalBeyond32Bits", "PollingIntervalInMinutes", "4294967298", false,
                   {infoEntry("PollingIntervalInMinutes value 4294967298 is invalid")}},
        MemberCase{"PollingIntervalMissing", "PollingIntervalInMinutes", kRemoved, false,
                   {infoEntry("Unable to find polling interval in pevra settings namespace")}},
        MemberCase{"PollingIntervalAsObject", "PollingIntervalInMinutes", R"({"Minutes":5})", false,
                   {infoEntry("Unable to find polling interval in pevra settings namespace")}},
        MemberCase{"StagingDirectoryEmpty", "StagingDirectory", R"("")", false,
                   {infoEntry(kEmptyStaging), infoEntry("Staging directory value  is invalid")}},
        MemberCase{"StagingDirectoryMissing", "StagingDirectory", kRemoved, false,
                   {infoEntry("Unable to find Staging directory in pevra settings namespace")}},
        MemberCase{"ModeStoredForm", "Mode", R"("autodeploy")", true, {}},
        MemberCase{"ModeCapitals", "Mode", R"("ONDEMAND")", true, {}},
        MemberCase{"ModePrefixOnly", "Mode", R"("auto")", false,
                   {infoEntry(kModeWords), infoEntry("Mode value auto is invalid")}},
        MemberCase{"ModeMissing", "Mode", kRemoved, false, {infoEntry("Unable to find mode in pevra namespace")}},
        MemberCase{"RequestorAnyCase", "OperationRequestor", R"("os ADMINISTRATOR")", true, {}},
        MemberCase{"RequestorQuinsar", "OperationRequestor", R"("ZRQuinsar")", true, {}},
        MemberCase{"RequestorFenlow", "OperationRequestor", R"("fenlow")", true, {}},
        MemberCase{"RequestorOther", "OperationRequestor", R"("Someone")", false,
                   {errorEntry("OperationRequestor value Someone is invalid")}},
        MemberCase{"RequestorMissing", "OperationRequestor", kRemoved, false,
                   {errorEntry("Unable to find OperationRequestor in zrpevra namespace")}}),
    caseName);

TEST_F(MainLogTest, ARootDocumentWithoutMembersNamesEachMissingOne)
{
    const std::unique_ptr<CZRToolsNS> root = filled<CZRToolsNS>(R"({"ID":"ZRPEVRA"})");
    ASSERT_TRUE(root);
    ConsoleCapture console;
    EXPECT_FALSE(root->validate());
    // Nothing reached the SET value check.
    EXPECT_EQ(console.take(), "");
    EXPECT_EQ(takeEntries(), (Entries{infoEntry("Unable to find polling interval in pevra settings namespace"),
                                      infoEntry("Unable to find Staging directory in pevra settings namespace"),
                                      infoEntry("Unable to find mode in pevra namespace"),
                                      errorEntry("Unable to find OperationRequestor in zrpevra namespace")}));
}

TEST_F(MainLogTest, ARootDocumentFailingEveryMemberLogsEachInOrder)
{
    const std::unique_ptr<CZRToolsNS> root = filled<CZRToolsNS>(
        R"({"PollingIntervalInMinutes":0,"StagingDirectory":"","Mode":"auto","OperationRequestor":"Nobody"})");
    ASSERT_TRUE(root);
    const QString before = describeRecord(*root);
    ConsoleCapture console;
    EXPECT_FALSE(root->validate());
    EXPECT_EQ(console.take(), (kEmptyStaging + QLatin1Char('\n') + kModeWords + QLatin1Char('\n')).toStdString());
    EXPECT_EQ(takeEntries(), (Entries{infoEntry("PollingIntervalInMinutes value 0 is invalid"), infoEntry(kEmptyStaging),
                                      infoEntry("Staging directory value  is invalid"), infoEntry(kModeWords),
                                      infoEntry("Mode value auto is invalid"),
                                      errorEntry("OperationRequestor value Nobody is invalid")}));
    EXPECT_EQ(describeRecord(*root), before);
}

// --- the Settings namespace --------------------------------------------------

class SettingsNamespaceMember : public MainLogTest, public ::testing::WithParamInterface<MemberCase>
{
};

TEST_P(SettingsNamespaceMember, PassesOrIsLogged)
{
    const MemberCase &c = GetParam();
    const std::unique_ptr<CZRToolsSettingsNS> settings =
        filled<CZRToolsSettingsNS>(withMember(kSettingsDocument, c.member, c.value));
    ASSERT_TRUE(settings);
    ConsoleCapture console;
    EXPECT_EQ(settings->validate(), c.valid);
    EXPECT_EQ(takeEntries(), c.entries);
}

const std::string kLongestMessage = std::string(256, 'm');
const std::string kTooLongMessage = std::string(257, 'm');

INSTANTIATE_TEST_SUITE_P(
    Members, SettingsNamespaceMember,
    ::testing::Values(
        MemberCase{"AsShipped", "RebootAllowed", "true", true, {}},
        MemberCase{"BaselineNoneAnyCase", "UriBaseline", R"("NONE")", true, {}},
        MemberCase{"BaselineCapitals", "UriBaseline", R"("HTTPS://server/Baseline.ISO")", true, {}},
        MemberCase{"BaselineOtherExtension", "UriBaseline", R"("http://server/baseline.img")", false,
                   {infoEntry(kUriForm), infoEntry("Baseline uri value http://server/baseline.img is invalid")}},
        MemberCase{"BaselineOtherScheme", "UriBaseline", R"("ftp://server/baseline.iso")", false,
                   {infoEntry(kUriForm), infoEntry("Baseline uri value ftp://server/baseline.iso is invalid")}},
        MemberCase{"BaselineMissing", "UriBaseline", kRemoved, false,
                   {infoEntry("Unable to find Baseline uri in pevra settings namespace")}},
        MemberCase{"AdditionalBaselineNotAUri", "AdditionalBaseline", R"("later")", false,
                   {infoEntry(kUriForm), infoEntry("Additional Baseline uri value later is invalid")}},
        MemberCase{"AdditionalBaselineMissing", "AdditionalBaseline", kRemoved, false,
                   {infoEntry("Unable to find Additional Baseline uri in pevra settings namespace")}},
        MemberCase{"RequestStatusUpdateState", "RequestStatus", R"("InstalledPendingReboot")", true, {}},
        MemberCase{"RequestStatusLastState", "RequestStatus", R"("scheduled")", true, {}},
        MemberCase{"RequestStatusIdleAnyCase", "RequestStatus", R"("IDLE")", true, {}},
        MemberCase{"RequestStatusOther", "RequestStatus", R"("Done")", false,
                   {infoEntry("Request Status value Done is invalid")}},
        MemberCase{"RequestStatusMissing", "RequestStatus", kRemoved, false,
                   {infoEntry("Unable to find request status in pevra settings namespace")}},
        MemberCase{"OperationModeOffline", "OperationMode", R"("offline")", true, {}},
        MemberCase{"OperationModeOther", "OperationMode", R"("Paused")", false,
                   {infoEntry("Operation Mode value Paused is invalid")}},
        MemberCase{"OperationModeMissing", "OperationMode", kRemoved, false,
                   {infoEntry("Unable to find Operation Mode in pevra settings namespace")}},
        MemberCase{"DelayLowest", "RebootOptions.DelaySeconds", "60", true, {}},
        MemberCase{"DelayHighest", "RebootOptions.DelaySeconds", "3600", true, {}},
        MemberCase{"DelayBelow", "RebootOptions.DelaySeconds", "59", false,
                   {infoEntry("Reboot delay value 59 is invalid")}},
        MemberCase{"DelayAbove", "RebootOptions.DelaySeconds", "3601", false,
                   {infoEntry("Reboot delay value 3601 is invalid")}},
        MemberCase{"DelayMissing", "RebootOptions.DelaySeconds", kRemoved, false,
                   {infoEntry("Unable to find reboot delay in pevra settings namespace")}},
        MemberCase{"MessageLongest", "RebootOptions.RebootMessage", "\"" + kLongestMessage + "\"", true, {}},
        MemberCase{"MessageTooLong", "RebootOptions.RebootMessage", "\"" + kTooLongMessage + "\"", false,
                   {infoEntry(kMessageLength),
                    infoEntry(QStringLiteral("Reboot message value %1 is invalid")
                                  .arg(QString::fromStdString(kTooLongMessage)))}},
        MemberCase{"MessageMissing", "RebootOptions.RebootMessage", kRemoved, false,
                   {infoEntry("Unable to find reboot message in pevra settings namespace")}},
        MemberCase{"ActionYes", "RebootOptions.Action", R"("Yes")", true, {}},
        MemberCase{"ActionNo", "RebootOptions.Action", R"("no")", true, {}},
        MemberCase{"ActionIfNeededAnyCase", "RebootOptions.Action", R"("ifneeded")", true, {}},
        MemberCase{"ActionNever", "RebootOptions.Action", R"("NEVER")", true, {}},
        MemberCase{"ActionOther", "RebootOptions.Action", R"("Sometimes")", false,
                   {infoEntry("Reboot action value Sometimes is invalid")}},
        MemberCase{"ActionMissing", "RebootOptions.Action", kRemoved, false,
                   {infoEntry("Unable to find reboot action in pevra settings namespace")}},
        MemberCase{"OptionsMissing", "RebootOptions", kRemoved, false,
                   {infoEntry("Unable to find reboot options in pevra settings namespace")}},
        MemberCase{"OptionsNotARecord", "RebootOptions", R"("soon")", false,
                   {infoEntry("Unable to find reboot options in pevra settings namespace")}},
        MemberCase{"RebootAllowedFalse", "RebootAllowed", "false", true, {}},
        MemberCase{"RebootAllowedMissing", "RebootAllowed", kRemoved, false,
                   {infoEntry("Unable to find reboot allowed flag in pevra settings namespace")}}),
    caseName);

TEST_F(MainLogTest, SettingsWithoutRebootOptionsStillCheckRebootAllowed)
{
    const std::unique_ptr<CZRToolsSettingsNS> settings = filled<CZRToolsSettingsNS>(
        withMember(withMember(kSettingsDocument, "RebootOptions", kRemoved), "RebootAllowed", kRemoved));
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->validate());
    EXPECT_EQ(takeEntries(), (Entries{infoEntry("Unable to find reboot options in pevra settings namespace"),
                                      infoEntry("Unable to find reboot allowed flag in pevra settings namespace")}));
}

TEST_F(MainLogTest, SettingsFailingSeveralMembersLogEachInOrder)
{
    const std::unique_ptr<CZRToolsSettingsNS> settings = filled<CZRToolsSettingsNS>(
        R"({"UriBaseline":"http://server/b.img","RequestStatus":"Done","OperationMode":"Online",)"
        R"("RebootOptions":{"DelaySeconds":59,"Action":"Sometimes"}})");
    ASSERT_TRUE(settings);
    const QString before = describeRecord(*settings);
    ConsoleCapture console;
    EXPECT_FALSE(settings->validate());
    EXPECT_EQ(console.take(), (kUriForm + QLatin1Char('\n')).toStdString());
    EXPECT_EQ(takeEntries(),
              (Entries{infoEntry(kUriForm), infoEntry("Baseline uri value http://server/b.img is invalid"),
                       infoEntry("Unable to find Additional Baseline uri in pevra settings namespace"),
                       infoEntry("Request Status value Done is invalid"), infoEntry("Reboot delay value 59 is invalid"),
                       infoEntry("Unable to find reboot message in pevra settings namespace"),
                       infoEntry("Reboot action value Sometimes is invalid"),
                       infoEntry("Unable to find reboot allowed flag in pevra settings namespace")}));
    EXPECT_EQ(describeRecord(*settings), before);
}

TEST_F(MainLogTest, ARefusedBaselineUriIsLoggedWithItsCredentialsMasked)
{
    const QString uri = QStringLiteral("https://admin:s3cret@server/baseline.img");
    const QString masked = QStringLiteral("https://<********>server/baseline.img");
    const std::unique_ptr<CZRToolsSettingsNS> settings = filled<CZRToolsSettingsNS>(
        withMember(kSettingsDocument, "AdditionalBaseline", jsonText(uri).toStdString()));
    ASSERT_TRUE(settings);
    ConsoleCapture console;
    EXPECT_FALSE(settings->validate());
    EXPECT_EQ(console.take(), (kUriForm + QLatin1Char('\n')).toStdString());
    EXPECT_EQ(takeEntries(), (Entries{infoEntry(kUriForm), infoEntry(QStringLiteral("the masked uri is : ") + masked),
                                      infoEntry(QStringLiteral("Additional Baseline uri value %1 is invalid").arg(masked))}));
    EXPECT_FALSE(wholeLog().contains("s3cret"));
    // The document keeps the URI as it was.
    EXPECT_EQ(settings->getString(QStringLiteral("AdditionalBaseline")), uri);
}

// --- the manager's task settings ---------------------------------------------

struct TaskSettingsCase
{
    const char *name;
    std::string document;
    bool valid;
    Entries entries;
};

void PrintTo(const TaskSettingsCase &c, std::ostream *os)
{
    *os << c.name;
}

// One task; each part is JSON text, or empty to leave the member out.
std::string task(const std::string &baselineSettings, const std::string &taskResults)
{
    std::string properties;
    if (!baselineSettings.empty())
        properties += R"("BaselineSettings":)" + baselineSettings;
    if (!taskResults.empty())
        properties += (properties.empty() ? "" : ",") + std::string(R"("TaskResults":)") + taskResults;
    return R"({"Name":"task","Properties":{)" + properties + "}}";
}

std::string taskList(const std::vector<std::string> &tasks)
{
    std::string list;
    for (const std::string &t : tasks)
        list += (list.empty() ? "" : ",") + t;
    return R"({"TaskSettings":[)" + list + "]}";
}

const std::string kStorageSettings = R"({"Type":"storage","ProgramName":"raidtool","Order":2})";
const std::string kRunning = R"({"TaskState":"Running"})";

const QString kTaskSettingsMissing =
    QStringLiteral("Unable to read TaskSettings from zrserversettings/tasksettings namespace");

std::string programNameEntry(const QString &value)
{
    return errorEntry(
        QStringLiteral("Error in ProgramName value %1 read from zrserversettings/tasksettings namespace is invalid")
            .arg(value));
}
const std::string kOrderEntry =
    errorEntry("Error in Order value -3276890 read from zrserversettings/tasksettings namespace is invalid");
std::string taskStateEntry(const QString &value)
{
    return errorEntry(
        QStringLiteral("TaskSate value %1 read from zrserversettings/tasksettings namespace is invalid").arg(value));
}
std::string missingEntry(const char *member)
{
    return warnEntry(QStringLiteral("Unable to read %1 from zrserversettings/tasksettings namespace")
                         .arg(QString::fromLatin1(member)));
}

class ManagerTaskSettings : public MainLogTest, public ::testing::WithParamInterface<TaskSettingsCase>
{
};

TEST_P(ManagerTaskSettings, JudgeEveryTask)
{
    const TaskSettingsCase &c = GetParam();
    const std::unique_ptr<CQNTaskSettingsNS> settings = filled<CQNTaskSettingsNS>(c.document);
    ASSERT_TRUE(settings) << c.document;
    const QString before = describeRecord(*settings);
    EXPECT_EQ(settings->validate(), c.valid);
    EXPECT_EQ(takeEntries(), c.entries);
    EXPECT_EQ(describeRecord(*settings), before);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ManagerTaskSettings,
    ::testing::Values(
        TaskSettingsCase{"NoTaskSettings", R"({"Name":"tasks"})", false, {warnEntry(kTaskSettingsMissing)}},
        TaskSettingsCase{"TaskSettingsText", R"({"TaskSettings":"none"})", false, {warnEntry(kTaskSettingsMissing)}},
        TaskSettingsCase{"TaskSettingsTexts", R"({"TaskSettings":["a","b"]})", false, {warnEntry(kTaskSettingsMissing)}},
        TaskSettingsCase{"TaskSettingsEmptyList", R"({"TaskSettings":[]})", true, {}},
        TaskSettingsCase{"BiosInCapitals",
                         taskList({task(R"({"Type":"BIOS","ProgramName":"biostool","Order":1})", kRunning)}), true, {}},
        TaskSettingsCase{"StorageComplete", taskList({task(kStorageSettings, R"({"TaskState":"Idle"})")}), true, {}},
        TaskSettingsCase{"StorageEmptyProgramName",
                         taskList({task(R"({"Type":"storage","ProgramName":"","Order":1})", kRunning)}), false,
                         {programNameEntry("")}},
        TaskSettingsCase{"StorageWithoutOrder",
                         taskList({task(R"({"Type":"storage","ProgramName":"raidtool"})", kRunning)}), false,
                         {kOrderEntry}},
        TaskSettingsCase{"StorageWithoutEither", taskList({task(R"({"Type":"Storage"})", kRunning)}), false,
                         {programNameEntry(""), kOrderEntry}},
        // Its results are not looked at once the program name failed.
        TaskSettingsCase{"StorageFailingBeforeItsState",
                         taskList({task(R"({"Type":"storage","Order":1})", R"({"TaskState":"bogus"})")}), false,
                         {programNameEntry("")}},
        TaskSettingsCase{"OtherTypeNeedsNeither", taskList({task(R"({"Type":"firmware"})", R"({"TaskState":"Pending"})")}),
                         true, {}},
        TaskSettingsCase{"NoTypeFailsSilently", taskList({task(R"({"ProgramName":"x","Order":1})", kRunning)}), false,
                         {}},
        TaskSettingsCase{"StateInLowerCase", taskList({task(kStorageSettings, R"({"TaskState":"running"})")}), false,
                         {taskStateEntry("running")}},
        TaskSettingsCase{"StateUnknown", taskList({task(kStorageSettings, R"({"TaskState":"Done"})")}), false,
                         {taskStateEntry("Done")}},
        TaskSettingsCase{"StateMissing", taskList({task(kStorageSettings, R"({"Result":"x"})")}), false,
                         {missingEntry("TaskSate")}},
        TaskSettingsCase{"NoTaskResults", taskList({task(kStorageSettings, "")}), false, {missingEntry("TaskResults")}},
        TaskSettingsCase{"NoBaselineSettings", taskList({task("", R"({"TaskState":"bogus"})")}), false,
                         {missingEntry("BaselineSettings")}},
        TaskSettingsCase{"NoProperties", taskList({R"({"Name":"task"})", task(kStorageSettings, kRunning)}), false,
                         {missingEntry("Properties")}},
        TaskSettingsCase{"PropertiesNotARecord", taskList({R"({"Properties":"x"})"}), false,
                         {missingEntry("Properties")}},
        TaskSettingsCase{"InvalidThenValid",
                         taskList({task(kStorageSettings, R"({"TaskState":"Done"})"), task(kStorageSettings, kRunning)}),
                         false, {taskStateEntry("Done")}},
        TaskSettingsCase{"ValidThenInvalid",
                         taskList({task(kStorageSettings, kRunning), task(kStorageSettings, R"({"TaskState":"Done"})")}),
                         false, {taskStateEntry("Done")}},
        TaskSettingsCase{"EveryTaskJudged",
                         taskList({task(kStorageSettings, R"({"TaskState":"first"})"),
                                   task(R"({"Type":"bios","Order":3})", kRunning),
                                   task(kStorageSettings, R"({"TaskState":"third"})")}),
                         false, {taskStateEntry("first"), programNameEntry(""), taskStateEntry("third")}}),
    [](const ::testing::TestParamInfo<TaskSettingsCase> &info) { return std::string(info.param.name); });

} // namespace
