// The HTTP client's response reader on arbitrary bytes: status line, header
// lines, sized and chunked bodies and those the close ends. A response that
// reads is printed again in plain form (its headers, the body behind a
// Content-Length) and must read back the same.
#include "../support/memorysocket.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Small enough that a claimed body is refused long before memory runs out.
    zrsrv::HttpClient::SetMaxBodySize(1 << 20);
    auto wire = std::make_shared<MemoryWire>(std::string(reinterpret_cast<const char *>(data), size));
    zrsrv::HttpResponse response;
    if (ExchangeOverMemory(wire, response) != ZRSRV_RC_Success)
        return 0;
    Check(response.status >= 100 && response.status <= 999);
    Check(response.headers.Count() <= zrsrv::HttpClient::kMaxHeaderLines);
    Check(response.body.GetLength() <= (1u << 20));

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
