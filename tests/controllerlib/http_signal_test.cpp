// A signal that reaches a thread blocked in a read of the connection (the
// service's stop: its handler is installed without SA_RESTART) ends the
// system call with EINTR. The read goes on and still returns the whole
// answer, over plain TCP and TLS, a line or a block cut in two by the
// signal; and however many signals come, the wait ends at the read time-out.
#include "crypto_fixtures.h"
#include "http/httpsettings.h"
#include "http/netsocket.h"
#include "http_testsupport.h"

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <ostream>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace httptest;

// A bound on waits for an event that only a hang reaches.
const auto kBound = std::chrono::seconds(60);
// How long the stream of signals lasts: far past a read time-out of 1 s.
const auto kLongBound = std::chrono::seconds(15);

std::atomic<int> g_caught{0};
void Caught(int) { g_caught.fetch_add(1); }

// A no-op SIGUSR1 handler installed as the service installs its own: without
// SA_RESTART, so a blocking call it interrupts fails with EINTR.
class InterruptingHandler
{
public:
    InterruptingHandler()
    {
        struct sigaction action{};
        action.sa_handler = Caught;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        m_installed = sigaction(SIGUSR1, &action, &m_previous) == 0;
    }
    ~InterruptingHandler()
    {
        if (m_installed)
            sigaction(SIGUSR1, &m_previous, nullptr);
    }
    InterruptingHandler(const InterruptingHandler &) = delete;
    InterruptingHandler &operator=(const InterruptingHandler &) = delete;

    bool Installed() const { return m_installed; }

private:
    struct sigaction m_previous{};
    bool m_installed = false;
};

// The system call the thread sleeps in, or -1 while it runs.
long SleepingIn(long thread)
{
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long call = -1;
    return in >> call ? call : -1;
}

bool Receiving(long call) { return call == SYS_recvfrom || call == SYS_read || call == SYS_recvmsg; }

bool Sending(long call) { return call == SYS_sendto || call == SYS_write || call == SYS_sendmsg; }

bool Polling(long call)
{
#ifdef SYS_poll
    if (call == SYS_poll)
        return true;
#endif
    return call == SYS_ppoll;
}

bool ReceivingOrPolling(long call) { return Receiving(call) || Polling(call); }
bool SendingOrPolling(long call) { return Sending(call) || Polling(call); }

using Clock = std::chrono::steady_clock;

// Checks the condition until it holds or the end passes.
bool WaitUntil(const std::function<bool()> &holds, Clock::time_point end)
{
    while (!holds()) {
        if (Clock::now() > end)
            return false;
        const timespec pause = {0, 1000000}; // between looks, not a wait for the event
        nanosleep(&pause, nullptr);
    }
    return true;
}

// A peer on 127.0.0.1, plain or TLS, that sends the first part of its answer
// at once and the rest only when released; it reads what the client sends
// only after that.
class SplitAnswerPeer : public LoopbackListener
{
public:
    SplitAnswerPeer(bool tls, std::string first, std::string rest)
        : m_first(std::move(first)), m_rest(std::move(rest))
    {
        if (tls) {
            const cryptotest::Key key = cryptotest::EcKey("P-256");
            cryptotest::CertSpec fields;
            fields.commonName = "localhost";
            const cryptotest::Cert certificate = cryptotest::MakeCert(key, fields, nullptr, key);
            m_context = SSL_CTX_new(TLS_server_method());
            if (!m_context || SSL_CTX_use_certificate(m_context, certificate.get()) != 1 ||
                SSL_CTX_use_PrivateKey(m_context, key.get()) != 1)
                return;
        }
        m_serving = Port() > 0;
        if (m_serving)
            ServeFirstClient([this](int client) { Serve(client); });
    }
    ~SplitAnswerPeer()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        Stop();
        SSL_CTX_free(m_context);
    }

    bool Serving() const { return m_serving; }
    bool WaitUntilFirstSent()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [this] { return m_firstSent; });
    }
    // What the client has sent, once that is wanted bytes or the client
    // has gone. (Not after the client closes: a TLS client closing with the
    // server's session tickets unread resets the connection, and what the
    // peer had not read yet is lost with it.)
    size_t WaitForBytes(size_t wanted)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, kBound, [&] { return m_received >= wanted || m_clientGone; });
        return m_received;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    void Serve(int client)
    {
        // A client that has gone early must fail a TLS write here, not end
        // the test binary with SIGPIPE (raised at this thread, it dies with it).
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        SSL *ssl = nullptr;
        if (m_context) {
            ssl = SSL_new(m_context);
            if (!ssl || SSL_set_fd(ssl, client) != 1 || SSL_accept(ssl) != 1) {
                SSL_free(ssl);
                close(client);
                return;
            }
        }
        const auto sendAll = [&](const std::string &bytes) {
            if (bytes.empty())
                return true;
            if (ssl)
                return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
            return send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
        };
        const bool sent = sendAll(m_first);
        bool released;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_firstSent = sent;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released || m_stopping; });
            released = m_released;
        }
        if (sent && released)
            sendAll(m_rest);
        // Until the client goes.
        char sink[16384];
        for (;;) {
            const int got = ssl ? SSL_read(ssl, sink, sizeof sink)
                                : static_cast<int>(recv(client, sink, sizeof sink, 0));
            std::lock_guard<std::mutex> lock(m_mutex);
            if (got <= 0)
                m_clientGone = true;
            else
                m_received += static_cast<size_t>(got);
            m_changed.notify_all();
            if (got <= 0)
                break;
        }
        SSL_free(ssl);
        close(client);
    }

    std::string m_first, m_rest;
    SSL_CTX *m_context = nullptr;
    bool m_serving = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_firstSent = false;
    bool m_released = false;
    bool m_stopping = false;
    size_t m_received = 0;
    bool m_clientGone = false;
};

struct SignalCase
{
    const char *name;
    bool tls;
    bool line; // ReadLine, or Read of the answer's length
};

const SignalCase kCases[] = {
    {"PlainLine", false, true},
    {"PlainBlock", false, false},
    {"TlsLine", true, true},
    {"TlsBlock", true, false},
};

void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }

// The test's thread, the one the signals go to, and the settings its
// connection runs with: a peer of its own, trusted without an anchor.
class SignalledCaller
{
protected:
    testsupport::ScopedEnvironment noCa{ZRV_TLS_CA_FILE_VARIABLE, ""};
    testsupport::ScopedEnvironment noPin{ZRV_TLS_PINNED_CERTIFICATE_VARIABLE, nullptr};
    testsupport::ScopedEnvironment noRoot{"PEVRA_ROOT", nullptr};
    const long m_caller = static_cast<long>(syscall(SYS_gettid));
    const pthread_t m_callerThread = pthread_self();
    InterruptingHandler m_handler;

    // Connects the socket to the peer, once it has sent its first part.
    void Open(SplitAnswerPeer &peer, zrsrv::NetSocket &socket, bool tls) const
    {
        ASSERT_TRUE(m_handler.Installed());
        ASSERT_TRUE(peer.Serving());
        ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port(), tls, nullptr), ZRSRV_RC_Success);
        ASSERT_TRUE(peer.WaitUntilFirstSent());
    }

    // Signals the caller up to `most` times, each once the signal before it
    // was taken and the caller sleeps in a call that `sleeping` names, until
    // done is set or the end passes: the signals taken.
    int Interrupt(int most, bool (*sleeping)(long), const std::atomic<bool> &done, Clock::time_point end) const
    {
        const int before = g_caught.load();
        int sent = 0;
        while (sent < most &&
               WaitUntil([&] { return done || (g_caught.load() - before == sent && sleeping(SleepingIn(m_caller))); },
                         end) &&
               !done) {
            pthread_kill(m_callerThread, SIGUSR1);
            ++sent;
        }
        WaitUntil([&] { return done || g_caught.load() - before == sent; }, end);
        return g_caught.load() - before;
    }
};

class SignalInRead : public testing::TestWithParam<SignalCase>, protected SignalledCaller
{
protected:
    static ZRSRV_RC ReadAnswer(zrsrv::NetSocket &socket, bool line, size_t length, std::string &text)
    {
        if (line) {
            zrsrv::String got;
            const ZRSRV_RC rc = socket.ReadLine(got);
            text = Text(got);
            return rc;
        }
        std::vector<char> buffer(length);
        size_t count = 0;
        const ZRSRV_RC rc = socket.Read(buffer.data(), buffer.size(), count);
        text.assign(buffer.data(), count);
        return rc;
    }
};

TEST_P(SignalInRead, StillReturnsTheWholeAnswer)
{
    const SignalCase &c = GetParam();
    testsupport::ScopedEnvironment readTimeout(ZRV_HTTP_READ_TIMEOUT_VARIABLE, "60");
    const std::string first = "HTTP/1.1 200 ", rest = "OK\r\n";
    SplitAnswerPeer peer(c.tls, first, rest);
    zrsrv::NetSocket socket;
    ASSERT_NO_FATAL_FAILURE(Open(peer, socket, c.tls));

    // Once the read sleeps for the rest, a signal; the rest follows only
    // after the signal has interrupted it.
    std::atomic<bool> done{false};
    int signals = 0;
    std::thread interrupter([&] {
        signals = Interrupt(1, Receiving, done, Clock::now() + kBound);
        peer.Release();
    });
    std::string text;
    const ZRSRV_RC rc = ReadAnswer(socket, c.line, first.size() + rest.size(), text);
    done = true;
    interrupter.join();

    ASSERT_EQ(signals, 1) << "the read never slept in a receive, or the signal was not taken";
    EXPECT_EQ(rc, ZRSRV_RC_Success);
    EXPECT_EQ(text, first + rest);
    EXPECT_TRUE(socket.IsConnected());
}

// A stream of signals, one whenever the read sleeps again, cannot hold the
// read past its time-out, and the time-out is reported as one.
TEST_P(SignalInRead, SignalsDoNotStretchTheTimeOut)
{
    const SignalCase &c = GetParam();
    testsupport::ScopedEnvironment readTimeout(ZRV_HTTP_READ_TIMEOUT_VARIABLE, "1");
    cryptotest::TempDir root;
    testsupport::ScopedEnvironment logFile("ZRVDEBUGLOG", (root.path() + "/debug.log").c_str());
    testsupport::ScopedEnvironment logLevel("ZRVDEBUGLEVEL", nullptr);
    DebugLogInit(nullptr, nullptr, nullptr);
    SplitAnswerPeer peer(c.tls, "HTTP/1.1 200 ", "never sent");
    zrsrv::NetSocket socket;
    ASSERT_NO_FATAL_FAILURE(Open(peer, socket, c.tls));

    // After kLongBound the read is left to itself.
    std::atomic<bool> done{false};
    int signals = 0;
    std::thread interrupter(
        [&] { signals = Interrupt(std::numeric_limits<int>::max(), ReceivingOrPolling, done, Clock::now() + kLongBound); });
    const auto start = Clock::now();
    std::string text;
    const ZRSRV_RC rc = ReadAnswer(socket, c.line, 64, text);
    const auto took = Clock::now() - start;
    done = true;
    interrupter.join();
    DebugLogReset();

    EXPECT_EQ(rc, ZRSRV_RC_IOError);
    EXPECT_GE(signals, 2) << "no stream of signals reached the read";
    EXPECT_GE(took, std::chrono::milliseconds(900)) << "ended before the time-out ran out";
    EXPECT_LT(took, kLongBound) << "the signals held the read past its time-out";
    EXPECT_FALSE(socket.IsConnected());
    char line[200];
    std::snprintf(line, sizeof line, "%s: No byte from 127.0.0.1:%u for 1 s (read time-out)",
                  c.line ? "NetSocket::ReadLine" : "NetSocket::Read", peer.Port());
    const std::string log = ReadFile(root.path() + "/debug.log");
    EXPECT_NE(log.find(line), std::string::npos) << log;
}

// A write into a connection whose peer does not read yet sleeps once the
// buffers are full; the signals that interrupt it do not fail it, and every
// byte reaches the peer once it reads.
class SignalInWrite : public testing::TestWithParam<bool>, protected SignalledCaller
{
};

TEST_P(SignalInWrite, StillSendsEveryByte)
{
    const bool tls = GetParam();
    testsupport::ScopedEnvironment writeTimeout(ZRV_HTTP_READ_TIMEOUT_VARIABLE, "60");
    SplitAnswerPeer peer(tls, "", "");
    zrsrv::NetSocket socket;
    ASSERT_NO_FATAL_FAILURE(Open(peer, socket, tls));

    // Far more than the socket buffers hold. A signal to a send that has
    // moved bytes only shortens it; the next one meets a full buffer and
    // fails the system call with EINTR, and the write then waits in a poll.
    const std::string block(32 * 1024 * 1024, 'x');
    std::atomic<bool> done{false};
    int signals = 0;
    std::thread interrupter([&] {
        signals = Interrupt(4, SendingOrPolling, done, Clock::now() + kBound);
        peer.Release();
    });
    const ZRSRV_RC written = socket.Write(block.data(), block.size());
    const ZRSRV_RC flushed = written == ZRSRV_RC_Success ? socket.Flush() : written;
    done = true;
    interrupter.join();

    EXPECT_EQ(signals, 4) << "the write never slept in a send";
    EXPECT_EQ(written, ZRSRV_RC_Success);
    EXPECT_EQ(flushed, ZRSRV_RC_Success);
    EXPECT_EQ(peer.WaitForBytes(block.size()), block.size());
}

INSTANTIATE_TEST_SUITE_P(Http, SignalInWrite, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Tls" : "Plain"; });

INSTANTIATE_TEST_SUITE_P(Http, SignalInRead, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SignalCase> &info) { return std::string(info.param.name); });

} // namespace
