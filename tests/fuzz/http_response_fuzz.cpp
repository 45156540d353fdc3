// The HTTP client's response reader on arbitrary bytes: status line, header
// lines, sized and chunked bodies and those the close ends. A response that
// reads is printed again in plain form (its headers, the body behind a
// Content-Length) and must read back the same. Read once more with a body
// sink (as a download is), a success's body must reach the sink piece by
// piece, the same bytes whenever it fits the cap, and everything else must
// read as without one.
#include "../support/memorysocket.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <strings.h>

namespace {

std::string Text(const zrsrv::String &s) { return std::string(s.GetText(), s.GetLength()); }

bool IsFraming(const zrsrv::String &name)
{
    return name.CompareNoCase("Content-Length") == 0 || name.CompareNoCase("Transfer-Encoding") == 0;
}

void Check(bool condition)
{
    if (!condition)
        abort();
}

const size_t kCap = 1 << 20;

// The same bytes read with a sink agree with the read into memory.
void CheckSinkRead(const std::string &input, ZRSRV_RC rc, const zrsrv::HttpResponse &response)
{
    CollectingSink sink;
    zrsrv::HttpResponse sunk;
    const ZRSRV_RC sinkRc =
        ExchangeOverMemory(std::make_shared<MemoryWire>(input), sunk, "GET", 0, &sink);
    Check(sink.accepts <= 1);
    Check(sink.emptyPieces == 0);
    Check(sunk.body.GetLength() <= kCap);
    if (sink.accepts == 0 || sunk.status < 200 || sunk.status > 299) {
        // No body went to the sink: the read is the one into memory.
        Check(sink.received.empty());
        Check(sinkRc == rc);
        Check(rc != ZRSRV_RC_Success || (sunk.status == response.status && sunk.body == response.body));
        return;
    }
    Check(sunk.body.IsEmpty());
    if (rc == ZRSRV_RC_Success) {
        Check(sinkRc == ZRSRV_RC_Success);
        Check(sunk.status == response.status);
        Check(sink.received == Text(response.body));
    } else if (sinkRc == ZRSRV_RC_Success) {
        // Only the cap, which a sink's body is not held to, told them apart.
        Check(sink.received.size() > kCap);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Small enough that a claimed body is refused long before memory runs out.
    zrsrv::HttpClient::SetMaxBodySize(kCap);
    const std::string input(reinterpret_cast<const char *>(data), size);
    auto wire = std::make_shared<MemoryWire>(input);
    zrsrv::HttpResponse response;
    const ZRSRV_RC rc = ExchangeOverMemory(wire, response);
    CheckSinkRead(input, rc, response);
    if (rc != ZRSRV_RC_Success)
        return 0;
    Check(response.status >= 100 && response.status <= 999);
    Check(response.headers.Count() <= zrsrv::HttpClient::kMaxHeaderLines);
    Check(response.body.GetLength() <= kCap);
    // A sized body that reads is never shorter or longer than its length:
    // the framing that names it is one number.
    if (!(response.headers.GetValue("Transfer-Encoding") == zrsrv::String("chunked")) &&
        response.headers.Has("Content-Length")) {
        const std::string length = Text(response.headers.GetValue("Content-Length"));
        const size_t first = length.find_first_not_of(" \t");
        Check(first != std::string::npos && std::isdigit(static_cast<unsigned char>(length[first])));
        Check(response.body.GetLength() == std::strtoull(length.c_str() + first, nullptr, 10));
    }

    std::string printed = "HTTP/1.1 " + std::to_string(response.status) + " " + Text(response.statusText) + "\r\n";
    bool fits = printed.size() < zrsrv::NetSocket::kLineRoom;
    size_t kept = 0;
    for (size_t i = 0; i < response.headers.Count(); ++i) {
        const StringPair &pair = response.headers.At(i);
        if (IsFraming(pair.first))
            continue;
        const std::string line = Text(pair.first) + ": " + Text(pair.second) + "\r\n";
        fits = fits && line.size() < zrsrv::NetSocket::kLineRoom;
        printed += line;
        ++kept;
    }
    if (!fits || kept >= zrsrv::HttpClient::kMaxHeaderLines)
        return 0;
    printed += "Content-Length: " + std::to_string(response.body.GetLength()) + "\r\n\r\n" + Text(response.body);

    zrsrv::HttpResponse again;
    Check(ExchangeOverMemory(std::make_shared<MemoryWire>(printed), again) == ZRSRV_RC_Success);
    Check(again.status == response.status);
    Check(again.statusText == response.statusText);
    Check(again.body == response.body);
    Check(again.headers.Count() == kept + 1);
    for (size_t i = 0, j = 0; i < response.headers.Count(); ++i) {
        if (IsFraming(response.headers.At(i).first))
            continue;
        Check(again.headers.At(j).first == response.headers.At(i).first);
        Check(again.headers.At(j).second == response.headers.At(i).second);
        ++j;
    }
    return 0;
}
