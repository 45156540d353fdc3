#pragma once
// A socket implementation over memory for the HTTP client: it answers from
// a byte string and keeps what the client wrote. Line reads behave as the
// buffered BIO's do (up to size - 1 bytes, the line end included; nothing
// left is the end of the stream).
//
//   auto wire = std::make_shared<MemoryWire>("HTTP/1.1 200 OK\r\n...");
//   zrsrv::HttpClient http(new MemorySocket(wire));
//   ... wire->sent holds the request bytes
//
// CollectingSink keeps a body handed to a sink.
#include "http/httpbodysink.h"
#include "http/httpclient.h"
#include "http/netsocket.h"

#include <atomic>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

struct MemoryWire
{
    explicit MemoryWire(std::string answer = std::string()) : input(std::move(answer)) {}
    std::string input;
    size_t at = 0;
    std::string sent;
    int connects = 0;
    bool connected = false;
    std::string host;
    uint32_t port = 0;
    bool tls = false;
    bool openAfterExchange = false; // ExchangeOverMemory: open once the response was read

    // The request lines of what the client wrote, each request walked by its
    // Content-Length: a count of a text anywhere in the bytes would also
    // count it inside a target or header that an answer put there.
    std::vector<std::string> RequestLines() const
    {
        std::vector<std::string> lines;
        size_t from = 0;
        while (from < sent.size()) {
            const size_t lineEnd = sent.find("\r\n", from);
            if (lineEnd == std::string::npos)
                break;
            lines.push_back(sent.substr(from, lineEnd - from));
            const size_t headEnd = sent.find("\r\n\r\n", lineEnd);
            if (headEnd == std::string::npos)
                break;
            size_t length = 0;
            const std::string head = sent.substr(lineEnd, headEnd - lineEnd + 2);
            const std::string name = "\r\nContent-Length: ";
            const size_t at = head.find(name);
            if (at != std::string::npos)
                length = std::strtoul(head.c_str() + at + name.size(), nullptr, 10);
            from = headEnd + 4 + length;
        }
        return lines;
    }
};

class MemorySocket : public zrsrv::NetSocket::ImplBase
{
public:
    explicit MemorySocket(std::shared_ptr<MemoryWire> wire) : m_wire(std::move(wire)) {}

    bool IsConnected() const override { return m_wire->connected; }
    void Close() override { m_wire->connected = false; }
    ZRSRV_RC Connect(const char *host, uint32_t port, bool useTls, const CredentialSet *) override
    {
        if (m_wire->connected)
            return ZRSRV_RC_InvalidOperation;
        ++m_wire->connects;
        m_wire->connected = true;
        m_wire->host = host ? host : "";
        m_wire->port = port;
        m_wire->tls = useTls;
        return ZRSRV_RC_Success;
    }
    ZRSRV_RC Read(void *buffer, size_t size, size_t &count) override
    {
        count = std::min(size, Left());
        std::memcpy(buffer, m_wire->input.data() + m_wire->at, count);
        m_wire->at += count;
        return ZRSRV_RC_Success;
    }
    ZRSRV_RC ReadLine(char *buffer, size_t size, size_t &count) override
    {
        count = 0;
        if (size < 2 || Left() == 0)
            return ZRSRV_RC_IOError;
        while (count < size - 1 && Left() > 0) {
            const char c = m_wire->input[m_wire->at++];
            buffer[count++] = c;
            if (c == '\n')
                break;
        }
        buffer[count] = '\0';
        return ZRSRV_RC_Success;
    }
    ZRSRV_RC ReadLine(zrsrv::String &line) override
    {
        char buffer[zrsrv::NetSocket::kLineRoom];
        size_t count = 0;
        if (ReadLine(buffer, sizeof buffer, count) != ZRSRV_RC_Success) {
            line.Reserve(0);
            return ZRSRV_RC_IOError;
        }
        line.Assign(buffer, count);
        return ZRSRV_RC_Success;
    }
    ZRSRV_RC Write(const void *bytes, size_t length) override
    {
        m_wire->sent.append(static_cast<const char *>(bytes), length);
        return ZRSRV_RC_Success;
    }
    ZRSRV_RC Write(const char *text) override { return Write(text, std::strlen(text)); }
    ZRSRV_RC Flush() override { return ZRSRV_RC_Success; }

private:
    size_t Left() const { return m_wire->input.size() - m_wire->at; }

    std::shared_ptr<MemoryWire> m_wire;
};

// A body sink that keeps what the client hands on. It takes the body of a
// success only, and refuses the piece that would take it past refuseFrom
// bytes (0: never).
class CollectingSink : public zrsrv::HttpBodySink
{
public:
    bool Accept(const zrsrv::HttpResponse &response) override
    {
        ++accepts;
        headRead = true;
        return response.status >= 200 && response.status <= 299;
    }
    bool Write(const char *bytes, size_t length) override
    {
        emptyPieces += length == 0 ? 1 : 0;
        if (refuseFrom && received.size() + length > refuseFrom)
            return false;
        received.append(bytes, length);
        taken += length;
        return true;
    }
    bool Stopped() override { return stop.load(); }

    std::string received;
    // Set from any thread: the answer is to end now.
    std::atomic<bool> stop{false};
    // received's length and whether a head came, for another thread to
    // watch.
    std::atomic<size_t> taken{0};
    std::atomic<bool> headRead{false};
    int accepts = 0;
    int emptyPieces = 0;
    size_t refuseFrom = 0;
};

// One "GET /" to https://bmc over a client whose socket is the wire: the
// result of the step that failed, or of ReceiveResponse.
inline ZRSRV_RC ExchangeOverMemory(const std::shared_ptr<MemoryWire> &wire, zrsrv::HttpResponse &response,
                                   const char *method = "GET", uint64_t maxBodySize = 0,
                                   zrsrv::HttpBodySink *bodySink = nullptr)
{
    zrsrv::HttpClient http(new MemorySocket(wire));
    zrsrv::URL target;
    target.Parse("https://bmc");
    zrsrv::HttpRequest request;
    request.method = method;
    request.path = "/";
    request.maxBodySize = maxBodySize;
    request.bodySink = bodySink;
    ZRSRV_RC rc = http.Connect(target);
    if (rc == ZRSRV_RC_Success)
        rc = http.SendRequest(request);
    if (rc == ZRSRV_RC_Success)
        rc = http.ReceiveResponse(response);
    wire->openAfterExchange = wire->connected;
    return rc;
}
