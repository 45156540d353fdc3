// The controller client's construction against the simulated controller:
// detection and its one retry, the app-id login over the virtual NIC with
// its credentials fallback and the expiry marker, and the channel logins of
// the older controllers with the security switch they leave.
#include "redfishlib_fixture.h"

#include "security/kivosecurity.h"

#include <fstream>
#include <ostream>

namespace {

using namespace redfishlibtest;

const std::string kFallback =
    infoEntry(QStringLiteral("AppId does not exist or login with appid failed. Performing login with credentials."));
const std::string kNoCredentials = infoEntry(QStringLiteral("Invalid credentials. Login not performed. "));

// ---- the virtual NIC (type 7) -------------------------------------------------

class VnicLogin : public RedfishLibSim
{
};

TEST_F(VnicLogin, WithoutAppAccountOrCredentialsNothingIsLoggedIn)
{
    auto lib = make();
    const Entries entries = log.takeEntries();
    EXPECT_TRUE(inOrder(entries, {infoEntry(QStringLiteral("ZolType is 7")), infoEntry(QStringLiteral("set server name success")),
                                  kFallback, kNoCredentials,
                                  errorEntry(QStringLiteral("Error value from login is : -1 and error name is: General failure."))}))
        << ::testing::PrintToString(entries);
    EXPECT_TRUE(lib->isZolTypeDetected());
    EXPECT_TRUE(lib->isZolSevenOrLater());
    EXPECT_FALSE(lib->isSessionValid());
    EXPECT_FALSE(lib->checkAppAccount(false));
    EXPECT_TRUE(requestsTo("POST", "/redfish/v1/SessionService/Sessions").empty());
}

TEST_F(VnicLogin, AppAccountLoginOpensTheSessionAndHandsTheTokenOver)
{
    createAppAccount();
    auto lib = make();
    const Entries entries = log.takeEntries();
    EXPECT_TRUE(inOrder(entries, {infoEntry(QStringLiteral("Appaccount exists.")),
                                  infoEntry(QStringLiteral("login with Appid returned success")),
                                  infoEntry(QStringLiteral("Setting Auth token for Quillet lib succeeded"))}))
        << ::testing::PrintToString(entries);
    EXPECT_TRUE(lib->isSessionValid());
    EXPECT_TRUE(lib->appAccountExists());
    EXPECT_FALSE(markerExists());
    // The application key goes to the controller only inside the derived
    // token, and never to the log.
    EXPECT_EQ(log.wholeLog().indexOf(QByteArray(AgentApplicationKey().GetText())), -1);
}

// A warning reaches the run's audit buffer only while the health log holds
// a session token; without one, forwarding is suspended.
TEST_F(VnicLogin, TokenHandOverSwitchesAuditForwarding)
{
    auto shipsWarning = [this](const QString &message) {
        CLogger::flushAuditLog(CGlobal::globalLogger());
        audit.recording.shipped.clear();
        CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), CLogger::Warn, "test", 1, message, 0);
        CLogger::flushAuditLog(CGlobal::globalLogger());
        for (const testsupport::ShippedBuffer &buffer : audit.recording.shipped)
            if (buffer.code == 7 && buffer.text.contains(message.toUtf8()))
                return true;
        return false;
    };
    createAppAccount();
    auto lib = make();
    ASSERT_TRUE(lib->isSessionValid());
    EXPECT_TRUE(shipsWarning(QStringLiteral("after the hand-over")));

    BareRedfishLib withoutSession;
    withoutSession.setQuilletAuthToken();
    EXPECT_TRUE(inOrder(log.takeEntries(), {infoEntry(QStringLiteral("Auth token not set."))}));
    EXPECT_FALSE(shipsWarning(QStringLiteral("without a session")));
    lib->setQuilletAuthToken();
    EXPECT_TRUE(shipsWarning(QStringLiteral("with the session again")));
}

TEST_F(VnicLogin, CredentialsServeWhenTheAppIdLoginFails)
{
    createAppAccount();
    setAccountActive(false);
    auto lib = make(QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
    const Entries entries = log.takeEntries();
    EXPECT_TRUE(inOrder(entries, {errorEntry(QStringLiteral("Error value from login with Appid is : -62 and error name is: "
                                                            "Inactive app account. Please active account using "
                                                            "ReactivateAppToken.")),
                                  kFallback, infoEntry(QStringLiteral("Login with credentials successful."))}))
        << ::testing::PrintToString(entries);
    EXPECT_TRUE(lib->isSessionValid());
    EXPECT_TRUE(markerExists());
    EXPECT_EQ(log.wholeLog().indexOf(kPassword), -1);
}

// The marker tells other commands that the account expired: made once on
// -62, an existing one kept as it is, and removed after any other failure.
TEST_F(VnicLogin, ExpiryMarkerFollowsTheAppIdLoginResult)
{
    createAppAccount();
    setAccountActive(false);
    make();
    ASSERT_TRUE(markerExists());
    EXPECT_EQ(count(log.takeEntries(), kNoCredentials), 1u);

    {
        std::ofstream(markerPath()) << "kept";
    }
    make();
    std::ifstream kept(markerPath());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), "kept");

    setAccountActive(true);
    ASSERT_TRUE(sim.Fault(R"({"kind":"http_script","method":"POST","path":"/redfish/v1/SessionService/Sessions/","status":500})"));
    auto lib = make();
    EXPECT_FALSE(markerExists());
    EXPECT_FALSE(lib->isSessionValid());
}

TEST_F(VnicLogin, DetectionFailingWithMinusOneIsRetriedOnceAfterTenSeconds)
{
    ASSERT_TRUE(hosttools::writeToolStateFile(m_root, "lspci", "listing", hosttools::fixtureText("lspci/oldgeneration.txt")));
    ASSERT_TRUE(sim.Op("node", R"({"index":0,"present":false})"));
    auto lib = make();
    const Entries entries = log.takeEntries();
    EXPECT_EQ(count(entries, infoEntry(QStringLiteral("Detection of Zol failed. Will retry again after 10 seconds."))), 1u);
    EXPECT_EQ(std::count(waits.begin(), waits.end(), 10000), 1);
    EXPECT_TRUE(inOrder(entries, {infoEntry(QStringLiteral(" Invalid zol type detected. Login not performed")),
                                  errorEntry(QStringLiteral("Error value from login is : -1 and error name is: General failure."))}));
    EXPECT_FALSE(lib->isZolTypeDetected());
    EXPECT_EQ(count(log.takeEntries(), infoEntry(QStringLiteral("Rechecking detection of zol type.."))), 1u);
}

struct DetectionRow
{
    const char *name;
    const char *listing;   // fixture of sim/fixtures/lspci
    std::string prepare;   // a control operation and its arguments, "" for none
    bool detected;
    int login;             // the constructor's login answer in its log line
};

void PrintTo(const DetectionRow &row, std::ostream *out) { *out << row.name; }

class Detection : public RedfishLibSim, public ::testing::WithParamInterface<DetectionRow>
{
};

// Only -1 is retried; a type detection finds but no login path knows
// gets no server name and no login.
TEST_P(Detection, RetriesOnlyMinusOneAndLogsInOnlyKnownTypes)
{
    const DetectionRow &row = GetParam();
    ASSERT_TRUE(hosttools::writeToolStateFile(m_root, "lspci", "listing",
                                              hosttools::fixtureText(std::string("lspci/") + row.listing)));
    if (!row.prepare.empty()) {
        const size_t blank = row.prepare.find(' ');
        ASSERT_TRUE(sim.Op(row.prepare.substr(0, blank), row.prepare.substr(blank + 1))) << sim.LastError();
    }
    auto lib = make();
    const Entries entries = log.takeEntries();
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(lib->isZolTypeDetected(), row.detected);
    EXPECT_FALSE(lib->isZolSevenOrLater());
    EXPECT_EQ(count(entries, infoEntry(QStringLiteral("set server name success"))), 0u);
    EXPECT_EQ(count(entries, errorEntry(QStringLiteral("Error value from login is : %1 and error name is: %2")
                                            .arg(row.login)
                                            .arg(QString::fromUtf8(redfish::Client::GetErrorText(row.login))))),
              1u)
        << ::testing::PrintToString(entries);
}

const DetectionRow kDetectionRows[] = {
    {"ServiceRootRefused", "nocontroller.txt",
     R"(redfish_route {"method":"GET","path":"/redfish/v1","status":503,"body":"{}"})", false, -1},
    {"Generation4", "oldgeneration.txt", R"(set {"generation":4})", true, -1},
};

INSTANTIATE_TEST_SUITE_P(Results, Detection, ::testing::ValuesIn(kDetectionRows),
                         [](const ::testing::TestParamInfo<DetectionRow> &info) { return info.param.name; });

// ---- the host channel (types 5 and 6) -------------------------------------------

class ProductionChannel : public RedfishLibSim
{
protected:
    Controller controller() const override { return {5, 3, true}; }
};

TEST_F(ProductionChannel, LogsInWithAnEmptyPairAndSecurityOff)
{
    auto lib = make();
    const Entries entries = log.takeEntries();
    EXPECT_TRUE(inOrder(entries, {infoEntry(QStringLiteral("ZolType is 5")), infoEntry(QStringLiteral("Channel is  NULL")),
                                  infoEntry(QStringLiteral("Zol is in Production mode")),
                                  infoEntry(QStringLiteral("Performing login in production mode"))}))
        << ::testing::PrintToString(entries);
    EXPECT_TRUE(KivoIsSecurityDisabled());
    EXPECT_FALSE(lib->isSessionValid()) << "a channel login never makes the virtual-NIC session valid";
    const auto logins = requestsTo("POST", "/redfish/v1/SessionService/Sessions");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].transport, "blob");
    EXPECT_EQ(logins[0].body, R"({"UserName":"","Password":""})");
    // The controller in its default mode takes the empty pair: the login
    // succeeds and its session serves a request that needs one.
    EXPECT_TRUE(inOrder(entries, {infoEntry(QStringLiteral("In CRedfishLib(), retCode of login is 0"))}))
        << ::testing::PrintToString(entries);
    ASSERT_TRUE(sim.Op("redfish_route", R"({"method":"GET","path":"/redfish/v1/guarded","status":200,)"
                                        R"("body":"{}","auth":true})"))
        << sim.LastError();
    QByteArray output;
    QString etag;
    EXPECT_EQ(lib->executeRedfishCall(QStringLiteral("rawget"), QStringLiteral("/redfish/v1/guarded"), QString(),
                                      output, etag, 0),
              0);
    EXPECT_EQ(requestsTo("POST", "/redfish/v1/SessionService/Sessions").size(), 1u) << "no second login was needed";
}

class HighSecurityChannel : public RedfishLibSim
{
protected:
    Controller controller() const override { return {6, 4, true}; }
};

TEST_F(HighSecurityChannel, WithoutUserNameOnlyAttachesTheChannel)
{
    auto lib = make();
    const Entries entries = log.takeEntries();
    EXPECT_TRUE(inOrder(entries, {infoEntry(QStringLiteral("ZolType is 6")), infoEntry(QStringLiteral("Zol is in High Security mode")),
                                  infoEntry(QStringLiteral("In CRedfishLib(), retCode of login is 0"))}))
        << ::testing::PrintToString(entries);
    EXPECT_FALSE(KivoIsSecurityDisabled());
    EXPECT_TRUE(sim.RedfishRequests().empty()) << "no login was made";
}

TEST_F(HighSecurityChannel, LegacyProviderAndNoODataVersionAfterTheChannelLogin)
{
    auto lib = make(QString::fromLatin1(kUser), QString::fromLatin1(kPassword), false);
    ASSERT_TRUE(route("POST", "/rest/v1/thing"));
    QByteArray output;
    QString etag;
    EXPECT_EQ(lib->executeRedfishCall(QStringLiteral("rawpost"), QStringLiteral("/rest/v1/thing"), QStringLiteral("{}"),
                                      output, etag, 0),
              0);
    const auto posts = requestsTo("POST", "/rest/v1/thing");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(header(posts[0], "X-QMTL-NORVA-PROVIDER-ID"), "ZRPEVRA-PROVIDER");
    EXPECT_EQ(header(posts[0], "OData-Version"), "(none)");
}

// The login ends with its own KivoTerminate; were that the channel module's
// last use, it would close the client's channel behind its back. The client
// holds a use of its own for as long as it keeps the channel. (Without it
// the library's transport recovers on a channel of its own, but closing the
// freed handle is a use after free the sanitizer pass reports.)
TEST_F(HighSecurityChannel, ChannelOutlivesTheLoginsOwnTerminate)
{
    KivoTerminate(); // only the client's own use remains
    {
        auto lib = make(QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
        ASSERT_TRUE(route("GET", "/redfish/v1/thing"));
        QByteArray output;
        QString etag;
        EXPECT_EQ(lib->executeRedfishCall(QStringLiteral("rawget"), QStringLiteral("/redfish/v1/thing"), QString(),
                                          output, etag, 0),
                  0);
        EXPECT_EQ(requestsTo("GET", "/redfish/v1/thing").size(), 1u);
    }
    KivoInitialize(nullptr); // as the fixture left it
}

TEST_F(HighSecurityChannel, CredentialsOnlyReplaceAPairAndTheKeyPasswordStays)
{
    auto lib = make();
    lib->setZolCredentials(QString::fromLatin1(kUser), QString());
    lib->setZolCertificate(QStringLiteral("/no/cert.pem"), QStringLiteral("/no/key.pem"), QStringLiteral("pw"));
    lib->setZolCertificate(QString(), QString(), QString());
    log.takeEntries();
    // Neither setter logs in; the next login uses what they left: no
    // certificate, no pair, so again only the channel is attached.
    EXPECT_EQ(lib->loginOverChannel(), -4) << "the client still holds its transport";
    const Entries entries = log.takeEntries();
    EXPECT_TRUE(inOrder(entries, {infoEntry(QStringLiteral("Channel is not NULL"))})) << ::testing::PrintToString(entries);
    EXPECT_TRUE(requestsTo("POST", "/redfish/v1/SessionService/Sessions").empty());
}

} // namespace
