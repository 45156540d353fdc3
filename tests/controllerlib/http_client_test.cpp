// The HTTP client over a socket in memory: the header list's set rule, the
// request it writes, the responses it reads and the calling order.
#include "credentials/credentials.h"
#include "credentials/obscure.h"
#include "http/httpclient.h"
#include "http_testsupport.h"
#include "memorysocket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using httptest::NoCredentials;
using httptest::PasswordCredentials;
using httptest::Text;
using httptest::TokenCredentials;

std::vector<std::string> Lines(const zrsrv::HttpHeaderList &headers)
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < headers.Count(); ++i)
        lines.push_back(Text(headers.At(i).first) + ": " + Text(headers.At(i).second));
    return lines;
}

TEST(HttpHeaderList, SetReplacesInPlaceAndRepeatsOnlyTheMultiValuedNames)
{
    zrsrv::HttpHeaderList headers;
    headers.add("  Accept", "\t*/*");
    headers.set("Connection", "Keep-Alive", true);
    headers.set("accept", "  application/json", true);
    headers.set("ACCEPT", "text/plain", false);
    headers.set("Connection", "close", true);
    headers.set("Via", "a", true);
    headers.set("via", "b", true);
    headers.set("Acc", "short", true);
    EXPECT_EQ(Lines(headers), (std::vector<std::string>{"Accept: application/json", "Connection: Keep-Alive",
                                                        "Connection: close", "Via: a", "via: b", "Acc: short"}));
    EXPECT_EQ(Text(headers.GetValue("CONNECTION")), "Keep-Alive") << "the first pair of a name answers";
    EXPECT_TRUE(headers.GetValue("Missing").IsEmpty());

    zrsrv::HttpHeaderList copy(headers);
    headers.clear();
    EXPECT_EQ(headers.Count(), 0u);
    EXPECT_EQ(copy.Count(), 6u);
}

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

class HttpClientInMemory : public testing::Test
{
protected:
    void SetUp() override
    {
        wire = std::make_shared<MemoryWire>(kOk);
        http.reset(new zrsrv::HttpClient(new MemorySocket(wire)));
        zrsrv::URL target;
        ASSERT_TRUE(target.Parse("https://bmc.example:8443"));
        ASSERT_EQ(http->Connect(target), ZRSRV_RC_Success);
    }

    // The header block of the last request, one entry per line.
    std::vector<std::string> SentHeaders() const
    {
        std::vector<std::string> lines;
        const size_t end = wire->sent.find("\r\n\r\n");
        size_t at = wire->sent.find("\r\n");
        while (at != std::string::npos && at < end) {
            const size_t next = wire->sent.find("\r\n", at + 2);
            lines.push_back(wire->sent.substr(at + 2, next - at - 2));
            at = next;
        }
        return lines;
    }

    std::shared_ptr<MemoryWire> wire;
    std::unique_ptr<zrsrv::HttpClient> http;
};

TEST_F(HttpClientInMemory, WritesTheDefaultHeadersInOrderAndTheRequestsOwnAfterThem)
{
    http->SetHeader("X-Default", "1");
    zrsrv::HttpRequest request;
    request.method = "post";
    request.path = "/redfish/v1/SessionService/Sessions";
    request.headers.add("Accept", "application/json");
    request.headers.add("Connection", "close");
    request.body = "{\"a\":1}";
    ASSERT_EQ(http->SendRequest(request), ZRSRV_RC_Success);
    EXPECT_EQ(wire->sent.substr(0, wire->sent.find("\r\n")), "POST /redfish/v1/SessionService/Sessions HTTP/1.1");
    EXPECT_EQ(SentHeaders(),
              (std::vector<std::string>{"Host: bmc.example", "Accept: application/json", "Accept-Encoding: identity",
                                        "Connection: Keep-Alive", "User-Agent: libzrsrv/4.1.0.0 (VMware)",
                                        "Content-Type: application/octet-string", "Content-Length: 7",
                                        "X-Default: 1", "Connection: close"}));
    EXPECT_EQ(wire->sent.substr(wire->sent.size() - 11), "\r\n\r\n{\"a\":1}");
    EXPECT_EQ(wire->host, "bmc.example");
    EXPECT_EQ(wire->port, 8443u);
    EXPECT_TRUE(wire->tls);

    zrsrv::HttpResponse response;
    ASSERT_EQ(http->ReceiveResponse(response), ZRSRV_RC_Success);
    EXPECT_EQ(Text(response.body), "ok");
}

TEST_F(HttpClientInMemory, CallerContentTypeReplacesTheDefault)
{
    zrsrv::HttpRequest request;
    request.method = "PATCH";
    request.path = "/x";
    request.headers.add("Content-Type", "application/json");
    request.body = "{}";
    ASSERT_EQ(http->SendRequest(request), ZRSRV_RC_Success);
    const std::vector<std::string> sent = SentHeaders();
    ASSERT_GE(sent.size(), 7u);
    EXPECT_EQ(sent[5], "Content-Type: application/json");
}

struct Credential
{
    const char *name;
    Credentials credentials;
    const char *url;    // a target that carries a user, or null
    const char *header; // the authorization line expected, or null for none
};

const Credential kCredentials[] = {
    {"UserAndPassword", PasswordCredentials("admin", "p:ss w0rd"), nullptr,
     "Authorization: Basic YWRtaW46cDpzcyB3MHJk"},
    {"UserInTheUrl", NoCredentials(), "https://root:toor@bmc.example:8443",
     "Authorization: Basic cm9vdDp0b29y"},
    {"SessionToken", TokenCredentials("0123456789abcdef"), nullptr, "X-Auth-Token: 0123456789abcdef"},
    {"None", NoCredentials(), nullptr, nullptr},
};

class HttpClientCredentials : public HttpClientInMemory, public testing::WithParamInterface<Credential>
{
};

TEST_P(HttpClientCredentials, BecomeOneHeaderAfterTheDefaults)
{
    const Credential &c = GetParam();
    ASSERT_EQ(http->UseCredentials(c.credentials), ZRSRV_RC_Success);
    if (c.url) {
        zrsrv::URL url;
        ASSERT_TRUE(url.Parse(c.url));
        ASSERT_EQ(http->Connect(url), ZRSRV_RC_Success);
    }
    zrsrv::HttpRequest request;
    request.method = "GET";
    request.path = "/redfish/v1";
    ASSERT_EQ(http->SendRequest(request), ZRSRV_RC_Success);
    const std::vector<std::string> sent = SentHeaders();
    if (c.header) {
        ASSERT_EQ(sent.size(), 6u);
        EXPECT_EQ(sent[5], c.header);
    } else {
        EXPECT_EQ(sent.size(), 5u);
    }
}

INSTANTIATE_TEST_SUITE_P(Http, HttpClientCredentials, testing::ValuesIn(kCredentials),
                         [](const testing::TestParamInfo<Credential> &info) { return std::string(info.param.name); });

TEST_F(HttpClientInMemory, ObscuredCredentialsThatDoNotRevealAreRefusedWithAccessDenied)
{
    Credentials c{};
    c.CredentialType = KIVO_CredentialType_ObscuredUserAndPassword;
    char user[] = "not-obscured", password[] = "not-obscured-either";
    c.pszUserName = user;
    c.pszPassword = password;
    ASSERT_EQ(http->UseCredentials(c), ZRSRV_RC_Success);
    zrsrv::HttpRequest request;
    request.method = "GET";
    request.path = "/";
    EXPECT_EQ(http->SendRequest(request), ZRSRV_RC_AccessDenied);
    EXPECT_FALSE(wire->connected);
    EXPECT_EQ(wire->sent, "") << "no part of the request goes out";
}

struct LineBreak
{
    const char *name;
    std::function<void(zrsrv::HttpRequest &, zrsrv::HttpClient &)> spoil;
};

const LineBreak kLineBreaks[] = {
    {"InThePath", [](zrsrv::HttpRequest &r, zrsrv::HttpClient &) { r.path = "/a HTTP/1.1\r\nX-Injected: 1\r\n"; }},
    {"InTheMethod", [](zrsrv::HttpRequest &r, zrsrv::HttpClient &) { r.method = "GET\n"; }},
    {"InAHeaderValue", [](zrsrv::HttpRequest &r, zrsrv::HttpClient &) { r.headers.add("X-A", "v\r\nX-B: w"); }},
    {"InAHeaderName", [](zrsrv::HttpRequest &r, zrsrv::HttpClient &) { r.headers.add("X-A\nX-B", "w"); }},
    {"NulInThePath",
     [](zrsrv::HttpRequest &r, zrsrv::HttpClient &) { r.path.Assign("/a\0/b", 5); }},
    {"InADefaultHeader", [](zrsrv::HttpRequest &, zrsrv::HttpClient &h) { h.SetHeader("X-D", "a\rb"); }},
    {"InTheToken",
     [](zrsrv::HttpRequest &, zrsrv::HttpClient &h) {
         ASSERT_EQ(h.UseCredentials(TokenCredentials("tok\r\nX-Evil: 1")), ZRSRV_RC_Success);
     }},
};

class HttpRequestLineBreak : public HttpClientInMemory, public testing::WithParamInterface<LineBreak>
{
};

TEST_P(HttpRequestLineBreak, IsRefusedBeforeAnythingIsWritten)
{
    zrsrv::HttpRequest request;
    request.method = "GET";
    request.path = "/redfish/v1";
    ASSERT_NO_FATAL_FAILURE(GetParam().spoil(request, *http));
    EXPECT_EQ(http->SendRequest(request), ZRSRV_RC_InvalidParameter);
    EXPECT_EQ(wire->sent.find("HTTP/1.1\r\n"), std::string::npos) << wire->sent;
}

INSTANTIATE_TEST_SUITE_P(Http, HttpRequestLineBreak, testing::ValuesIn(kLineBreaks),
                         [](const testing::TestParamInfo<LineBreak> &info) { return std::string(info.param.name); });

TEST_F(HttpClientInMemory, KeepsTheCallingOrder)
{
    zrsrv::HttpResponse response;
    response.status = 7;
    EXPECT_EQ(http->ReceiveResponse(response), ZRSRV_RC_InvalidOperation) << "nothing pending";
    EXPECT_EQ(response.status, 0) << "the response is reset first";

    zrsrv::HttpRequest request;
    request.method = "GET";
    request.path = "/";
    ASSERT_EQ(http->SendRequest(request), ZRSRV_RC_Success);
    EXPECT_EQ(http->SendRequest(request), ZRSRV_RC_InvalidOperation) << "a response is pending";
    ASSERT_EQ(http->ReceiveResponse(response), ZRSRV_RC_Success);
    EXPECT_EQ(http->ReceiveResponse(response), ZRSRV_RC_InvalidOperation);
    EXPECT_TRUE(response.body.IsEmpty());
    EXPECT_EQ(http->lastError, ZRSRV_RC_InvalidOperation);

    zrsrv::HttpClient unconnected(new MemorySocket(std::make_shared<MemoryWire>()));
    EXPECT_EQ(unconnected.SendRequest(request), ZRSRV_RC_NotConnected);
    zrsrv::URL url;
    EXPECT_EQ(unconnected.Connect(url), ZRSRV_RC_InvalidServerName);
    ASSERT_TRUE(url.Parse("ftp://bmc"));
    EXPECT_EQ(unconnected.Connect(url), ZRSRV_RC_InvalidDataFormat);
}

TEST_F(HttpClientInMemory, ANewTargetDropsTheConnectionToTheOldOne)
{
    wire->input = std::string("HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n\r\n") +
                  "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    zrsrv::HttpRequest request;
    request.method = "GET";
    request.path = "/";
    zrsrv::HttpResponse response;
    ASSERT_EQ(http->SendRequest(request), ZRSRV_RC_Success);
    ASSERT_EQ(http->ReceiveResponse(response), ZRSRV_RC_Success);
    ASSERT_TRUE(wire->connected);

    zrsrv::URL same, other;
    ASSERT_TRUE(same.Parse("https://bmc.example:8443/other/path"));
    ASSERT_EQ(http->Connect(same), ZRSRV_RC_Success);
    EXPECT_TRUE(wire->connected) << "the same target keeps its connection";
    ASSERT_TRUE(other.Parse("http://other.example"));
    ASSERT_EQ(http->Connect(other), ZRSRV_RC_Success);
    EXPECT_FALSE(wire->connected);
    ASSERT_EQ(http->SendRequest(request), ZRSRV_RC_Success);
    EXPECT_EQ(wire->connects, 2);
    EXPECT_EQ(wire->host, "other.example");
    EXPECT_EQ(wire->port, 80u);
    EXPECT_FALSE(wire->tls);
}

struct Reply
{
    const char *name;
    std::string text;
    int32_t rc;
    int32_t status;
    const char *statusText;
    std::string body;
    bool staysOpen;
    std::vector<std::string> headers; // checked when not empty
    const char *method = "GET";
};

std::string WithHeaders(size_t count)
{
    std::string text = "HTTP/1.1 200 OK\r\n";
    for (size_t i = 0; i < count; ++i)
        text += "X-H" + std::to_string(i) + ": v\r\n";
    return text + "\r\n";
}

const Reply kReplies[] = {
    {"AsManyHeadersAsAllowed", WithHeaders(zrsrv::HttpClient::kMaxHeaderLines), 0, 200, "OK", "", false, {}},
    {"OneHeaderTooMany", WithHeaders(zrsrv::HttpClient::kMaxHeaderLines + 1), ZRSRV_RC_IOError, 200, "OK", "", false,
     {}},
    {"SizedBody", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 0, 200, "OK", "hello", false, {}},
    {"KeepAliveInAnyCase", "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 5\r\n\r\nhello", 0, 200,
     "OK", "hello", true, {}},
    {"OtherConnectionValueCloses", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", 0, 200, "OK",
     "", false, {}},
    {"ChunksJoined", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n5\r\nefghi\r\n0\r\n\r\n", 0,
     200, "OK", "abcdefghi", false, {}},
    {"ChunkExtensionsIgnored",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;name=value\r\nabcd\r\nA ; x\r\n0123456789\r\n0;end\r\n\r\n",
     0, 200, "OK", "abcd0123456789", false, {}},
    {"ChunkedInAnotherCaseIsNotChunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n",
     0, 200, "OK", "", false, {}},
    {"ChunkedInAnotherCaseTakesTheLength",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\nContent-Length: 3\r\n\r\n4\r\nabcd\r\n0\r\n\r\n", 0, 200, "OK",
     "4\r\n", false, {}},
    {"NoLengthNoBody", "HTTP/1.1 204 No Content\r\n\r\nleftover", 0, 204, "No Content", "", false, {}},
    {"Http10", "HTTP/1.0 200 Fine\r\nContent-Length: 1\r\n\r\nx", 0, 200, "Fine", "x", false, {}},
    {"StatusTextTrimmed", "HTTP/1.1 404   Not Found \t\r\n\r\n", 0, 404, "Not Found", "", false, {}},
    {"NoStatusText", "HTTP/1.1 500\r\n\r\n", 0, 500, "", "", false, {}},
    {"HeaderNamesAndValues", "HTTP/1.1 200 OK\r\n  X-A : v1  \r\nX-B:v2\r\nX-C:\r\n\r\n", 0, 200, "OK", "", false,
     {"X-A : v1", "X-B: v2", "X-C: "}},
    {"BinaryBody", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\na\0b"s, 0, 200, "OK", "a\0b"s, false, {}},
    {"Version2", "HTTP/2 200 OK\r\n\r\n", ZRSRV_RC_InvalidDataFormat, 0, "", "", false, {}},
    {"NotHttpAtAll", "SSH-2.0-OpenSSH\r\n\r\n", ZRSRV_RC_InvalidDataFormat, 0, "", "", false, {}},
    {"Status99", "HTTP/1.1 099 Low\r\n\r\n", ZRSRV_RC_InvalidDataFormat, 0, "", "", false, {}},
    {"Status1000", "HTTP/1.1 1000 High\r\n\r\n", ZRSRV_RC_InvalidDataFormat, 0, "", "", false, {}},
    {"StatusCutShort", "HTTP/1.1 20\r\n\r\n", ZRSRV_RC_InvalidDataFormat, 0, "", "", false, {}},
    {"HeaderWithoutColon", "HTTP/1.1 200 OK\r\nX-Broken\r\n\r\n", ZRSRV_RC_InvalidDataFormat, 200, "OK", "", false,
     {}},
    {"HeaderStartingWithColon", "HTTP/1.1 200 OK\r\n: value\r\n\r\n", ZRSRV_RC_InvalidDataFormat, 200, "OK", "",
     false, {}},
    {"HeaderNameOfBlanks", "HTTP/1.1 200 OK\r\n  : value\r\n\r\n", ZRSRV_RC_InvalidDataFormat, 200, "OK", "", false,
     {}},
    {"EndsInTheHeaders", "HTTP/1.1 200 OK\r\nX-A: 1\r\n", ZRSRV_RC_IOError, 200, "OK", "", false, {}},
    {"EndsBeforeTheStatus", "", ZRSRV_RC_IOError, 0, "", "", false, {}},
    {"BodyCutShort", "HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 10\r\n\r\nhalf", ZRSRV_RC_IOError,
     200, "OK", "half", false, {}},
    {"ChunkCutShort", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc", ZRSRV_RC_IOError, 200, "OK",
     "abc", false, {}},
    {"NoLastChunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", ZRSRV_RC_IOError, 200, "OK",
     "abc", false, {}},
    // Neither length nor chunks: the close ends the body of an HTTP/1.0
    // answer and of one under "Connection: close"; other answers have none.
    {"Http10BodyToTheClose", "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<Edmx>\r\n\r\n</Edmx>", 0, 200, "OK",
     "<Edmx>\r\n\r\n</Edmx>", false, {}},
    {"ConnectionCloseBodyToTheClose", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc\0def"s, 0, 200, "OK",
     "abc\0def"s, false, {}},
    {"CloseAmongConnectionTokens", "HTTP/1.1 200 OK\r\nConnection: Upgrade , CLOSE\r\n\r\nxyz", 0, 200, "OK", "xyz",
     false, {}},
    {"CloseInASecondConnectionHeader", "HTTP/1.1 200 OK\r\nConnection: Upgrade\r\nConnection: close\r\n\r\nxyz", 0,
     200, "OK", "xyz", false, {}},
    {"CloseAsPartOfAnotherToken", "HTTP/1.1 200 OK\r\nConnection: closed\r\n\r\nxyz", 0, 200, "OK", "", false, {}},
    {"EmptyBodyToTheClose", "HTTP/1.0 200 OK\r\n\r\n", 0, 200, "OK", "", false, {}},
    {"Http10KeptAliveHasNoBody", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\n\r\nleft", 0, 200, "OK", "", true,
     {}},
    {"KeptAliveWithoutLengthHasNoBody", "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\nleft", 0, 200, "OK", "",
     true, {}},
    {"ZeroLengthUnderClose", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\nleft", 0, 200, "OK",
     "", false, {}},
    {"LengthUnderCloseIsTheLength", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nleft", 0, 200, "OK", "le", false,
     {}},
    {"NoContentUnderClose", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\nleft", 0, 204, "No Content", "",
     false, {}},
    {"NotModifiedFromHttp10", "HTTP/1.0 304 Not Modified\r\n\r\nleft", 0, 304, "Not Modified", "", false, {}},
    {"InformationalUnderClose", "HTTP/1.1 101 Switching\r\nConnection: close\r\n\r\nleft", 0, 101, "Switching", "",
     false, {}},
    {"HeadAnswerUnderClose", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nleft", 0, 200, "OK", "", false, {},
     "HEAD"},
    {"HeadAnswerFromHttp10", "HTTP/1.0 200 OK\r\n\r\nleft", 0, 200, "OK", "", false, {}, "head"},
};

class HttpReply : public testing::TestWithParam<Reply>
{
};

TEST_P(HttpReply, IsReadAsTheClientReadsIt)
{
    const Reply &c = GetParam();
    auto wire = std::make_shared<MemoryWire>(c.text);
    zrsrv::HttpResponse response;
    EXPECT_EQ(ExchangeOverMemory(wire, response, c.method), c.rc);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(Text(response.statusText), c.statusText);
    EXPECT_EQ(Text(response.body), c.body);
    EXPECT_EQ(wire->openAfterExchange, c.staysOpen);
    if (!c.headers.empty()) {
        EXPECT_EQ(Lines(response.headers), c.headers);
    }
}

INSTANTIATE_TEST_SUITE_P(Http, HttpReply, testing::ValuesIn(kReplies),
                         [](const testing::TestParamInfo<Reply> &info) { return std::string(info.param.name); });

} // namespace
