#pragma once
// The wide twin of zrsrv::String: 32-bit characters under the same owned,
// borrowed and shared-empty rules.
#include "runtime/textstorage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

static_assert(sizeof(wchar_t) == 4, "wide strings hold 32-bit characters");

namespace zrsrv {

extern const wchar_t g_emptyWideText[1];

class WString {
public:
    // The largest length whose storage and terminator fit the 32-bit size
    // rule; more is refused with std::bad_alloc.
    static const size_t kMaxLength = 0x3FFFFFFEu;

    WString() noexcept : m_length(0), m_capacity(0), m_text(const_cast<wchar_t *>(g_emptyWideText)) {}
    // n characters "0"; n <= 0 gives the empty string.
    explicit WString(int n);
    // Borrows the text; no allocation.
    explicit WString(const wchar_t *text);
    WString(const WString &other);
    WString(WString &&other) noexcept;
    ~WString();
    WString &operator=(const WString &other);
    WString &operator=(WString &&other) noexcept;

    void Resize(size_t n, bool exact = false);
    void SetLength(size_t n);
    void MakeOwned();
    // Copies n characters when the text is non-null, n > 0 and its first
    // character is not 0; otherwise the string becomes empty.
    WString &Assign(const wchar_t *text, size_t n);

    uint32_t GetLength() const { return m_length; }
    uint32_t GetCapacity() const { return m_capacity; }
    bool IsOwned() const { return m_capacity != 0; }
    const wchar_t *GetText() const { return m_text; }
    wchar_t operator[](size_t index) const { return m_text[index]; }
    // Writable characters; makes the string owned first. Null when empty.
    wchar_t *GetBuffer();

private:
    friend struct TextStorage<WString, wchar_t, g_emptyWideText>;
    void ReleaseToEmpty();

    uint32_t m_length;
    uint32_t m_capacity;
    wchar_t *m_text;
};

bool operator==(const WString &a, const WString &b);

} // namespace zrsrv

// One character per byte, zero-extended; and back, keeping the low bytes.
zrsrv::WString WStringFromByteVector(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> WStringToByteVector(const zrsrv::WString &text);
wchar_t *WcsUpper(wchar_t *text);
wchar_t *WcsLower(wchar_t *text);
