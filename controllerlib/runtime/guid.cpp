#include "runtime/guid.h"

#include "runtime/debuglog.h"

#include <cstdio>

char *FormatGuid(const Guid &guid, char *buffer, size_t size, bool braces)
{
    DebugTrace trace("FormatGuid");
    if (!buffer || !size)
        return buffer;
    const uint8_t *d = guid.data4;
    std::snprintf(buffer, size, "%s%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x%s", braces ? "{" : "",
                  static_cast<unsigned>(guid.data1), guid.data2, guid.data3, d[0], d[1], d[2], d[3], d[4], d[5], d[6],
                  d[7], braces ? "}" : "");
    return buffer;
}

wchar_t *FormatGuidW(const Guid &guid, wchar_t *buffer, size_t size, bool braces)
{
    DebugTrace trace("FormatGuidW");
    if (!buffer || !size)
        return buffer;
    char text[48];
    FormatGuid(guid, text, sizeof(text), braces);
    size_t i = 0;
    for (; i + 1 < size && text[i]; ++i)
        buffer[i] = static_cast<unsigned char>(text[i]);
    buffer[i] = 0;
    return buffer;
}

zrsrv::String GuidToString(const Guid &guid, bool braces)
{
    char text[48];
    zrsrv::String result;
    result.Assign(FormatGuid(guid, text, sizeof(text), braces));
    return result;
}

zrsrv::WString GuidToWString(const Guid &guid, bool braces)
{
    wchar_t text[192];
    FormatGuidW(guid, text, 192, braces);
    size_t length = 0;
    while (text[length])
        ++length;
    zrsrv::WString result;
    result.Assign(text, length);
    return result;
}
