// The app-token logins of the Redfish client over a network transport that
// answers from memory, with the app-token store in a temporary root (an
// in-process TPM): which bodies go out in which order, the one retry, which
// token is saved afterwards, and the refusals. The computed tokens are the
// known answers of the key-derivation test.
#include "apptoken/apptokenstore.h"

#include "apptoken_testsupport.h"
#include "faketpm.h"
#include "redfish_testsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace redfishtest;
using apptokentest::kAgentId;
using apptokentest::kSalt;

const char kName[] = "pevra";
const char kStored[] = "000102030405060708090a0b0c0d0e0f";
const char kComputed1[] = "2cde3c2fd100a336bb9a6dc5d32e36f3";
const char kComputed2[] = "5bafb7c3cd3cc99abf80cb5d1524a328";
const char kSessionToken[] = "session-token-1";
const char kSessionPath[] = "/redfish/v1/SessionService/Sessions/7";
const char kPostLine[] = "POST /redfish/v1/SessionService/Sessions/ HTTP/1.1";
const char kDeleteLine[] = "DELETE /redfish/v1/SessionService/Sessions/7 HTTP/1.1";

std::string FormA(const std::string &token)
{
    return R"({"ComputedAT":true,"AppToken":")" + token + R"(","Signature":"","DigestType":"None","HostAppName":")" +
           kName + R"(","HostAppId":")" + kAgentId + R"("})";
}

std::string FormB(const std::string &token)
{
    return R"({"AppToken":")" + token + R"(","Signature":"","DigestType":"None","HostAppName":")" + kName +
           R"(","HostAppId":")" + kAgentId + R"("})";
}

std::string FormC(const std::string &token)
{
    return R"({"AppToken":")" + token + R"(","Signature":"","DigestType":"None","HostAppId":")" + kAgentId + R"("})";
}

const std::string kJson = "Content-Type: application/json\r\n";
const std::string kSession = std::string("X-Auth-Token: ") + kSessionToken + "\r\nLocation: " + kSessionPath + "\r\n";

const std::string kAccepted = Response(201, kJson + kSession, R"({"Id":"7"})");
const std::string kWithoutComputed =
    Response(400, kJson, R"({"error":{"message":"The property ComputedAT is not a known property."}})");
const std::string kUnauthorized = Response(401, kJson, R"({"error":{"message":"invalid app token"}})");
const std::string kInactive = Response(403, kJson, R"({"error":{"message":"inactive"}})");
const std::string kServerError = Response(500, kJson, "{}");
const std::string kNotJson = Response(201, "Content-Type: text/html\r\n" + kSession, "<html></html>");
const std::string kNoSessionToken = Response(201, kJson, "{}");
const std::string kOddSuccess = Response(207, kJson + kSession, "{}");
const std::string kDeleted = Response(204);

typedef std::vector<std::pair<std::string, std::string>> Requests; // line, body

struct RotationRow
{
    const char *name;
    std::vector<std::string> answers;
    ZRSRV_RC rc;
    Requests requests;
    const char *token; // the client's session token afterwards
    const char *saved; // the stored app token afterwards
};

void PrintTo(const RotationRow &row, std::ostream *os) { *os << row.name; }

const RotationRow kRotationRows[] = {
    {"ComputedTokenTaken", {kAccepted}, 0, {{kPostLine, FormA(kComputed1)}}, kSessionToken, kComputed1},
    {"ControllerWithoutComputedTokens", {kWithoutComputed, kAccepted}, 0,
     {{kPostLine, FormA(kComputed1)}, {kPostLine, FormB(kStored)}}, kSessionToken, kStored},
    {"ControllerOneRotationAhead", {kUnauthorized, kAccepted}, 0,
     {{kPostLine, FormA(kComputed1)}, {kPostLine, FormA(kComputed2)}}, kSessionToken, kComputed2},
    {"InactiveAccount", {kInactive}, ZRSRV_RC_InactiveAppAccount, {{kPostLine, FormA(kComputed1)}}, "", kStored},
    {"InactiveOnTheRetry", {kUnauthorized, kInactive}, ZRSRV_RC_InactiveAppAccount,
     {{kPostLine, FormA(kComputed1)}, {kPostLine, FormA(kComputed2)}}, "", kStored},
    {"RetryRefusedToo", {kUnauthorized, kUnauthorized}, ZRSRV_RC_AccessDenied,
     {{kPostLine, FormA(kComputed1)}, {kPostLine, FormA(kComputed2)}}, "", kStored},
    {"OnlyOneRetry", {kWithoutComputed, kWithoutComputed}, ZRSRV_RC_HttpErrorStatus,
     {{kPostLine, FormA(kComputed1)}, {kPostLine, FormB(kStored)}}, "", kStored},
    {"ServerErrorNotRetried", {kServerError}, ZRSRV_RC_HttpErrorStatus, {{kPostLine, FormA(kComputed1)}}, "", kStored},
    // The session such an answer opened is ended again, not left behind.
    {"AnswerNotJson", {kNotJson, kDeleted}, ZRSRV_RC_InvalidDataFormat,
     {{kPostLine, FormA(kComputed1)}, {kDeleteLine, ""}}, "", kStored},
    {"SuccessStatusWithoutSession", {kOddSuccess, kDeleted}, ZRSRV_RC_HttpErrorStatus,
     {{kPostLine, FormA(kComputed1)}, {kDeleteLine, ""}}, "", kStored},
    // The controller took the computed token, so it is kept; but a login
    // without a session is no login.
    {"AcceptedWithoutSessionToken", {kNoSessionToken}, ZRSRV_RC_InvalidData, {{kPostLine, FormA(kComputed1)}}, "",
     kComputed1},
};

class AppTokenLoginTest : public apptokentest::AppTokenRootTest
{
protected:
    void SetUp() override
    {
        AppTokenRootTest::SetUp();
        CreateVitalFile(AgentVitalFile());
        ASSERT_EQ(Zol::VNIC::SaveAppToken(Id(), zrsrv::String(kStored), Salt(), zrsrv::String()), 0);
    }

    static zrsrv::String Id() { return zrsrv::String(kAgentId); }
    static zrsrv::String Salt() { return zrsrv::String(kSalt); }

    // A client on the virtual NIC whose answers come from memory.
    std::unique_ptr<redfish::Client> Client(const std::shared_ptr<MemoryWire> &wire)
    {
        auto client = std::make_unique<redfish::Client>();
        AnswerFromMemory(*client, wire);
        client->vnic = 1;
        return client;
    }

    std::string Stored()
    {
        zrsrv::String token;
        EXPECT_EQ(Zol::VNIC::RetrieveAppToken(Id(), Salt(), token), 0);
        return Text(token);
    }

    static Requests LinesAndBodies(const std::shared_ptr<MemoryWire> &wire)
    {
        Requests requests;
        for (const SentRequest &r : Sent(wire))
            requests.emplace_back(r.line, r.body);
        return requests;
    }

    faketpm::FakeTpm m_tpm;
};

class AppTokenRotation : public AppTokenLoginTest, public testing::WithParamInterface<RotationRow>
{
};

TEST_P(AppTokenRotation, RetriesOnceAndSavesTheTokenTheControllerTook)
{
    const RotationRow &row = GetParam();
    std::string answers;
    for (const std::string &a : row.answers)
        answers += a;
    auto wire = std::make_shared<MemoryWire>(answers);
    auto client = Client(wire);
    EXPECT_EQ(client->Login(Id(), zrsrv::String(kName), Salt(), zrsrv::String()), row.rc);
    EXPECT_EQ(client->lastError, row.rc);
    EXPECT_EQ(LinesAndBodies(wire), row.requests);
    EXPECT_EQ(Text(client->authToken), row.token);
    EXPECT_EQ(Text(client->sessionLocation), *row.token ? kSessionPath : "");
    EXPECT_EQ(Stored(), row.saved);
    client->logoutOnDestroy = 0;
}

INSTANTIATE_TEST_SUITE_P(Answers, AppTokenRotation, testing::ValuesIn(kRotationRows),
                         [](const testing::TestParamInfo<RotationRow> &info) { return std::string(info.param.name); });

TEST_F(AppTokenLoginTest, RefusalsBeforeAnyRequest)
{
    const std::string id35(kAgentId + 1);
    const struct {
        const char *name;
        const char *id, *appName, *salt;
        bool vnic, holdSession;
        ZRSRV_RC rc;
    } cases[] = {
        {"not on the virtual NIC", kAgentId, kName, kSalt, false, false, ZRSRV_RC_NotSupported},
        {"id of 35 characters", id35.c_str(), kName, kSalt, true, false, ZRSRV_RC_InvalidParameter},
        {"no application name", kAgentId, "", kSalt, true, false, ZRSRV_RC_InvalidParameter},
        {"no salt", kAgentId, kName, "", true, false, ZRSRV_RC_InvalidParameter},
        {"a session held", kAgentId, kName, kSalt, true, true, ZRSRV_RC_NotSupported},
        {"wrong salt", kAgentId, kName, "another salt", true, false, ZRSRV_RC_EncryptDecryptFailed},
    };
    for (const auto &c : cases) {
        auto wire = std::make_shared<MemoryWire>(kAccepted);
        auto client = Client(wire);
        client->vnic = c.vnic;
        if (c.holdSession) {
            ASSERT_EQ(client->UseAuthToken("held", nullptr), 0);
        }
        EXPECT_EQ(client->Login(zrsrv::String(c.id), zrsrv::String(c.appName), zrsrv::String(c.salt),
                                zrsrv::String()),
                  c.rc)
            << c.name;
        EXPECT_TRUE(wire->sent.empty()) << c.name;
    }
    redfish::Client unnamed;
    EXPECT_EQ(unnamed.Login(Id(), zrsrv::String(kName), Salt(), zrsrv::String()), ZRSRV_RC_NotConnected);
    EXPECT_EQ(unnamed.Login(Id(), Salt()), ZRSRV_RC_NotConnected);
    EXPECT_EQ(Stored(), kStored);
}

TEST_F(AppTokenLoginTest, StoreStatesAreNoToken)
{
    // An empty vital file holds no token: the derivation has nothing to
    // derive from, and the login without a name posts the empty token.
    CreateVitalFile(AgentVitalFile());
    auto wire = std::make_shared<MemoryWire>(kUnauthorized);
    auto client = Client(wire);
    EXPECT_EQ(client->Login(Id(), zrsrv::String(kName), Salt(), zrsrv::String()), ZRSRV_RC_InvalidParameter);
    EXPECT_TRUE(wire->sent.empty());
    EXPECT_EQ(client->Login(Id(), Salt()), ZRSRV_RC_AccessDenied);
    EXPECT_EQ(LinesAndBodies(wire), (Requests{{kPostLine, FormC("")}}));

    unlink(AgentVitalFile().c_str());
    auto none = std::make_shared<MemoryWire>(kAccepted);
    auto other = Client(none);
    EXPECT_EQ(other->Login(Id(), zrsrv::String(kName), Salt(), zrsrv::String()), ZRSRV_RC_InvalidVitalFilePath);
    EXPECT_EQ(other->Login(Id(), Salt()), ZRSRV_RC_InvalidVitalFilePath);
    EXPECT_TRUE(none->sent.empty());
}

TEST_F(AppTokenLoginTest, WithoutNameTheStoredTokenGoesOutAsItIs)
{
    const struct {
        const char *name;
        std::string answer;
        ZRSRV_RC rc;
        const char *token;
    } cases[] = {
        {"accepted", kAccepted, 0, kSessionToken},
        {"refused, not retried", kUnauthorized, ZRSRV_RC_AccessDenied, ""},
        {"status without session", kOddSuccess + kDeleted, ZRSRV_RC_HttpErrorStatus, ""},
        {"no session token", kNoSessionToken, ZRSRV_RC_InvalidData, ""},
    };
    for (const auto &c : cases) {
        auto wire = std::make_shared<MemoryWire>(c.answer);
        auto client = Client(wire);
        EXPECT_EQ(client->Login(Id(), Salt()), c.rc) << c.name;
        const Requests requests = LinesAndBodies(wire);
        ASSERT_FALSE(requests.empty()) << c.name;
        EXPECT_EQ(requests[0], (std::make_pair(std::string(kPostLine), FormC(kStored)))) << c.name;
        EXPECT_EQ(Text(client->authToken), c.token) << c.name;
        client->logoutOnDestroy = 0;
    }
    EXPECT_EQ(Stored(), kStored);
}

TEST_F(AppTokenLoginTest, OneTextSplitsAtTheFirstColon)
{
    // The salt itself holds a colon.
    ASSERT_NE(std::string(kSalt).find(':'), std::string::npos);
    auto wire = std::make_shared<MemoryWire>(kAccepted);
    auto client = Client(wire);
    EXPECT_EQ(client->Login((std::string(kAgentId) + ":" + kSalt).c_str()), 0);
    EXPECT_EQ(LinesAndBodies(wire), (Requests{{kPostLine, FormC(kStored)}}));
    client->logoutOnDestroy = 0;

    for (const char *text : {static_cast<const char *>(nullptr), "", "no colon at all"}) {
        auto refused = std::make_shared<MemoryWire>(kAccepted);
        auto other = Client(refused);
        EXPECT_EQ(other->Login(text), ZRSRV_RC_InvalidParameter) << (text ? text : "null");
        EXPECT_TRUE(refused->sent.empty());
    }
}

TEST_F(AppTokenLoginTest, LogLinesNameTheStepsButNoSecret)
{
    apptokentest::DebugLogCapture log(m_root + "/debug.log");
    auto wire = std::make_shared<MemoryWire>(kUnauthorized + kAccepted);
    auto client = Client(wire);
    ASSERT_EQ(client->Login(Id(), zrsrv::String(kName), Salt(), zrsrv::String()), 0);
    client->logoutOnDestroy = 0;
    log.Stop();
    const std::string text = log.Text();
    for (const char *secret : {kStored, kComputed1, kComputed2, kSalt, kSessionToken})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    const std::vector<std::string> lines = log.Entries("TPMLOG Client with app id, app name & salt::Login");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "TPMLOG Client with app id, app name & salt::Login : hostAppId:\"XX06f8\", "
                        "InfoMessage:\"Start\"");
    EXPECT_EQ(lines[1], "TPMLOG Client with app id, app name & salt::Login : hostAppId:\"XX06f8\", "
                        "InfoMessage:\"End\"");
    EXPECT_NE(text.find("Redfish::Client::Login retry to create session with the second computed token"),
              std::string::npos);
    EXPECT_NE(text.find("Redfish::Client::Login new appToken saved successfully"), std::string::npos);
}

} // namespace
