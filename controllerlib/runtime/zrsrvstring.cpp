#include "runtime/zrsrvstring.h"

#include "runtime/bytebuffer.h"
#include "runtime/memory.h"
#include "runtime/sizeclass.h"
#include "runtime/textstorage.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

namespace zrsrv {

const char g_emptyText[1] = {'\0'};

namespace {

using Storage = TextStorage<String, char, g_emptyText>;

size_t CheckedLength(size_t n)
{
    if (n > String::kMaxLength)
        throw std::bad_alloc();
    return n;
}

// Bytes to allocate for n characters and the terminator.
size_t StorageSize(size_t n, bool exact)
{
    return StringStorageBytes(static_cast<uint64_t>(n) + 1, exact);
}

// Whether the bytes lie in the string's own storage (s = s.GetText() + k):
// growth can move them and setting a length writes over them.
bool InOwnStorage(const String &text, const void *bytes)
{
    const uintptr_t source = reinterpret_cast<uintptr_t>(bytes);
    const uintptr_t base = reinterpret_cast<uintptr_t>(text.GetText());
    return text.IsOwned() && source >= base && source <= base + text.GetCapacity();
}

} // namespace

String::String(const char *text) : String()
{
    if (text && *text) {
        m_length = static_cast<uint32_t>(CheckedLength(std::strlen(text)));
        m_text = const_cast<char *>(text);
    }
}

String::String(const String &other) : String()
{
    Assign(other.m_text, other.m_length);
}

String::String(String &&other) noexcept : String()
{
    Storage::Take(*this, other);
}

String::String(size_t capacity) : String()
{
    InitWithCapacity(capacity);
}

String::String(const String &other, size_t start, size_t count) : String()
{
    start = std::min<size_t>(start, other.m_length);
    count = std::min<size_t>(count, other.m_length - start);
    Assign(other.m_text + start, count);
}

String::String(const std::string &text) : String()
{
    Assign(text.c_str());
}

String::~String()
{
    Storage::Free(*this);
}

String &String::operator=(String &&other) noexcept
{
    if (this != &other) {
        ReleaseToEmpty();
        Storage::Take(*this, other);
    }
    return *this;
}

String String::Copy(const char *text)
{
    String copy;
    copy.Assign(text);
    return copy;
}

void String::InitWithCapacity(size_t n)
{
    Storage::BecomeEmpty(*this);
    if (n)
        Reserve(n, true);
}

void String::ReleaseToEmpty()
{
    Storage::ReleaseToEmpty(*this);
}

void String::Reserve(size_t n, bool exact)
{
    if (m_capacity >= n) {
        if (n == 0)
            ReleaseToEmpty();
        return;
    }
    const size_t size = StorageSize(CheckedLength(n), exact);
    char *text;
    if (IsOwned()) {
        text = static_cast<char *>(ReallocMem(m_text, size));
    } else {
        text = static_cast<char *>(AllocMem(size));
        std::memcpy(text, m_text, std::min<size_t>(size_t(m_length) + 1, size));
    }
    m_text = text;
    m_capacity = static_cast<uint32_t>(size - 1);
    m_text[m_capacity] = '\0';
    // A borrowed text longer than the new storage was copied only in part;
    // the length must not reach past what is held.
    if (m_length > m_capacity)
        m_length = m_capacity;
}

void String::Resize(size_t n, bool exact)
{
    Reserve(n, exact);
    m_length = static_cast<uint32_t>(n);
    if (IsOwned())
        m_text[n] = '\0';
}

void String::SetLength(size_t n)
{
    Storage::SetLength(*this, n);
}

void String::MakeOwned()
{
    Storage::MakeOwned(*this);
}

String &String::Assign(const void *bytes, size_t n)
{
    if (n && n <= m_capacity && InOwnStorage(*this, bytes)) {
        // Move first: the new length's terminator may fall inside the source.
        std::memmove(m_text, bytes, n);
        SetLength(n);
        return *this;
    }
    SetLength(n);
    MakeOwned();
    if (n)
        std::memmove(m_text, bytes, n);
    return *this;
}

String &String::Assign(const char *text)
{
    return Assign(text, text ? std::strlen(text) : 0);
}

String &String::Assign(const String &other)
{
    if (this != &other)
        Assign(other.m_text, other.m_length);
    return *this;
}

bool String::GetEnv(const char *name)
{
    const char *value = name ? std::getenv(name) : nullptr;
    if (!value)
        return false;
    Assign(value);
    return true;
}

String &String::AppendBytes(const void *bytes, size_t n)
{
    const size_t old = m_length;
    if (n > kMaxLength - old)
        throw std::bad_alloc();
    // The bytes may be our own (s += s); growth can move them, so remember
    // where they sit and find them again afterwards.
    const bool own = InOwnStorage(*this, bytes);
    const size_t offset = own ? static_cast<const char *>(bytes) - m_text : 0;
    SetLength(old + n);
    MakeOwned();
    if (n)
        std::memmove(m_text + old, own ? m_text + offset : bytes, n);
    return *this;
}

String &String::Append(const String &other)
{
    if (other.m_length)
        AppendBytes(other.m_text, other.m_length);
    return *this;
}

String &String::AppendText(const char *text)
{
    if (text && *text)
        AppendBytes(text, std::strlen(text));
    return *this;
}

String &String::TrimRight()
{
    size_t keep = m_length;
    while (keep > 0) {
        const unsigned char c = static_cast<unsigned char>(m_text[keep - 1]);
        if (c != 0 && !std::isspace(c))
            break;
        --keep;
    }
    SetLength(keep);
    return *this;
}

String &String::erase(size_t position, size_t count)
{
    MakeOwned();
    const size_t p = std::min<size_t>(position, m_length);
    const size_t k = std::min<size_t>(count, m_length - p);
    if (k) {
        RotateBytes(reinterpret_cast<uint8_t *>(m_text + p), reinterpret_cast<uint8_t *>(m_text + p + k),
                    reinterpret_cast<uint8_t *>(m_text + m_length));
        SetLength(m_length - k);
    }
    return *this;
}

String String::Right(int32_t n) const
{
    if (n >= 0 && static_cast<uint32_t>(n) < m_length)
        return String(*this, m_length - n, n);
    return String(*this);
}

void String::Format(const char *format, ...)
{
    if (!format || !*format)
        return;
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

int String::FormatV(const char *format, va_list args)
{
    if (!format)
        format = "";
    va_list pass;
    va_copy(pass, args);
    // Borrowed text is never written: measure only.
    int n = IsOwned() ? std::vsnprintf(m_text, size_t(m_capacity) + 1, format, pass)
                      : std::vsnprintf(nullptr, 0, format, pass);
    va_end(pass);
    if (n < 0) {
        SetLength(0);
        return n;
    }
    if (!IsOwned() || static_cast<size_t>(n) > m_capacity) {
        if (!IsOwned())
            SetLength(0);
        Reserve(static_cast<size_t>(n), false);
        if (n > 0) {
            va_copy(pass, args);
            std::vsnprintf(m_text, size_t(m_capacity) + 1, format, pass);
            va_end(pass);
        }
    }
    SetLength(static_cast<size_t>(n));
    return n;
}

int String::ToInt(int *out) const
{
    if (out)
        *out = static_cast<int>(std::strtol(m_text, nullptr, 10));
    return 0;
}

int String::CompareNoCase(const char *text) const
{
    if (!text)
        text = "";
    const size_t length = std::strlen(text);
    const size_t shorter = std::min<size_t>(m_length, length);
    const int result = shorter ? strncasecmp(m_text, text, shorter) : 0;
    if (result)
        return result;
    return m_length < length ? -1 : (m_length > length ? 1 : 0);
}

bool String::Equals(const String &a, const String &b, bool ignoreCase)
{
    return (ignoreCase ? CompareRangeNoCase(a.begin(), a.end(), b.begin(), b.end())
                       : CompareRange(a.begin(), a.end(), b.begin(), b.end())) == 0;
}

char *String::GetBuffer()
{
    MakeOwned();
    return IsOwned() ? m_text : nullptr;
}

namespace {

String Concatenate(const char *a, size_t aLength, const char *b, size_t bLength)
{
    if (bLength > String::kMaxLength - CheckedLength(aLength))
        throw std::bad_alloc();
    String result(aLength + bLength);
    // Appending nothing to the fresh string would set its length to 0 and so
    // give back the exactly sized storage.
    if (aLength)
        result.AppendBytes(a, aLength);
    if (bLength)
        result.AppendBytes(b, bLength);
    return result;
}

} // namespace

String operator+(const String &a, const char *s)
{
    return Concatenate(a.GetText(), a.length(), s, s ? std::strlen(s) : 0);
}

String operator+(const char *s, const String &b)
{
    return Concatenate(s, s ? std::strlen(s) : 0, b.GetText(), b.length());
}

String operator+(const String &a, const String &b)
{
    return Concatenate(a.GetText(), a.length(), b.GetText(), b.length());
}

bool operator==(const String &a, const String &b)
{
    return a.length() == b.length() &&
           (a.GetText() == b.GetText() || std::memcmp(a.GetText(), b.GetText(), a.length()) == 0);
}

bool operator<(const String &a, const String &b)
{
    return CompareRange(a.begin(), a.end(), b.begin(), b.end()) < 0;
}

} // namespace zrsrv

namespace {

typedef int (*CompareFunction)(const char *, const char *, size_t);

int CompareRanges(CompareFunction compare, const char *aFirst, const char *aEnd, const char *bFirst,
                  const char *bEnd)
{
    const size_t aLength = aFirst && aEnd > aFirst ? size_t(aEnd - aFirst) : 0;
    const size_t bLength = bFirst && bEnd > bFirst ? size_t(bEnd - bFirst) : 0;
    const size_t shorter = std::min(aLength, bLength);
    const int result = shorter ? compare(aFirst, bFirst, shorter) : 0;
    if (result)
        return result;
    return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

int CaseSensitive(const char *a, const char *b, size_t n) { return std::strncmp(a, b, n); }
int CaseInsensitive(const char *a, const char *b, size_t n) { return strncasecmp(a, b, n); }

} // namespace

int CompareRange(const char *aFirst, const char *aEnd, const char *bFirst, const char *bEnd)
{
    return CompareRanges(CaseSensitive, aFirst, aEnd, bFirst, bEnd);
}

int CompareRangeNoCase(const char *aFirst, const char *aEnd, const char *bFirst, const char *bEnd)
{
    return CompareRanges(CaseInsensitive, aFirst, aEnd, bFirst, bEnd);
}

zrsrv::String FromByteVector(const std::vector<uint8_t> &bytes)
{
    zrsrv::String text;
    text.Assign(bytes.data(), bytes.size());
    return text;
}

std::vector<uint8_t> ToByteVector(const zrsrv::String &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

void InsertLineBreaks64(std::vector<uint8_t> &text)
{
    if (text.size() <= 64)
        return;
    std::vector<uint8_t> broken;
    broken.reserve(text.size() + text.size() / 64);
    for (size_t i = 0; i < text.size(); ++i) {
        if (i && i % 64 == 0)
            broken.push_back('\n');
        broken.push_back(text[i]);
    }
    text.swap(broken);
}

char *StrUpper(char *text)
{
    for (char *p = text; p && *p; ++p)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}

char *StrLower(char *text)
{
    for (char *p = text; p && *p; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return text;
}

void BitsFromString(const zrsrv::String &text, uint32_t *words, size_t wordCount)
{
    if (!words)
        return;
    std::fill(words, words + wordCount, 0u);
    const size_t bits = std::min<size_t>(text.length(), wordCount * 32);
    for (size_t bit = 0; bit < bits; ++bit) {
        if (text[text.length() - 1 - bit] != '0')
            words[bit / 32] |= 1u << (bit % 32);
    }
}

void BitsToString(const uint32_t *words, size_t wordCount, zrsrv::String &text)
{
    char *characters = text.GetBuffer();
    const size_t length = text.length();
    for (size_t bit = 0; bit < length; ++bit) {
        const bool set = words && bit < wordCount * 32 && ((words[bit / 32] >> (bit % 32)) & 1u);
        characters[length - 1 - bit] = set ? '1' : '0';
    }
}
