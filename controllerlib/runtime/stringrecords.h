#pragma once
// Small records made of library strings that the HTTP, Redfish, virtual-NIC
// and app-token code passes around, and the lists of strings kept in a byte
// buffer (hex-dump lines, directory listings). The URL record is http/url.h.
#include "runtime/bytebuffer.h"
#include "runtime/zrsrvstring.h"

#include <cstdint>

// A name and its value (an HTTP header, a query parameter).
struct StringPair {
    zrsrv::String first;
    zrsrv::String second;

    StringPair() = default;
    StringPair(const zrsrv::String &name, const zrsrv::String &value) : first(name), second(value) {}
    StringPair(const StringPair &) = default;
    StringPair(StringPair &&) noexcept = default;
    StringPair &operator=(const StringPair &) = default;
    StringPair &operator=(StringPair &&) noexcept = default;
};

// The element of the ordered maps keyed by zrsrv::String.
struct StringPairEntry {
    zrsrv::String key;
    StringPair value;
};

struct StringPairValue {
    zrsrv::String first;
    zrsrv::String second;
    uint64_t value = 0;
};

struct StringPairFlags {
    zrsrv::String first;
    zrsrv::String second;
    uint8_t flag1 = 0;
    uint8_t flag2 = 0;
};

struct StringQuad {
    zrsrv::String first;
    zrsrv::String second;
    zrsrv::String third;
    zrsrv::String fourth;
    uint8_t flag = 0;
};

// Where a TPM log line comes from.
struct TpmLogContext {
    zrsrv::String className;
    zrsrv::String functionName;
    zrsrv::String hostApplicationId;
};

struct IdStringRecord {
    int64_t id = 0;
    zrsrv::String text;
};

// A copy of the value of the first entry whose name equals the given name
// ignoring case; the empty string when there is none. The buffer holds
// StringPair records.
zrsrv::String GetHeaderValue(const zrsrv::ByteBuffer &headers, const char *name);

// String lists: a byte buffer holding owned zrsrv::String records. The
// records are relocated bitwise when the buffer grows, which is sound for a
// type without self-references.
void AppendToStringList(zrsrv::ByteBuffer &list, zrsrv::String &&entry);
// Destroys every entry, then frees the buffer.
void FreeStringList(zrsrv::ByteBuffer &list);
