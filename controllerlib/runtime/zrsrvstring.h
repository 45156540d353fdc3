#pragma once
// The controller library's 8-bit text type. A value either owns storage from
// the library's allocation wrappers or borrows text it does not own (the many
// constant strings point straight at their literals); every write first makes
// the value owned. An empty string never keeps storage: it points at one
// shared empty text.
#include "runtime/textstorage.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace zrsrv {

// The one shared empty text: a single NUL byte that is never written.
extern const char g_emptyText[1];

class String {
public:
    // Lengths are kept in 32 bits; a request for more is refused with
    // std::bad_alloc before anything is copied.
    static const size_t kMaxLength = 0xFFFFFFFEu;

    String() noexcept : m_length(0), m_capacity(0), m_text(const_cast<char *>(g_emptyText)) {}
    // Borrows the text (null and "" give the shared empty text); no allocation.
    String(const char *text);
    String(const String &other);
    String(String &&other) noexcept;
    // An empty owned string with room for exactly n characters.
    explicit String(size_t capacity);
    // Substring: start clamped to the length, count to what follows it.
    String(const String &other, size_t start, size_t count);
    // Up to the first NUL of the standard string.
    String(const std::string &text);
    // printf-style text; the arguments must be plain values (pass GetText()
    // for a zrsrv::String).
    template <typename First, typename... Rest>
    String(const char *format, First first, Rest... rest) : String()
    {
        static_assert(std::is_trivially_copyable<First>::value &&
                          (std::is_trivially_copyable<Rest>::value && ...),
                      "format arguments must be plain values");
        if (format && *format)
            Format(format, first, rest...);
    }
    ~String();

    String &operator=(const String &other) { return Assign(other); }
    String &operator=(String &&other) noexcept;
    String &operator=(const char *text) { return Assign(text); }

    // An owned copy of the text (empty for null or "").
    static String Copy(const char *text);
    // Sets up a string that is being initialised (previous content is not
    // released) with room for exactly n characters.
    void InitWithCapacity(size_t n);

    String &Assign(const void *bytes, size_t n);
    String &Assign(const char *text);
    String &Assign(const String &other);
    // Assigns the variable's value and returns true when it exists; otherwise
    // returns false and leaves the string as it was.
    bool GetEnv(const char *name);

    // The size rule: classes of 16, 32, 48 and 64 bytes, then powers of two
    // (or exactly n + 1 bytes with the exact flag). Reserve(0) releases.
    void Reserve(size_t n, bool exact = false);
    void Resize(size_t n, bool exact = false);
    void SetLength(size_t n);
    void Clear() { SetLength(0); }
    // Copy on write: a borrowed string gets an exactly sized copy.
    void MakeOwned();

    String &AppendBytes(const void *bytes, size_t n);
    String &Append(const String &other);
    String &AppendText(const char *text);
    String &operator+=(const String &other) { return Append(other); }
    String &operator+=(const char *text) { return AppendText(text); }
    // Removes trailing white space and trailing NUL bytes.
    String &TrimRight();
    String &erase(size_t position, size_t count);
    // The last n characters; a copy of the whole string when n is negative or
    // not smaller than the length.
    String Right(int32_t n) const;
    // An empty format leaves the string unchanged.
    void Format(const char *format, ...) __attribute__((format(printf, 2, 3)));
    int FormatV(const char *format, va_list args) __attribute__((format(printf, 2, 0)));
    // strtol, base 10, into the out-parameter; always returns 0.
    int ToInt(int *out) const;
    // strncasecmp over the shorter length, then the sign of the length
    // difference.
    int CompareNoCase(const char *text) const;
    static bool Equals(const String &a, const String &b, bool ignoreCase);

    uint32_t GetLength() const { return m_length; }
    size_t length() const { return m_length; }
    uint32_t GetCapacity() const { return m_capacity; }
    bool IsOwned() const { return m_capacity != 0; }
    bool IsEmpty() const { return m_length == 0; }
    const char *GetText() const { return m_text; }
    const char *c_str() const { return m_text; }
    const char *begin() const { return m_text; }
    const char *end() const { return m_text + m_length; }
    char operator[](size_t index) const { return m_text[index]; }
    // The writable characters (length of them and the terminator); makes the
    // string owned first. Null for an empty string.
    char *GetBuffer();

private:
    friend struct TextStorage<String, char, g_emptyText>;
    void ReleaseToEmpty();

    uint32_t m_length;
    uint32_t m_capacity;
    char *m_text;
};

String operator+(const String &a, const char *s);
String operator+(const char *s, const String &b);
String operator+(const String &a, const String &b);
// Equal lengths and equal bytes (or one shared text pointer); embedded NUL
// bytes count.
bool operator==(const String &a, const String &b);
inline bool operator!=(const String &a, const String &b) { return !(a == b); }
// CompareRange order, the order of the maps keyed by strings.
bool operator<(const String &a, const String &b);

} // namespace zrsrv

// strncmp over the shorter range (so comparison stops at a NUL), then -1, 0
// or 1 by the sign of the length difference.
int CompareRange(const char *aFirst, const char *aEnd, const char *bFirst, const char *bEnd);
int CompareRangeNoCase(const char *aFirst, const char *aEnd, const char *bFirst, const char *bEnd);

zrsrv::String FromByteVector(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> ToByteVector(const zrsrv::String &text);
// A line feed after every 64 characters as long as characters follow.
void InsertLineBreaks64(std::vector<uint8_t> &text);
char *StrUpper(char *text);
char *StrLower(char *text);
// Bit strings: the last character is bit 0 of the first word. Bits beyond
// the text, and characters beyond the words, read and write as "0".
void BitsFromString(const zrsrv::String &text, uint32_t *words, size_t wordCount);
void BitsToString(const uint32_t *words, size_t wordCount, zrsrv::String &text);
