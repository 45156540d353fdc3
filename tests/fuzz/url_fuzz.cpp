// The URL splitter on arbitrary text. With a plain host its text form splits
// and prints to itself again; percent-encoding decodes back to its input;
// the request path always starts with '/'.
#include "http/url.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string Text(const zrsrv::String &s) { return std::string(s.GetText(), s.GetLength()); }

void Check(bool condition)
{
    if (!condition)
        abort();
}

int HexValue(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

std::string Decode(const std::string &encoded)
{
    std::string plain;
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%') {
            Check(i + 2 < encoded.size());
            const int high = HexValue(encoded[i + 1]), low = HexValue(encoded[i + 2]);
            Check(high >= 0 && low >= 0);
            plain += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            plain += encoded[i];
        }
    }
    return plain;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The splitter reads C texts: the input up to its first NUL.
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *input = text.c_str();

    const std::string encoded = Text(zrsrv::URL::Encode(input));
    Check(Decode(encoded) == std::string(input));
    // '%' itself is escaped, so every '%' left is an escape of our own.
    Check(zrsrv::URL::NeedsEncoding(encoded.c_str()) == (encoded.find('%') != std::string::npos));
    IsNumericAddress(input);

    zrsrv::URL url;
    if (!url.Parse(input))
        return 0;
    Check(url.port <= 65535);
    const std::string path = Text(url.GetRequestPath());
    Check(!path.empty() && path[0] == '/');

    // With a plain host the text form splits into the same host and port
    // and prints the same again. (Without a host, or with an '@' in it,
    // which only a text without "//" leaves there, the printed text may
    // read as user information.)
    if (url.host.IsEmpty() || Text(url.host).find('@') != std::string::npos)
        return 0;
    const std::string printed = Text(url.ToString());
    zrsrv::URL again;
    Check(again.Parse(printed.c_str()));
    Check(again.host == url.host);
    Check(again.port == url.port);
    Check(Text(again.ToString()) == printed);
    return 0;
}
