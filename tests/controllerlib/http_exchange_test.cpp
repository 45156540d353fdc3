// The HTTP client against the simulated controller's HTTPS front end: the
// bytes of a request as the server saw them, connection reuse, the two body
// framings and the client's answer to each of the server's fault scripts.
#include "credentials/credentials.h"
#include "http_testsupport.h"

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace httptest;
using zolsimtest::HttpsConnection;
using zolsimtest::HttpsRequest;

const char kSessions[] = "/redfish/v1/SessionService/Sessions";
const char kLogin[] = "{\"UserName\":\"admin\",\"Password\":\"pw\"}";

struct CredentialCase
{
    const char *name;
    Credentials credentials;
    std::pair<std::string, std::string> header;
};

const CredentialCase kCredentialCases[] = {
    {"Basic", PasswordCredentials("admin", "Zol-Passw0rd!"), {"Authorization", "Basic YWRtaW46Wm9sLVBhc3N3MHJkIQ=="}},
    {"Token", TokenCredentials("c2Vzc2lvbi10b2tlbi0wMDE"), {"X-Auth-Token", "c2Vzc2lvbi10b2tlbi0wMDE"}},
};

void PrintTo(const CredentialCase &c, std::ostream *os) { *os << c.name; }

class PostWithCredentials : public HttpsSim, public testing::WithParamInterface<CredentialCase>
{
};

TEST_P(PostWithCredentials, ReachesTheServerByteForByte)
{
    const CredentialCase &c = GetParam();
    zrsrv::HttpClient http;
    ASSERT_EQ(http.UseCredentials(c.credentials), ZRSRV_RC_Success);
    ASSERT_EQ(http.Connect(Target()), ZRSRV_RC_Success);
    ASSERT_TRUE(sim.Op("redfish_route", std::string("{\"method\":\"POST\",\"path\":\"") + kSessions +
                                            "\",\"status\":201,\"echo\":true}"))
        << sim.LastError();
    zrsrv::HttpHeaderList extra;
    extra.add("Content-Type", "application/json");
    extra.add("OData-Version", "4.0");
    zrsrv::HttpResponse response;
    ASSERT_EQ(Exchange(http, "Post", kSessions, response, kLogin, &extra), ZRSRV_RC_Success);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(Text(response.body), kLogin);

    const std::vector<HttpsRequest> requests = sim.HttpsRequests();
    ASSERT_EQ(requests.size(), 1u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Host", "127.0.0.1"},
        {"Accept", "*/*"},
        {"Accept-Encoding", "identity"},
        {"Connection", "Keep-Alive"},
        {"User-Agent", "libzrsrv/4.1.0.0 (VMware)"},
        {"Content-Type", "application/json"},
        {"Content-Length", std::to_string(std::strlen(kLogin))},
        c.header,
        {"OData-Version", "4.0"},
    };
    EXPECT_EQ(requests[0].headers, expected);
    std::string head = std::string("POST ") + kSessions + " HTTP/1.1\r\n";
    for (const auto &h : expected)
        head += h.first + ": " + h.second + "\r\n";
    EXPECT_EQ(requests[0].head, head + "\r\n");
    EXPECT_EQ(requests[0].body, kLogin);
}

INSTANTIATE_TEST_SUITE_P(Https, PostWithCredentials, testing::ValuesIn(kCredentialCases),
                         [](const testing::TestParamInfo<CredentialCase> &info) { return std::string(info.param.name); });

struct Reuse
{
    const char *name;
    const char *settings;     // the https control operation's arguments
    const char *requestConnection; // the request's own Connection header, or null
    size_t connections;       // TLS connections for two requests
};

const Reuse kReuses[] = {
    {"KeepAliveAnswered", R"({"keep_alive":true})", nullptr, 1},
    {"KeepAliveInLowerCase", R"({"keep_alive":true,"connection_header":"keep-alive"})", nullptr, 1},
    {"NoKeepAliveInTheAnswer", R"({"keep_alive":false})", nullptr, 2},
    {"OtherConnectionValue", R"({"keep_alive":true,"connection_header":"Upgrade"})", nullptr, 2},
    {"RequestAsksToClose", R"({"keep_alive":true})", "close", 2},
};

void PrintTo(const Reuse &c, std::ostream *os) { *os << c.name; }

class ConnectionReuse : public HttpsSim, public testing::WithParamInterface<Reuse>
{
};

TEST_P(ConnectionReuse, FollowsTheServersConnectionHeader)
{
    const Reuse &c = GetParam();
    ASSERT_TRUE(sim.Op("https", c.settings)) << sim.LastError();
    zrsrv::HttpClient http;
    ASSERT_EQ(http.Connect(Target()), ZRSRV_RC_Success);
    zrsrv::HttpHeaderList headers;
    if (c.requestConnection)
        headers.add("Connection", c.requestConnection);
    for (int i = 0; i < 2; ++i) {
        zrsrv::HttpResponse response;
        ASSERT_EQ(Exchange(http, "GET", "/redfish/v1", response, "", &headers), ZRSRV_RC_Success) << i;
        EXPECT_EQ(response.status, 200);
        EXPECT_NE(Text(response.body).find("RootService"), std::string::npos);
    }
    const std::vector<HttpsRequest> requests = sim.HttpsRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(sim.HttpsConnections().size(), c.connections);
    EXPECT_EQ(requests[0].connection == requests[1].connection, c.connections == 1);
}

INSTANTIATE_TEST_SUITE_P(Https, ConnectionReuse, testing::ValuesIn(kReuses),
                         [](const testing::TestParamInfo<Reuse> &info) { return std::string(info.param.name); });

struct Framing
{
    const char *name;
    size_t size;
    const char *fault; // null: sized by Content-Length
};

const Framing kFramings[] = {
    {"SizedSmall", 5, nullptr},
    {"SizedLarge", 300000, nullptr},
    {"ChunkedSmall", 9, R"({"kind":"https_chunked","chunk":4})"},
    {"ChunkedLarge", 300000, R"({"kind":"https_chunked","chunk":70000})"},
    {"ChunkedManyPieces", 5000, R"({"kind":"https_chunked","chunk":7,"extension":";n=v"})"},
};

void PrintTo(const Framing &c, std::ostream *os) { *os << c.name; }

class BodyFraming : public HttpsSim, public testing::WithParamInterface<Framing>
{
};

TEST_P(BodyFraming, GivesTheBodyWhole)
{
    const Framing &c = GetParam();
    ASSERT_TRUE(sim.Op("redfish_route", "{\"path\":\"/data\",\"body_size\":" + std::to_string(c.size) + "}"));
    if (c.fault) {
        ASSERT_TRUE(sim.Fault(c.fault)) << sim.LastError();
    }
    zrsrv::HttpClient http;
    ASSERT_EQ(http.Connect(Target()), ZRSRV_RC_Success);
    zrsrv::HttpResponse response;
    ASSERT_EQ(Exchange(http, "GET", "/data", response), ZRSRV_RC_Success);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(Text(response.headers.GetValue("Transfer-Encoding")), c.fault ? "chunked" : "");
    EXPECT_TRUE(Text(response.body) == GeneratedBody(c.size)) << "body of " << response.body.GetLength() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Https, BodyFraming, testing::ValuesIn(kFramings),
                         [](const testing::TestParamInfo<Framing> &info) { return std::string(info.param.name); });

struct Unframed
{
    const char *name;
    size_t size;       // of the generated body
    const char *fault;
    ZRSRV_RC rc;
    const char *body;  // null: the generated body whole
    uint64_t limit = 0; // a body cap for the case, 0: the default
};

const char kNoLength[] = R"({"kind":"https_no_length"})";

const Unframed kUnframed[] = {
    {"Http10Document", 32768, R"({"kind":"https_no_length","version":"HTTP/1.0","connection":""})", ZRSRV_RC_Success,
     nullptr},
    {"ConnectionClose", 300000, kNoLength, ZRSRV_RC_Success, nullptr},
    {"ExactlyTheCap", 32768, kNoLength, ZRSRV_RC_Success, nullptr, 32768},
    {"OneByteOverTheCap", 32769, kNoLength, ZRSRV_RC_IOError, nullptr, 32768},
    {"FarOverTheCap", 300000, kNoLength, ZRSRV_RC_IOError, nullptr, 100000},
    {"KeptAliveWithoutLength", 5,
     R"({"kind":"https_raw","parts":[["HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\n\r\nleft",1]]})",
     ZRSRV_RC_Success, ""},
    {"ZeroLengthUnderClose", 5,
     R"({"kind":"https_raw","parts":[["HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\nleft",1]]})",
     ZRSRV_RC_Success, ""},
    {"NoContentUnderClose", 5,
     R"({"kind":"https_raw","parts":[["HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\nleft",1]]})",
     ZRSRV_RC_Success, ""},
    {"NotModifiedFromHttp10", 5, R"({"kind":"https_raw","parts":[["HTTP/1.0 304 Not Modified\r\n\r\nleft",1]]})",
     ZRSRV_RC_Success, ""},
};

void PrintTo(const Unframed &c, std::ostream *os) { *os << c.name; }

class BodyWithoutLength : public HttpsSim, public testing::WithParamInterface<Unframed>
{
};

TEST_P(BodyWithoutLength, IsReadToTheCloseWhenTheCloseEndsIt)
{
    const Unframed &c = GetParam();
    zrsrv::HttpClient::SetMaxBodySize(c.limit);
    ASSERT_TRUE(sim.Op("redfish_route", "{\"path\":\"/data\",\"body_size\":" + std::to_string(c.size) + "}"));
    ASSERT_TRUE(sim.Fault(c.fault)) << sim.LastError();
    zrsrv::HttpClient http;
    ASSERT_EQ(http.Connect(Target()), ZRSRV_RC_Success);
    zrsrv::HttpResponse response;
    ASSERT_EQ(Exchange(http, "GET", "/data", response), c.rc);
    EXPECT_FALSE(response.headers.Has("Content-Length") && c.body == nullptr) << "the answer carried a length";
    if (c.rc != ZRSRV_RC_Success)
        return;
    if (c.body) {
        EXPECT_EQ(Text(response.body), c.body);
    } else {
        EXPECT_TRUE(Text(response.body) == GeneratedBody(c.size)) << "body of " << response.body.GetLength() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Https, BodyWithoutLength, testing::ValuesIn(kUnframed),
                         [](const testing::TestParamInfo<Unframed> &info) { return std::string(info.param.name); });

struct Script
{
    const char *name;
    const char *fault;
    ZRSRV_RC rc;
    int status;
    const char *check; // a header the response must carry, or a body fragment ("body:...")
    const char *alsoFault = nullptr;
};

const Script kScripts[] = {
    {"BadStatusLine", R"({"kind":"https_status_line","line":"HTTP/2 200 OK"})", ZRSRV_RC_InvalidDataFormat, 0,
     nullptr},
    {"GarbageStatusLine", R"({"kind":"https_status_line","line":"200 OK"})", ZRSRV_RC_InvalidDataFormat, 0,
     nullptr},
    {"StatusBelowRange", R"({"kind":"https_status","status":99})", ZRSRV_RC_InvalidDataFormat, 0, nullptr},
    {"StatusAboveRange", R"({"kind":"https_status","status":1000})", ZRSRV_RC_InvalidDataFormat, 0, nullptr},
    {"HeaderWithoutColon", R"({"kind":"https_header_no_colon"})", ZRSRV_RC_InvalidDataFormat, 200, nullptr},
    {"HeaderStartingWithColon", R"({"kind":"https_header_no_colon","line":": orphan"})",
     ZRSRV_RC_InvalidDataFormat, 200, nullptr},
    {"ChunkedWithExtensions", R"({"kind":"https_chunked","chunk":16,"extension":";ext=\"v\""})", ZRSRV_RC_Success,
     200, "body:RootService"},
    // Not taken for chunked: the chunks stay unread, so the server must not
    // keep the connection for this one.
    {"ChunkedInAnotherCase", R"({"kind":"https_chunked","transfer_encoding":"Chunked"})", ZRSRV_RC_Success, 200,
     "body:", R"({"kind":"https_no_keep_alive"})"},
    {"KeepAliveOff", R"({"kind":"https_no_keep_alive"})", ZRSRV_RC_Success, 200, "body:RootService"},
    {"PermanentRedirect", R"({"kind":"https_status","status":308})", ZRSRV_RC_Success, 308, "Location"},
    {"Unauthorized", R"({"kind":"https_status","status":401})", ZRSRV_RC_Success, 401, "body:401"},
    {"Forbidden", R"({"kind":"https_status","status":403})", ZRSRV_RC_Success, 403, "body:403"},
    {"ServerError", R"({"kind":"https_status","status":500})", ZRSRV_RC_Success, 500, nullptr},
    {"Unavailable", R"({"kind":"https_status","status":503})", ZRSRV_RC_Success, 503, nullptr},
    {"ClosedMidBody", R"({"kind":"https_close_mid_body"})", ZRSRV_RC_IOError, 200, nullptr},
    {"ClosedBeforeAnyByte", R"({"kind":"https_raw","parts":[]})", ZRSRV_RC_IOError, 0, nullptr},
};

void PrintTo(const Script &c, std::ostream *os) { *os << c.name; }

class FaultScript : public HttpsSim, public testing::WithParamInterface<Script>
{
};

TEST_P(FaultScript, GivesTheClientsCodeAndLeavesTheClientUsable)
{
    const Script &c = GetParam();
    ASSERT_TRUE(sim.Fault(c.fault)) << sim.LastError();
    if (c.alsoFault) {
        ASSERT_TRUE(sim.Fault(c.alsoFault)) << sim.LastError();
    }
    zrsrv::HttpClient http;
    ASSERT_EQ(http.Connect(Target()), ZRSRV_RC_Success);
    zrsrv::HttpResponse response;
    EXPECT_EQ(Exchange(http, "GET", "/redfish/v1", response), c.rc);
    EXPECT_EQ(http.lastError, c.rc);
    EXPECT_EQ(response.status, c.status);
    if (c.check && std::strncmp(c.check, "body:", 5) == 0) {
        EXPECT_NE(Text(response.body).find(c.check + 5), std::string::npos) << Text(response.body);
        if (!c.check[5]) {
            EXPECT_TRUE(response.body.IsEmpty());
        }
    } else if (c.check) {
        EXPECT_FALSE(response.headers.GetValue(c.check).IsEmpty()) << c.check;
    }

    // The fault is spent: the next request gets the plain answer.
    zrsrv::HttpResponse next;
    ASSERT_EQ(Exchange(http, "GET", "/redfish/v1", next), ZRSRV_RC_Success);
    EXPECT_EQ(next.status, 200);
    EXPECT_NE(Text(next.body).find("RootService"), std::string::npos);
    const size_t connections = sim.HttpsConnections().size();
    const bool reused = c.rc == ZRSRV_RC_Success && std::strstr(c.fault, "no_keep_alive") == nullptr && !c.alsoFault;
    EXPECT_EQ(connections, reused ? 1u : 2u) << "a failed or unkept exchange closes the connection";
}

INSTANTIATE_TEST_SUITE_P(Https, FaultScript, testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<Script> &info) { return std::string(info.param.name); });

} // namespace
