#include "runtime/wstring.h"

#include "runtime/memory.h"
#include "runtime/sizeclass.h"
#include "runtime/textstorage.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>

namespace zrsrv {

const wchar_t g_emptyWideText[1] = {0};

namespace {

using Storage = TextStorage<WString, wchar_t, g_emptyWideText>;

// Bytes to allocate for n characters and the terminator.
size_t StorageSize(size_t n, bool exact)
{
    return StringStorageBytes(4 * static_cast<uint64_t>(n) + 4, exact);
}

} // namespace

WString::WString(int n) : WString()
{
    if (n <= 0)
        return;
    Resize(static_cast<size_t>(n), false);
    std::fill(m_text, m_text + n, L'0');
}

WString::WString(const wchar_t *text) : WString()
{
    if (text && *text) {
        const size_t length = std::wcslen(text);
        if (length > kMaxLength)
            throw std::bad_alloc();
        m_length = static_cast<uint32_t>(length);
        m_text = const_cast<wchar_t *>(text);
    }
}

WString::WString(const WString &other) : WString()
{
    *this = other;
}

WString::WString(WString &&other) noexcept : WString()
{
    Storage::Take(*this, other);
}

WString::~WString()
{
    Storage::Free(*this);
}

WString &WString::operator=(const WString &other)
{
    if (this == &other)
        return *this;
    if (!other.m_length) {
        ReleaseToEmpty();
        return *this;
    }
    Resize(other.m_length, false);
    std::memcpy(m_text, other.m_text, sizeof(wchar_t) * other.m_length);
    return *this;
}

WString &WString::operator=(WString &&other) noexcept
{
    if (this != &other) {
        ReleaseToEmpty();
        Storage::Take(*this, other);
    }
    return *this;
}

void WString::ReleaseToEmpty()
{
    Storage::ReleaseToEmpty(*this);
}

void WString::Resize(size_t n, bool exact)
{
    if (m_capacity >= n) {
        if (n == 0)
            ReleaseToEmpty();
    } else {
        if (n > kMaxLength)
            throw std::bad_alloc();
        const size_t size = StorageSize(n, exact);
        wchar_t *text;
        if (IsOwned()) {
            text = static_cast<wchar_t *>(ReallocMem(m_text, size));
        } else {
            text = static_cast<wchar_t *>(AllocMem(size));
            std::memcpy(text, m_text, std::min<size_t>(4 * size_t(m_length) + 4, size));
        }
        m_text = text;
        // Whole characters only, the terminator included: size / 4 - 1 is the
        // usual (size - 1) / 4 for every size but 2^32 - 1, where that would
        // put the terminator one byte past the storage.
        m_capacity = static_cast<uint32_t>(size / 4 - 1);
        m_text[m_capacity] = 0;
    }
    m_length = static_cast<uint32_t>(n);
    if (IsOwned())
        m_text[n] = 0;
}

void WString::SetLength(size_t n)
{
    Storage::SetLength(*this, n);
}

void WString::MakeOwned()
{
    Storage::MakeOwned(*this);
}

WString &WString::Assign(const wchar_t *text, size_t n)
{
    if (text && n > 0 && text[0] != 0) {
        if (IsOwned() && text >= m_text && text <= m_text + m_capacity && n <= m_capacity) {
            // Our own characters: move them before the terminator of the new
            // length is written, which may fall inside them.
            std::memmove(m_text, text, sizeof(wchar_t) * n);
            Resize(n, true);
            return *this;
        }
        Resize(n, true);
        std::memmove(m_text, text, sizeof(wchar_t) * n);
    } else {
        ReleaseToEmpty();
    }
    return *this;
}

wchar_t *WString::GetBuffer()
{
    MakeOwned();
    return IsOwned() ? m_text : nullptr;
}

bool operator==(const WString &a, const WString &b)
{
    return a.GetLength() == b.GetLength() &&
           (a.GetText() == b.GetText() ||
            std::memcmp(a.GetText(), b.GetText(), sizeof(wchar_t) * a.GetLength()) == 0);
}

} // namespace zrsrv

zrsrv::WString WStringFromByteVector(const std::vector<uint8_t> &bytes)
{
    zrsrv::WString text;
    if (bytes.empty())
        return text;
    text.Resize(bytes.size(), true);
    wchar_t *characters = text.GetBuffer();
    for (size_t i = 0; i < bytes.size(); ++i)
        characters[i] = bytes[i];
    return text;
}

std::vector<uint8_t> WStringToByteVector(const zrsrv::WString &text)
{
    std::vector<uint8_t> bytes(text.GetLength());
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(text[i] & 0xFF);
    return bytes;
}

wchar_t *WcsUpper(wchar_t *text)
{
    for (wchar_t *p = text; p && *p; ++p)
        *p = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(*p)));
    return text;
}

wchar_t *WcsLower(wchar_t *text)
{
    for (wchar_t *p = text; p && *p; ++p)
        *p = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(*p)));
    return text;
}
