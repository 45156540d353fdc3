#include "http/netsocketimpl_openssl.h"

#include "crypto/crypto.h"
#include "crypto/cryptoruntime.h"
#include "crypto/publickeycontext.h"
#include "http/httpsettings.h"
#include "http/url.h"
#include "runtime/clock.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>

namespace zrsrv {

using crypto::Log;

namespace {

const char kCipherList[] = "ALL:!aNULL:!eNULL:!PSK:!SRP:!MD5:!RC4:@SECLEVEL=1";
const char kGroupList[] = "SecP384r1MLKEM1024:X25519MLKEM768:secp384r1:secp256r1:x25519";
const char kSignatureAlgorithms[] =
    "mldsa87:mldsa65:mldsa44:ecdsa_secp384r1_sha384:ecdsa_secp256r1_sha256:rsa_pss_pss_sha384:"
    "rsa_pss_rsae_sha384:rsa_pss_pss_sha256:rsa_pss_rsae_sha256:rsa_pkcs1_sha384:rsa_pkcs1_sha256";
const uint32_t kAlwaysTlsPort = 443;

const char *OrUnknown(const char *text) { return text ? text : "(unknown)"; }

// A write to a peer that has gone raises SIGPIPE, which would end the host
// program. Reads write too: TLS answers a peer's close, or a broken record,
// with an alert. The signal is held back for this thread while the chain
// works, and one that the call itself raised is taken off again, so the call
// fails with an error instead; a SIGPIPE that was already pending stays.
class SigPipeGuard {
public:
    SigPipeGuard()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        m_blocked = pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous) == 0;
    }
    ~SigPipeGuard()
    {
        if (!m_blocked)
            return;
        if (!m_wasPending) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec now = {0, 0};
                const int saved = errno;
                while (sigtimedwait(&m_pipe, nullptr, &now) < 0 && errno == EINTR) {
                }
                errno = saved;
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SigPipeGuard(const SigPipeGuard &) = delete;
    SigPipeGuard &operator=(const SigPipeGuard &) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_wasPending = false;
    bool m_blocked = false;
};

// The real monotonic clock: a peer's time-out is not one of the agent's own
// waits, so the clock seam's test scale must not shorten it.
int64_t MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

enum WaitResult { WaitReady, WaitTimedOut, WaitFailed };

// Waits until the descriptor is ready for events (or has an error to
// report) or the deadline passes.
WaitResult WaitForDescriptor(int fd, short events, int64_t deadlineMs)
{
    if (fd < 0)
        return WaitFailed;
    for (;;) {
        const int64_t left = deadlineMs - MonotonicMs();
        if (left <= 0)
            return WaitTimedOut;
        pollfd wanted{fd, events, 0};
        const int ready = poll(&wanted, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
        if (ready > 0)
            return WaitReady;
        if (ready < 0 && errno != EINTR)
            return WaitFailed;
    }
}

// Back to blocking calls, each wait for the peer bounded by the time-out.
bool UseBlockingWaits(int fd, uint32_t timeoutSeconds)
{
    const int flags = fcntl(fd, F_GETFL);
    timeval bound{};
    bound.tv_sec = static_cast<time_t>(timeoutSeconds);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 &&
           setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) == 0 &&
           setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound) == 0;
}

X509 *ReadCertificateFile(const std::string &path)
{
    BIO *file = BIO_new_file(path.c_str(), "r");
    if (!file)
        return nullptr;
    X509 *certificate = PEM_read_bio_X509(file, nullptr, nullptr, nullptr);
    BIO_free(file);
    return certificate;
}

std::string Joined(const std::vector<std::string> &files)
{
    std::string text;
    for (const std::string &file : files)
        text += (text.empty() ? "" : ", ") + file;
    return text;
}

// Whether the certificate names the host: a DNS name for a name, an IP
// address entry for a numeric address.
bool NamesHost(X509 *certificate, const char *host)
{
    if (IsNumericAddress(host))
        return X509_check_ip_asc(certificate, host, 0) == 1;
    return X509_check_host(certificate, host, std::strlen(host), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

} // namespace

NetSocketImpl_OpenSSL::NetSocketImpl_OpenSSL() : m_ready(crypto::Initialize() == ZRSRV_RC_Success ? 1 : 0) {}

NetSocketImpl_OpenSSL::~NetSocketImpl_OpenSSL()
{
    Close();
    SSL_CTX_free(m_context);
    X509_free(m_pinned);
}

void NetSocketImpl_OpenSSL::Close()
{
    if (m_chain) {
        // Freeing a TLS chain sends the close alert: a write like any other,
        // which meets a connection the peer has reset.
        SigPipeGuard guard;
        BIO_free_all(m_chain);
    }
    m_chain = nullptr;
    m_ssl = nullptr;
    m_answerBytes = nullptr;
    m_watch.narrowedMs = 0;
}

ZRSRV_RC NetSocketImpl_OpenSSL::CreateContext(const TlsTrust &trust)
{
    SSL_CTX_free(m_context);
    m_context = nullptr;
    const SSL_METHOD *method = TLS_client_method();
    if (!method)
        return ZRSRV_RC_GeneralFailure;
    m_context = SSL_CTX_new(method);
    if (!m_context)
        return ZRSRV_RC_GeneralFailure;

    SSL_CTX_set_cipher_list(m_context, kCipherList);
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    // Crypto libraries before the ML-KEM hybrids and ML-DSA refuse the whole
    // list; the connection then runs with the library's defaults.
    if (SSL_CTX_set1_groups_list(m_context, kGroupList) != 1) {
        Log(ZRV_DEBUG_ERROR, "NetSocket::Connect: SSL_CTX_set1_groups_list failed; CNSA2 (SecP384r1MLKEM1024) "
                             "group may be unavailable\n");
        DebugPrintCryptoErrorMsg("SSL_CTX_set1_groups_list");
        ERR_clear_error();
    }
    if (SSL_CTX_set1_sigalgs_list(m_context, kSignatureAlgorithms) != 1) {
        Log(ZRV_DEBUG_ERROR, "NetSocket::Connect: SSL_CTX_set1_sigalgs_list failed; CNSA2 (ML-DSA) signature "
                             "algorithms may be unavailable\n");
        DebugPrintCryptoErrorMsg("SSL_CTX_set1_sigalgs_list");
        ERR_clear_error();
    }
    SSL_CTX_set_options(m_context, SSL_OP_NO_SSLv3 | SSL_OP_NO_COMPRESSION);

    // The chain is checked by the handshake against the CA files; a pinned
    // certificate is compared once the handshake is done.
    SSL_CTX_set_verify(m_context, SSL_VERIFY_NONE, nullptr);
    X509_free(m_pinned);
    m_pinned = nullptr;
    if (!trust.pinnedCertificateFile.empty()) {
        m_pinned = ReadCertificateFile(trust.pinnedCertificateFile);
        if (!m_pinned) {
            Log(ZRV_DEBUG_ERROR, "NetSocket::Connect: Cannot read the pinned certificate %s\n",
                trust.pinnedCertificateFile.c_str());
            DebugPrintCryptoErrorMsg("PEM_read_bio_X509");
            return ZRSRV_RC_CannotConnect;
        }
        Log(ZRV_DEBUG_EVENT, "NetSocket::Connect: Peer must present the pinned certificate %s\n",
            trust.pinnedCertificateFile.c_str());
    } else if (!trust.caFiles.empty()) {
        for (const std::string &file : trust.caFiles) {
            if (SSL_CTX_load_verify_file(m_context, file.c_str()) != 1) {
                Log(ZRV_DEBUG_ERROR, "NetSocket::Connect: Cannot load the CA file %s\n", file.c_str());
                DebugPrintCryptoErrorMsg("SSL_CTX_load_verify_file");
                return ZRSRV_RC_CannotConnect;
            }
        }
        SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
        Log(ZRV_DEBUG_EVENT, "NetSocket::Connect: Verifying the peer against %s\n", Joined(trust.caFiles).c_str());
    } else {
        Log(ZRV_DEBUG_WARNING, "NetSocket::Connect: Peer not verified: no trust anchor configured\n");
    }
    m_useTls = 1;
    return ZRSRV_RC_Success;
}

ZRSRV_RC NetSocketImpl_OpenSSL::PrepareConnection(const char *host, const TlsTrust &trust,
                                                  const CredentialSet *credentials)
{
    BIO_get_ssl(m_chain, &m_ssl);
    if (!m_ssl)
        return ZRSRV_RC_GeneralFailure;
    // Server name indication carries names only, never literal addresses.
    if (!IsNumericAddress(host))
        SSL_set_tlsext_host_name(m_ssl, host);
    if (!trust.pinnedCertificateFile.empty() || trust.caFiles.empty()) {
        // The pin is checked after the handshake, host included.
    } else if (IsNumericAddress(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host) != 1) {
            Log(ZRV_DEBUG_ERROR, "NetSocket::Connect: Cannot check the address %s\n", host);
            return ZRSRV_RC_CannotConnect;
        }
    } else {
        SSL_set_hostflags(m_ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(m_ssl, host) != 1) {
            Log(ZRV_DEBUG_ERROR, "NetSocket::Connect: Cannot check the host name %s\n", host);
            return ZRSRV_RC_CannotConnect;
        }
    }
    if (credentials && credentials->CredentialType == KIVO_CredentialType_PublicKey && credentials->pKeyContext) {
        X509 *certificate = credentials->pKeyContext->GetCertificateHandle();
        EVP_PKEY *key = credentials->pKeyContext->GetPrivateKeyHandle();
        if (!certificate || !key || SSL_use_certificate(m_ssl, certificate) != 1 ||
            SSL_use_PrivateKey(m_ssl, key) != 1) {
            Log(ZRV_DEBUG_ERROR, "NetSocket::Connect: Cannot use the client certificate\n");
            DebugPrintCryptoErrorMsg("SSL_use_certificate");
            return ZRSRV_RC_CannotConnect;
        }
    }
    return ZRSRV_RC_Success;
}

ZRSRV_RC NetSocketImpl_OpenSSL::FailConnect(const char *step)
{
    m_failure = "The connection to " + m_peer + " could not be made (" + step + " failed)";
    Log(ZRV_DEBUG_DETAIL, "NetSocket::Connect: %s failed\n", step);
    DebugPrintCryptoErrorMsg(step);
    if (m_ssl) {
        const long verdict = SSL_get_verify_result(m_ssl);
        if (verdict != X509_V_OK && SSL_get_verify_mode(m_ssl) != SSL_VERIFY_NONE)
            Log(ZRV_DEBUG_ERROR, "NetSocket::Connect: Peer certificate refused: %s\n",
                X509_verify_cert_error_string(verdict));
        ReportHandshakeFailure();
    }
    Close();
    return ZRSRV_RC_CannotConnect;
}

bool NetSocketImpl_OpenSSL::AcceptPeer(const char *host, const TlsTrust &trust)
{
    X509 *peer = SSL_get0_peer_certificate(m_ssl);
    if (m_pinned) {
        if (!peer || X509_cmp(peer, m_pinned) != 0) {
            Log(ZRV_DEBUG_ERROR, "NetSocket::Connect: Peer certificate refused: not the pinned certificate\n");
            return false;
        }
        if (!NamesHost(peer, host)) {
            Log(ZRV_DEBUG_ERROR, "NetSocket::Connect: Peer certificate refused: it does not name %s\n", host);
            return false;
        }
        Log(ZRV_DEBUG_EVENT, "NetSocket::Connect: Peer verified: pinned certificate for %s\n", host);
        return true;
    }
    if (trust.caFiles.empty())
        return true;
    const long verdict = SSL_get_verify_result(m_ssl);
    if (!peer || verdict != X509_V_OK) {
        Log(ZRV_DEBUG_ERROR, "NetSocket::Connect: Peer certificate refused: %s\n",
            peer ? X509_verify_cert_error_string(verdict) : "no certificate");
        return false;
    }
    Log(ZRV_DEBUG_EVENT, "NetSocket::Connect: Peer verified: chain and name %s\n", host);
    return true;
}

ZRSRV_RC NetSocketImpl_OpenSSL::Connect(const char *host, uint32_t port, bool useTls, const CredentialSet *credentials)
{
    if (!m_ready)
        return ZRSRV_RC_NotSupported;
    if (m_chain)
        return ZRSRV_RC_InvalidOperation;
    m_failure.clear();
    if (!host || !*host || port == 0) {
        Log(ZRV_DEBUG_DETAIL, "NetSocket::Connect: Invalid host/port\n");
        return ZRSRV_RC_InvalidParameter;
    }
    ERR_clear_error();

    // Once TLS, always TLS; every TLS connect gets a fresh context, so that
    // it runs with the trust settings in force now.
    const TlsTrust trust = TlsTrust::Current();
    if (port == kAlwaysTlsPort || useTls || m_useTls) {
        const ZRSRV_RC rc = CreateContext(trust);
        if (rc != ZRSRV_RC_Success)
            return rc;
    }

    BIO *buffer = BIO_new(BIO_f_buffer());
    if (!buffer)
        return ZRSRV_RC_GeneralFailure;
    BIO *lower = m_useTls ? BIO_new_ssl_connect(m_context) : BIO_new(BIO_s_connect());
    if (!lower) {
        Log(ZRV_DEBUG_DETAIL, "NetSocket::Connect: BIO_new_connect failed\n");
        DebugPrintCryptoErrorMsg("BIO_new_connect");
        BIO_free(buffer);
        return ZRSRV_RC_CannotConnect;
    }
    m_chain = BIO_push(buffer, lower);
    BIO *connection = BIO_find_type(m_chain, BIO_TYPE_CONNECT);
    if (!connection) {
        Close();
        return ZRSRV_RC_GeneralFailure;
    }
    // The bound of an answer watches every read from the socket, and
    // counts the answer's bytes where they leave TLS (for plain TCP, the
    // same reads).
    m_answerBytes = lower;
    for (BIO *watched : {connection, lower}) {
        BIO_set_callback_ex(watched, &NetSocketImpl_OpenSSL::WatchReads);
        BIO_set_callback_arg(watched, reinterpret_cast<char *>(this));
    }
    char portText[16];
    std::snprintf(portText, sizeof portText, "%u", static_cast<unsigned>(port));
    BIO_set_conn_hostname(connection, host);
    BIO_set_conn_port(connection, portText);

    if (m_useTls) {
        const ZRSRV_RC rc = PrepareConnection(host, trust, credentials);
        if (rc != ZRSRV_RC_Success) {
            Close();
            return rc;
        }
    }

    m_peer = std::string(host) + ":" + portText;
    const ZRSRV_RC rc = ConnectWithin(connection, ConnectTimeoutSeconds());
    if (rc != ZRSRV_RC_Success)
        return rc;
    if (m_useTls) {
        ReportNegotiated();
        if (!AcceptPeer(host, trust)) {
            Close();
            return ZRSRV_RC_CannotConnect;
        }
    }
    return ZRSRV_RC_Success;
}

// TCP connect and TLS handshake run without blocking, so that together they
// end at one deadline; the connection then reads and writes blocking, each
// wait for the peer bounded by the read time-out.
ZRSRV_RC NetSocketImpl_OpenSSL::ConnectWithin(BIO *connection, uint32_t timeoutSeconds)
{
    const int64_t deadline = MonotonicMs() + static_cast<int64_t>(timeoutSeconds) * 1000;
    SigPipeGuard guard;
    BIO_set_nbio(connection, 1);
    ZRSRV_RC rc = DriveWithin(connection, false, deadline, timeoutSeconds);
    if (rc == ZRSRV_RC_Success && m_useTls)
        rc = DriveWithin(connection, true, deadline, timeoutSeconds);
    if (rc != ZRSRV_RC_Success)
        return rc;
    m_readTimeout = ReadTimeoutSeconds();
    if (!UseBlockingWaits(static_cast<int>(BIO_get_fd(connection, nullptr)), m_readTimeout)) {
        Log(ZRV_DEBUG_ERROR, "NetSocket::Connect: Cannot bound the waits on the connection to %s\n", m_peer.c_str());
        Close();
        return ZRSRV_RC_CannotConnect;
    }
    return ZRSRV_RC_Success;
}

// One step of the connect, the TCP connect or the handshake, repeated while
// the non-blocking connection asks for it, each time after waiting for the
// descriptor up to the deadline.
ZRSRV_RC NetSocketImpl_OpenSSL::DriveWithin(BIO *connection, bool handshake, int64_t deadline,
                                            uint32_t timeoutSeconds)
{
    const char *step = handshake ? "BIO_do_handshake" : "BIO_do_connect";
    BIO *driven = handshake ? m_chain : connection;
    for (;;) {
        if ((handshake ? BIO_do_handshake(driven) : BIO_do_connect(driven)) > 0)
            return ZRSRV_RC_Success;
        if (!BIO_should_retry(driven))
            return FailConnect(step);
        const short events = handshake && BIO_should_read(driven) ? POLLIN : POLLOUT;
        const int fd = static_cast<int>(BIO_get_fd(connection, nullptr));
        const WaitResult waited = WaitForDescriptor(fd, events, deadline);
        if (waited == WaitFailed)
            return FailConnect(step);
        if (waited == WaitTimedOut) {
            Fail("NetSocket::Connect", "%s to %s did not end within %u s (connect time-out)",
                 handshake ? "The TLS handshake" : "The TCP connect", m_peer.c_str(),
                 static_cast<unsigned>(timeoutSeconds));
            Close();
            return ZRSRV_RC_CannotConnect;
        }
    }
}

// After a failed or short call of the chain: whether a wait for the peer ran
// out (the connection is blocking, so only the time-out asks for a retry).
// A connection in that state is left mid-record and closed here.
bool NetSocketImpl_OpenSSL::TimedOut(const char *tag, const char *what)
{
    if (BoundRanOut(tag))
        return true;
    if (!m_chain || !BIO_should_retry(m_chain))
        return false;
    Fail(tag, "%s %s for %u s (read time-out)", what, m_peer.c_str(), static_cast<unsigned>(m_readTimeout));
    Close();
    return true;
}

void NetSocketImpl_OpenSSL::Fail(const char *tag, const char *format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    m_failure = text;
    Log(ZRV_DEBUG_ERROR, "%s: %s\n", tag, text);
}

// A signal that reaches the thread in a blocking call of the chain ends the
// system call early with EINTR (a socket with SO_RCVTIMEO/SO_SNDTIMEO is
// never restarted), and the chain reports that as a retry, as it does a
// time-out. After a signal the call is made again once the connection is
// ready, within the time-out counted from the call's first attempt, so a
// signal neither fails the exchange nor stretches its wait.
int64_t NetSocketImpl_OpenSSL::WaitDeadline() const
{
    return MonotonicMs() + static_cast<int64_t>(m_readTimeout) * 1000;
}

// error: errno right after the call of the chain.
bool NetSocketImpl_OpenSSL::ResumeAfterSignal(int error, int64_t deadline) const
{
    if (error != EINTR || !m_chain || !BIO_should_retry(m_chain))
        return false;
    BIO *connection = BIO_find_type(m_chain, BIO_TYPE_CONNECT);
    const int fd = connection ? static_cast<int>(BIO_get_fd(connection, nullptr)) : -1;
    return WaitForDescriptor(fd, BIO_should_write(m_chain) ? POLLOUT : POLLIN, deadline) == WaitReady;
}

// Under a stop check the waits for the peer come in slices; a slice that
// ran out, or a signal, is followed by the check and, unless it asks to
// stop, by the read again, up to the read time-out. Without one, a signal is
// what ResumeAfterSignal makes of it.
bool NetSocketImpl_OpenSSL::ResumeRead(int error, int64_t deadline)
{
    const bool sliceEnded = m_watch.sliceEnded && (error == EAGAIN || error == EWOULDBLOCK);
    m_watch.sliceEnded = false;
    if (!sliceEnded && !(m_stopped && error == EINTR))
        return ResumeAfterSignal(error, deadline);
    if (!m_chain || !BIO_should_retry(m_chain))
        return false;
    if (StopAsked()) {
        m_watch.stopped = true;
        return false;
    }
    return MonotonicMs() < deadline;
}

void NetSocketImpl_OpenSSL::WatchStop(bool (*stopped)(void *), void *context)
{
    m_stopped = stopped;
    m_stopContext = stopped ? context : nullptr;
}

// ---- the bound of one answer ---------------------------------------------
//
// The read time-out holds each wait for a byte; a peer that sends one byte
// a little before each time-out would keep one answer going for days. From
// the answer's first byte on (TLS's own records, a fresh connection's
// session tickets among them, are not the answer's), the whole answer is
// bounded, or a download by a lowest rate of the bytes it brings over each
// window, as download tools do; until that byte, the wait is one read
// time-out in all, however TLS trickles. The callback refuses the next read
// from the socket once the bound has run out, and, while the bound would
// run out before the read time-out, shortens the receive time-out to what
// is left, so that a silent peer meets the bound on time. The answer's
// bounds run on the clock seam's peer waits (Clock::PeerWaitMs).

void NetSocketImpl_OpenSSL::BoundAnswer(NetSocket::AnswerBound bound)
{
    if (m_watch.narrowedMs > 0 && m_chain) {
        if (BIO *connection = BIO_find_type(m_chain, BIO_TYPE_CONNECT))
            SetReceiveWait(connection, static_cast<int64_t>(m_readTimeout) * 1000);
    }
    m_watch = AnswerWatch();
    m_watch.bound = bound;
    if (bound == NetSocket::NoAnswerBound)
        return;
    m_watch.seconds = bound == NetSocket::WholeAnswerBound ? AnswerTimeoutSeconds() : LowSpeedTimeSeconds();
    m_watch.lengthMs = Clock::PeerWaitMs(static_cast<int64_t>(m_watch.seconds) * 1000);
    m_watch.windowNeed =
        std::max<uint64_t>(1, static_cast<uint64_t>(m_watch.lengthMs) * kLowSpeedBytesPerSecond / 1000);
    m_watch.start = Clock::RealNowMs();
}

long NetSocketImpl_OpenSSL::WatchReads(BIO *bio, int operation, const char *, size_t, int, long, int ret,
                                       size_t *processed)
{
    auto *self = reinterpret_cast<NetSocketImpl_OpenSSL *>(BIO_get_callback_arg(bio));
    if (!self || self->m_watch.bound == NetSocket::NoAnswerBound)
        return ret;
    // errno of the read stays what the socket left: the caller tells a
    // signal from a time-out by it.
    const int error = errno;
    const bool socket = BIO_method_type(bio) == BIO_TYPE_CONNECT;
    if (operation == BIO_CB_READ && socket && !self->BeforeRead(bio)) {
        BIO_clear_retry_flags(bio);
        ret = -1;
    } else if (operation == (BIO_CB_READ | BIO_CB_RETURN)) {
        if (ret > 0 && bio == self->m_answerBytes && processed)
            self->CountAnswerBytes(*processed);
        else if (ret <= 0 && socket)
            self->AfterFailedRead(error);
    }
    errno = error;
    return ret;
}

bool NetSocketImpl_OpenSSL::BeforeRead(BIO *connection)
{
    if (m_watch.ranOut || m_watch.stopped)
        return false;
    if (StopAsked()) {
        m_watch.stopped = true;
        return false;
    }
    const int64_t now = Clock::RealNowMs();
    if (!RollWindows(now)) {
        m_watch.ranOut = true;
        return false;
    }
    const int64_t left = BoundMsLeft(now);
    if (left <= 0) {
        m_watch.ranOut = true;
        return false;
    }
    // Before the answer's first byte the bound is the read time-out itself:
    // the receive wait is shortened only once TLS has used up a second of
    // it, which an answer that comes at all never makes it do.
    const int64_t readMs = static_cast<int64_t>(m_readTimeout) * 1000;
    int64_t wait = readMs;
    m_watch.boundWait = left < (m_watch.started ? readMs : readMs - 1000);
    if (m_watch.boundWait)
        wait = left;
    // A stop check is asked again at least once a slice.
    if (m_stopped && wait > NetSocket::kStopSliceMs) {
        wait = NetSocket::kStopSliceMs;
        m_watch.boundWait = false;
    }
    if (wait < readMs) {
        SetReceiveWait(connection, wait);
        m_watch.narrowedMs = wait;
    } else if (m_watch.narrowedMs > 0) {
        SetReceiveWait(connection, readMs);
        m_watch.narrowedMs = 0;
    }
    return true;
}

// A shortened receive wait that ran out is the bound's own end, or the end
// of a slice of the stop check's.
void NetSocketImpl_OpenSSL::AfterFailedRead(int error)
{
    if (m_watch.narrowedMs > 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
        if (m_watch.boundWait)
            m_watch.ranOut = true;
        else
            m_watch.sliceEnded = true;
    }
}

// Bytes of the answer itself that came out of TLS (what TLS adds does not
// count), or from the socket without it.
void NetSocketImpl_OpenSSL::CountAnswerBytes(size_t count)
{
    if (count == 0)
        return;
    const int64_t now = Clock::RealNowMs();
    if (!m_watch.started) {
        m_watch.started = true;
        m_watch.start = now;
    } else if (!RollWindows(now)) {
        m_watch.ranOut = true;
    }
    m_watch.windowBytes += count;
}

// The low-speed windows that have ended by now, each of which must have
// brought its share: false when one fell short (the next begins where the
// last ended, so a silence across a window's end counts in both).
bool NetSocketImpl_OpenSSL::RollWindows(int64_t now)
{
    if (m_watch.bound != NetSocket::LowSpeedBound || !m_watch.started)
        return true;
    while (now - m_watch.start >= m_watch.lengthMs) {
        if (m_watch.windowBytes < m_watch.windowNeed)
            return false;
        m_watch.start += m_watch.lengthMs;
        m_watch.windowBytes = 0;
    }
    return true;
}

// Real milliseconds until the bound runs out if nothing more arrives: the
// end of the read time-out before the answer's first byte; then the end of
// the answer's time, of a window short of its share, or of the window after
// one that has it.
int64_t NetSocketImpl_OpenSSL::BoundMsLeft(int64_t now) const
{
    int64_t end = m_watch.start + m_watch.lengthMs;
    if (!m_watch.started)
        end = m_watch.start + static_cast<int64_t>(m_readTimeout) * 1000;
    else if (m_watch.bound == NetSocket::LowSpeedBound && m_watch.windowBytes >= m_watch.windowNeed)
        end += m_watch.lengthMs;
    return end - now;
}

void NetSocketImpl_OpenSSL::SetReceiveWait(BIO *connection, int64_t ms)
{
    const int fd = static_cast<int>(BIO_get_fd(connection, nullptr));
    // A zero time-out would mean no time-out at all.
    ms = std::max<int64_t>(ms, 1);
    timeval wait{};
    wait.tv_sec = static_cast<time_t>(ms / 1000);
    wait.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    if (fd >= 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

// After a failed or short call of the chain: whether the answer's bound ran
// out; the connection is closed then, as at a read time-out.
bool NetSocketImpl_OpenSSL::BoundRanOut(const char *tag)
{
    if (!m_chain || !(m_watch.ranOut || m_watch.stopped))
        return false;
    if (m_watch.stopped)
        Fail(tag, "The answer from %s was given up: its reader was asked to stop", m_peer.c_str());
    else if (!m_watch.started)
        Fail(tag, "No byte of the answer from %s for %u s (read time-out)", m_peer.c_str(),
             static_cast<unsigned>(m_readTimeout));
    else if (m_watch.bound == NetSocket::WholeAnswerBound)
        Fail(tag, "The answer from %s took longer than %u s (answer time-out)", m_peer.c_str(),
             static_cast<unsigned>(m_watch.seconds));
    else
        Fail(tag, "Fewer than %u bytes a second came from %s over %u s (low-speed time-out)",
             static_cast<unsigned>(kLowSpeedBytesPerSecond), m_peer.c_str(), static_cast<unsigned>(m_watch.seconds));
    Close();
    return true;
}

void NetSocketImpl_OpenSSL::ReportNegotiated() const
{
    if (!IsDebugLevelEnabled(ZRV_DEBUG_TRACE))
        return;
    const SSL_CIPHER *cipher = SSL_get_current_cipher(m_ssl);
    Log(ZRV_DEBUG_TRACE, "NetSocket::Connect: TLS negotiated: protocol=%s cipher=%s\n",
        OrUnknown(SSL_get_version(m_ssl)), cipher ? SSL_CIPHER_get_name(cipher) : "(none)");
    const int group = SSL_get_negotiated_group(m_ssl);
    if (group != NID_undef)
        Log(ZRV_DEBUG_TRACE, "NetSocket::Connect: TLS negotiated group: %s (nid=%d)\n", OrUnknown(OBJ_nid2sn(group)),
            group);
    int signature = NID_undef;
    if (SSL_get_peer_signature_type_nid(m_ssl, &signature) == 1)
        Log(ZRV_DEBUG_TRACE, "NetSocket::Connect: TLS peer signature type: %s (nid=%d)\n",
            OrUnknown(OBJ_nid2sn(signature)), signature);
}

void NetSocketImpl_OpenSSL::ReportHandshakeFailure() const
{
    if (!m_ssl || !IsDebugLevelEnabled(ZRV_DEBUG_ERROR))
        return;
    Log(ZRV_DEBUG_ERROR, "NetSocket::Connect: TLS handshake failed; client offered the following:\n");
    const char *sni = SSL_get_servername(m_ssl, TLSEXT_NAMETYPE_host_name);
    Log(ZRV_DEBUG_ERROR, "NetSocket::Connect:   SNI host: %s\n", sni && *sni ? sni : "(none)");
    Log(ZRV_DEBUG_ERROR, "NetSocket::Connect:   min/max protocol: %s .. %s\n", OrUnknown(SSL_get_version(m_ssl)),
        "TLS1.3");
    STACK_OF(SSL_CIPHER) *ciphers = SSL_get_ciphers(m_ssl);
    const int cipherCount = ciphers ? sk_SSL_CIPHER_num(ciphers) : 0;
    Log(ZRV_DEBUG_ERROR, "NetSocket::Connect:   %d client cipher(s) offered:\n", cipherCount);
    for (int i = 0; i < cipherCount; ++i)
        Log(ZRV_DEBUG_ERROR, "NetSocket::Connect:     %s\n", SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i)));
    const int sigalgCount = SSL_get_sigalgs(m_ssl, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    Log(ZRV_DEBUG_ERROR, "NetSocket::Connect:   %d client signature algorithm(s) offered:\n", sigalgCount);
    for (int i = 0; i < sigalgCount; ++i) {
        int sign = NID_undef, hash = NID_undef;
        unsigned char rsig = 0, rhash = 0;
        SSL_get_sigalgs(m_ssl, i, &sign, &hash, nullptr, &rsig, &rhash);
        Log(ZRV_DEBUG_ERROR, "NetSocket::Connect:     sig=%s hash=%s (0x%02x%02x)\n", OrUnknown(OBJ_nid2sn(sign)),
            OrUnknown(OBJ_nid2sn(hash)), rhash, rsig);
    }
}

ZRSRV_RC NetSocketImpl_OpenSSL::Read(void *buffer, size_t size, size_t &count)
{
    count = 0;
    m_failure.clear();
    if (!m_chain || (!buffer && size))
        return ZRSRV_RC_IOError;
    SigPipeGuard guard;
    unsigned char *at = static_cast<unsigned char *>(buffer);
    int64_t deadline = WaitDeadline();
    while (count < size) {
        const int want = static_cast<int>(std::min<size_t>(size - count, INT_MAX));
        errno = 0;
        const int got = BIO_read(m_chain, at + count, want);
        // Bytes that came before the signal are kept.
        if (ResumeRead(errno, deadline)) {
            count += static_cast<size_t>(std::max(got, 0));
            continue;
        }
        if (TimedOut("NetSocket::Read", "No byte from"))
            return ZRSRV_RC_IOError;
        if (got == 0)
            break;
        if (got < 0) {
            DebugPrintCryptoErrorMsg("NetSocket::Read");
            return ZRSRV_RC_IOError;
        }
        count += static_cast<size_t>(got);
        deadline = WaitDeadline();
    }
    return ZRSRV_RC_Success;
}

ZRSRV_RC NetSocketImpl_OpenSSL::ReadLine(char *buffer, size_t size, size_t &count)
{
    count = 0;
    m_failure.clear();
    if (!m_chain || !buffer || size < 2)
        return ZRSRV_RC_IOError;
    // A line always brings at least its line end: nothing means the stream
    // has ended.
    SigPipeGuard guard;
    const int room = static_cast<int>(std::min<size_t>(size, INT_MAX));
    const int64_t deadline = WaitDeadline();
    // A signal can cut a line short: the part read before it stays, and the
    // line goes on after it (a part cut short never fills the room, since
    // a full room comes back without a retry).
    int have = 0;
    bool resumed;
    do {
        errno = 0;
        const int got = BIO_gets(m_chain, buffer + have, room - have);
        resumed = ResumeRead(errno, deadline);
        have += std::max(got, 0);
    } while (resumed);
    if (TimedOut("NetSocket::ReadLine", "No byte from")) {
        buffer[0] = '\0';
        return ZRSRV_RC_IOError;
    }
    if (have <= 0) {
        buffer[0] = '\0';
        DebugPrintCryptoErrorMsg("NetSocket::ReadLine");
        return ZRSRV_RC_IOError;
    }
    count = static_cast<size_t>(have);
    return ZRSRV_RC_Success;
}

ZRSRV_RC NetSocketImpl_OpenSSL::ReadLine(String &line)
{
    char buffer[NetSocket::kLineRoom];
    size_t count = 0;
    const ZRSRV_RC rc = ReadLine(buffer, sizeof buffer, count);
    if (rc != ZRSRV_RC_Success) {
        line.Reserve(0);
        return rc;
    }
    line.Assign(buffer, count);
    return ZRSRV_RC_Success;
}

ZRSRV_RC NetSocketImpl_OpenSSL::WriteBytes(const void *bytes, size_t length)
{
    m_failure.clear();
    if (!m_chain || (!bytes && length))
        return ZRSRV_RC_IOError;
    SigPipeGuard guard;
    const unsigned char *at = static_cast<const unsigned char *>(bytes);
    int64_t deadline = WaitDeadline();
    while (length > 0) {
        const int piece = static_cast<int>(std::min<size_t>(length, INT_MAX));
        errno = 0;
        const int written = BIO_write(m_chain, at, piece);
        if (written <= 0) {
            if (ResumeAfterSignal(errno, deadline))
                continue;
            TimedOut("NetSocket::Write", "Nothing taken by");
            return ZRSRV_RC_IOError;
        }
        at += written;
        length -= static_cast<size_t>(written);
        deadline = WaitDeadline();
    }
    return ZRSRV_RC_Success;
}

ZRSRV_RC NetSocketImpl_OpenSSL::Write(const void *bytes, size_t length)
{
    const ZRSRV_RC rc = WriteBytes(bytes, length);
    if (rc != ZRSRV_RC_Success)
        DebugPrintCryptoErrorMsg("NetSocket::Write");
    return rc;
}

ZRSRV_RC NetSocketImpl_OpenSSL::Write(const char *text)
{
    return WriteBytes(text, text ? std::strlen(text) : 0);
}

ZRSRV_RC NetSocketImpl_OpenSSL::Flush()
{
    m_failure.clear();
    if (!m_chain)
        return ZRSRV_RC_IOError;
    SigPipeGuard guard;
    const int64_t deadline = WaitDeadline();
    int flushed;
    do {
        errno = 0;
        flushed = BIO_flush(m_chain);
    } while (flushed <= 0 && ResumeAfterSignal(errno, deadline));
    if (flushed <= 0) {
        TimedOut("NetSocket::Flush", "Nothing taken by");
        DebugPrintCryptoErrorMsg("NetSocket::Flush");
        return ZRSRV_RC_IOError;
    }
    return ZRSRV_RC_Success;
}

NetSocket::NetSocket() : m_impl(new NetSocketImpl_OpenSSL) {}

NetSocket::NetSocket(ImplBase *impl) : m_impl(impl ? impl : new NetSocketImpl_OpenSSL) {}

NetSocket::~NetSocket()
{
    delete m_impl;
}

bool NetSocketImpl_OpenSSL::PeerClosed() const
{
    if (!m_chain)
        return true;
    // Bytes already buffered or decrypted on an idle connection answer no
    // request of ours.
    if (BIO_pending(m_chain) > 0 || (m_ssl && SSL_pending(m_ssl) > 0))
        return true;
    BIO *connection = BIO_find_type(m_chain, BIO_TYPE_CONNECT);
    int fd = -1;
    if (!connection || BIO_get_fd(connection, &fd) < 0 || fd < 0)
        return false;
    // Readable while idle: the end of the stream, a close alert or a reset.
    pollfd idle{fd, POLLIN, 0};
    return poll(&idle, 1, 0) > 0;
}

} // namespace zrsrv
