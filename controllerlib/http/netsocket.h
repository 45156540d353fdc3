#pragma once
// A blocking byte stream to one host and port, plain TCP or TLS, on which the
// HTTP client writes requests and reads responses by line and by block. The
// OpenSSL implementation builds a buffering BIO over an SSL connect chain or
// a plain connect BIO and fixes the TLS profile (ciphers, TLS 1.2 at least,
// key-exchange groups with the ML-KEM hybrids, signature algorithms with
// ML-DSA, falling back to the library's defaults where it lacks them),
// server name indication for names only, the client certificate, peer
// verification against the configured trust anchors (http/tlstrust.h) and
// the diagnostics of a failed handshake.
#include "credentials/credentials.h"
#include "runtime/returncode.h"
#include "runtime/zrsrvstring.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zrsrv {

class NetSocket {
public:
    // How the reads of one answer are bounded besides the read time-out,
    // from the answer's first byte on (until it comes, the wait is one read
    // time-out in all): not at all, as a whole (AnswerTimeoutSeconds), or by
    // a lowest rate of the answer's bytes (kLowSpeedBytesPerSecond over each
    // LowSpeedTimeSeconds).
    // A bound that runs out fails the read like a read time-out: -13, the
    // connection closed, the address and the bound logged.
    enum AnswerBound { NoAnswerBound, WholeAnswerBound, LowSpeedBound };

    class ImplBase {
    public:
        virtual ~ImplBase() = default;
        virtual bool IsConnected() const = 0;
        // Frees the connection; a TLS context is kept for the next connect.
        virtual void Close() = 0;
        // TLS when useTls is set or the port is 443, and ever after once the
        // object has connected with TLS. credentials: a certificate set (kind
        // 8) becomes the client certificate; anything else is ignored.
        virtual ZRSRV_RC Connect(const char *host, uint32_t port, bool useTls, const CredentialSet *credentials) = 0;
        // Up to size bytes, waiting for all of them or the end of the stream;
        // count 0 at the end of the stream.
        virtual ZRSRV_RC Read(void *buffer, size_t size, size_t &count) = 0;
        // One line, line end included, at most size - 1 bytes, NUL-terminated.
        virtual ZRSRV_RC ReadLine(char *buffer, size_t size, size_t &count) = 0;
        // One line of at most kLineRoom - 1 bytes; a longer line comes in
        // pieces. At the end of the stream and on failure the string is
        // emptied and -13 returned.
        virtual ZRSRV_RC ReadLine(String &line) = 0;
        virtual ZRSRV_RC Write(const void *bytes, size_t length) = 0;
        virtual ZRSRV_RC Write(const char *text) = 0;
        virtual ZRSRV_RC Flush() = 0;
        // Whether an open, idle connection can no longer carry a request:
        // the peer closed it, or sent bytes nobody asked for. An
        // implementation that cannot tell answers false.
        virtual bool PeerClosed() const { return false; }
        // Starts the bound of the answer read next (NoAnswerBound ends it).
        // An implementation that answers from memory needs none.
        virtual void BoundAnswer(AnswerBound bound) { (void)bound; }
        // "host:port" of the connection last made, empty before the first.
        virtual std::string Peer() const { return std::string(); }
        // Why the last operation failed, in words that name the peer and,
        // for a time-out, which bound ran out and its length; empty after a
        // success or where nothing more than the return code is known.
        virtual std::string Failure() const { return std::string(); }
        // While an answer is read under a bound: stopped(context) is asked
        // before every read from the socket and, while the peer is silent,
        // at least every kStopSliceMs; true ends the read at once, failing
        // as a time-out does (-13, the connection closed). Null ends it.
        virtual void WatchStop(bool (*stopped)(void *), void *context)
        {
            (void)stopped;
            (void)context;
        }
    };

    // How long a read under a stop check waits for the peer before asking
    // the check again.
    static constexpr int64_t kStopSliceMs = 200;

    static constexpr size_t kLineRoom = 4096;

    NetSocket();
    // Runs over the given implementation (owned); the HTTP client's tests
    // and fuzz target feed it responses from memory this way.
    explicit NetSocket(ImplBase *impl);
    ~NetSocket();
    NetSocket(const NetSocket &) = delete;
    NetSocket &operator=(const NetSocket &) = delete;

    ImplBase *operator->() { return m_impl; }
    const ImplBase *operator->() const { return m_impl; }

    // The operations with their result kept in lastError.
    bool IsConnected() const { return m_impl->IsConnected(); }
    bool PeerClosed() const { return m_impl->PeerClosed(); }
    void Close() { m_impl->Close(); }
    void BoundAnswer(AnswerBound bound) { m_impl->BoundAnswer(bound); }
    std::string Peer() const { return m_impl->Peer(); }
    std::string Failure() const { return m_impl->Failure(); }
    void WatchStop(bool (*stopped)(void *), void *context) { m_impl->WatchStop(stopped, context); }
    ZRSRV_RC Connect(const char *host, uint32_t port, bool useTls, const CredentialSet *credentials)
    {
        return lastError = m_impl->Connect(host, port, useTls, credentials);
    }
    ZRSRV_RC Read(void *buffer, size_t size, size_t &count) { return lastError = m_impl->Read(buffer, size, count); }
    ZRSRV_RC ReadLine(String &line) { return lastError = m_impl->ReadLine(line); }
    ZRSRV_RC Write(const void *bytes, size_t length) { return lastError = m_impl->Write(bytes, length); }
    ZRSRV_RC Write(const char *text) { return lastError = m_impl->Write(text); }
    ZRSRV_RC Flush() { return lastError = m_impl->Flush(); }

    int32_t lastError = 0;

private:
    ImplBase *m_impl;
};

} // namespace zrsrv
