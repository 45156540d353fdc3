#pragma once
// The controller library's HTTP/1.1 client: one request at a time to one
// target (scheme, host, port) over one socket, opened by the first request
// and closed after every response that does not ask to keep the connection.
// It adds its default headers and Basic or token authorization, and reads a
// body given by Content-Length or chunked coding, or, from an HTTP/1.0 peer
// or under "Connection: close" with neither, up to the connection's close. It follows no redirect,
// decompresses nothing and never retries: its callers decide.
//
//   zrsrv::HttpClient http;
//   zrsrv::URL target;
//   target.Parse("https://127.0.0.1:8443");
//   http.Connect(target);                       // no traffic yet
//   zrsrv::HttpRequest request;
//   request.method = "GET";
//   request.path = "/redfish/v1";
//   zrsrv::HttpResponse response;
//   if (http.SendRequest(request) == 0 && http.ReceiveResponse(response) == 0)
//       ... response.status, response.headers, response.body
//
// A peer's body and chunk sizes are capped (SetMaxBodySize, or the
// request's own maxBodySize) before any storage is reserved; a body that
// ends early is an I/O error, not a short success. A request's body sink
// (http/httpbodysink.h) takes a success's body in pieces instead, in
// bounded memory. Each answer is bounded besides the socket's read
// time-out: as a whole, or, for one with a sink, by a lowest rate
// (NetSocket::AnswerBound).
#include "credentials/credentials.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"
#include "http/httpsettings.h"
#include "http/netsocket.h"
#include "http/url.h"
#include "runtime/returncode.h"

#include <cstdint>
#include <string>

namespace zrsrv {

class HttpClient {
public:
    class ImplBase {
    public:
        virtual ~ImplBase() = default;
        virtual ZRSRV_RC UseCredentials(const Credentials &credentials) = 0;
        virtual ZRSRV_RC Connect(const URL &target) = 0;
        virtual void Close() = 0;
        virtual void SetHeader(const char *name, const char *value) = 0;
        virtual ZRSRV_RC SendRequest(const HttpRequest &request) = 0;
        virtual ZRSRV_RC ReceiveResponse(HttpResponse &response) = 0;
        // A connection is open and the peer has not closed it, so the next
        // request goes out on it without a new handshake.
        virtual bool ConnectionOpen() const { return false; }
        // Why the last SendRequest or ReceiveResponse failed, in words that
        // name the peer (a broken framing, a cut body, which time-out ran
        // out and its length); empty after a success.
        virtual std::string LastFailure() const { return std::string(); }
    };

    static constexpr uint64_t kDefaultMaxBodySize = 64ull << 20;
    // Header lines one response may carry.
    static constexpr size_t kMaxHeaderLines = 1000;

    HttpClient();
    // A client whose socket runs over the given implementation (owned); for
    // the tests and the fuzz target, which answer from memory.
    explicit HttpClient(NetSocket::ImplBase *socket);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    ImplBase *operator->() { return m_impl; }

    // The operations with their result kept in lastError.
    ZRSRV_RC UseCredentials(const Credentials &credentials) { return lastError = m_impl->UseCredentials(credentials); }
    // Records the target; no network traffic. A user name in the URL becomes
    // the client's user-and-password credentials.
    ZRSRV_RC Connect(const URL &target) { return lastError = m_impl->Connect(target); }
    void Close() { m_impl->Close(); }
    bool ConnectionOpen() const { return m_impl->ConnectionOpen(); }
    std::string LastFailure() const { return m_impl->LastFailure(); }
    // A default header (overwriting) for every later request.
    void SetHeader(const char *name, const char *value) { m_impl->SetHeader(name, value); }
    ZRSRV_RC SendRequest(const HttpRequest &request) { return lastError = m_impl->SendRequest(request); }
    ZRSRV_RC ReceiveResponse(HttpResponse &response) { return lastError = m_impl->ReceiveResponse(response); }

    // The body cap in force: the value set here, else the environment
    // variable (a decimal byte count), else 64 MiB. 0 gives the variable or
    // the default back.
    static void SetMaxBodySize(uint64_t bytes);
    static uint64_t GetMaxBodySize();

    int32_t lastError = 0;

private:
    ImplBase *m_impl;
};

} // namespace zrsrv
