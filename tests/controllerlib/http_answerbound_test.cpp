// A peer that trickles: a JSON answer ends at the whole-answer time-out, a
// download whose bytes come slower than the lowest rate ends at the
// low-speed time-out (also one that falls silent after a good start, before
// the read time-out), one that comes faster lands whole; over TLS (the
// simulated controller) and plain TCP (a loopback peer). And the body sink:
// every framing of a body reaches it byte for byte in bounded memory, while
// a cut, refused or unwritable body fails as any answer does.
#include "http_testsupport.h"
#include "memorysocket.h"
#include "runtime_alloccounter.h"

#include "http/httpbodysink.h"
#include "http/httpsettings.h"

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace httptest;

// A plain TCP peer that sends its head and then its body a piece at a time,
// one piece after each pause, as a slow controller does; then it waits for
// the client to go.
class TricklingPeer : public LoopbackListener
{
public:
    TricklingPeer(std::string head, std::string body, size_t piece, int pauseMs)
        : m_head(std::move(head)), m_body(std::move(body)), m_piece(piece), m_pause(pauseMs)
    {
        ServeFirstClient([this](int client) { Serve(client); });
    }
    ~TricklingPeer() { Stop(); }

private:
    static bool SendAll(int client, const char *bytes, size_t length)
    {
        while (length > 0) {
            const ssize_t n = send(client, bytes, length, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    }
    void Serve(int client)
    {
        bool open = SendAll(client, m_head.data(), m_head.size());
        for (size_t at = 0; open && at < m_body.size(); at += m_piece) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_pause));
            open = SendAll(client, m_body.data() + at, std::min(m_piece, m_body.size() - at));
        }
        char sink[4096];
        while (recv(client, sink, sizeof sink, 0) > 0) {
        }
        close(client);
    }

    std::string m_head, m_body;
    size_t m_piece;
    int m_pause;
};

// The bounds as the test sets them, and a bound on the test itself that
// only a call the bounds did not end reaches.
const char kAnswerSeconds[] = "1";
const char kLowSpeedSeconds[] = "2";
const char kReadSeconds[] = "30";
const auto kBound = std::chrono::seconds(15);

struct Trickle
{
    const char *name;
    bool tls;      // the simulated controller, else a plain loopback peer
    bool download; // the request carries a sink
    const char *fault; // the simulator's fault (TLS), null for none
    size_t piece;      // the plain peer's pace
    int pauseMs;
    size_t bodySize;
    ZRSRV_RC rc;
    const char *logs; // the debug-log line with the port, null on success
    int atLeastMs;    // the bound the call ran to
};

void PrintTo(const Trickle &c, std::ostream *os) { *os << c.name; }

const char kAnswerTimeOut[] = "%s: The answer from 127.0.0.1:%u took longer than 1 s (answer time-out)";
const char kLowSpeed[] = "%s: Fewer than 1024 bytes a second came from 127.0.0.1:%u over 2 s (low-speed time-out)";

const Trickle kTrickles[] = {
    // One byte every 20 ms: a read time-out never comes, the whole answer
    // would take seconds.
    {"AnswerTricklingItsBody", true, false, R"({"kind":"https_trickle","piece":1,"pause":0.02})", 0, 0, 300,
     ZRSRV_RC_IOError, kAnswerTimeOut, 900},
    {"AnswerTricklingItsHead", true, false, R"({"kind":"https_trickle","from":"head","piece":1,"pause":0.02})", 0, 0,
     300, ZRSRV_RC_IOError, kAnswerTimeOut, 900},
    {"PlainAnswerTricklingItsBody", false, false, nullptr, 1, 20, 300, ZRSRV_RC_IOError, kAnswerTimeOut, 900},
    // 200 bytes every 250 ms: 800 bytes a second.
    {"DownloadBelowTheLowestRate", true, true, R"({"kind":"https_trickle","piece":200,"pause":0.25})", 0, 0, 8000,
     ZRSRV_RC_IOError, kLowSpeed, 1900},
    {"PlainDownloadBelowTheLowestRate", false, true, nullptr, 200, 250, 8000, ZRSRV_RC_IOError, kLowSpeed, 1900},
    // 8 KiB every 100 ms, for three seconds: above the rate in every window.
    {"DownloadAboveTheLowestRate", true, true, R"({"kind":"https_trickle","piece":8192,"pause":0.1})", 0, 0,
     30 * 8192, ZRSRV_RC_Success, nullptr, 2500},
    // Its first window's share at once, then nothing: the end of the next
    // window ends it, long before the read time-out.
    {"DownloadFallingSilentAfterItsShare", true, true, R"({"kind":"https_stall","at":"body","sent":8192})", 0, 0,
     100000, ZRSRV_RC_IOError, kLowSpeed, 3900},
};

class TricklingPeers : public HttpsSim, public testing::WithParamInterface<Trickle>
{
protected:
    testsupport::ScopedEnvironment answerTimeout{ZRV_HTTP_ANSWER_TIMEOUT_VARIABLE, kAnswerSeconds};
    testsupport::ScopedEnvironment lowSpeedTime{ZRV_HTTP_LOW_SPEED_TIME_VARIABLE, kLowSpeedSeconds};
    testsupport::ScopedEnvironment readTimeout{ZRV_HTTP_READ_TIMEOUT_VARIABLE, kReadSeconds};
};

TEST_P(TricklingPeers, MeetTheBoundOfTheirAnswer)
{
    const Trickle &c = GetParam();
    const std::string log = StartDebugLog();
    const std::string body = GeneratedBody(c.bodySize);
    std::unique_ptr<TricklingPeer> peer;
    zrsrv::URL target;
    if (c.tls) {
        ASSERT_TRUE(sim.Op("redfish_route", R"({"path":"/data","body_size":)" + std::to_string(c.bodySize) + "}"));
        ASSERT_TRUE(sim.Fault(c.fault)) << sim.LastError();
        target = Target();
    } else {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        peer.reset(new TricklingPeer(head, body, c.piece, c.pauseMs));
        ASSERT_GT(peer->Port(), 0u);
        ASSERT_TRUE(target.Parse(("http://127.0.0.1:" + std::to_string(peer->Port())).c_str()));
    }
    const unsigned port = c.tls ? static_cast<unsigned>(sim.HttpsPort()) : peer->Port();

    zrsrv::HttpClient http;
    ASSERT_EQ(http.Connect(target), ZRSRV_RC_Success);
    CollectingSink sink;
    zrsrv::HttpRequest request;
    request.method = "GET";
    request.path = "/data";
    request.bodySink = c.download ? &sink : nullptr;
    zrsrv::HttpResponse response;
    const auto start = std::chrono::steady_clock::now();
    ZRSRV_RC rc = http.SendRequest(request);
    if (rc == ZRSRV_RC_Success)
        rc = http.ReceiveResponse(response);
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(rc, c.rc);
    EXPECT_GE(took, std::chrono::milliseconds(c.atLeastMs)) << "ended before the bound ran out";
    EXPECT_LT(took, kBound);
    if (c.logs) {
        char line[200];
        const std::string text = ReadFile(log);
        std::snprintf(line, sizeof line, c.logs, "NetSocket::Read", port);
        const bool inRead = text.find(line) != std::string::npos;
        std::snprintf(line, sizeof line, c.logs, "NetSocket::ReadLine", port);
        EXPECT_TRUE(inRead || text.find(line) != std::string::npos) << line << "\n" << text;
        EXPECT_FALSE(http.ConnectionOpen());
    } else {
        EXPECT_EQ(sink.received.size(), body.size());
        EXPECT_TRUE(sink.received == body) << "byte for byte";
    }
    EXPECT_TRUE(response.body.IsEmpty());
    if (!c.tls)
        return;
    // The client is not held by the trickle: its next request runs.
    zrsrv::HttpResponse next;
    request.bodySink = nullptr;
    ASSERT_EQ(http.SendRequest(request), ZRSRV_RC_Success);
    ASSERT_EQ(http.ReceiveResponse(next), ZRSRV_RC_Success);
    EXPECT_TRUE(Text(next.body) == body);
}

INSTANTIATE_TEST_SUITE_P(Http, TricklingPeers, testing::ValuesIn(kTrickles),
                         [](const testing::TestParamInfo<Trickle> &info) { return std::string(info.param.name); });

// ---- a download its receiver stops ---------------------------------------------

// The receiver asks to stop (its process got a stop signal) once the body
// has begun: the download ends within a slice of the socket's waits,
// whether bytes still trickle or the peer has fallen silent, long before
// the read or low-speed time-out would end it.
struct StopCase
{
    const char *name;
    bool silent; // the peer sends a part of the body and then nothing
};

void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

const StopCase kStops[] = {{"WhileBytesTrickle", false}, {"WhileThePeerIsSilent", true}};

class StoppedDownload : public testing::TestWithParam<StopCase>
{
protected:
    testsupport::ScopedEnvironment lowSpeedTime{ZRV_HTTP_LOW_SPEED_TIME_VARIABLE, "60"};
    testsupport::ScopedEnvironment readTimeout{ZRV_HTTP_READ_TIMEOUT_VARIABLE, "60"};
};

TEST_P(StoppedDownload, EndsSoonAfterTheStop)
{
    const std::string body = GeneratedBody(100000);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    std::unique_ptr<LoopbackListener> peer;
    if (GetParam().silent)
        peer.reset(new LoopbackPeer(head + body.substr(0, 500)));
    else
        peer.reset(new TricklingPeer(head, body, 200, 20)); // 10 KB a second: no low-speed end
    ASSERT_GT(peer->Port(), 0u);
    zrsrv::URL target;
    ASSERT_TRUE(target.Parse(("http://127.0.0.1:" + std::to_string(peer->Port())).c_str()));
    zrsrv::HttpClient http;
    ASSERT_EQ(http.Connect(target), ZRSRV_RC_Success);
    CollectingSink sink;

    std::chrono::steady_clock::time_point stopped{};
    std::atomic<bool> asked{false};
    std::thread stopper([&] {
        // Only a hang reaches this bound.
        const auto giveUp = std::chrono::steady_clock::now() + kBound;
        while (!sink.headRead.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stopped = std::chrono::steady_clock::now();
        asked = true;
        sink.stop = true;
    });
    zrsrv::HttpResponse response;
    const ZRSRV_RC rc = Get(http, "/fwrepo/c.zip", &sink, response);
    const auto ended = std::chrono::steady_clock::now();
    stopper.join();

    ASSERT_TRUE(asked.load());
    EXPECT_TRUE(sink.headRead.load()) << "the stop came before the body";
    EXPECT_EQ(rc, ZRSRV_RC_IOError);
    EXPECT_LT(sink.taken.load(), body.size());
    // The low-speed time-out, the first other end of a silent peer's
    // answer, is five seconds at the least.
    EXPECT_LT(ended - stopped, std::chrono::seconds(3)) << "the stop was not noticed while the download waited";
    EXPECT_FALSE(http.ConnectionOpen());
    EXPECT_NE(http.LastFailure().find("127.0.0.1:" + std::to_string(peer->Port())), std::string::npos)
        << http.LastFailure();
}

INSTANTIATE_TEST_SUITE_P(Http, StoppedDownload, testing::ValuesIn(kStops),
                         [](const testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

// ---- the body sink -------------------------------------------------------------

// Larger than several read steps, and than the client's cap in the test.
const size_t kLarge = 300000;
const uint64_t kCap = 65536;
// What the client may hold at once while it hands a body on: one read step
// and the small texts of the head, whatever the body's length.
const size_t kHeld = 192 * 1024;

std::string Sized(const std::string &body, const std::string &status = "200 OK")
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Chunked(const std::string &body, size_t chunk)
{
    std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size[32];
    for (size_t at = 0; at < body.size(); at += chunk) {
        const size_t n = std::min(chunk, body.size() - at);
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size + body.substr(at, n) + "\r\n";
    }
    return out + "0\r\n\r\n";
}

struct SinkCase
{
    const char *name;
    std::string answer;
    size_t refuseFrom; // the sink refuses past this many bytes, 0: never
    ZRSRV_RC rc;
    std::string sunk;     // what the sink received; of a failed answer, a part of it
    std::string inMemory; // the response's body
    int status;
};

void PrintTo(const SinkCase &c, std::ostream *os) { *os << c.name; }

const std::string kBody = GeneratedBody(kLarge);
const std::string kRefusal = R"({"error":{"code":404}})";

const SinkCase kSinkCases[] = {
    {"Sized", Sized(kBody), 0, ZRSRV_RC_Success, kBody, "", 200},
    {"Chunked", Chunked(kBody, 40000), 0, ZRSRV_RC_Success, kBody, "", 200},
    {"ChunkedInSmallChunks", Chunked(kBody.substr(0, 20000), 7), 0, ZRSRV_RC_Success, kBody.substr(0, 20000), "",
     200},
    {"ToTheClose", "HTTP/1.0 200 OK\r\n\r\n" + kBody, 0, ZRSRV_RC_Success, kBody, "", 200},
    {"Empty", Sized(""), 0, ZRSRV_RC_Success, "", "", 200},
    // The parts that came before a cut are the caller's to throw away.
    {"SizedCutInTheMiddle", Sized(kBody).substr(0, kLarge / 2), 0, ZRSRV_RC_IOError, kBody, "", 200},
    {"ChunkedCutInTheMiddle", Chunked(kBody, 40000).substr(0, 100000), 0, ZRSRV_RC_IOError, kBody, "", 200},
    // A refusal's small document stays in the response, under the cap.
    {"Refused", Sized(kRefusal, "404 Not Found"), 0, ZRSRV_RC_Success, "", kRefusal, 404},
    {"RefusedPastTheCap", Sized(kBody, "500 Internal Server Error"), 0, ZRSRV_RC_IOError, "", "", 500},
    // A body the sink cannot take ends the answer.
    {"SinkTakesNoMore", Sized(kBody), 100000, ZRSRV_RC_IOError, kBody, "", 200},
};

class BodySink : public testing::TestWithParam<SinkCase>
{
protected:
    void TearDown() override { zrsrv::HttpClient::SetMaxBodySize(0); }
};

TEST_P(BodySink, TakesTheBodyByteForByteInBoundedMemory)
{
    const SinkCase &c = GetParam();
    zrsrv::HttpClient::SetMaxBodySize(kCap);
    const auto wire = std::make_shared<MemoryWire>(c.answer);
    zrsrv::HttpClient http(new MemorySocket(wire));
    zrsrv::URL target;
    target.Parse("https://bmc");
    ASSERT_EQ(http.Connect(target), ZRSRV_RC_Success);
    CollectingSink sink;
    sink.refuseFrom = c.refuseFrom;
    zrsrv::HttpRequest request;
    request.method = "GET";
    request.path = "/fwrepo/c.zip";
    request.bodySink = &sink;
    zrsrv::HttpResponse response;
    size_t held = 0;
    ZRSRV_RC rc;
    {
        AllocCounter storage;
        rc = http.SendRequest(request);
        if (rc == ZRSRV_RC_Success)
            rc = http.ReceiveResponse(response);
        held = storage.peakLiveBytes;
    }
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(sink.accepts, 1);
    if (rc == ZRSRV_RC_Success) {
        EXPECT_EQ(sink.received.size(), c.sunk.size());
        EXPECT_TRUE(sink.received == c.sunk) << "byte for byte";
    } else {
        EXPECT_LT(sink.received.size(), std::max<size_t>(c.sunk.size(), 1));
        EXPECT_EQ(c.sunk.compare(0, sink.received.size(), sink.received), 0) << "the first bytes, in order";
    }
    EXPECT_TRUE(Text(response.body) == c.inMemory) << Text(response.body).substr(0, 100);
    EXPECT_LE(held, kHeld);
    EXPECT_GT(held, 0u) << "nothing was watched";
    if (rc != ZRSRV_RC_Success) {
        EXPECT_FALSE(wire->connected) << "a failed answer leaves the connection open";
    }
}

INSTANTIATE_TEST_SUITE_P(Http, BodySink, testing::ValuesIn(kSinkCases),
                         [](const testing::TestParamInfo<SinkCase> &info) { return std::string(info.param.name); });

// The sink is the one request's: the next answer on the client is held in
// memory under the cap again.
TEST(BodySinkRequest, LeavesTheNextAnswerToTheCap)
{
    zrsrv::HttpClient::SetMaxBodySize(kCap);
    const auto wire = std::make_shared<MemoryWire>(Sized(kBody) + Sized(kBody));
    zrsrv::HttpClient http(new MemorySocket(wire));
    zrsrv::URL target;
    target.Parse("https://bmc");
    ASSERT_EQ(http.Connect(target), ZRSRV_RC_Success);
    CollectingSink sink;
    zrsrv::HttpRequest request;
    request.method = "GET";
    request.path = "/fwrepo/c.zip";
    request.bodySink = &sink;
    zrsrv::HttpResponse first, second;
    ASSERT_EQ(http.SendRequest(request), ZRSRV_RC_Success);
    ASSERT_EQ(http.ReceiveResponse(first), ZRSRV_RC_Success);
    request.bodySink = nullptr;
    ASSERT_EQ(http.SendRequest(request), ZRSRV_RC_Success);
    EXPECT_EQ(http.ReceiveResponse(second), ZRSRV_RC_IOError);
    EXPECT_EQ(sink.received.size(), kLarge);
    zrsrv::HttpClient::SetMaxBodySize(0);
}

} // namespace
