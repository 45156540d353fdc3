#pragma once
#include "http/netsocket.h"
#include "http/tlstrust.h"

#include <openssl/types.h>

#include <cstdint>
#include <string>

namespace zrsrv {

class NetSocketImpl_OpenSSL : public NetSocket::ImplBase {
public:
    NetSocketImpl_OpenSSL();
    ~NetSocketImpl_OpenSSL() override;
    NetSocketImpl_OpenSSL(const NetSocketImpl_OpenSSL &) = delete;
    NetSocketImpl_OpenSSL &operator=(const NetSocketImpl_OpenSSL &) = delete;

    bool IsConnected() const override { return m_chain != nullptr; }
    void Close() override;
    ZRSRV_RC Connect(const char *host, uint32_t port, bool useTls, const CredentialSet *credentials) override;
    ZRSRV_RC Read(void *buffer, size_t size, size_t &count) override;
    ZRSRV_RC ReadLine(char *buffer, size_t size, size_t &count) override;
    ZRSRV_RC ReadLine(String &line) override;
    ZRSRV_RC Write(const void *bytes, size_t length) override;
    ZRSRV_RC Write(const char *text) override;
    ZRSRV_RC Flush() override;
    bool PeerClosed() const override;
    void BoundAnswer(NetSocket::AnswerBound bound) override;
    std::string Peer() const override { return m_peer; }
    std::string Failure() const override { return m_failure; }
    void WatchStop(bool (*stopped)(void *), void *context) override;

private:
    ZRSRV_RC CreateContext(const TlsTrust &trust);
    ZRSRV_RC PrepareConnection(const char *host, const TlsTrust &trust, const CredentialSet *credentials);
    bool AcceptPeer(const char *host, const TlsTrust &trust);
    void ReportHandshakeFailure() const;
    void ReportNegotiated() const;
    ZRSRV_RC FailConnect(const char *step);
    ZRSRV_RC WriteBytes(const void *bytes, size_t length);
    ZRSRV_RC ConnectWithin(BIO *connection, uint32_t timeoutSeconds);
    ZRSRV_RC DriveWithin(BIO *connection, bool handshake, int64_t deadline, uint32_t timeoutSeconds);
    bool TimedOut(const char *tag, const char *what);
    int64_t WaitDeadline() const;
    bool ResumeAfterSignal(int error, int64_t deadline) const;
    // A read's ResumeAfterSignal that also goes on after a wait cut into a
    // slice by the stop check, unless the check asks to stop.
    bool ResumeRead(int error, int64_t deadline);
    bool StopAsked() const { return m_stopped && m_stopped(m_stopContext); }
    // Logs a failure for the library's debug log and keeps it for Failure.
    void Fail(const char *tag, const char *format, ...) __attribute__((format(printf, 3, 4)));

    // The bound of the answer being read, kept by a callback on the connect
    // BIO, which sees every read from the socket itself (a TLS record or a
    // line that trickles in byte by byte is many of those reads), and on the
    // BIO below the buffer, which counts the answer's bytes.
    struct AnswerWatch {
        NetSocket::AnswerBound bound = NetSocket::NoAnswerBound;
        uint32_t seconds = 0;    // as set, for the log
        int64_t lengthMs = 0;    // of the whole answer, or of one low-speed window
        uint64_t windowNeed = 0; // bytes each low-speed window must bring
        bool started = false;    // the answer's first byte has come
        int64_t start = 0;       // Clock::RealNowMs of the bound's start, that byte, or the window
        uint64_t windowBytes = 0;
        bool ranOut = false;
        bool stopped = false;    // the stop check asked to end the answer
        int64_t narrowedMs = 0;  // the receive time-out while it is below the read time-out
        bool boundWait = false;  // the narrowed wait ends where the bound does
        bool sliceEnded = false; // a wait cut short for the stop check ran out
    };
    static long WatchReads(BIO *bio, int operation, const char *, size_t, int, long, int ret, size_t *processed);
    bool BeforeRead(BIO *connection);
    void AfterFailedRead(int error);
    void CountAnswerBytes(size_t count);
    bool RollWindows(int64_t now);
    int64_t BoundMsLeft(int64_t now) const;
    void SetReceiveWait(BIO *connection, int64_t ms);
    bool BoundRanOut(const char *tag);

    uint8_t m_ready;
    uint8_t m_useTls = 0;
    SSL_CTX *m_context = nullptr;
    BIO *m_chain = nullptr;
    SSL *m_ssl = nullptr; // borrowed from the chain
    X509 *m_pinned = nullptr;
    std::string m_peer;         // "host:port" of the connection, for the log
    uint32_t m_readTimeout = 0; // seconds, in force on the connection
    AnswerWatch m_watch;
    BIO *m_answerBytes = nullptr; // borrowed from the chain: where the answer's bytes are counted
    std::string m_failure;        // why the last operation failed (Failure)
    bool (*m_stopped)(void *) = nullptr;
    void *m_stopContext = nullptr;
};

} // namespace zrsrv
