// The TLS socket: server name indication, the fallback of the TLS profile on
// a crypto library without the post-quantum groups and algorithms, peer
// verification against the configured trust anchors, client certificates,
// and the socket's own states over TLS and plain TCP.
#include "credentials/credentials.h"
#include "crypto_fixtures.h"
#include "http/netsocket.h"
#include "http_testsupport.h"

#include <openssl/opensslv.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace httptest;
using zolsimtest::HttpsConnection;

struct NameCase
{
    const char *name;
    const char *host;
    const char *sni; // "" for none
};

const NameCase kNames[] = {
    {"HostName", "localhost", "localhost"},
    {"Ipv4Literal", "127.0.0.1", ""},
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class ServerName : public HttpsSim, public testing::WithParamInterface<NameCase>
{
};

TEST_P(ServerName, IsSentForNamesOnly)
{
    const NameCase &c = GetParam();
    zrsrv::HttpClient http;
    ASSERT_EQ(http.Connect(Target(c.host)), ZRSRV_RC_Success);
    zrsrv::HttpResponse response;
    ASSERT_EQ(Exchange(http, "GET", "/redfish/v1", response), ZRSRV_RC_Success);
    EXPECT_EQ(response.status, 200);
    const std::vector<HttpsConnection> connections = sim.HttpsConnections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].sni, c.sni);
    EXPECT_EQ(sim.HttpsRequests().at(0).headers.at(0).second, c.host) << "Host carries no port";
}

INSTANTIATE_TEST_SUITE_P(Tls, ServerName, testing::ValuesIn(kNames),
                         [](const testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

class TlsProfile : public HttpsSim
{
};

TEST_F(TlsProfile, FallsBackToTheLibraryDefaultsWithTwoLinesAndStillConnects)
{
    if (OPENSSL_VERSION_MAJOR > 3 || OPENSSL_VERSION_MINOR >= 5)
        GTEST_SKIP() << "this crypto library knows the post-quantum names: nothing falls back";
    const std::string log = StartDebugLog();
    zrsrv::HttpClient http;
    ASSERT_EQ(http.Connect(Target()), ZRSRV_RC_Success);
    zrsrv::HttpResponse response;
    ASSERT_EQ(Exchange(http, "GET", "/redfish/v1", response), ZRSRV_RC_Success);
    EXPECT_EQ(response.status, 200);

    const std::string text = ReadFile(log);
    const size_t groups = text.find("NetSocket::Connect: SSL_CTX_set1_groups_list failed; CNSA2 (SecP384r1MLKEM1024) "
                                    "group may be unavailable");
    const size_t sigalgs = text.find("NetSocket::Connect: SSL_CTX_set1_sigalgs_list failed; CNSA2 (ML-DSA) signature "
                                     "algorithms may be unavailable");
    const size_t negotiated = text.find("NetSocket::Connect: TLS negotiated: protocol=TLSv1.3 cipher=");
    ASSERT_NE(groups, std::string::npos) << text;
    ASSERT_NE(sigalgs, std::string::npos) << text;
    ASSERT_NE(negotiated, std::string::npos) << text;
    EXPECT_LT(groups, sigalgs);
    EXPECT_LT(sigalgs, negotiated);
    EXPECT_NE(text.find("NetSocket::Connect: TLS negotiated group: "), std::string::npos);
    EXPECT_NE(text.find("NetSocket::Connect: TLS peer signature type: "), std::string::npos);
    EXPECT_EQ(sim.HttpsConnections().at(0).protocol, "TLSv1.3");
}

enum class Pin { None, ServerCertificate, CaCertificate, NotACertificate };

struct Trust
{
    const char *name;
    const char *identity; // the server certificate zolsim presents
    const char *caSetting; // PEVRA_ZOL_TLS_CA_FILE, or null for unset
    Pin pin;
    bool caAsZolCa;       // the simulator's CA moved from bmc-ca.pem to zol-ca.pem
    const char *host;
    ZRSRV_RC rc;
    const char *logLine;
    bool inHandshake;     // refused by the chain check inside the handshake
};

const Trust kTrusts[] = {
    {"SimulatorCaUnderTheRoot", "ca", nullptr, Pin::None, false, "127.0.0.1", ZRSRV_RC_Success,
     "Verifying the peer against ", false},
    {"HostNameChecked", "ca", nullptr, Pin::None, false, "localhost", ZRSRV_RC_Success,
     "Peer verified: chain and name localhost", false},
    {"OtherCaRefused", "other", nullptr, Pin::None, false, "127.0.0.1", ZRSRV_RC_CannotConnect,
     "Peer certificate refused", true},
    {"SelfSignedRefused", "self", nullptr, Pin::None, false, "localhost", ZRSRV_RC_CannotConnect,
     "Peer certificate refused", true},
    {"WrongAddressRefused", "wrong_name", nullptr, Pin::None, false, "127.0.0.1", ZRSRV_RC_CannotConnect,
     "Peer certificate refused: IP address mismatch", true},
    {"WrongNameRefused", "wrong_name", nullptr, Pin::None, false, "localhost", ZRSRV_RC_CannotConnect,
     "Peer certificate refused: hostname mismatch", true},
    {"ZolCaFileTrustedToo", "ca", nullptr, Pin::None, true, "127.0.0.1", ZRSRV_RC_Success, "/etc/zol-ca.pem", false},
    {"NoAnchorAcceptsAnyPeer", "other", "", Pin::None, false, "127.0.0.1", ZRSRV_RC_Success,
     "Peer not verified: no trust anchor configured", false},
    {"ConfiguredCaFileMissing", "ca", "/etc/no-such-ca.pem", Pin::None, false, "127.0.0.1", ZRSRV_RC_CannotConnect,
     "Cannot load the CA file", false},
    {"PinnedCertificateFromAnyCa", "other", nullptr, Pin::ServerCertificate, false, "localhost", ZRSRV_RC_Success,
     "Peer verified: pinned certificate for localhost", false},
    {"PinnedCertificateDiffers", "ca", nullptr, Pin::CaCertificate, false, "127.0.0.1", ZRSRV_RC_CannotConnect,
     "Peer certificate refused: not the pinned certificate", false},
    {"PinnedCertificateForAnotherName", "wrong_name", nullptr, Pin::ServerCertificate, false, "localhost",
     ZRSRV_RC_CannotConnect, "Peer certificate refused: it does not name localhost", false},
    {"PinnedCertificateUnreadable", "ca", nullptr, Pin::NotACertificate, false, "127.0.0.1", ZRSRV_RC_CannotConnect,
     "Cannot read the pinned certificate", false},
};

void PrintTo(const Trust &c, std::ostream *os) { *os << c.name; }

class PeerVerification : public HttpsSim, public testing::WithParamInterface<Trust>
{
protected:
    // A file under the root's etc; its system path.
    std::string UnderRoot(const std::string &name, const std::string &content)
    {
        const std::string etc = sim.Root() + "/etc";
        mkdir(etc.c_str(), 0755);
        WriteFile(etc + "/" + name, content);
        return "/etc/" + name;
    }
};

TEST_P(PeerVerification, FollowsTheTrustAnchorsAndLogsTheDecision)
{
    const Trust &c = GetParam();
    rapidjson::Document doc;
    ASSERT_TRUE(sim.Op("https", std::string("{\"certificate\":\"") + c.identity + "\"}", doc)) << sim.LastError();
    ASSERT_TRUE(doc.HasMember("certificate") && doc["certificate"].IsString());
    const std::string simulatorCa = sim.Root() + "/etc/bmc-ca.pem";
    if (c.caSetting)
        setenv(ZRV_TLS_CA_FILE_VARIABLE, c.caSetting, 1);
    if (c.caAsZolCa) {
        UnderRoot("zol-ca.pem", ReadFile(simulatorCa));
        ASSERT_EQ(unlink(simulatorCa.c_str()), 0);
    }
    const std::string pins[] = {"", ReadFile(doc["certificate"].GetString()), ReadFile(simulatorCa),
                                "not a certificate"};
    if (c.pin != Pin::None)
        setenv(ZRV_TLS_PINNED_CERTIFICATE_VARIABLE, UnderRoot("pin.pem", pins[static_cast<int>(c.pin)]).c_str(), 1);
    const std::string log = StartDebugLog();

    zrsrv::HttpClient http;
    ASSERT_EQ(http.Connect(Target(c.host)), ZRSRV_RC_Success);
    zrsrv::HttpResponse response;
    EXPECT_EQ(Exchange(http, "GET", "/redfish/v1", response), c.rc);
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find(c.logLine), std::string::npos) << text;
    // A refused server never sees the request.
    EXPECT_EQ(sim.HttpsRequests().size(), c.rc == ZRSRV_RC_Success ? 1u : 0u);
    if (c.rc == ZRSRV_RC_Success) {
        EXPECT_EQ(response.status, 200);
    }
    EXPECT_EQ(text.find("NetSocket::Connect: TLS handshake failed; client offered the following:") != std::string::npos,
              c.inHandshake);
}

INSTANTIATE_TEST_SUITE_P(Tls, PeerVerification, testing::ValuesIn(kTrusts),
                         [](const testing::TestParamInfo<Trust> &info) { return std::string(info.param.name); });

class ClientCertificate : public HttpsSim
{
};

TEST_F(ClientCertificate, IsPresentedFromCertificateCredentials)
{
    rapidjson::Document doc;
    ASSERT_TRUE(sim.Op("client_cert", R"({"name":"pevra-host"})", doc)) << sim.LastError();
    ASSERT_TRUE(doc.HasMember("certificate") && doc.HasMember("key"));
    std::string certificate = doc["certificate"].GetString(), key = doc["key"].GetString();
    Credentials c{};
    c.CredentialType = KIVO_CredentialType_Certificate;
    c.pszCertificateFile = &certificate[0];
    c.pszPrivateKeyFile = &key[0];
    zrsrv::HttpClient http;
    ASSERT_EQ(http.UseCredentials(c), ZRSRV_RC_Success);
    ASSERT_EQ(http.Connect(Target("localhost")), ZRSRV_RC_Success);
    zrsrv::HttpResponse response;
    ASSERT_EQ(Exchange(http, "GET", "/redfish/v1", response), ZRSRV_RC_Success);
    const std::vector<HttpsConnection> connections = sim.HttpsConnections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].clientCertificate, "pevra-host");
    EXPECT_EQ(sim.HttpsRequests().at(0).head.find("Authorization"), std::string::npos);
}

class TlsSocket : public HttpsSim
{
protected:
    static std::string Ask(zrsrv::NetSocket &socket)
    {
        if (socket.Write("GET /redfish/v1 HTTP/1.1\r\nHost: x\r\n\r\n") != ZRSRV_RC_Success ||
            socket.Flush() != ZRSRV_RC_Success)
            return "write failed";
        zrsrv::String line;
        return socket.ReadLine(line) == ZRSRV_RC_Success ? Text(line) : "read failed";
    }
};

TEST_F(TlsSocket, StaysTlsOnceTlsAndRefusesASecondConnect)
{
    zrsrv::NetSocket socket;
    const uint32_t port = static_cast<uint32_t>(sim.HttpsPort());
    ASSERT_EQ(socket.Connect("127.0.0.1", port, true, nullptr), ZRSRV_RC_Success);
    EXPECT_EQ(socket.Connect("127.0.0.1", port, true, nullptr), ZRSRV_RC_InvalidOperation);
    EXPECT_TRUE(socket.IsConnected());
    EXPECT_EQ(Ask(socket), "HTTP/1.1 200 OK\r\n") << "the first connection is intact";
    socket.Close();
    EXPECT_FALSE(socket.IsConnected());

    ASSERT_EQ(socket.Connect("127.0.0.1", port, false, nullptr), ZRSRV_RC_Success);
    EXPECT_EQ(Ask(socket), "HTTP/1.1 200 OK\r\n") << "without the flag the object still speaks TLS";
    EXPECT_EQ(sim.HttpsConnections().size(), 2u);
}

TEST_F(TlsSocket, AFailedHandshakeLeavesItClosedForAFreshConnect)
{
    LoopbackPeer plain("HTTP/1.1 200 OK\r\n\r\n");
    ASSERT_GT(plain.Port(), 0u);
    const std::string log = StartDebugLog();
    zrsrv::NetSocket socket;
    EXPECT_EQ(socket.Connect("localhost", plain.Port(), true, nullptr), ZRSRV_RC_CannotConnect);
    EXPECT_FALSE(socket.IsConnected());
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("NetSocket::Connect: BIO_do_handshake failed"), std::string::npos) << text;
    EXPECT_NE(text.find("NetSocket::Connect:   SNI host: localhost"), std::string::npos) << text;
    EXPECT_NE(text.find("NetSocket::Connect:   min/max protocol: "), std::string::npos) << text;
    EXPECT_NE(text.find(" client cipher(s) offered:"), std::string::npos) << text;

    ASSERT_EQ(socket.Connect("localhost", static_cast<uint32_t>(sim.HttpsPort()), true, nullptr), ZRSRV_RC_Success);
    EXPECT_EQ(Ask(socket), "HTTP/1.1 200 OK\r\n");
}

TEST(PlainSocket, ReadsLongLinesInPiecesAndBlocksToTheEnd)
{
    const std::string longLine = std::string(5000, 'a') + "\n";
    LoopbackPeer peer(longLine + "tail");
    ASSERT_GT(peer.Port(), 0u);
    zrsrv::NetSocket socket;
    ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port(), false, nullptr), ZRSRV_RC_Success);
    zrsrv::String line;
    ASSERT_EQ(socket.ReadLine(line), ZRSRV_RC_Success);
    EXPECT_EQ(line.GetLength(), 4095u);
    ASSERT_EQ(socket.ReadLine(line), ZRSRV_RC_Success);
    EXPECT_EQ(Text(line), std::string(905, 'a') + "\n");
    char buffer[16];
    size_t count = 0;
    ASSERT_EQ(socket.Read(buffer, 4, count), ZRSRV_RC_Success);
    EXPECT_EQ(std::string(buffer, count), "tail");
    EXPECT_EQ(socket.lastError, ZRSRV_RC_Success);
    socket.Close();
    EXPECT_EQ(socket.ReadLine(line), ZRSRV_RC_IOError) << "no connection";
}

TEST(PlainSocket, WritingToAPeerThatHasGoneFailsInsteadOfEndingTheProcess)
{
    LoopbackPeer peer("bye", true);
    ASSERT_GT(peer.Port(), 0u);
    zrsrv::NetSocket socket;
    ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port(), false, nullptr), ZRSRV_RC_Success);
    char buffer[8];
    size_t count = 0;
    ASSERT_EQ(socket.Read(buffer, sizeof buffer, count), ZRSRV_RC_Success);
    ASSERT_EQ(std::string(buffer, count), "bye") << "the peer has closed";
    // The first write only draws the peer's reset; a later one meets the
    // closed connection, where the kernel raises SIGPIPE.
    const std::string block(64 * 1024, 'x');
    ZRSRV_RC rc = ZRSRV_RC_Success;
    for (int i = 0; i < 1000 && rc == ZRSRV_RC_Success; ++i) {
        rc = socket.Write(block.data(), block.size());
        if (rc == ZRSRV_RC_Success)
            rc = socket.Flush();
    }
    EXPECT_EQ(rc, ZRSRV_RC_IOError);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no SIGPIPE is left waiting";
}

TEST(PlainSocket, RefusesBadTargetsAndReportsRefusedConnections)
{
    zrsrv::NetSocket socket;
    EXPECT_EQ(socket.Connect("", 80, false, nullptr), ZRSRV_RC_InvalidParameter);
    EXPECT_EQ(socket.Connect(nullptr, 80, false, nullptr), ZRSRV_RC_InvalidParameter);
    EXPECT_EQ(socket.Connect("127.0.0.1", 0, false, nullptr), ZRSRV_RC_InvalidParameter);
    // A port bound but not listening refuses connections, and while it
    // stays bound no other process beside this one can take it over (a port
    // closed again could be handed to another test's listener at once).
    const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const uint32_t closedPort = BindLoopback(bound, -1);
    ASSERT_GT(closedPort, 0u);
    EXPECT_EQ(socket.Connect("127.0.0.1", closedPort, false, nullptr), ZRSRV_RC_CannotConnect);
    EXPECT_FALSE(socket.IsConnected());
    ::close(bound);
}

// A TLS peer on 127.0.0.1 that reads the first request of one client and
// then drops the connection with a reset, as a controller does when it
// restarts under a waiting client.
class ResettingTlsPeer : public LoopbackListener
{
public:
    ResettingTlsPeer()
    {
        const cryptotest::Key key = cryptotest::EcKey("P-256");
        cryptotest::CertSpec fields;
        fields.commonName = "localhost";
        const cryptotest::Cert certificate = cryptotest::MakeCert(key, fields, nullptr, key);
        m_context = SSL_CTX_new(TLS_server_method());
        m_serving = Port() > 0 && m_context && SSL_CTX_use_certificate(m_context, certificate.get()) == 1 &&
                    SSL_CTX_use_PrivateKey(m_context, key.get()) == 1;
        if (m_serving)
            ServeFirstClient([this](int client) { Serve(client); });
    }
    ~ResettingTlsPeer()
    {
        Stop();
        SSL_CTX_free(m_context);
    }

    bool Serving() const { return m_serving; }

private:
    void Serve(int client)
    {
        SSL *ssl = SSL_new(m_context);
        if (ssl && SSL_set_fd(ssl, client) == 1 && SSL_accept(ssl) == 1) {
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
        }
        // Closing with a zero linger time sends a reset instead of the end
        // of the stream.
        const linger reset = {1, 0};
        setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(client);
        SSL_free(ssl);
    }

    SSL_CTX *m_context = nullptr;
    bool m_serving = false;
};

// Dropping a TLS connection says goodbye to the peer (the close alert), a
// write of its own: after a reset that write meets the closed connection,
// where the kernel raises SIGPIPE. SIGPIPE is held back here so that a
// raised one shows as pending instead of ending the test binary.
TEST(TlsConnection, ClosingAfterThePeerResetItRaisesNoSigPipe)
{
    testsupport::ScopedEnvironment noCa(ZRV_TLS_CA_FILE_VARIABLE, "");
    testsupport::ScopedEnvironment noPin(ZRV_TLS_PINNED_CERTIFICATE_VARIABLE, nullptr);
    ResettingTlsPeer peer;
    ASSERT_TRUE(peer.Serving());
    HeldSigPipe held;
    ASSERT_TRUE(held.Held()) << "SIGPIPE not held back, or one pending before the exchange";

    zrsrv::HttpClient http;
    zrsrv::URL target;
    ASSERT_TRUE(target.Parse(("https://127.0.0.1:" + std::to_string(peer.Port())).c_str()));
    ASSERT_EQ(http.Connect(target), ZRSRV_RC_Success);
    zrsrv::HttpRequest request;
    request.method = "GET";
    request.path = "/redfish/v1";
    ASSERT_EQ(http.SendRequest(request), ZRSRV_RC_Success);
    zrsrv::HttpResponse response;
    EXPECT_EQ(http.ReceiveResponse(response), ZRSRV_RC_IOError);
    EXPECT_FALSE(TookSigPipe()) << "closing the reset connection raised SIGPIPE";
}

} // namespace
