#pragma once
// What the Redfish client tests share: a client whose network transport
// answers from memory, the requests it wrote there split up again, and the
// text of library strings.
#include "memorysocket.h"
#include "redfish/client.h"
#include "redfish/networktransport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace redfishtest {

inline std::string Text(const zrsrv::String &s) { return std::string(s.GetText(), s.GetLength()); }

typedef std::vector<std::pair<std::string, std::string>> Headers;

// One request as the client wrote it.
struct SentRequest
{
    std::string line; // "GET /path HTTP/1.1"
    Headers headers;
    std::string body;
};

// The requests in the bytes a client wrote (bodies by Content-Length).
inline std::vector<SentRequest> SplitRequests(const std::string &sent)
{
    std::vector<SentRequest> requests;
    size_t at = 0;
    while (at < sent.size()) {
        const size_t headEnd = sent.find("\r\n\r\n", at);
        if (headEnd == std::string::npos)
            break;
        SentRequest request;
        size_t lineEnd = sent.find("\r\n", at);
        request.line = sent.substr(at, lineEnd - at);
        size_t length = 0;
        for (size_t line = lineEnd + 2; line < headEnd + 2;) {
            const size_t end = sent.find("\r\n", line);
            const std::string text = sent.substr(line, end - line);
            const size_t colon = text.find(": ");
            request.headers.emplace_back(text.substr(0, colon), text.substr(colon + 2));
            if (request.headers.back().first == "Content-Length")
                length = std::strtoul(request.headers.back().second.c_str(), nullptr, 10);
            line = end + 2;
        }
        request.body = sent.substr(headEnd + 4, length);
        at = headEnd + 4 + length;
        requests.push_back(request);
    }
    return requests;
}

inline std::vector<SentRequest> Sent(const std::shared_ptr<MemoryWire> &wire) { return SplitRequests(wire->sent); }

// The value of the first header of that name, or "(absent)".
inline std::string ValueOf(const Headers &headers, const std::string &name)
{
    for (const auto &h : headers)
        if (h.first == name)
            return h.second;
    return "(absent)";
}

// Installs a network transport to https://bmc over the wire.
inline void AnswerFromMemory(redfish::Client &client, const std::shared_ptr<MemoryWire> &wire,
                             const char *server = "https://bmc")
{
    ASSERT_EQ(client.InstallTransport(new redfish::NetworkTransport(&client, server, new MemorySocket(wire))),
              ZRSRV_RC_Success);
}

// A response with its Content-Length and Connection: Keep-Alive.
inline std::string Response(int status, const std::string &extraHeaders = "", const std::string &body = "")
{
    return "HTTP/1.1 " + std::to_string(status) + " Status\r\nConnection: Keep-Alive\r\n" + extraHeaders +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace redfishtest
