// The manager's baseline document: which documents the agent understands
// before it acts on them, whether both force members are there, and the
// installation options a document asks for.
#include "norvainterface_fixture.h"

#include "dataservice/baselinedocument.h"

#include <ostream>

namespace {

using namespace interfacetest;

struct CheckCase
{
    const char *name;
    const char *document; // nullptr: never read
    int expected;
    Entries errors;       // the ERROR entries, in order
};

std::string rejected(const char *member)
{
    return errorEntry(QStringLiteral("PEVRA cannot understand member %1 on zrserversettings\n").arg(member));
}

std::string rejectedInInstallState(const char *member)
{
    return errorEntry(
        QStringLiteral("PEVRA cannot understand member %1 in InstallState on zrserversettings\n").arg(member));
}

const CheckCase kChecks[] = {
    {"NothingRead", nullptr, 0, {}},
    {"KnownMembersInAnyCase",
     R"({"baselineuri":"https://appliance.example/sp.iso","APPLIANCEURI":"x","Modified":1,"@odata.type":"t",)"
     R"("EnableZolQueuedUpdates":true,"InstallSchedule":{"DateTime":""},"Name":"n","Type":"t",)"
     R"("BaselineUriTimestamp":null})",
     0, {}},
    {"ForceInstallAsABool", R"({"ForceInstall":true,"Downgrade":false,"Rewrite":true})", 0, {}},
    {"ForceInstallAsText", R"({"ForceInstall":"true"})", 1, {rejected("ForceInstall")}},
    {"DowngradeAsANumber", R"({"Downgrade":1})", 1, {rejected("Downgrade")}},
    {"InstallTypeInAnotherCase", R"({"InstallType":"firmwareonly"})", 0, {}},
    {"InstallTypeOffline", R"({"InstallType":"FirmwareOnlyOffline"})", 0, {}},
    {"InstallTypeUnknown", R"({"InstallType":"SoftwareOnly"})", 1, {rejected("InstallType")}},
    {"StateActivationFailed", R"({"InstallState":{"State":"ActivationFailed"}})", 0, {}},
    {"StateNotFoundInAnotherCase", R"({"InstallState":{"State":"notfound"}})", 0, {}},
    {"StateActivateFailed", R"({"InstallState":{"State":"ActivateFailed"}})", 1,
     {rejectedInInstallState("State"), rejected("InstallState")}},
    {"StateIdle", R"({"InstallState":{"State":"Idle"}})", 1,
     {rejectedInInstallState("State"), rejected("InstallState")}},
    {"InstallStateWithoutState",
     R"({"InstallState":{"MessageID":"m","AdditionalMessageIDs":[],"InstalledStateTimestamp":"t",)"
     R"("UpdateSubOperationAllowed":"Stage","InstallOrStageOccurredViaMode":"Auto"}})",
     0, {}},
    {"InstallStateUnknownMember", R"({"InstallState":{"Progress":50}})", 1,
     {rejectedInInstallState("Progress"), rejected("InstallState")}},
    {"InstallStateNotARecord", R"({"InstallState":"Pending"})", 1, {rejected("InstallState")}},
    {"WaitTimeInSeconds", R"({"WaitTimeInSeconds":600})", 1, {rejected("WaitTimeInSeconds")}},
};

void PrintTo(const CheckCase &c, std::ostream *os) { *os << c.name; }

class BaselineDocumentCheck : public InterfaceTest, public ::testing::WithParamInterface<CheckCase>
{
};

TEST_P(BaselineDocumentCheck, AcceptsOnlyWhatTheAgentUnderstands)
{
    const CheckCase &c = GetParam();
    if (c.document) {
        ASSERT_TRUE(store(kBaseline, c.document));
        ASSERT_EQ(primed("ZrServerSettings"), 0);
    }
    log.takeEntries();
    EXPECT_EQ(norva->parseZrServerSettings(), c.expected);
    Entries errors;
    for (const std::string &entry : log.takeEntries()) {
        if (entry.rfind(errorEntry("").substr(0, 7), 0) == 0)
            errors.push_back(entry);
    }
    EXPECT_EQ(errors, c.errors);
    // The check reads only the cache.
    EXPECT_TRUE(sim.HttpsRequests().empty());
}

INSTANTIATE_TEST_SUITE_P(Interface, BaselineDocumentCheck, ::testing::ValuesIn(kChecks),
                         [](const ::testing::TestParamInfo<CheckCase> &info) { return std::string(info.param.name); });

TEST_F(InterfaceTest, EveryMemberLookedAtIsLogged)
{
    ASSERT_TRUE(store(kBaseline, R"({"InstallType":"FirmwareOnly","InstallState":{"State":"Pending"}})"));
    ASSERT_EQ(primed("ZrServerSettings"), 0);
    log.takeEntries();
    EXPECT_EQ(norva->parseZrServerSettings(), 0);
    Entries entries = log.takeEntries();
    std::sort(entries.begin(), entries.end());
    Entries expected = {infoEntry("member=InstallType\n"), infoEntry("installType=FirmwareOnly, ok=1\n"),
                        infoEntry("member=InstallState\n"), infoEntry("installStateMember=State\n"),
                        infoEntry("osSettingsStateStr=Pending, ok=1\n")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected);
}

TEST_F(InterfaceTest, TheManagerFixtureIsUnderstood)
{
    ASSERT_TRUE(sim.Op("dataservice_fixture", R"({"name":"firmwaredriverbaselinesettings"})"));
    ASSERT_EQ(primed("ZrServerSettings"), 0);
    EXPECT_EQ(norva->parseZrServerSettings(), 0);
    // Both address sets hold it.
    EXPECT_EQ(stored("/rest/v1/systems/1/zrserversettings/firmwaredriverbaselinesettings"), stored(kBaseline));
}

// ---- the force members and the installation options ----------------------------------------

struct OptionsCase
{
    const char *name;
    const char *document;
    bool rewrite, downgrade, firmwareOnly, softwareOnly;
};

const OptionsCase kOptions[] = {
    {"BothMembersFirmwareOnly", R"({"InstallType":"FirmwareOnly","Downgrade":true,"Rewrite":false})", false, true,
     true, false},
    {"BothMembersOfflineIgnoreTheForceFlag",
     R"({"InstallType":"FirmwareOnlyOffline","ForceInstall":true,"Downgrade":false,"Rewrite":true})", true, false,
     true, false},
    {"BothMembersWithDriversIgnoreTheForceFlag",
     R"({"InstallType":"FirmwareAndOSDrivers","ForceInstall":true,"Downgrade":true,"Rewrite":false})", false, true,
     false, false},
    {"NoForceFirmwareOnly", R"({"InstallType":"FirmwareOnly","ForceInstall":false})", false, false, true, false},
    {"NoForceWithDrivers", R"({"InstallType":"FirmwareAndOSDrivers"})", false, false, false, false},
    {"ForceFirmwareOnlyInAnotherCase", R"({"InstallType":"FIRMWAREONLY","ForceInstall":true})", true, true, true,
     false},
    {"ForceWithDriversAndOneForceMember",
     R"({"InstallType":"FirmwareAndOSDrivers","ForceInstall":true,"Downgrade":false})", true, true, true, true},
    {"ForceUnknownInstallType", R"({"InstallType":"Everything","ForceInstall":true})", false, false, false, false},
};

void PrintTo(const OptionsCase &c, std::ostream *os) { *os << c.name; }

class ManagerInstallationOptions : public InterfaceTest, public ::testing::WithParamInterface<OptionsCase>
{
};

TEST_P(ManagerInstallationOptions, FollowTheDocument)
{
    const OptionsCase &c = GetParam();
    ASSERT_TRUE(store(kBaseline, c.document));
    std::optional<QString> etag;
    COperatingSystemSettingsNS document;
    ASSERT_EQ(norva->getZrServerSettings(document, etag, false), 0);
    const HSharedPtr options = record(R"({"Rewrite":true,"Downgrade":true,"FirmwareOnly":true,"SoftwareOnly":true})");
    ASSERT_TRUE(options);
    EXPECT_EQ(norva->fillInstallationOptions(document, options), 0);
    EXPECT_EQ(options->getBoolValue("Rewrite"), c.rewrite);
    EXPECT_EQ(options->getBoolValue("Downgrade"), c.downgrade);
    EXPECT_EQ(options->getBoolValue("FirmwareOnly"), c.firmwareOnly);
    EXPECT_EQ(options->getBoolValue("SoftwareOnly"), c.softwareOnly);
    EXPECT_EQ(options->getMemberNames().size(), 4);
    EXPECT_EQ(norva->hasDowngradeAndRewrite(),
              document.hasMember("Downgrade") && document.hasMember("Rewrite"));
}

INSTANTIATE_TEST_SUITE_P(Interface, ManagerInstallationOptions, ::testing::ValuesIn(kOptions),
                         [](const ::testing::TestParamInfo<OptionsCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(InterfaceTest, TheForceMembersAreMissingWhenTheDocumentCannotBeRead)
{
    ASSERT_TRUE(answerWith(500, "GET", 3));
    EXPECT_FALSE(norva->hasDowngradeAndRewrite());
    // An options record given as null is left alone.
    const HSharedPtr document = record(R"({"InstallType":"FirmwareOnly","Downgrade":true,"Rewrite":true})");
    ASSERT_TRUE(document);
    EXPECT_EQ(norva->fillInstallationOptions(*document, HSharedPtr()), 0);
}

} // namespace
