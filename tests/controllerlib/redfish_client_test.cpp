// The Redfish client's own rules, over a network transport that answers
// from memory: how a transaction's request is built, how statuses become
// return codes, the one redirect, and the client's states.
#include "redfish/localtransport.h"
#include "security/kivosecurity.h"
#include "redfish_testsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace redfishtest;

struct StatusCase
{
    const char *name;
    std::string answer;
    ZRSRV_RC rc;
    int status;
    size_t requests;
};

void PrintTo(const StatusCase &c, std::ostream *os) { *os << c.name; }

const StatusCase kStatusCases[] = {
    {"Ok", Response(200, "", "{}"), 0, 200, 1},
    {"Created", Response(201, "Location: /x\r\n", "{}"), 0, 201, 1},
    {"NoContent", Response(204), 0, 204, 1},
    {"LastOfTheSuccesses", Response(299), 0, 299, 1},
    {"Informational", Response(100), -12, 100, 1},
    {"MovedPermanently", Response(301, "Location: https://bmc/y\r\n"), -12, 301, 1},
    {"Unauthorized", Response(401, "WWW-Authenticate: X-Auth-Token\r\n", "{\"error\":1}"), -8, 401, 1},
    {"Forbidden", Response(403, "", "{}"), -12, 403, 1},
    {"NotFound", Response(404, "", "{}"), -12, 404, 1},
    {"ServerError", Response(500, "", "{}"), -12, 500, 1},
    {"RedirectAbsolute", Response(308, "Location: https://bmc/redfish/v1/new\r\n") + Response(200, "", "{}"), 0, 200,
     2},
    {"RedirectToAnotherHost", Response(308, "Location: https://other.example:9/moved?a=1\r\n") + Response(200), 0,
     200, 2},
    {"RedirectRelative", Response(308, "Location: /redfish/v1/new\r\n"), -12, 308, 1},
    {"RedirectWithoutLocation", Response(308), -12, 308, 1},
    {"RedirectTwice", Response(308, "Location: https://bmc/a\r\n") + Response(308, "Location: https://bmc/b\r\n") +
                          Response(200),
     -12, 308, 2},
    {"RedirectThenUnauthorized", Response(308, "Location: https://bmc/a\r\n") + Response(401), -8, 401, 2},
    {"NoAnswer", "", -13, 0, 1},
};

class StatusToCode : public testing::TestWithParam<StatusCase>
{
};

TEST_P(StatusToCode, ResultAndResponseAgree)
{
    const StatusCase &c = GetParam();
    auto wire = std::make_shared<MemoryWire>(c.answer);
    redfish::Client client;
    AnswerFromMemory(client, wire);
    zrsrv::HttpResponse response;
    EXPECT_EQ(client.Transaction("GET", "/redfish/v1/old", nullptr, nullptr, 0, &response), c.rc);
    EXPECT_EQ(client.lastError, c.rc);
    EXPECT_EQ(response.result, c.rc);
    EXPECT_EQ(response.status, c.status);
    const std::vector<SentRequest> sent = Sent(wire);
    ASSERT_EQ(sent.size(), c.requests);
    EXPECT_EQ(sent[0].line, "GET /redfish/v1/old HTTP/1.1");
    if (c.requests == 2) {
        // The redirect goes to the same server, with the Location's path.
        const std::string target = std::string(c.name) == "RedirectToAnotherHost" ? "/moved?a=1"
                                   : std::string(c.name) == "RedirectAbsolute"    ? "/redfish/v1/new"
                                                                                  : "/a";
        EXPECT_EQ(sent[1].line, "GET " + target + " HTTP/1.1");
        EXPECT_EQ(wire->host, "bmc");
        EXPECT_EQ(ValueOf(sent[1].headers, "Host"), "bmc");
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, StatusToCode, testing::ValuesIn(kStatusCases),
                         [](const testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

TEST(StatusToCodeBody, AnErrorStatusKeepsHeadersAndBody)
{
    auto wire = std::make_shared<MemoryWire>(Response(401, "WWW-Authenticate: X-Auth-Token\r\n", "{\"error\":1}"));
    redfish::Client client;
    AnswerFromMemory(client, wire);
    zrsrv::HttpResponse response;
    ASSERT_EQ(client.Transaction("GET", "/redfish/v1/Systems", nullptr, nullptr, 0, &response), ZRSRV_RC_AccessDenied);
    EXPECT_EQ(Text(response.statusText), "Status");
    EXPECT_EQ(Text(response.headers.GetValue("WWW-Authenticate")), "X-Auth-Token");
    EXPECT_EQ(Text(response.body), "{\"error\":1}");
}

struct BodyCase
{
    const char *name;
    std::string body;
    Headers given;
    std::string sentBody;
    std::string contentType;
};

void PrintTo(const BodyCase &c, std::ostream *os) { *os << c.name; }

const BodyCase kBodyCases[] = {
    {"BareLineFeedsBecomeCrLf", "{\n \"a\": 1\n}\n", {}, "{\r\n \"a\": 1\r\n}\r\n", "application/json"},
    {"NoLineFeedStaysAsItIs", "{\"a\":1}", {}, "{\"a\":1}", "application/json"},
    {"ACarriageReturnKeepsEveryLineEnd", "{\r\n\"a\":\n1}", {}, "{\r\n\"a\":\n1}", "application/json"},
    {"CallersContentTypeKeepsTheBody", "a\nb", {{"content-type", "text/plain"}}, "a\nb", "text/plain"},
    {"ContentEncodingKeepsTheBody", "a\nb", {{"Content-Encoding", "identity"}}, "a\nb", "application/json"},
};

class TransactionBody : public testing::TestWithParam<BodyCase>
{
};

TEST_P(TransactionBody, GoesOutWithItsTypeAndLength)
{
    const BodyCase &c = GetParam();
    auto wire = std::make_shared<MemoryWire>(Response(201));
    redfish::Client client;
    AnswerFromMemory(client, wire);
    zrsrv::HttpHeaderList headers;
    for (const auto &h : c.given)
        headers.add(h.first.c_str(), h.second.c_str());
    zrsrv::HttpResponse response;
    ASSERT_EQ(client.Transaction("POST", "/redfish/v1/x", &headers, c.body.data(), c.body.size(), &response), 0);
    const std::vector<SentRequest> sent = Sent(wire);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, c.sentBody);
    // A caller's header replaces the HTTP client's own in place, under its
    // spelling.
    EXPECT_EQ(ValueOf(sent[0].headers, "Content-Type"), c.contentType);
    EXPECT_EQ(ValueOf(sent[0].headers, "Content-Length"), std::to_string(c.sentBody.size()));
}

INSTANTIATE_TEST_SUITE_P(Bodies, TransactionBody, testing::ValuesIn(kBodyCases),
                         [](const testing::TestParamInfo<BodyCase> &info) { return std::string(info.param.name); });

TEST(TransactionHeaders, DefaultsThenExtrasThenTokenAndVersion)
{
    auto wire = std::make_shared<MemoryWire>(Response(200) + Response(200));
    redfish::Client client;
    AnswerFromMemory(client, wire);
    client.defaultHeaders.add("X-Provider", "agent");
    client.defaultHeaders.add("Accept", "application/json");
    ASSERT_EQ(client.UseAuthToken("token-1", "/redfish/v1/SessionService/Sessions/1"), 0);
    zrsrv::HttpHeaderList extra;
    extra.add("X-Provider", "override");
    extra.add("If-Match", "\"etag\"");
    zrsrv::HttpResponse response;
    ASSERT_EQ(client.Transaction("GET", "/redfish/v1", &extra, nullptr, 0, &response), 0);
    client.noODataVersion = 1;
    ASSERT_EQ(client.Transaction("GET", "/redfish/v1", nullptr, nullptr, 0, &response), 0);

    const std::vector<SentRequest> sent = Sent(wire);
    ASSERT_EQ(sent.size(), 2u);
    const Headers first = {
        {"Host", "bmc"},
        {"Accept", "application/json"},
        {"Accept-Encoding", "identity"},
        {"Connection", "Keep-Alive"},
        {"User-Agent", "libzrsrv/4.1.0.0 (VMware)"},
        {"X-Provider", "override"},
        {"If-Match", "\"etag\""},
        {"X-Auth-Token", "token-1"},
        {"OData-Version", "4.0"},
    };
    EXPECT_EQ(sent[0].headers, first);
    EXPECT_EQ(ValueOf(sent[1].headers, "OData-Version"), "(absent)");
    EXPECT_EQ(ValueOf(sent[1].headers, "X-Auth-Token"), "token-1");
    EXPECT_EQ(ValueOf(sent[1].headers, "X-Provider"), "agent");
}

TEST(NetworkTransportTarget, AnyNameIsReachedWithHttpsAndWithoutItsUser)
{
    const struct {
        const char *name;
        uint32_t port;
    } cases[] = {
        {"http://bmc:8080/ignored", 8080},
        {"https://admin:secret@bmc", 443},
        {"bmc:9443", 9443},
    };
    for (const auto &c : cases) {
        auto wire = std::make_shared<MemoryWire>(Response(200));
        redfish::Client client;
        AnswerFromMemory(client, wire, c.name);
        zrsrv::HttpResponse response;
        ASSERT_EQ(client.Transaction("GET", "/redfish/v1", nullptr, nullptr, 0, &response), 0) << c.name;
        EXPECT_TRUE(wire->tls) << c.name;
        EXPECT_EQ(wire->port, c.port) << c.name;
        EXPECT_EQ(wire->host, "bmc") << c.name;
        ASSERT_EQ(Sent(wire).size(), 1u);
        EXPECT_EQ(ValueOf(Sent(wire)[0].headers, "Authorization"), "(absent)") << c.name;
    }
}

TEST(ClientArguments, RefusedBeforeAnythingIsSent)
{
    auto wire = std::make_shared<MemoryWire>(Response(200));
    redfish::Client bare;
    zrsrv::HttpResponse response;
    EXPECT_EQ(bare.Transaction("GET", "/redfish/v1", nullptr, nullptr, 0, &response), ZRSRV_RC_NotConnected);
    EXPECT_EQ(bare.lastError, ZRSRV_RC_NotConnected);
    EXPECT_EQ(bare.Logout(), ZRSRV_RC_NotConnected);
    EXPECT_EQ(bare.UseAuthToken("t", nullptr), ZRSRV_RC_NotConnected);
    EXPECT_EQ(bare.SetServerName(""), ZRSRV_RC_InvalidParameter);
    EXPECT_EQ(bare.SetServerName(nullptr), ZRSRV_RC_InvalidParameter);
    EXPECT_EQ(bare.UseLocalServer(nullptr), ZRSRV_RC_InvalidParameter);
    EXPECT_EQ(bare.InstallTransport(nullptr), ZRSRV_RC_InvalidParameter);

    redfish::Client client;
    AnswerFromMemory(client, wire);
    redfish::Transport *first = client.pTransport;
    EXPECT_EQ(client.SetServerName("https://other"), ZRSRV_RC_NotSupported);
    EXPECT_EQ(client.SetServerName("kivo:"), ZRSRV_RC_NotSupported);
    KIVO::Channel channel;
    EXPECT_EQ(client.UseLocalServer(&channel), ZRSRV_RC_NotSupported);
    EXPECT_EQ(client.pTransport, first);
    const char body[] = "{}";
    EXPECT_EQ(client.Transaction("", "/x", nullptr, nullptr, 0, &response), ZRSRV_RC_InvalidParameter);
    EXPECT_EQ(client.Transaction("GET", nullptr, nullptr, nullptr, 0, &response), ZRSRV_RC_InvalidParameter);
    EXPECT_EQ(client.Transaction("POST", "/x", nullptr, body, 0, &response), ZRSRV_RC_InvalidParameter);
    EXPECT_EQ(client.Transaction("POST", "/x", nullptr, nullptr, 2, &response), ZRSRV_RC_InvalidParameter);
    EXPECT_EQ(client.Transaction("GET", "/x", nullptr, nullptr, 0, nullptr), ZRSRV_RC_InvalidParameter);
    EXPECT_EQ(client.UseAuthToken("", nullptr), ZRSRV_RC_InvalidParameter);
    EXPECT_TRUE(wire->sent.empty());
}

TEST(ClientServerNames, PickTheTransport)
{
    const struct {
        const char *name;
        bool local;
    } cases[] = {
        {"kivo:", true}, {"KIVO:", true}, {"local:", true}, {"Local:", true},
        {"https://127.0.0.1:1", false}, {"kivo:x", false},
    };
    for (const auto &c : cases) {
        redfish::Client client(c.name);
        EXPECT_EQ(client.lastError, 0) << c.name;
        ASSERT_NE(client.pTransport, nullptr) << c.name;
        EXPECT_EQ(dynamic_cast<redfish::LocalTransport *>(client.pTransport) != nullptr, c.local) << c.name;
        EXPECT_EQ(client.vnic, 0) << c.name;
    }
}

TEST(TransportCredentials, TheLocalTransportHandsThemToTheChannelModuleFirst)
{
    Credentials missingUser = {};
    missingUser.CredentialType = KIVO_CredentialType_UserAndPassword;
    missingUser.pszPassword = const_cast<char *>("pw");
    Credentials good = missingUser;
    good.pszUserName = const_cast<char *>("operator");
    Credentials unsupported = {};
    unsupported.CredentialType = KIVO_CredentialType_SystemService;

    redfish::Client local("kivo:");
    ASSERT_NE(local.pTransport, nullptr);
    EXPECT_EQ(local.pTransport->UseCredentials(missingUser), ZRSRV_RC_InvalidParameter);
    EXPECT_EQ(KivoHasCredentials(), 0);
    EXPECT_EQ(local.pTransport->UseCredentials(good), ZRSRV_RC_Success);
    EXPECT_EQ(KivoHasCredentials(), 1);

    auto wire = std::make_shared<MemoryWire>();
    redfish::Client network;
    AnswerFromMemory(network, wire);
    EXPECT_EQ(network.pTransport->UseCredentials(good), ZRSRV_RC_Success);
    EXPECT_EQ(network.pTransport->UseCredentials(unsupported), ZRSRV_RC_NotSupported);
    // Kept only: nothing went to the server, whose target stays accepted.
    EXPECT_EQ(wire->connects, 0);
    EXPECT_TRUE(network.pTransport->IsConnected());
}

TEST(ClientSession, LogoutAlwaysClearsTheSession)
{
    const struct {
        const char *name;
        const char *token;
        const char *location;
        ZRSRV_RC rc;
        const char *sentLine; // null: nothing sent
    } cases[] = {
        {"no session", "", "", 0, nullptr},
        {"token without location", "t", "", ZRSRV_RC_NotSupported, nullptr},
        {"session ended", "t", "/redfish/v1/SessionService/Sessions/4", 0,
         "DELETE /redfish/v1/SessionService/Sessions/4 HTTP/1.1"},
        {"session already gone", "t", "/redfish/v1/SessionService/Sessions/5", ZRSRV_RC_HttpErrorStatus,
         "DELETE /redfish/v1/SessionService/Sessions/5 HTTP/1.1"},
    };
    for (const auto &c : cases) {
        auto wire = std::make_shared<MemoryWire>(std::string(c.name) == "session already gone" ? Response(404)
                                                                                              : Response(204));
        redfish::Client client;
        AnswerFromMemory(client, wire);
        client.authToken = c.token;
        client.sessionLocation = c.location;
        EXPECT_EQ(client.Logout(), c.rc) << c.name;
        EXPECT_TRUE(client.authToken.IsEmpty()) << c.name;
        EXPECT_TRUE(client.sessionLocation.IsEmpty()) << c.name;
        const std::vector<SentRequest> sent = Sent(wire);
        ASSERT_EQ(sent.size(), c.sentLine ? 1u : 0u) << c.name;
        if (c.sentLine) {
            EXPECT_EQ(sent[0].line, c.sentLine) << c.name;
            EXPECT_EQ(ValueOf(sent[0].headers, "X-Auth-Token"), c.token) << c.name;
        }
    }
}

TEST(ClientSession, DestructionEndsOnlyTheClientsOwnSession)
{
    for (const bool own : {true, false}) {
        auto wire = std::make_shared<MemoryWire>(Response(204));
        {
            redfish::Client client;
            AnswerFromMemory(client, wire);
            if (own) {
                client.authToken = "t";
                client.sessionLocation = "/redfish/v1/SessionService/Sessions/9";
            } else {
                ASSERT_EQ(client.UseAuthToken("t", "/redfish/v1/SessionService/Sessions/9"), 0);
                EXPECT_EQ(client.logoutOnDestroy, 0);
                EXPECT_EQ(client.UseAuthToken("u", nullptr), ZRSRV_RC_NotSupported);
                EXPECT_EQ(Text(client.authToken), "t");
            }
        }
        EXPECT_EQ(Sent(wire).size(), own ? 1u : 0u) << (own ? "own session" : "adopted session");
    }
}

TEST(ClientSession, ResetGivesAFreshClient)
{
    auto wire = std::make_shared<MemoryWire>(Response(204));
    redfish::Client client;
    AnswerFromMemory(client, wire);
    client.defaultHeaders.add("X-A", "1");
    client.authToken = "t";
    client.sessionLocation = "/redfish/v1/SessionService/Sessions/2";
    client.noODataVersion = 1;
    client.logoutOnDestroy = 0;
    client.m_SecurityDisabled = 1;
    client.Reset();
    EXPECT_EQ(Sent(wire).size(), 1u);
    EXPECT_EQ(client.pTransport, nullptr);
    EXPECT_EQ(client.lastError, -1);
    EXPECT_EQ(client.defaultHeaders.Count(), 0u);
    EXPECT_TRUE(client.authToken.IsEmpty());
    EXPECT_EQ(client.noODataVersion, 0);
    EXPECT_EQ(client.logoutOnDestroy, 1);
    EXPECT_EQ(client.m_SecurityDisabled, 0);
    EXPECT_EQ(client.vnic, 0);
    EXPECT_EQ(client.SetServerName("kivo:"), 0);
    EXPECT_STREQ(redfish::Client::GetErrorText(ZRSRV_RC_HttpErrorStatus), "HTTP server returned error status.");
}

} // namespace
