/*
 * Cuts a URL text into its fields in one pass from left to right and joins them again. Parse moves
 * a single position through scheme, user part, host, port, path, query and fragment, and each cut
 * ends at the first separator that may follow, so the order of the steps decides what a character
 * means. Query and fragment keep their leading '?' and '#', which the two text forms check before
 * adding one of their own. The numeric-address tests below stand apart from the record and look at
 * characters only.
 */
#include "http/url.h"

#include <cctype>
#include <cstring>

namespace zrsrv {

namespace {

const char kReserved[] = "!*'();:@&=+$,/?%#[]";

// The position of the first byte of the set at or after start, or the
// length when there is none.
size_t FindFirstOf(const char *text, size_t length, size_t start, const char *set)
{
    for (size_t i = start; i < length; ++i) {
        // strchr also matches the terminating zero of the set, so a zero byte in the text would
        // count as found; length comes from strlen, which rules that out.
        if (std::strchr(set, text[i]))
            return i;
    }
    return length;
}

String Slice(const char *text, size_t from, size_t to)
{
    String part;
    if (to > from)
        part.Assign(text + from, to - from);
    return part;
}

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }

bool ByteNeedsEncoding(unsigned char c)
{
    return c <= 32 || c >= 128 || std::strchr(kReserved, c) != nullptr;
}

} // namespace

bool URL::Parse(const char *text)
{
    scheme.Clear();
    userName.Clear();
    password.Clear();
    host.Clear();
    port = 0;
    path.Clear();
    query.Clear();
    fragment.Clear();
    if (!text)
        text = "";
    const size_t length = std::strlen(text);

    // A first ':' followed by a digit starts a port (host:8080/x), any other
    // first ':' ends the scheme.
    size_t at = 0;
    const size_t stop = FindFirstOf(text, length, 0, ":/?#");
    if (stop < length && text[stop] == ':') {
        if (stop == 0)
            return false;
        const bool portFollows = stop + 1 < length && IsDecimal(text[stop + 1]);
        if (!portFollows) {
            scheme = Slice(text, 0, stop);
            at = stop + 1;
        }
    }

    if (length - at >= 2 && text[at] == '/' && text[at + 1] == '/') {
        at += 2;
        // The search also stops at '/', '?' and '#', so the '@' in "//h/a@b" stays in the path.
        const size_t userEnd = FindFirstOf(text, length, at, "@/?#");
        if (userEnd < length && text[userEnd] == '@') {
            // An '@' is known to lie ahead, so nameEnd is at most userEnd and can be read. For
            // "//u:p:q@h" the name ends at the first ':' and the password is "p:q".
            const size_t nameEnd = FindFirstOf(text, length, at, ":@");
            userName = Slice(text, at, nameEnd);
            if (text[nameEnd] == ':')
                password = Slice(text, nameEnd + 1, userEnd);
            at = userEnd + 1;
        }
    }

    const size_t hostEnd = FindFirstOf(text, length, at, ":/?#");
    host = Slice(text, at, hostEnd);
    at = hostEnd;
    if (at < length && text[at] == ':') {
        const size_t portEnd = FindFirstOf(text, length, at + 1, "/?#");
        uint32_t value = 0;
        for (size_t i = at + 1; i < portEnd; ++i) {
            if (!IsDecimal(text[i]))
                return false;
            // Saturates instead of wrapping, so a long digit run stays out of range.
            value = value > 65535 ? value : value * 10 + static_cast<uint32_t>(text[i] - '0');
        }
        port = value;
        if (value < 1 || value > 65535)
            return false;
        at = portEnd;
    }

    const size_t pathEnd = FindFirstOf(text, length, at, "?#");
    path = Slice(text, at, pathEnd);
    at = pathEnd;
    if (at < length && text[at] == '?') {
        const size_t queryEnd = FindFirstOf(text, length, at, "#");
        query = Slice(text, at, queryEnd);
        at = queryEnd;
    }
    if (at < length && text[at] == '#')
        fragment = Slice(text, at, length);
    return true;
}

String URL::GetRequestPath() const
{
    if (path.IsEmpty())
        return String("/");
    String result(path);
    if (!query.IsEmpty()) {
        if (query[0] != '?')
            result += "?";
        result += query;
    }
    return result;
}

String URL::ToString() const
{
    String text;
    if (host.IsEmpty() && path.IsEmpty() && fragment.IsEmpty())
        return text;
    if (!scheme.IsEmpty()) {
        text += scheme;
        text += ":";
    }
    if (!scheme.IsEmpty() || !host.IsEmpty())
        text += "//";
    if (!host.IsEmpty()) {
        if (!userName.IsEmpty()) {
            text += userName;
            if (!password.IsEmpty()) {
                text += ":";
                text += password;
            }
            text += "@";
        }
        text += host;
        if (port != 0)
            text += String(":%u", static_cast<unsigned>(port));
    }
    text += path;
    if (!query.IsEmpty()) {
        if (query[0] != '?')
            text += "?";
        text += query;
    }
    if (!fragment.IsEmpty()) {
        if (fragment[0] != '#')
            text += "#";
        text += fragment;
    }
    return text;
}

bool URL::NeedsEncoding(const char *text)
{
    for (const char *p = text ? text : ""; *p; ++p) {
        if (ByteNeedsEncoding(static_cast<unsigned char>(*p)))
            return true;
    }
    return false;
}

String URL::Encode(const char *text)
{
    // Null counts as needing no encoding and leaves here, so the loop below always has a text.
    if (!NeedsEncoding(text))
        return String::Copy(text);
    static const char digits[] = "0123456789ABCDEF";
    String encoded;
    for (const char *p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (ByteNeedsEncoding(c)) {
            // Three bytes without a terminating zero, hence the append by size; '/' is 47, high
            // half 2 and low half 15, and becomes "%2F".
            const char escape[3] = {'%', digits[c >> 4], digits[c & 15]};
            encoded.AppendBytes(escape, sizeof escape);
        } else {
            encoded.AppendBytes(p, 1);
        }
    }
    return encoded;
}

} // namespace zrsrv

namespace {

// Only bytes of the set, and at least one of the marker.
bool MadeOf(const char *text, int (*allowed)(int), const char *extra, char marker)
{
    if (!text || !*text)
        return false;
    bool marked = false;
    for (const char *p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == static_cast<unsigned char>(marker))
            marked = true;
        else if (!allowed(c) && !std::strchr(extra, c))
            return false;
    }
    return marked;
}

} // namespace

bool IsNumericIPv4Address(const char *text)
{
    return MadeOf(text, isdigit, "", '.');
}

bool IsNumericIPv6Address(const char *text)
{
    return MadeOf(text, isxdigit, "[]%", ':');
}

bool IsNumericAddress(const char *text)
{
    return IsNumericIPv4Address(text) || IsNumericIPv6Address(text);
}
