// Responses written to hurt the reader: sizes far beyond any body, endless
// headers and lines, NUL bytes. Each must end with an error while the
// client's own storage stays small, and the body cap must hold at its edge.
#include "http_testsupport.h"
#include "memorysocket.h"
#include "runtime_alloccounter.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>

namespace {

using namespace httptest;

const size_t kStorageBound = 256 * 1024;

struct Hostile
{
    const char *name;
    const char *parts; // the https_raw fault's parts
    ZRSRV_RC rc;
    uint64_t limit = 0; // a body cap for the case, 0: the default
};

const Hostile kHostiles[] = {
    {"ContentLengthOfATebibyte", R"([["HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\nabc",1]])",
     ZRSRV_RC_IOError},
    {"ContentLengthPastSixtyFourBits",
     R"([["HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nabc",1]])", ZRSRV_RC_IOError},
    {"NegativeContentLength", R"([["HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nabc",1]])", ZRSRV_RC_IOError},
    {"HugeChunkSize",
     R"([["HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFF\r\nabc\r\n0\r\n\r\n",1]])",
     ZRSRV_RC_IOError},
    {"ChunkSizeOverflowing", R"([["HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",1],["F",40],["\r\nab",1]])",
     ZRSRV_RC_IOError},
    {"ChunksAddingUpPastTheCap",
     R"([["HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFF\r\n",1],["x",65535],["\r\nFFFF\r\n",1],)"
     R"(["y",65535],["\r\n0\r\n\r\n",1]])",
     ZRSRV_RC_IOError, 100000},
    {"ChunkClaimingTheWholeCap",
     R"([["HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3FFFFFF\r\n",1],["x",70000]])", ZRSRV_RC_IOError},
    {"LengthClaimingTheWholeCap", R"([["HTTP/1.1 200 OK\r\nContent-Length: 67108864\r\n\r\n",1],["x",70000]])",
     ZRSRV_RC_IOError},
    {"BodyToTheClosePastTheCap", R"([["HTTP/1.0 200 OK\r\n\r\n",1],["x",300000]])", ZRSRV_RC_IOError, 100000},
    {"BodyToTheCloseAStepPastTheCap",
     R"([["HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",1],["y",70000]])", ZRSRV_RC_IOError, 65536},
    {"TenThousandHeaders", R"([["HTTP/1.1 200 OK\r\n",1],["X-Filler: 0123456789\r\n",10000],["\r\n",1]])",
     ZRSRV_RC_IOError},
    {"HeaderLineOf100KiB", R"([["HTTP/1.1 200 OK\r\nX-Long: ",1],["a",102400],["\r\n\r\n",1]])", ZRSRV_RC_IOError},
    {"StatusLineOf100KiB", R"([["HTTP/1.1 200 ",1],["O",102400],["\r\n\r\n",1]])", ZRSRV_RC_IOError},
    {"EndlessHeaderLineWithoutEnd", R"([["HTTP/1.1 200 OK\r\nX-Long: ",1],["b",300000]])", ZRSRV_RC_IOError},
    {"NulInAHeader", R"([["HTTP/1.1 200 OK\r\nContent-Length: 3\u0000\r\n\r\nabc",1]])", ZRSRV_RC_InvalidDataFormat},
    {"NulInAHeaderName", R"([["HTTP/1.1 200 OK\r\nX\u0000Y: 1\r\n\r\n",1]])", ZRSRV_RC_InvalidDataFormat},
    {"NulInTheStatusLine", R"([["HTTP/1.1 200\u0000OK\r\n\r\n",1]])", ZRSRV_RC_InvalidDataFormat},
    {"NulBeforeTheVersion", R"([["\u0000HTTP/1.1 200 OK\r\n\r\n",1]])", ZRSRV_RC_InvalidDataFormat},
};

void PrintTo(const Hostile &c, std::ostream *os) { *os << c.name; }

class HostileResponse : public HttpsSim, public testing::WithParamInterface<Hostile>
{
};

TEST_P(HostileResponse, EndsWithAnErrorInBoundedStorage)
{
    const Hostile &c = GetParam();
    zrsrv::HttpClient::SetMaxBodySize(c.limit);
    ASSERT_TRUE(sim.Fault(std::string(R"({"kind":"https_raw","parts":)") + c.parts + "}")) << sim.LastError();
    zrsrv::HttpClient http;
    ASSERT_EQ(http.Connect(Target()), ZRSRV_RC_Success);
    zrsrv::HttpResponse response;
    size_t largest = 0, live = 0;
    ZRSRV_RC rc;
    {
        AllocCounter storage;
        rc = Exchange(http, "GET", "/redfish/v1", response);
        for (size_t size : storage.sizes)
            largest = std::max(largest, size);
        for (const auto &block : storage.live)
            live += block.second;
    }
    EXPECT_EQ(rc, c.rc);
    EXPECT_LT(largest, kStorageBound) << "largest single block";
    EXPECT_LT(live, kStorageBound) << "storage held after the exchange";
    EXPECT_LE(response.headers.Count(), zrsrv::HttpClient::kMaxHeaderLines);

    // The client has closed and comes back for the next request.
    zrsrv::HttpResponse next;
    ASSERT_EQ(Exchange(http, "GET", "/redfish/v1", next), ZRSRV_RC_Success);
    EXPECT_EQ(next.status, 200);
}

INSTANTIATE_TEST_SUITE_P(Http, HostileResponse, testing::ValuesIn(kHostiles),
                         [](const testing::TestParamInfo<Hostile> &info) { return std::string(info.param.name); });

struct Cap
{
    const char *name;
    const char *setting;  // PEVRA_ZOL_HTTP_MAX_BODY, or null
    uint64_t setLimit;    // HttpClient::SetMaxBodySize, 0 for none
    std::string response;
    ZRSRV_RC rc;
    size_t bodyLength;
    uint64_t requestLimit = 0; // the request's own cap, 0 for none
};

std::string Sized(size_t n) { return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(n) + "\r\n\r\n" + std::string(n, 'x'); }

std::string Chunked(size_t chunk, int count)
{
    std::string text = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < count; ++i)
        text += "400\r\n" + std::string(chunk, 'y') + "\r\n";
    return text + "0\r\n\r\n";
}

const Cap kCaps[] = {
    {"SettingAtTheCap", "4096", 0, Sized(4096), ZRSRV_RC_Success, 4096},
    {"SettingOneAbove", "4096", 0, Sized(4097), ZRSRV_RC_IOError, 0},
    {"ChunksUpToTheCap", "4096", 0, Chunked(1024, 4), ZRSRV_RC_Success, 4096},
    {"ChunksOneChunkAbove", "4096", 0, Chunked(1024, 5), ZRSRV_RC_IOError, 4096},
    {"SetValueWinsOverTheSetting", "4096", 8192, Sized(8000), ZRSRV_RC_Success, 8000},
    {"UnreadableSettingGivesTheDefault", "lots", 0, Sized(70000), ZRSRV_RC_Success, 70000},
    {"DefaultAboveSixtyFourMebibytes", nullptr, 0,
     "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string((64u << 20) + 1) + "\r\n\r\n", ZRSRV_RC_IOError, 0},
    // A request's own cap stands for its answer alone, above or below the
    // client's.
    {"RequestCapAboveTheSetting", "4096", 0, Sized(8192), ZRSRV_RC_Success, 8192, 8192},
    {"RequestCapOneAbove", "4096", 0, Sized(8193), ZRSRV_RC_IOError, 0, 8192},
    {"RequestCapChunksPastTheSetting", "4096", 0, Chunked(1024, 8), ZRSRV_RC_Success, 8192, 8192},
    {"RequestCapChunksOneChunkAbove", "4096", 0, Chunked(1024, 9), ZRSRV_RC_IOError, 8192, 8192},
    {"RequestCapWinsOverTheSetValue", nullptr, 16384, Sized(8193), ZRSRV_RC_IOError, 0, 8192},
};

void PrintTo(const Cap &c, std::ostream *os) { *os << c.name; }

class BodyCap : public testing::TestWithParam<Cap>
{
protected:
    void TearDown() override { zrsrv::HttpClient::SetMaxBodySize(0); }
};

TEST_P(BodyCap, HoldsAtItsEdge)
{
    const Cap &c = GetParam();
    testsupport::ScopedEnvironment setting(ZRV_HTTP_MAX_BODY_VARIABLE, c.setting);
    zrsrv::HttpClient::SetMaxBodySize(c.setLimit);
    zrsrv::HttpResponse response;
    EXPECT_EQ(ExchangeOverMemory(std::make_shared<MemoryWire>(c.response), response, "GET", c.requestLimit), c.rc);
    EXPECT_EQ(response.body.GetLength(), c.bodyLength);
}

INSTANTIATE_TEST_SUITE_P(Http, BodyCap, testing::ValuesIn(kCaps),
                         [](const testing::TestParamInfo<Cap> &info) { return std::string(info.param.name); });

// A large body, as a component download receives it under a cap far above
// its size: its storage doubles as the bytes arrive, in small chunks as in
// one sized body, rather than being moved once per chunk, and never holds
// more than twice the body.
struct Growth
{
    const char *name;
    std::string response;
};

const size_t kGrowthBody = 1u << 20;

const Growth kGrowths[] = {
    {"Sized", Sized(kGrowthBody)},
    {"KibibyteChunks", Chunked(1024, kGrowthBody / 1024)},
};

void PrintTo(const Growth &c, std::ostream *os) { *os << c.name; }

class BodyStorage : public testing::TestWithParam<Growth>
{
};

TEST_P(BodyStorage, GrowsByDoubling)
{
    const auto wire = std::make_shared<MemoryWire>(GetParam().response);
    zrsrv::HttpResponse response;
    size_t large = 0, largest = 0;
    {
        AllocCounter storage;
        ASSERT_EQ(ExchangeOverMemory(wire, response, "GET", 64u << 20), ZRSRV_RC_Success);
        for (size_t size : storage.sizes) {
            large += size >= 64 * 1024;
            largest = std::max(largest, size);
        }
    }
    EXPECT_EQ(response.body.GetLength(), kGrowthBody);
    // 64 KiB, 128 KiB, ... 1 MiB, and a byte more for the terminator.
    EXPECT_LE(large, 6u) << "blocks of 64 KiB and more";
    EXPECT_LE(largest, 2 * kGrowthBody);
}

INSTANTIATE_TEST_SUITE_P(Http, BodyStorage, testing::ValuesIn(kGrowths),
                         [](const testing::TestParamInfo<Growth> &info) { return std::string(info.param.name); });

} // namespace
