// The framing of a body against a real loopback peer: a chunk-size line
// that is no size, a chunk longer than its size, a Content-Length that is
// not one number. Each is a broken answer and fails as a cut body does
// (-13, the connection closed, a reason naming the peer), into memory and
// into a body sink alike; never a success with part of the body. Lists of
// one repeated length and well-formed chunk extensions still read whole.
#include "http_testsupport.h"
#include "memorysocket.h"

#include "http/httpbodysink.h"

#include <ostream>
#include <string>

namespace {

using namespace httptest;

// The 8 bytes every answer means to bring.
const char kMeant[] = "abcdefgh";

struct Framing
{
    const char *name;
    std::string answer;
    ZRSRV_RC rc;
    const char *reason; // in the client's LastFailure, null on success
};

void PrintTo(const Framing &c, std::ostream *os) { *os << c.name; }

std::string Chunked(const std::string &chunks)
{
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks;
}

std::string Sized(const std::string &lengthFields)
{
    return "HTTP/1.1 200 OK\r\n" + lengthFields + "\r\n" + kMeant;
}

const char kBrokenChunk[] = "has a broken chunk size line";
const char kLongChunk[] = "has a chunk longer than its size";
const char kBrokenLength[] = "has an invalid Content-Length";

const Framing kFramings[] = {
    {"ChunkSizeLineWithoutHexDigits", Chunked("4\r\nabcd\r\nzz\r\n4\r\nefgh\r\n0\r\n\r\n"), ZRSRV_RC_IOError,
     kBrokenChunk},
    {"EmptyChunkSizeLine", Chunked("4\r\nabcd\r\n\r\n4\r\nefgh\r\n0\r\n\r\n"), ZRSRV_RC_IOError, kBrokenChunk},
    {"ChunkSizeLineOfOnlyAnExtension", Chunked("4\r\nabcd\r\n;x\r\n4\r\nefgh\r\n0\r\n\r\n"), ZRSRV_RC_IOError,
     kBrokenChunk},
    {"ChunkSizeFollowedByOtherText", Chunked("4\r\nabcd\r\n4zz\r\nefgh\r\n0\r\n\r\n"), ZRSRV_RC_IOError, kBrokenChunk},
    {"ChunkExtensionWithoutAName", Chunked("4\r\nabcd\r\n4;=1\r\nefgh\r\n0\r\n\r\n"), ZRSRV_RC_IOError,
     kBrokenChunk},
    {"ChunkExtensionWithAnOpenQuote", Chunked("4\r\nabcd\r\n4;a=\"b\r\nefgh\r\n0\r\n\r\n"), ZRSRV_RC_IOError,
     kBrokenChunk},
    // 2^64 + 4: strtoull stops at its largest value, a wrapping sum at 4.
    {"ChunkSizePastSixtyFourBits", Chunked("10000000000000004\r\nabcd\r\n4\r\nefgh\r\n0\r\n\r\n"), ZRSRV_RC_IOError,
     kBrokenChunk},
    {"ChunkLongerThanItsSize", Chunked("4\r\nabcdefgh\r\n0\r\n\r\n"), ZRSRV_RC_IOError, kLongChunk},
    {"ContentLengthListOfDifferingValues", Sized("Content-Length: 4, 8\r\n"), ZRSRV_RC_IOError, kBrokenLength},
    {"ContentLengthFieldsOfDifferingValues", Sized("Content-Length: 4\r\nContent-Length: 8\r\n"), ZRSRV_RC_IOError,
     kBrokenLength},
    {"ContentLengthWithTextAfterIt", Sized("Content-Length: 4x\r\n"), ZRSRV_RC_IOError, kBrokenLength},
    {"ContentLengthWithASign", Sized("Content-Length: +8\r\n"), ZRSRV_RC_IOError, kBrokenLength},
    {"EmptyContentLength", Sized("Content-Length:\r\n"), ZRSRV_RC_IOError, kBrokenLength},
    {"ContentLengthListWithAnEmptyValue", Sized("Content-Length: 8,\r\n"), ZRSRV_RC_IOError, kBrokenLength},
    // 2^64 + 8.
    {"ContentLengthPastSixtyFourBits", Sized("Content-Length: 18446744073709551624\r\n"), ZRSRV_RC_IOError,
     kBrokenLength},
    // What reads whole.
    {"ContentLengthListOfEqualValues", Sized("Content-Length: 8 , 8,8\r\n"), ZRSRV_RC_Success, nullptr},
    {"ContentLengthFieldsOfEqualValues", Sized("Content-Length: 8\r\nContent-Length: 8\r\n"), ZRSRV_RC_Success,
     nullptr},
    {"ChunkExtensions",
     Chunked("4;name=value\r\nabcd\r\n0004 ; a = \"q;\\\"x\" ;flag\r\nefgh\r\n0;last\r\n\r\n"), ZRSRV_RC_Success,
     nullptr},
    {"ChunkSizesWithLeadingZeros", Chunked("0002\r\nab\r\n06\r\ncdefgh\r\n00\r\n\r\n"), ZRSRV_RC_Success, nullptr},
};

class BrokenFraming : public testing::TestWithParam<Framing>
{
protected:
    // One exchange with a fresh peer; into the sink when one is given.
    ZRSRV_RC Exchange(CollectingSink *sink, zrsrv::HttpResponse &response, std::string &failure, unsigned &port,
                      bool &open)
    {
        LoopbackPeer peer(GetParam().answer);
        port = peer.Port();
        if (port == 0)
            return ZRSRV_RC_GeneralFailure;
        zrsrv::URL target;
        target.Parse(("http://127.0.0.1:" + std::to_string(port)).c_str());
        zrsrv::HttpClient http;
        if (http.Connect(target) != ZRSRV_RC_Success)
            return ZRSRV_RC_GeneralFailure;
        const ZRSRV_RC rc = Get(http, "/fwrepo/c.zip", sink, response);
        failure = http.LastFailure();
        open = http.ConnectionOpen();
        http.Close();
        return rc;
    }
};

TEST_P(BrokenFraming, FailsAsACutBodyDoes)
{
    const Framing &c = GetParam();
    for (const bool download : {false, true}) {
        SCOPED_TRACE(download ? "into a body sink" : "into memory");
        CollectingSink sink;
        zrsrv::HttpResponse response;
        std::string failure;
        unsigned port = 0;
        bool open = true;
        const ZRSRV_RC rc = Exchange(download ? &sink : nullptr, response, failure, port, open);
        ASSERT_GT(port, 0u) << "no loopback peer";
        EXPECT_EQ(rc, c.rc) << failure;
        const std::string body = download ? sink.received : Text(response.body);
        if (c.rc == ZRSRV_RC_Success) {
            EXPECT_EQ(body, kMeant);
            EXPECT_EQ(failure, "");
            continue;
        }
        EXPECT_NE(body, kMeant) << "a broken answer read whole";
        EXPECT_FALSE(open) << "a broken answer leaves its connection open";
        EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
        EXPECT_NE(failure.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << failure;
    }
}

INSTANTIATE_TEST_SUITE_P(Http, BrokenFraming, testing::ValuesIn(kFramings),
                         [](const testing::TestParamInfo<Framing> &info) { return std::string(info.param.name); });

} // namespace
