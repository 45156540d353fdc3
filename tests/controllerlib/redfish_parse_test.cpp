// The local transport's text forms: the controller's response text read by
// ParseHttpResponse, the request text it writes, and the channel statuses
// and Location shapes the client maps.
#include "redfish/localtransport.h"
#include "redfish_testsupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using redfishtest::Headers;
using redfishtest::Text;

struct ParseCase
{
    const char *name;
    std::string text;
    ZRSRV_RC rc;
    int status;
    const char *statusText;
    Headers headers;
    std::string body;
};

void PrintTo(const ParseCase &c, std::ostream *os) { *os << c.name; }

const ParseCase kParseCases[] = {
    {"CrLfLines", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Id:  7\r\n\r\n{\"a\":1}", 0, 200, "OK",
     {{"Content-Type", "application/json"}, {"X-Id", "7"}}, "{\"a\":1}"},
    {"BareLineFeeds", "HTTP/1.1 404 Not Found\nA: 1\n\nbody", 0, 404, "Not Found", {{"A", "1"}}, "body"},
    {"BareCarriageReturns", "HTTP/1.1 201 Created\rA: 1\r\rbody", 0, 201, "Created", {{"A", "1"}}, "body"},
    {"StatusTextUntrimmed", "HTTP/1.1 500 Oops  \r\nA: 1\r\n\r\n", 0, 500, "Oops  ", {{"A", "1"}}, ""},
    {"NameKeepsItsTrailingBlank", "HTTP/1.1 200 OK\r\n  X-Spaced : value\r\n\r\n", 0, 200, "OK",
     {{"X-Spaced ", "value"}}, ""},
    {"StatusWithoutText", "HTTP/1.1 204\r\nA: 1\r\n\r\n", 0, 204, "", {{"A", "1"}}, ""},
    {"NoBlankLineEndsWithTheText", "HTTP/1.1 200 OK\r\nA: 1\r\nB: 2", 0, 200, "OK", {{"A", "1"}, {"B", "2"}}, ""},
    {"BodyKeptByteForByte", "HTTP/1.1 200 OK\r\nA: 1\r\n\r\n" + std::string("\r\nline\r\n\0\xff", 10), 0, 200,
     "OK", {{"A", "1"}}, std::string("\r\nline\r\n\0\xff", 10)},
    {"Empty", "", -3, 0, "", {}, ""},
    {"ShorterThanTheVersion", "HTTP/1.", -3, 0, "", {}, ""},
    {"StatusLineCutShort", "HTTP/1.1 20", -3, 0, "", {}, ""},
    {"StatusLineEndsInsideTheDigits", "HTTP/1.1 200\nA: 1\n\n", 0, 200, "", {{"A", "1"}}, ""},
    {"StatusLineOnly", "HTTP/1.1 200 OK\r\n", -3, 0, "", {}, ""},
    {"HttpOneZero", "HTTP/1.0 200 OK\r\nA: 1\r\n\r\n", -3, 0, "", {}, ""},
    {"StatusBelow100", "HTTP/1.1 099 Low\r\nA: 1\r\n\r\n", -3, 0, "", {}, ""},
    {"StatusAbove999", "HTTP/1.1 1000 High\r\nA: 1\r\n\r\n", -3, 0, "", {}, ""},
    {"HeaderWithoutColon", "HTTP/1.1 200 OK\r\nA: 1\r\nBroken\r\n\r\n", -3, 0, "", {}, ""},
    {"NoHeaderLine", "HTTP/1.1 200 OK\r\n\r\n{}", -3, 0, "", {}, ""},
    {"NulInTheStatusLine", std::string("HTTP/1.1 200 O\0K\r\nA: 1\r\n\r\n", 25), -3, 0, "", {}, ""},
    {"NulInAHeader", std::string("HTTP/1.1 200 OK\r\nA: x\0y\r\n\r\n", 27), -3, 0, "", {}, ""},
};

class ParseResponse : public testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseResponse, ReadsOnlyTheTextItWasGiven)
{
    const ParseCase &c = GetParam();
    // Exactly the text's bytes on the heap: a read past them is a fault the
    // sanitizer pass reports.
    const std::vector<uint8_t> bytes(c.text.begin(), c.text.end());
    zrsrv::HttpResponse response;
    response.status = 999;
    response.body = "stale";
    EXPECT_EQ(redfish::ParseHttpResponse(bytes.data(), bytes.size(), response), c.rc);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(Text(response.statusText), c.statusText);
    Headers headers;
    for (size_t i = 0; i < response.headers.Count(); ++i)
        headers.emplace_back(Text(response.headers.At(i).first), Text(response.headers.At(i).second));
    EXPECT_EQ(headers, c.headers);
    EXPECT_EQ(Text(response.body), c.body);
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseResponse, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

TEST(ParseResponseLength, StopsAtTheGivenLength)
{
    const std::string text = "HTTP/1.1 200 OK\r\nA: 1\r\n\r\nbody and what follows it";
    zrsrv::HttpResponse response;
    ASSERT_EQ(redfish::ParseHttpResponse(reinterpret_cast<const uint8_t *>(text.data()), text.find(" and"), response),
              ZRSRV_RC_Success);
    EXPECT_EQ(Text(response.body), "body");
    // Cut inside the header block: the header line ends with the text.
    ASSERT_EQ(redfish::ParseHttpResponse(reinterpret_cast<const uint8_t *>(text.data()), text.find(": 1") + 2,
                                         response),
              ZRSRV_RC_Success);
    ASSERT_EQ(response.headers.Count(), 1u);
    EXPECT_EQ(Text(response.headers.At(0).second), "");
    EXPECT_EQ(redfish::ParseHttpResponse(nullptr, 0, response), ZRSRV_RC_InvalidDataFormat);
}

TEST(ParseResponseLength, RefusesMoreHeaderLinesThanTheHttpClientTakes)
{
    std::string text = "HTTP/1.1 200 OK\r\n";
    for (size_t i = 0; i < zrsrv::HttpClient::kMaxHeaderLines; ++i)
        text += "A: 1\r\n";
    zrsrv::HttpResponse response;
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
    EXPECT_EQ(redfish::ParseHttpResponse(bytes, text.size(), response), ZRSRV_RC_Success);
    text += "A: 1\r\n";
    bytes = reinterpret_cast<const uint8_t *>(text.data());
    EXPECT_EQ(redfish::ParseHttpResponse(bytes, text.size(), response), ZRSRV_RC_InvalidDataFormat);
    EXPECT_EQ(response.headers.Count(), 0u);
}

TEST(RequestText, HeadersInListOrderThenTheBody)
{
    zrsrv::HttpRequest request;
    request.method = "post";
    request.path = "/redfish/v1/x?a=1";
    request.headers.add("Content-Type", "application/json");
    request.headers.add("Host", "127.0.0.1");
    request.body = "{\"a\":1}";
    zrsrv::String text;
    ASSERT_EQ(redfish::LocalTransport::CreateHttpRequest(request, text), ZRSRV_RC_Success);
    EXPECT_EQ(Text(text), "POST /redfish/v1/x?a=1 HTTP/1.1\r\nContent-Type: application/json\r\nHost: "
                          "127.0.0.1\r\n\r\n{\"a\":1}");

    struct Case {
        const char *name;
        const char *field; // "method", "path", "name" or "value"
        std::string text;
    } cases[] = {
        {"line feed in the path", "path", "/x HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET /y"},
        {"carriage return in a value", "value", "a\rb"},
        {"line feed in a name", "name", "X-A\nB"},
        {"NUL in the method", "method", std::string("GE\0T", 4)},
    };
    for (const Case &c : cases) {
        zrsrv::HttpRequest bad;
        bad.method = "GET";
        bad.path = "/";
        zrsrv::String name("X-Name"), value("v");
        zrsrv::String given;
        given.Assign(c.text.data(), c.text.size());
        const std::string field = c.field;
        if (field == "method")
            bad.method = given;
        else if (field == "path")
            bad.path = given;
        else if (field == "name")
            name = given;
        else
            value = given;
        bad.headers.add(name, value);
        EXPECT_EQ(redfish::LocalTransport::CreateHttpRequest(bad, text), ZRSRV_RC_InvalidParameter) << c.name;
    }
}

TEST(ChannelStatus, MapsToTheLibrarysCodes)
{
    const struct {
        int32_t status;
        ZRSRV_RC rc;
    } cases[] = {
        {0, 0},    {8, -13},  {11, -13}, {16, -13}, {32, -13}, {110, -13}, {13, -8}, {19, -5},
        {22, -2},  {34, -2},  {71, -3},  {95, -4},  {2, -7},   {5, -7},    {84, -7}, {-1, -7},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redfish::KivoErrorToRedfishError(c.status), c.rc) << "status " << c.status;
}

TEST(AbsoluteUrl, GivesThePathFromTheThirdSlash)
{
    const struct {
        const char *url;
        bool absolute;
        const char *path;
    } cases[] = {
        {"https://bmc:8443/redfish/v1/x?y=1#z", true, "/redfish/v1/x?y=1#z"},
        {"https://other.example/", true, "/"},
        {"//bmc/redfish/v1", true, "/redfish/v1"},
        {"x//bmc/p", true, "/p"},
        {"https://bmc", false, ""},
        {"/redfish/v1/relative", false, ""},
        {"relative/path", false, ""},
        {"https:/bmc/x", false, ""},
        {"", false, ""},
    };
    for (const auto &c : cases) {
        zrsrv::String path("unchanged");
        EXPECT_EQ(redfish::PathOfAbsoluteUrl(zrsrv::String(c.url), path), c.absolute) << c.url;
        EXPECT_EQ(Text(path), c.absolute ? c.path : "unchanged") << c.url;
    }
}

} // namespace
