#pragma once
#include "http/httpclientimplcommon.h"
#include "http/netsocket.h"

#include <string>

namespace zrsrv {

// The exchange itself: the socket, the request writer and the response
// reader.
class HttpClientImpl : public HttpClientImplCommon {
public:
    explicit HttpClientImpl(NetSocket::ImplBase *socket = nullptr) : m_socket(socket) {}
    ~HttpClientImpl() override;

    ZRSRV_RC Connect(const URL &target) override;
    void Close() override;
    ZRSRV_RC SendRequest(const HttpRequest &request) override;
    ZRSRV_RC ReceiveResponse(HttpResponse &response) override;
    bool ConnectionOpen() const override { return m_socket.IsConnected() && !m_socket.PeerClosed(); }
    std::string LastFailure() const override { return m_failure; }

private:
    ZRSRV_RC BuildHeaders(const HttpRequest &request, HttpHeaderList &headers);
    ZRSRV_RC WriteRequest(const HttpRequest &request, const HttpHeaderList &headers);
    ZRSRV_RC AddAuthorization(HttpHeaderList &headers);
    ZRSRV_RC ReceiveResponseStatus(HttpResponse &response);
    ZRSRV_RC ReceiveResponseHeaders(HttpResponse &response);
    ZRSRV_RC ReceiveResponseBody(HttpResponse &response);
    // The body being read: into the response's memory, or on to the
    // request's sink through one read step's buffer.
    struct Body {
        Body(String &into, HttpBodySink *to) : memory(into), sink(to) {}
        String &memory;
        HttpBodySink *sink;
        uint64_t taken = 0; // bytes handed to the sink
        String buffer;      // the sink's read step, made at its first read
        uint64_t Length() const { return sink ? taken : memory.GetLength(); }
    };
    ZRSRV_RC ReceiveChunkedBody(Body &body, uint64_t limit);
    ZRSRV_RC ReceiveSizedBody(Body &body, uint64_t size, uint64_t limit);
    ZRSRV_RC ReceiveBodyToClose(Body &body, uint64_t limit);
    // size more body bytes, the storage growing no further than ceiling
    // (at least the body's length after them).
    ZRSRV_RC ReadBodyBytes(Body &body, uint64_t size, uint64_t ceiling);
    // Up to step more body bytes; got short of step at the end of the stream.
    ZRSRV_RC ReadStep(Body &body, size_t step, uint64_t ceiling, size_t &got);
    ZRSRV_RC ReadStepToSink(Body &body, size_t step, size_t &got);
    static bool KeepsConnection(const HttpResponse &response);
    bool IsDelimitedByClose(const HttpResponse &response) const;
    // The failure of an exchange that ends with rc: the reason given, else
    // the socket's, else what failed; rc back.
    ZRSRV_RC Failed(ZRSRV_RC rc, const std::string &reason = std::string());
    std::string PeerName() const;
    static bool SinkStops(void *sink);
        enum LineResult { LineRead, LineFailed, LineTooLong, LineWithNul };
    LineResult ReadLine(String &line);

    NetSocket m_socket;
    uint8_t m_targetSet = 0;
    uint8_t m_responsePending = 0;
    uint8_t m_headRequest = 0;    // the pending request is a HEAD
    uint8_t m_responseHttp10 = 0; // the response's status line says HTTP/1.0
    uint64_t m_maxBodySize = 0;   // the pending request's body cap, 0 for the client's
    HttpBodySink *m_bodySink = nullptr; // the pending request's
    std::string m_failure;              // LastFailure
};

} // namespace zrsrv
