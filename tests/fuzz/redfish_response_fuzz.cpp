// The controller's response text as the local transport reads it: any bytes
// give -3 or a response that reads only inside them; a response that reads
// is printed again in plain form and must read back the same. The Location
// of a redirect gives a path out of itself or nothing.
#include "fuzzsupport.h"
#include "http/httpclient.h"
#include "redfish/client.h"
#include "redfish/localtransport.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Text(const zrsrv::String &s) { return std::string(s.GetText(), s.GetLength()); }

bool OnOneLine(const zrsrv::String &s)
{
    return !std::memchr(s.GetText(), '\r', s.GetLength()) && !std::memchr(s.GetText(), '\n', s.GetLength()) &&
           !std::memchr(s.GetText(), '\0', s.GetLength());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Exactly the input's bytes, so a read past them is reported.
    const std::vector<uint8_t> bytes(data, data + size);
    zrsrv::HttpResponse response;
    if (redfish::ParseHttpResponse(bytes.data(), bytes.size(), response) != ZRSRV_RC_Success) {
        fuzzsupport::Check(response.status == 0 && response.headers.Count() == 0 && response.body.IsEmpty(),
                           "a refused text left a response behind");
        return 0;
    }
    fuzzsupport::Check(response.status >= 100 && response.status <= 999, "status out of range");
    fuzzsupport::Check(response.headers.Count() >= 1 &&
                           response.headers.Count() <= zrsrv::HttpClient::kMaxHeaderLines,
                       "header count");
    fuzzsupport::Check(response.body.GetLength() <= size, "body larger than the text");
    fuzzsupport::Check(OnOneLine(response.statusText), "status text spans lines");

    std::string printed = "HTTP/1.1 " + std::to_string(response.status) + " " + Text(response.statusText) + "\r\n";
    for (size_t i = 0; i < response.headers.Count(); ++i) {
        const StringPair &pair = response.headers.At(i);
        fuzzsupport::Check(OnOneLine(pair.first) && OnOneLine(pair.second), "header spans lines");
        fuzzsupport::Check(!std::memchr(pair.first.GetText(), ':', pair.first.GetLength()), "colon in a name");
        printed += Text(pair.first) + ": " + Text(pair.second) + "\r\n";
    }
    printed += "\r\n" + Text(response.body);

    zrsrv::HttpResponse again;
    fuzzsupport::Check(redfish::ParseHttpResponse(reinterpret_cast<const uint8_t *>(printed.data()), printed.size(),
                                                  again) == ZRSRV_RC_Success,
                       "printed response refused", printed);
    fuzzsupport::Check(again.status == response.status, "status changed", printed);
    fuzzsupport::Check(again.statusText == response.statusText, "status text changed", printed);
    fuzzsupport::Check(again.body == response.body, "body changed", printed);
    fuzzsupport::Check(again.headers.Count() == response.headers.Count(), "header count changed", printed);
    for (size_t i = 0; i < response.headers.Count(); ++i) {
        fuzzsupport::Check(again.headers.At(i).first == response.headers.At(i).first, "header name changed", printed);
        fuzzsupport::Check(again.headers.At(i).second == response.headers.At(i).second, "header value changed",
                           printed);
    }

    const zrsrv::String location = response.headers.GetValue("Location");
    zrsrv::String path;
    if (redfish::PathOfAbsoluteUrl(location, path)) {
        const std::string whole = Text(location), tail = Text(path);
        // The two slashes before the third stand in front of the path at
        // least ("////x" gives "//x", still a path on the same server).
        fuzzsupport::Check(!tail.empty() && tail[0] == '/' && tail.size() + 2 <= whole.size() &&
                               whole.compare(whole.size() - tail.size(), tail.size(), tail) == 0,
                           "redirect path is not the Location's end", whole);
    }
    return 0;
}
