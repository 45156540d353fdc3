#pragma once
// The simulated controller's HTTPS front end for the HTTP and TLS tests, a
// plain loopback peer for the socket's TCP side, and the library debug log
// in a file of the test's root.
#include "credentials/credentials.h"
#include "http/httpbodysink.h"
#include "http/httpclient.h"
#include "http/tlstrust.h"
#include "runtime/debuglog.h"
#include "scopedenvironment.h"
#include "zolsimfixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace httptest {

inline std::string Text(const zrsrv::String &s) { return std::string(s.GetText(), s.GetLength()); }

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Credential descriptions as a caller fills them. The library only reads
// the texts (UseCredentials keeps copies of its own).
inline Credentials PasswordCredentials(const char *user, const char *password)
{
    Credentials c{};
    c.CredentialType = KIVO_CredentialType_UserAndPassword;
    c.pszUserName = const_cast<char *>(user);
    c.pszPassword = const_cast<char *>(password);
    return c;
}

inline Credentials NoCredentials()
{
    Credentials c{};
    c.CredentialType = KIVO_CredentialType_None;
    return c;
}

inline Credentials TokenCredentials(const char *token)
{
    Credentials c{};
    c.CredentialType = KIVO_CredentialType_SessionToken;
    std::snprintf(c.szToken, sizeof c.szToken, "%s", token);
    c.cbToken = static_cast<uint32_t>(std::strlen(c.szToken));
    return c;
}

// The generated body of a canned route with "body_size" (redfishhook.py).
inline std::string GeneratedBody(size_t size)
{
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 7 + 3) % 251);
    return body;
}

// Whether SIGPIPE was raised at this thread while the test held it back;
// one that was is taken off again.
inline bool TookSigPipe()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) != 1)
        return false;
    const timespec now = {0, 0};
    while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
    return true;
}

// Holds SIGPIPE back for this thread while it lives, so that a raised one
// shows as pending (TookSigPipe) instead of ending the test binary.
class HeldSigPipe
{
public:
    HeldSigPipe()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        m_held = pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous) == 0 && !TookSigPipe();
    }
    ~HeldSigPipe() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    HeldSigPipe(const HeldSigPipe &) = delete;
    HeldSigPipe &operator=(const HeldSigPipe &) = delete;

    // Held, and none was pending before.
    bool Held() const { return m_held; }

private:
    sigset_t m_pipe, m_previous;
    bool m_held = false;
};

class HttpsSim : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        ASSERT_GT(sim.HttpsPort(), 0) << "no https field on the ready line";
    }
    // The body cap is the process's: a test that sets it leaves the default.
    void TearDown() override
    {
        zrsrv::HttpClient::SetMaxBodySize(0);
        DebugLogReset();
    }

    // The library's debug log, written under the simulator's root.
    std::string StartDebugLog()
    {
        DebugLogInit(nullptr, "/debug.log", nullptr);
        return sim.Root() + "/debug.log";
    }

    zrsrv::URL Target(const std::string &host = "127.0.0.1") const
    {
        zrsrv::URL url;
        url.Parse(sim.HttpsUrl(host).c_str());
        return url;
    }

    // One request on the client; its response in response.
    ZRSRV_RC Exchange(zrsrv::HttpClient &http, const char *method, const char *path, zrsrv::HttpResponse &response,
                      const std::string &body = std::string(), const zrsrv::HttpHeaderList *headers = nullptr)
    {
        zrsrv::HttpRequest request;
        request.method = method;
        request.path = path;
        request.body.Assign(body.data(), body.size());
        if (headers)
            request.headers = *headers;
        const ZRSRV_RC rc = http.SendRequest(request);
        return rc != ZRSRV_RC_Success ? rc : http.ReceiveResponse(response);
    }

    // The trust settings as the simulator leaves them: its CA under the
    // root, nothing from the test's environment.
    testsupport::ScopedEnvironment caFile{ZRV_TLS_CA_FILE_VARIABLE, nullptr};
    testsupport::ScopedEnvironment pinned{ZRV_TLS_PINNED_CERTIFICATE_VARIABLE, nullptr};
    testsupport::ScopedEnvironment maxBody{ZRV_HTTP_MAX_BODY_VARIABLE, nullptr};
    testsupport::ScopedEnvironment debugLevel{"ZRVDEBUGLEVEL", nullptr};
    testsupport::ScopedEnvironment debugFile{"ZRVDEBUGLOG", nullptr};
    zolsimtest::ZolSim sim;
};

// One GET of path on the client, its body into the sink when one is given;
// the result of the step that failed, or of ReceiveResponse.
inline ZRSRV_RC Get(zrsrv::HttpClient &http, const char *path, zrsrv::HttpBodySink *sink,
                    zrsrv::HttpResponse &response)
{
    zrsrv::HttpRequest request;
    request.method = "GET";
    request.path = path;
    request.bodySink = sink;
    const ZRSRV_RC rc = http.SendRequest(request);
    return rc != ZRSRV_RC_Success ? rc : http.ReceiveResponse(response);
}

// Binds a TCP socket to a free port of 127.0.0.1 and, with a backlog of 0
// or more, listens on it: the port, or 0 when any step failed.
inline uint16_t BindLoopback(int fd, int backlog)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        (backlog >= 0 && listen(fd, backlog) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// A TCP listener on 127.0.0.1 at a free port whose first client is served
// on a thread of its own. A server built on it stops the thread (Stop) in
// its own destructor, before the members the thread uses are gone.
class LoopbackListener
{
public:
    LoopbackListener()
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_port = BindLoopback(m_listener, 1);
    }
    // Virtual: a test may hold whichever server it made through this base.
    virtual ~LoopbackListener()
    {
        Stop();
        if (m_listener >= 0)
            close(m_listener);
    }
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;

    // 0 when no listener could be made.
    uint32_t Port() const { return m_port; }

protected:
    // serve gets the first client's descriptor and closes it.
    template <typename Serve> void ServeFirstClient(Serve serve)
    {
        if (m_port == 0)
            return;
        m_thread = std::thread([this, serve] {
            const int client = accept(m_listener, nullptr, nullptr);
            if (client >= 0)
                serve(client);
        });
    }
    // Ends a wait for a client and the serving thread.
    void Stop()
    {
        if (m_listener >= 0)
            shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    int m_listener = -1;
    uint32_t m_port = 0;
    std::thread m_thread;
};

// A TCP peer on 127.0.0.1 that sends its bytes to the first client and then
// waits for that client to go (or, with hangUp, closes at once).
class LoopbackPeer : public LoopbackListener
{
public:
    explicit LoopbackPeer(std::string bytes, bool hangUp = false) : m_bytes(std::move(bytes)), m_hangUp(hangUp)
    {
        ServeFirstClient([this](int client) { Serve(client); });
    }
    ~LoopbackPeer() { Stop(); }

private:
    void Serve(int client)
    {
        size_t sent = 0;
        while (sent < m_bytes.size()) {
            const ssize_t n = send(client, m_bytes.data() + sent, m_bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        char sink[4096];
        while (!m_hangUp && recv(client, sink, sizeof sink, 0) > 0) {
        }
        close(client);
    }

    std::string m_bytes;
    bool m_hangUp;
};

} // namespace httptest
