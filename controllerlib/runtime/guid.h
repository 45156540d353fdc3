#pragma once
// GUID text: 8-4-4-4-12 lower-case hex digits, optionally in braces.
#include "runtime/wstring.h"
#include "runtime/zrsrvstring.h"

#include <cstddef>
#include <cstdint>

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// Truncated to the buffer; returns the buffer.
char *FormatGuid(const Guid &guid, char *buffer, size_t size, bool braces);
wchar_t *FormatGuidW(const Guid &guid, wchar_t *buffer, size_t size, bool braces);
zrsrv::String GuidToString(const Guid &guid, bool braces);
zrsrv::WString GuidToWString(const Guid &guid, bool braces);
