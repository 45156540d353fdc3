/*
 * Keeps header pairs as live objects inside a raw byte buffer, so each insertion constructs its
 * pair in place and clear runs the destructors before the bytes go. New pairs go to the end; set
 * looks up the first pair of the name and decides between adding, replacing and leaving alone. The
 * line-fit checks only report: storing a pair does not run them.
 */
#include "http/httpheaderlist.h"

#include <cctype>
#include <new>
#include <strings.h>

namespace zrsrv {

namespace {

const char *const kRepeatableNames[] = {"Cookie", "Set-Cookie", "Connection", "Server-Timing", "Via"};

bool SameName(const String &a, const String &b)
{
    // Equal lengths are required first: comparing just the 3 characters of "Via" would also match
    // "Viable".
    return a.GetLength() == b.GetLength() && (a.IsEmpty() || strncasecmp(a.GetText(), b.GetText(), a.GetLength()) == 0);
}

bool IsRepeatable(const String &name)
{
    for (const char *repeatable : kRepeatableNames) {
        if (name.CompareNoCase(repeatable) == 0)
            return true;
    }
    return false;
}

// With anySpace tabs and line ends go as well as blanks: two blanks, a tab and "x" become "x", but
// without it the tab stays in front.
String WithoutLeading(const String &text, bool anySpace)
{
    size_t skip = 0;
    while (skip < text.GetLength()) {
        const unsigned char c = static_cast<unsigned char>(text[skip]);
        if (anySpace ? !std::isspace(c) : c != ' ')
            break;
        ++skip;
    }
    return skip ? String(text, skip, text.GetLength() - skip) : text;
}

} // namespace

HttpHeaderList::HttpHeaderList(const HttpHeaderList &other) : HttpHeaderList()
{
    *this = other;
}

HttpHeaderList &HttpHeaderList::operator=(const HttpHeaderList &other)
{
    // Self-assignment would otherwise clear the source before it is copied.
    if (this == &other)
        return *this;
    clear();
    for (size_t i = 0; i < other.Count(); ++i) {
        const StringPair &pair = other.At(i);
        uint8_t *slot = m_pairs.InsertGap(m_pairs.GetData() + m_pairs.GetLength(), sizeof(StringPair));
        new (slot) StringPair(pair.first, pair.second);
    }
    return *this;
}

void HttpHeaderList::add(const String &name, const String &value)
{
    // Copies own their text: a borrowed one may not outlive the caller's.
    StringPair pair(WithoutLeading(name, true), WithoutLeading(value, true));
    uint8_t *slot = m_pairs.InsertGap(m_pairs.GetData() + m_pairs.GetLength(), sizeof(StringPair));
    new (slot) StringPair(std::move(pair));
}

void HttpHeaderList::set(const char *name, const char *value, bool overwrite)
{
    set(String(name), String(value), overwrite);
}

void HttpHeaderList::set(const String &name, const String &value, bool overwrite)
{
    const String trimmed = WithoutLeading(value, false);
    StringPair *found = Find(name);
    if (!found) {
        add(name, trimmed);
        return;
    }
    // Tested before the repeatable names: without overwrite, a second "Via" is dropped like any
    // other duplicate.
    if (!overwrite)
        return;
    if (IsRepeatable(name)) {
        add(name, trimmed);
        return;
    }
    found->second = trimmed;
}

void HttpHeaderList::setAll(const HttpHeaderList &other, bool overwrite)
{
    // With overwrite a repeatable name appends, so walking the list into itself would raise Count
    // at each such pair and not end.
    if (&other == this)
        return;
    for (size_t i = 0; i < other.Count(); ++i)
        set(other.At(i).first, other.At(i).second, overwrite);
}

void HttpHeaderList::clear()
{
    StringPair *pairs = m_pairs.Items<StringPair>();
    for (size_t i = Count(); i > 0; --i)
        pairs[i - 1].~StringPair();
    m_pairs.Free();
}

// Tells a header with an empty value from a missing one, for which GetValue gives the same result.
bool HttpHeaderList::Has(const char *name) const
{
    const String wanted(name);
    for (size_t i = 0; i < Count(); ++i) {
        if (SameName(At(i).first, wanted))
            return true;
    }
    return false;
}

bool HttpHeaderList::FitOnOneLine() const
{
    for (size_t i = 0; i < Count(); ++i) {
        if (!FitsOnOneLine(At(i).first) || !FitsOnOneLine(At(i).second))
            return false;
    }
    return true;
}

bool FitsOnOneLine(const String &text)
{
    for (size_t i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

// The pointer leads into the buffer, so it must not be used after an add or a clear.
StringPair *HttpHeaderList::Find(const String &name)
{
    StringPair *pairs = m_pairs.Items<StringPair>();
    for (size_t i = 0; i < Count(); ++i) {
        if (SameName(pairs[i].first, name))
            return &pairs[i];
    }
    return nullptr;
}

} // namespace zrsrv
