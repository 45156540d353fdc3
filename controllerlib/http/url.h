#pragma once
// The controller library's URL record: a small hand-written splitter for
// server names and URLs (not a full RFC 3986 parser; its cut points are
// what the HTTP and Redfish clients rely on), the request path and text
// forms, percent-encoding, and the numeric-address tests that decide on
// server name indication.
#include "runtime/zrsrvstring.h"

#include <cstdint>

namespace zrsrv {

struct URL {
    String scheme;   // without ':'
    String userName;
    String password;
    String host;     // up to the next ':', '/', '?' or '#'; no bracket handling
    uint32_t port = 0; // 0: not given
    String path;     // with its leading '/'
    String query;    // with its leading '?'
    String fragment; // with its leading '#'

    // Fills the record from the text (null reads as empty). False for an
    // empty scheme (":...") and for a port that is not 1..65535 in decimal;
    // the fields may then hold what was split off before the refusal.
    bool Parse(const char *text);
    // The path and the query ('?' inserted when the query lacks it); "/"
    // alone when the path is empty.
    String GetRequestPath() const;
    // The text form; empty when host, path and fragment are all empty.
    String ToString() const;

    // Whether any byte is 32 or below, 128 or above, or one of
    // "!*'();:@&=+$,/?%#[]".
    static bool NeedsEncoding(const char *text);
    // Every such byte as '%' and two upper-case hexadecimal digits.
    static String Encode(const char *text);
};

} // namespace zrsrv

// Decimal digits and dots only, at least one dot.
bool IsNumericIPv4Address(const char *text);
// Hexadecimal digits, ':', '[', ']' and '%' only, at least one ':'.
bool IsNumericIPv6Address(const char *text);
bool IsNumericAddress(const char *text);
