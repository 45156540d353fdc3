// Controller facts against the simulated controller: its clock, the
// external managers of the service root, the security state of both
// controller families and the certificate-login settings.
#include "norvaadapter_fixture.h"

#include "zol/norvaadapter.h"

#include <algorithm>
#include <ostream>

namespace {

using namespace adaptertest;

size_t count(const Entries &entries, const std::string &entry)
{
    return static_cast<size_t>(std::count(entries.begin(), entries.end(), entry));
}

// ---- the clock --------------------------------------------------------------------------

TEST_F(AdapterTest, TheControllersClockIsReadEachTime)
{
    zolsimclient::Adapter adapter(controller);
    QString etag = "old";
    ASSERT_TRUE(sim.Op("date_time", R"({"value":"2024-05-01T13:45:00Z"})"));
    EXPECT_EQ(adapter.getZolDateTime(etag).toStdString(), "2024-05-01T13:45:00Z");
    ASSERT_TRUE(sim.Op("date_time", R"({"value":"2024-05-01T13:46:00+02:00"})"));
    EXPECT_EQ(adapter.getZolDateTime(etag).toStdString(), "2024-05-01T13:46:00+02:00");
    EXPECT_EQ(requestLines(), (std::vector<std::string>{"GET /redfish/v1/Managers/1/DateTime/",
                                                        "GET /redfish/v1/Managers/1/DateTime/"}));
    log.takeEntries();

    // An answer without the member is no time, but no failed read either.
    ASSERT_TRUE(sim.Op("date_time", R"({"value":null})"));
    EXPECT_EQ(adapter.getZolDateTime(etag), QString());
    EXPECT_EQ(count(log.takeEntries(), infoEntry("Unable to get ZOL Time at this moment.")), 0u);

    ASSERT_TRUE(answerWith(500, "GET", -1));
    EXPECT_EQ(adapter.getZolDateTime(etag), QString());
    EXPECT_EQ(count(log.takeEntries(), infoEntry("Unable to get ZOL Time at this moment.")), 1u);
}

TEST_F(AdapterTest, TheLegacyClockHasItsOwnAddress)
{
    zolsimclient::Adapter adapter(controller, false);
    ASSERT_TRUE(sim.Op("date_time", R"({"value":"2024-05-01T13:45:00Z"})"));
    QString etag;
    EXPECT_EQ(adapter.getZolDateTime(etag).toStdString(), "2024-05-01T13:45:00Z");
    EXPECT_EQ(requestLines(), std::vector<std::string>{"GET /rest/v1/Managers/1/DateTime"});
}

// ---- external managers --------------------------------------------------------------------

struct ManagerCase
{
    const char *name;
    const char *entries;  // the service root's ExternalManager texts, "null": no Oem
    bool skyve, quinsar;
    size_t skyveLines, quinsarLines;
};

void PrintTo(const ManagerCase &c, std::ostream *os) { *os << c.name; }

class ExternalManagers : public AdapterTest, public ::testing::WithParamInterface<ManagerCase>
{
};

TEST_P(ExternalManagers, AreFoundInTheServiceRoot)
{
    const ManagerCase &c = GetParam();
    ASSERT_TRUE(sim.Op("external_managers", std::string("{\"entries\":") + c.entries + "}")) << sim.LastError();
    zolsimclient::Adapter adapter(controller);
    EXPECT_EQ(adapter.isManagedBySkyve(), c.skyve);
    const Entries afterSkyve = log.takeEntries();
    EXPECT_EQ(adapter.isManagedByQuinsar(), c.quinsar);
    const Entries afterQuinsar = log.takeEntries();
    EXPECT_EQ(count(afterSkyve, infoEntry("Server Managed by EKV")), c.skyveLines);
    EXPECT_EQ(count(afterQuinsar, infoEntry("Server Managed by Quinsar")), c.quinsarLines);
    EXPECT_EQ(requestLines(), (std::vector<std::string>{"GET /redfish/v1/", "GET /redfish/v1/"}));
}

INSTANTIATE_TEST_SUITE_P(
    ServiceRoots, ExternalManagers,
    ::testing::Values(ManagerCase{"TwoLowerCaseCloudManagerEntries", R"(["skyve cloud", "managed by skyve"])", true,
                                  false, 2, 0},
                      ManagerCase{"InfrastructureManager", R"(["", "ZRV Quinsar 7.2"])", false, true, 0, 1},
                      ManagerCase{"TheManagersNameAloneIsNotTheProduct", R"(["Quinsar"])", false, false, 0, 0},
                      ManagerCase{"NoManagers", "[]", false, false, 0, 0},
                      ManagerCase{"NoOem", "null", false, false, 0, 0}),
    [](const ::testing::TestParamInfo<ManagerCase> &info) { return std::string(info.param.name); });

// ---- security state ---------------------------------------------------------------------------

struct SecurityCase
{
    const char *name;
    int type;
    const char *serviceState;   // the SecurityService member, "null": missing
    const char *channelState;   // what the host channel reports (types below 7); "": unreadable
    int result;
    const char *state;
    std::vector<std::string> errors;
};

void PrintTo(const SecurityCase &c, std::ostream *os) { *os << c.name; }

class SecurityState : public AdapterTest, public ::testing::WithParamInterface<SecurityCase>
{
};

TEST_P(SecurityState, IsReadFromTheControllersFamily)
{
    const SecurityCase &c = GetParam();
    controller.type = c.type;
    controller.channelSecurityState = c.channelState;
    const std::string value = std::string(c.serviceState) == "null" ? "null" : std::string("\"") + c.serviceState + "\"";
    ASSERT_TRUE(sim.Op("security_service", "{\"state\":" + value + "}"));
    testsupport::RecordingAuditLogFactory audit;
    zolsimclient::Adapter adapter(controller);
    QString state;
    EXPECT_EQ(adapter.getSecurityState(state), c.result);
    EXPECT_EQ(state.toStdString(), c.state);
    const Entries entries = log.takeEntries();
    for (const std::string &error : c.errors)
        EXPECT_EQ(count(entries, errorEntry(QString::fromStdString(error))), 1u) << error;
    CLogger::flushAuditLog(CGlobal::globalLogger());
    bool audited = false;
    for (const testsupport::ShippedBuffer &buffer : audit.recording.shipped)
        audited = audited || (buffer.code == CLogger::RunAudit &&
                              buffer.text.contains(QStringLiteral("security state is %1").arg(c.state).toUtf8()));
    EXPECT_EQ(audited, c.result == 0) << "a state read is logged on the service channel";
}

INSTANTIATE_TEST_SUITE_P(
    Controllers, SecurityState,
    ::testing::Values(
        SecurityCase{"SecureStandardAmongOtherWords", 7, "Mode SecureStandard active", "", 0, "SecureStandard", {}},
        SecurityCase{"FipsBeforeCnsa", 7, "FIPS CNSA", "", 0, "FIPS", {}},
        SecurityCase{"Cnsa", 7, "cnsa", "", 0, "CNSA", {}},
        SecurityCase{"AnUnknownStateIsNone", 7, "Production", "", 0, "None", {}},
        SecurityCase{"NoStateMember", 7, "null", "", 1, "", {"Failed to determine zol security state."}},
        SecurityCase{"ChannelHighSecurity", 5, "null", "High Security", 0, "High Security",
                     {"Fetching the security state for Zol 5/6.."}},
        SecurityCase{"ChannelUnreadable", 6, "FIPS", "", 1, "",
                     {"Failed to fetch security state for Zol 5/6.", "Failed to determine zol security state."}}),
    [](const ::testing::TestParamInfo<SecurityCase> &info) { return std::string(info.param.name); });

TEST_F(AdapterTest, AnUndetectedControllerHasNoSecurityState)
{
    controller.detected = false;
    zolsimclient::Adapter adapter(controller);
    QString state;
    EXPECT_EQ(adapter.getSecurityState(state), 1);
    EXPECT_EQ(count(log.takeEntries(),
                    errorEntry("Zol version could not be detected. Failed to determine security state.")),
              1u);
    EXPECT_TRUE(sim.HttpsRequests().empty());
}

// ---- certificate login ---------------------------------------------------------------------------

struct CertificateCase
{
    const char *name;
    const char *settings;  // arguments of certificate_authentication
    int result;
    bool login, strict;
};

void PrintTo(const CertificateCase &c, std::ostream *os) { *os << c.name; }

class CertificateLogin : public AdapterTest, public ::testing::WithParamInterface<CertificateCase>
{
};

TEST_P(CertificateLogin, ReadsBothFlags)
{
    const CertificateCase &c = GetParam();
    ASSERT_TRUE(sim.Op("certificate_authentication", c.settings));
    zolsimclient::Adapter adapter(controller);
    // Outputs start opposite to what is expected, so a missed write shows.
    bool login = !c.login, strict = !c.strict;
    EXPECT_EQ(adapter.getCertificateLoginSettings(login, strict), c.result);
    EXPECT_EQ(login, c.login);
    EXPECT_EQ(strict, c.strict);
    EXPECT_EQ(requestLines(),
              std::vector<std::string>{"GET /redfish/v1/Managers/1/SecurityService/CertificateAuthentication/"});
    const std::string line = QStringLiteral("isCertificateLoginEnabled is - %1 and isStrictCACModeEnabled is - %2")
                                 .arg(c.login ? 1 : 0)
                                 .arg(c.strict ? 1 : 0)
                                 .toStdString();
    EXPECT_EQ(count(log.takeEntries(), testsupport::infoEntry(QString::fromStdString(line))), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CertificateLogin,
    ::testing::Values(CertificateCase{"BothOn", R"({"login_enabled":true,"strict_cac":true})", 0, true, true},
                      CertificateCase{"LoginOnly", R"({"login_enabled":true,"strict_cac":false})", 0, true, false},
                      CertificateCase{"NeitherMemberCountsAsOff", R"({"login_enabled":null,"strict_cac":null})", 0,
                                      false, false}),
    [](const ::testing::TestParamInfo<CertificateCase> &info) { return std::string(info.param.name); });

TEST_F(AdapterTest, AFailedCertificateReadLeavesTheOutputs)
{
    ASSERT_TRUE(answerWith(404, "GET", -1));
    zolsimclient::Adapter adapter(controller);
    bool login = true, strict = true;
    EXPECT_EQ(adapter.getCertificateLoginSettings(login, strict), 72);
    EXPECT_TRUE(login);
    EXPECT_TRUE(strict);
}

} // namespace
