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

    uint8_t m_ready;
    uint8_t m_useTls = 0;
    SSL_CTX *m_context = nullptr;
    BIO *m_chain = nullptr;
    SSL *m_ssl = nullptr; // borrowed from the chain
    X509 *m_pinned = nullptr;
    std::string m_peer;         // "host:port" of the connection, for the log
    uint32_t m_readTimeout = 0; // seconds, in force on the connection
};

} // namespace zrsrv
