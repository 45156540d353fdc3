// The platform UUID read from esxcli's report: any text gives no UUID or
// one made of upper-case hexadecimal pairs and dashes, and writing those
// bytes back as a report line reads back as the same text.
#include "fuzzsupport.h"
#include "healthlog/quillet.h"

#include <cctype>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zrsrv::String uuid;
    if (!ParseSystemUUID(reinterpret_cast<const char *>(data), size, uuid))
        return 0;
    const std::string text(uuid.GetText(), uuid.GetLength());
    fuzzsupport::Check(!text.empty(), "an empty UUID was read");
    std::string line = "   UUID:";
    std::string digits;
    for (char c : text) {
        fuzzsupport::Check(c == '-' || std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'),
                           "a character that is no upper-case digit", text);
        if (c != '-')
            digits += c;
    }
    fuzzsupport::Check(digits.size() % 2 == 0, "half a byte", text);
    // The line written back must fit one read of 255 characters: the
    // 8-character head and 5 characters a byte allow 49 bytes.
    if (digits.size() / 2 > 49)
        return 0;
    for (size_t i = 0; i < digits.size(); i += 2)
        line += " 0x" + digits.substr(i, 2);
    line += "\n";
    zrsrv::String again;
    fuzzsupport::Check(ParseSystemUUID(line.data(), line.size(), again), "the written line does not read", line);
    fuzzsupport::Check(std::string(again.GetText()) == text, "the UUID does not read back", line);
    zrsrv::String key;
    fuzzsupport::Check(ComputeQuilletKeyToken(uuid.GetText(), key) && key.GetLength() == 64, "no key", text);
    return 0;
}
