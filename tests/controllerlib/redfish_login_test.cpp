// The Redfish client's logins by credential description and by user name and
// password, over a network transport that answers from memory: what goes
// out for each kind, the session taken from the answer, and the refusals.
#include "crypto/publickeycontext.h"
#include "redfish_testsupport.h"
#include "security/kivosecurity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace redfishtest;

const char kSessionsLine[] = "POST /redfish/v1/SessionService/Sessions/ HTTP/1.1";
const char kCertificateLine[] = "GET /html/login_cert.html HTTP/1.1";
const char kSessionPath[] = "/redfish/v1/SessionService/Sessions/7";

std::string SessionAnswer(int status, const std::string &token, const std::string &location)
{
    std::string headers = "Content-Type: application/json\r\n";
    if (!token.empty())
        headers += "X-Auth-Token: " + token + "\r\n";
    if (!location.empty())
        headers += "Location: " + location + "\r\n";
    return Response(status, headers, "{}");
}

Credentials UserAndPassword(const char *user, const char *password)
{
    Credentials c;
    std::memset(&c, 0, sizeof c);
    c.CredentialType = KIVO_CredentialType_UserAndPassword;
    c.pszUserName = const_cast<char *>(user);
    c.pszPassword = const_cast<char *>(password);
    return c;
}

Credentials OfKind(CredentialType kind)
{
    Credentials c;
    std::memset(&c, 0, sizeof c);
    c.CredentialType = kind;
    return c;
}

Credentials SessionToken(const char *token)
{
    Credentials c = OfKind(KIVO_CredentialType_SessionToken);
    c.cbToken = static_cast<uint32_t>(std::strlen(token));
    std::strcpy(c.szToken, token);
    return c;
}

zrsrv::crypto::PublicKeyContext g_keyContext;

Credentials Certificate()
{
    Credentials c = OfKind(KIVO_CredentialType_PublicKey);
    c.pKeyContext = &g_keyContext;
    return c;
}

struct LoginRow
{
    const char *name;
    std::function<Credentials()> credentials;
    std::string answer;
    ZRSRV_RC rc;
    const char *line;  // the one request sent, or null for none
    const char *body;  // its body
    const char *token, *location;
    uint8_t logoutOnDestroy;
};

void PrintTo(const LoginRow &row, std::ostream *os) { *os << row.name; }

const LoginRow kLoginRows[] = {
    {"NoCredentials", [] { return OfKind(KIVO_CredentialType_None); }, "", 0, nullptr, "", "", "", 1},
    {"UserAndPassword", [] { return UserAndPassword("operator", "s3cret"); },
     SessionAnswer(201, "tok-1", kSessionPath), 0, kSessionsLine, R"({"UserName":"operator","Password":"s3cret"})",
     "tok-1", kSessionPath, 1},
    // A quote or a control character stays inside its value.
    {"ValuesEscapedInTheBody", [] { return UserAndPassword("a\"b\\c", "p\",\"Role\":\"x\n\x01"); },
     SessionAnswer(201, "tok-2", kSessionPath), 0, kSessionsLine,
     R"({"UserName":"a\"b\\c","Password":"p\",\"Role\":\"x\n\u0001"})", "tok-2", kSessionPath, 1},
    {"EmptyPasswordSent", [] { return UserAndPassword("operator", ""); }, SessionAnswer(201, "tok-3", kSessionPath),
     0, kSessionsLine, R"({"UserName":"operator","Password":""})", "tok-3", kSessionPath, 1},
    {"AbsoluteLocationGivesItsPath", [] { return UserAndPassword("operator", "s3cret"); },
     SessionAnswer(201, "tok-4", "https://bmc.example:8443/redfish/v1/SessionService/Sessions/7"), 0, kSessionsLine,
     R"({"UserName":"operator","Password":"s3cret"})", "tok-4", kSessionPath, 1},
    {"SuccessWithoutTokenIsNoLogin", [] { return UserAndPassword("operator", "s3cret"); },
     SessionAnswer(201, "", kSessionPath), ZRSRV_RC_InvalidData, kSessionsLine,
     R"({"UserName":"operator","Password":"s3cret"})", "", "", 1},
    {"Refused", [] { return UserAndPassword("operator", "wrong"); }, SessionAnswer(401, "", ""),
     ZRSRV_RC_AccessDenied, kSessionsLine, R"({"UserName":"operator","Password":"wrong"})", "", "", 1},
    {"SessionTokenAdopted", [] { return SessionToken("existing-token"); }, "", 0, nullptr, "", "existing-token", "",
     0},
    {"EmptySessionToken", [] { return SessionToken(""); }, "", ZRSRV_RC_NotSupported, nullptr, "", "", "", 1},
    {"SystemServiceUnsupported", [] { return OfKind(KIVO_CredentialType_SystemService); }, "",
     ZRSRV_RC_NotSupported, nullptr, "", "", "", 1},
    {"Certificate", Certificate, SessionAnswer(200, "tok-5", "/redfish/v1/SessionService/Sessions/ABC"), 0,
     kCertificateLine, "", "tok-5", "/redfish/v1/SessionService/Sessions/abc", 1},
};

class CredentialLogin : public testing::TestWithParam<LoginRow>
{
};

TEST_P(CredentialLogin, SendsWhatTheKindAsksAndTakesTheSession)
{
    const LoginRow &row = GetParam();
    auto wire = std::make_shared<MemoryWire>(row.answer);
    redfish::Client client;
    AnswerFromMemory(client, wire);
    const Credentials credentials = row.credentials();
    EXPECT_EQ(client.Login(&credentials), row.rc);
    EXPECT_EQ(client.lastError, row.rc);
    EXPECT_EQ(Text(client.authToken), row.token);
    EXPECT_EQ(Text(client.sessionLocation), row.location);
    EXPECT_EQ(client.logoutOnDestroy, row.logoutOnDestroy);
    const std::vector<SentRequest> sent = Sent(wire);
    ASSERT_EQ(sent.size(), row.line ? 1u : 0u);
    if (row.line) {
        EXPECT_EQ(sent[0].line, row.line);
        EXPECT_EQ(sent[0].body, row.body);
        EXPECT_EQ(ValueOf(sent[0].headers, "X-Auth-Token"), "(absent)");
    }
    client.logoutOnDestroy = 0;
}

INSTANTIATE_TEST_SUITE_P(Kinds, CredentialLogin, testing::ValuesIn(kLoginRows),
                         [](const testing::TestParamInfo<LoginRow> &info) { return std::string(info.param.name); });

TEST(CredentialLoginRefusals, BeforeAnythingIsSent)
{
    const Credentials good = UserAndPassword("operator", "s3cret");
    {
        redfish::Client client;
        EXPECT_EQ(client.Login(&good), ZRSRV_RC_NotConnected);
        EXPECT_EQ(client.Login("operator", "s3cret"), ZRSRV_RC_NotConnected);
    }
    const struct {
        const char *name;
        std::function<ZRSRV_RC(redfish::Client &)> login;
        ZRSRV_RC rc;
    } cases[] = {
        {"null description", [](redfish::Client &c) { return c.Login(static_cast<const Credentials *>(nullptr)); },
         ZRSRV_RC_InvalidParameter},
        {"null user", [](redfish::Client &c) { return c.Login(nullptr, "s3cret"); }, ZRSRV_RC_InvalidParameter},
        {"empty user", [](redfish::Client &c) { return c.Login("", "s3cret"); }, ZRSRV_RC_InvalidParameter},
        {"null password", [](redfish::Client &c) { return c.Login("operator", nullptr); }, ZRSRV_RC_InvalidParameter},
        {"session already held",
         [](redfish::Client &c) {
             c.UseAuthToken("held", nullptr);
             return c.Login("operator", "s3cret");
         },
         ZRSRV_RC_NotSupported},
        {"description while a session is held",
         [&good](redfish::Client &c) {
             c.UseAuthToken("held", nullptr);
             return c.Login(&good);
         },
         ZRSRV_RC_NotSupported},
    };
    for (const auto &c : cases) {
        auto wire = std::make_shared<MemoryWire>();
        redfish::Client client;
        AnswerFromMemory(client, wire);
        EXPECT_EQ(c.login(client), c.rc) << c.name;
        EXPECT_EQ(client.lastError, c.rc) << c.name;
        EXPECT_TRUE(wire->sent.empty()) << c.name;
    }
}

TEST(CredentialLoginSecurityOff, SendsEmptyNamesWhateverIsGiven)
{
    KivoDisableSecurity();
    auto wire = std::make_shared<MemoryWire>(SessionAnswer(201, "tok", kSessionPath));
    redfish::Client client;
    AnswerFromMemory(client, wire);
    EXPECT_EQ(client.Login("operator", "s3cret"), 0);
    EXPECT_EQ(client.m_SecurityDisabled, 1);
    const std::vector<SentRequest> sent = Sent(wire);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"UserName":"","Password":""})");

    // No user name is needed either.
    auto again = std::make_shared<MemoryWire>(SessionAnswer(201, "tok", kSessionPath));
    redfish::Client anonymous;
    AnswerFromMemory(anonymous, again);
    EXPECT_EQ(anonymous.Login(nullptr, nullptr), 0);
    ASSERT_EQ(Sent(again).size(), 1u);
    EXPECT_EQ(Sent(again)[0].body, R"({"UserName":"","Password":""})");
    client.logoutOnDestroy = anonymous.logoutOnDestroy = 0;
}

TEST(CertificateLogin, LowersTheLastSegmentOfTheSessionPath)
{
    const struct {
        const char *location;
        const char *stored;
    } cases[] = {
        {"/redfish/v1/SessionService/Sessions/ABC", "/redfish/v1/SessionService/Sessions/abc"},
        {"/Redfish/V1/Sessions/AbC/", "/Redfish/V1/Sessions/abc/"},
        {"https://BMC/Redfish/Sessions/XY", "/Redfish/Sessions/xy"},
        {"/ABC", "/ABC"},
        {"/ABC/", "/ABC/"},
        {"ABC", "ABC"},
    };
    for (const auto &c : cases) {
        // A connection kept from an earlier request is closed first, so
        // that the login's own connection presents the certificate.
        auto wire = std::make_shared<MemoryWire>(Response(200, "", "{}") + SessionAnswer(200, "tok", c.location));
        redfish::Client client;
        AnswerFromMemory(client, wire);
        zrsrv::HttpResponse response;
        ASSERT_EQ(client.Transaction("GET", "/redfish/v1", nullptr, nullptr, 0, &response), 0);
        const Credentials credentials = Certificate();
        EXPECT_EQ(client.Login(&credentials), 0) << c.location;
        EXPECT_EQ(Text(client.sessionLocation), c.stored) << c.location;
        EXPECT_EQ(wire->connects, 2) << c.location;
        client.logoutOnDestroy = 0;
    }
}

} // namespace
