// A peer that stops answering fails the call within the time-outs and leaves
// the client usable; a peer that closed a kept connection while it idled
// fails the next request with an I/O error, never with SIGPIPE.
#include "http/httpsettings.h"
#include "http/netsocket.h"
#include "http_testsupport.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace httptest;

struct TimeoutSetting
{
    const char *name;
    const char *value; // null: unset
    uint32_t connect;
    uint32_t read;
    uint32_t answer;
    uint32_t lowSpeed;
};

const TimeoutSetting kSettings[] = {
    {"Unset", nullptr, zrsrv::kDefaultConnectTimeoutSeconds, zrsrv::kDefaultReadTimeoutSeconds,
     zrsrv::kDefaultAnswerTimeoutSeconds, zrsrv::kDefaultLowSpeedTimeSeconds},
    {"Seconds", "7", 7, 7, 7, 7},
    {"Zero", "0", zrsrv::kDefaultConnectTimeoutSeconds, zrsrv::kDefaultReadTimeoutSeconds,
     zrsrv::kDefaultAnswerTimeoutSeconds, zrsrv::kDefaultLowSpeedTimeSeconds},
    {"NotANumber", "5s", zrsrv::kDefaultConnectTimeoutSeconds, zrsrv::kDefaultReadTimeoutSeconds,
     zrsrv::kDefaultAnswerTimeoutSeconds, zrsrv::kDefaultLowSpeedTimeSeconds},
    {"Negative", "-3", zrsrv::kDefaultConnectTimeoutSeconds, zrsrv::kDefaultReadTimeoutSeconds,
     zrsrv::kDefaultAnswerTimeoutSeconds, zrsrv::kDefaultLowSpeedTimeSeconds},
    {"PastADay", "99999999999999999999999", 86400, 86400, 86400, 86400},
};

class SocketTimeoutSetting : public testing::TestWithParam<TimeoutSetting>
{
};

TEST_P(SocketTimeoutSetting, IsReadAsSecondsWithDefaults)
{
    const TimeoutSetting &c = GetParam();
    testsupport::ScopedEnvironment connect(ZRV_HTTP_CONNECT_TIMEOUT_VARIABLE, c.value);
    testsupport::ScopedEnvironment read(ZRV_HTTP_READ_TIMEOUT_VARIABLE, c.value);
    testsupport::ScopedEnvironment answer(ZRV_HTTP_ANSWER_TIMEOUT_VARIABLE, c.value);
    testsupport::ScopedEnvironment lowSpeed(ZRV_HTTP_LOW_SPEED_TIME_VARIABLE, c.value);
    EXPECT_EQ(zrsrv::ConnectTimeoutSeconds(), c.connect);
    EXPECT_EQ(zrsrv::ReadTimeoutSeconds(), c.read);
    EXPECT_EQ(zrsrv::AnswerTimeoutSeconds(), c.answer);
    EXPECT_EQ(zrsrv::LowSpeedTimeSeconds(), c.lowSpeed);
}

INSTANTIATE_TEST_SUITE_P(Http, SocketTimeoutSetting, testing::ValuesIn(kSettings),
                         [](const testing::TestParamInfo<TimeoutSetting> &info) { return std::string(info.param.name); });

// Small time-outs for the test; a call that comes back later than this
// bound was not ended by them (zolsim itself gives up on a silent client
// after 30 s).
const char kTimeoutSeconds[] = "1";
const auto kBound = std::chrono::seconds(15);

struct Stall
{
    const char *name;
    const char *at;
    ZRSRV_RC rc;
    int status;       // what the response holds when the call fails
    const char *logs; // the debug-log line naming the wait
};

const Stall kStalls[] = {
    {"BeforeTheHandshake", "handshake", ZRSRV_RC_CannotConnect, 0,
     "NetSocket::Connect: The TLS handshake to 127.0.0.1:%d did not end within 1 s (connect time-out)"},
    {"BeforeTheAnswer", "answer", ZRSRV_RC_IOError, 0,
     "NetSocket::ReadLine: No byte from 127.0.0.1:%d for 1 s (read time-out)"},
    {"InTheHeaders", "headers", ZRSRV_RC_IOError, 200,
     "NetSocket::ReadLine: No byte from 127.0.0.1:%d for 1 s (read time-out)"},
    {"InTheBody", "body", ZRSRV_RC_IOError, 200, "NetSocket::Read: No byte from 127.0.0.1:%d for 1 s (read time-out)"},
};

void PrintTo(const Stall &c, std::ostream *os) { *os << c.name; }

class StalledPeer : public HttpsSim, public testing::WithParamInterface<Stall>
{
protected:
    testsupport::ScopedEnvironment connectTimeout{ZRV_HTTP_CONNECT_TIMEOUT_VARIABLE, kTimeoutSeconds};
    testsupport::ScopedEnvironment readTimeout{ZRV_HTTP_READ_TIMEOUT_VARIABLE, kTimeoutSeconds};
};

TEST_P(StalledPeer, FailsTheCallWithinTheTimeOutAndClosesTheConnection)
{
    const Stall &c = GetParam();
    const std::string log = StartDebugLog();
    ASSERT_TRUE(sim.Op("redfish_route", R"({"path":"/data","body_size":100000})"));
    ASSERT_TRUE(sim.Fault(std::string(R"({"kind":"https_stall","at":")") + c.at + "\"}")) << sim.LastError();
    zrsrv::HttpClient http;
    ASSERT_EQ(http.Connect(Target()), ZRSRV_RC_Success);
    zrsrv::HttpResponse response;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange(http, "GET", "/data", response), c.rc);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(900)) << "ended before the time-out ran out";
    EXPECT_LT(took, kBound);
    EXPECT_EQ(response.status, c.status);
    char line[200];
    std::snprintf(line, sizeof line, c.logs, sim.HttpsPort());
    EXPECT_NE(ReadFile(log).find(line), std::string::npos) << ReadFile(log);

    // The client let the stalled connection go, and the next call runs.
    EXPECT_TRUE(sim.WaitForJournal([](const std::vector<zolsimtest::JournalEntry> &entries) {
        for (const auto &e : entries)
            if (e.event == "https_close" && e.by == "client")
                return true;
        return false;
    })) << "the stalled connection stays open";
    zrsrv::HttpResponse next;
    ASSERT_EQ(Exchange(http, "GET", "/data", next), ZRSRV_RC_Success);
    EXPECT_TRUE(Text(next.body) == GeneratedBody(100000));
}

INSTANTIATE_TEST_SUITE_P(Https, StalledPeer, testing::ValuesIn(kStalls),
                         [](const testing::TestParamInfo<Stall> &info) { return std::string(info.param.name); });

// A listener whose queue of accepted connections is full: the kernel drops
// further connection requests, so a connect to it never completes.
class FullListener
{
public:
    FullListener()
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_port = BindLoopback(m_listener, 0);
        // Fill the queue: connects complete until it is full.
        for (int i = 0; i < 8 && m_port; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(m_port));
            const int rc = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
            m_fillers.push_back(fd);
            pollfd wait{fd, POLLOUT, 0};
            if (rc != 0 && (errno != EINPROGRESS || poll(&wait, 1, 200) != 1)) {
                m_full = true;
                break;
            }
        }
    }
    ~FullListener()
    {
        for (int fd : m_fillers)
            close(fd);
        if (m_listener >= 0)
            close(m_listener);
    }
    FullListener(const FullListener &) = delete;
    FullListener &operator=(const FullListener &) = delete;

    uint32_t Port() const { return m_port; }
    bool Full() const { return m_full; }

private:
    int m_listener = -1;
    uint32_t m_port = 0;
    bool m_full = false;
    std::vector<int> m_fillers;
};

TEST(SocketConnect, ToAPeerThatNeverAcceptsEndsAtTheConnectTimeOut)
{
    testsupport::ScopedEnvironment connectTimeout(ZRV_HTTP_CONNECT_TIMEOUT_VARIABLE, kTimeoutSeconds);
    testsupport::ScopedEnvironment level("ZRVDEBUGLEVEL", nullptr);
    FullListener peer;
    ASSERT_GT(peer.Port(), 0u);
    if (!peer.Full())
        GTEST_SKIP() << "this kernel completed every connect to a full queue";
    zrsrv::NetSocket socket;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(socket.Connect("127.0.0.1", peer.Port(), false, nullptr), ZRSRV_RC_CannotConnect);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, kBound);
    EXPECT_FALSE(socket.IsConnected());
}

// Over plain TCP too: a line that never ends, and a block that never fills,
// fail at the read time-out, and the socket closes itself.
TEST(SocketRead, FromAPeerThatFallsSilentEndsAtTheReadTimeOutClosed)
{
    testsupport::ScopedEnvironment readTimeout(ZRV_HTTP_READ_TIMEOUT_VARIABLE, kTimeoutSeconds);
    for (const bool line : {true, false}) {
        LoopbackPeer peer("HTTP/1.1 200 OK");
        ASSERT_GT(peer.Port(), 0u);
        zrsrv::NetSocket socket;
        ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port(), false, nullptr), ZRSRV_RC_Success);
        const auto start = std::chrono::steady_clock::now();
        char buffer[64];
        size_t count = 0;
        zrsrv::String text;
        EXPECT_EQ(line ? socket.ReadLine(text) : socket.Read(buffer, sizeof buffer, count), ZRSRV_RC_IOError) << line;
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(900)) << line;
        EXPECT_LT(took, kBound) << line;
        EXPECT_FALSE(socket.IsConnected()) << line;
    }
}

class IdleClose : public HttpsSim
{
};

// The controller closes a kept connection that idled (no TLS close). The
// next request still goes out, the peer answers it with a reset, and the
// read meets the end of the stream, which TLS answers with an alert: a
// write to the closed connection, where the kernel raises SIGPIPE.
TEST_F(IdleClose, TheNextRequestFailsWithAnIoErrorAndTheOneAfterItRuns)
{
    ASSERT_TRUE(sim.Fault(R"({"kind":"https_idle_close","idle":0})")) << sim.LastError();
    HeldSigPipe held;
    ASSERT_TRUE(held.Held()) << "SIGPIPE not held back, or one pending before the exchange";

    zrsrv::HttpClient http;
    ASSERT_EQ(http.Connect(Target()), ZRSRV_RC_Success);
    zrsrv::HttpResponse first, second, third;
    EXPECT_EQ(Exchange(http, "GET", "/redfish/v1", first), ZRSRV_RC_Success);
    const bool closed = sim.WaitForJournal([](const std::vector<zolsimtest::JournalEntry> &entries) {
        for (const auto &e : entries)
            if (e.event == "https_close" && e.by == "idle")
                return true;
        return false;
    });
    const ZRSRV_RC rc = closed ? Exchange(http, "GET", "/redfish/v1", second) : ZRSRV_RC_GeneralFailure;
    const bool raised = TookSigPipe();
    const ZRSRV_RC after = Exchange(http, "GET", "/redfish/v1", third);

    ASSERT_TRUE(closed) << "the simulator did not close the idle connection";
    EXPECT_EQ(rc, ZRSRV_RC_IOError);
    EXPECT_FALSE(raised) << "the request on the closed connection raised SIGPIPE";
    EXPECT_EQ(after, ZRSRV_RC_Success);
    EXPECT_EQ(third.status, 200);
    EXPECT_EQ(sim.HttpsConnections().size(), 2u) << "the failed request's connection was not opened again";
}

} // namespace
