#pragma once
// An ordered list of HTTP header pairs kept contiguously in a byte buffer,
// the form GetHeaderValue reads. Names compare ignoring case (equal length
// required); the order of insertion is the order of transmission.
#include "runtime/bytebuffer.h"
#include "runtime/stringrecords.h"
#include "runtime/zrsrvstring.h"

#include <cstddef>

namespace zrsrv {

class HttpHeaderList {
public:
    HttpHeaderList() = default;
    HttpHeaderList(const HttpHeaderList &other);
    HttpHeaderList &operator=(const HttpHeaderList &other);
    ~HttpHeaderList() { clear(); }

    // Appends a pair; leading white space of name and value is dropped.
    void add(const String &name, const String &value);
    void add(const char *name, const char *value) { add(String(name), String(value)); }
    // Drops leading blanks of the value, then appends the pair when the name
    // is new. An existing pair changes only with overwrite: its value is
    // replaced in place, except for the names that may repeat ("Cookie",
    // "Set-Cookie", "Connection", "Server-Timing", "Via"), which get a
    // further pair instead.
    void set(const char *name, const char *value, bool overwrite);
    void set(const String &name, const String &value, bool overwrite);
    // Every pair of the other list through set.
    void setAll(const HttpHeaderList &other, bool overwrite);
    void clear();

    size_t Count() const { return m_pairs.ItemCount<StringPair>(); }
    const StringPair &At(size_t index) const { return m_pairs.Items<StringPair>()[index]; }
    // The value of the first pair of that name, or an empty string.
    String GetValue(const char *name) const { return GetHeaderValue(m_pairs, name); }
    bool Has(const char *name) const;
    // Whether every name and value may stand in a header line (FitsOnOneLine).
    bool FitOnOneLine() const;
    const ByteBuffer &Buffer() const { return m_pairs; }

private:
    StringPair *Find(const String &name);

    ByteBuffer m_pairs;
};

// Whether the text may stand in a request line or a header line: a CR, LF
// or NUL from a caller, or from a peer (through a redirect target or a
// token), would otherwise end the line and let it write lines of its own.
bool FitsOnOneLine(const String &text);

} // namespace zrsrv
