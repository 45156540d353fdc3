#include "runtime/hexdump.h"

#include "runtime/debuglog.h"
#include "runtime/stringrecords.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Formats one line of up to 16 bytes after the offset text already in line.
void AppendHexLine(char *line, size_t size, const uint8_t *bytes, int count)
{
    size_t used = std::strlen(line);
    for (int i = 0; i < 16 && used < size; ++i) {
        if (i < count)
            used += std::snprintf(line + used, size - used, "%c%02X", i == 8 ? '-' : ' ', bytes[i]);
        else
            used += std::snprintf(line + used, size - used, "   ");
    }
    if (used < size)
        used += std::snprintf(line + used, size - used, "  ");
    for (int i = 0; i < 16 && used + 1 < size; ++i)
        line[used++] = i < count ? (std::isprint(bytes[i]) ? char(bytes[i]) : '.') : ' ';
    line[used < size ? used : size - 1] = '\0';
}

const size_t kLineSize = 160;

} // namespace

zrsrv::ByteBuffer HexDumpLines(const void *bytes, int length, uint64_t startOffset, const char *offsetFormat)
{
    DebugTrace trace("HexDumpLines");
    zrsrv::ByteBuffer lines;
    const uint8_t *data = static_cast<const uint8_t *>(bytes);
    if (!data || length <= 0)
        return lines;
    const char *format = offsetFormat ? offsetFormat : "%04llX: ";
    for (int at = 0; at < length; at += 16) {
        char line[kLineSize];
        // The offset format is the caller's; it takes one unsigned long long.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(line, 32, format, static_cast<unsigned long long>(startOffset + at));
#pragma GCC diagnostic pop
        AppendHexLine(line, sizeof(line), data + at, length - at < 16 ? length - at : 16);
        zrsrv::String text;
        text.Assign(line);
        AppendToStringList(lines, std::move(text));
    }
    return lines;
}

void DebugHexDump(const void *bytes, int length)
{
    const uint8_t *data = static_cast<const uint8_t *>(bytes);
    if (!data || length <= 0)
        return;
    for (int at = 0; at < length; at += 16) {
        char line[kLineSize];
        std::snprintf(line, sizeof(line), "%04X: ", static_cast<unsigned>(at));
        AppendHexLine(line, sizeof(line), data + at, length - at < 16 ? length - at : 16);
        DebugPrint("%s\n", line);
    }
}
