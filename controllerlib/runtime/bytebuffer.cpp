#include "runtime/bytebuffer.h"

#include "runtime/memory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zrsrv {

ByteBuffer::ByteBuffer(size_t n) : ByteBuffer()
{
    Resize(n, true);
}

ByteBuffer::ByteBuffer(const void *bytes, size_t n) : ByteBuffer()
{
    Assign(bytes, n);
}

ByteBuffer::ByteBuffer(const ByteBuffer &other) : ByteBuffer()
{
    Assign(other.m_data, other.m_length);
}

ByteBuffer::ByteBuffer(ByteBuffer &&other) noexcept
    : m_data(other.m_data), m_length(other.m_length), m_capacity(other.m_capacity)
{
    other.Detach();
}

ByteBuffer &ByteBuffer::operator=(const ByteBuffer &other)
{
    if (this != &other)
        Assign(other.m_data, other.m_length);
    return *this;
}

ByteBuffer &ByteBuffer::operator=(ByteBuffer &&other) noexcept
{
    if (this != &other) {
        Free();
        m_data = other.m_data;
        m_length = other.m_length;
        m_capacity = other.m_capacity;
        other.Detach();
    }
    return *this;
}

ByteBuffer ByteBuffer::Borrow(const void *bytes, size_t n)
{
    ByteBuffer buffer;
    if (bytes) {
        buffer.m_data = static_cast<uint8_t *>(const_cast<void *>(bytes));
        buffer.m_length = n;
    }
    return buffer;
}

void ByteBuffer::Free()
{
    if (IsOwned())
        FreeMem(m_data);
    Detach();
}

void ByteBuffer::Detach()
{
    m_data = nullptr;
    m_length = 0;
    m_capacity = 0;
}

void ByteBuffer::Attach(void *block, size_t n)
{
    if (!block && n)
        throw std::bad_alloc();
    Free();
    if (!n) {
        // A zero-length adoption would look like a borrowed buffer and never
        // be freed.
        FreeMem(block);
        return;
    }
    m_data = static_cast<uint8_t *>(block);
    m_length = m_capacity = n;
}

void ByteBuffer::Reserve(size_t n, bool exact)
{
    if (m_capacity >= n)
        return;
    size_t m = n;
    if (!exact) {
        // Above 2^31 the power-of-two rounding ends at 2^32 - 1; a larger
        // request keeps its own size instead of getting less than it asked for.
        m = n < 0x80000000u ? NextPowerOfTwo(static_cast<uint32_t>(n)) : std::max<size_t>(n, 0xFFFFFFFFu);
    }
    const size_t size = m <= 15 ? 16 : m <= 31 ? 32 : m <= 47 ? 48 : std::max<size_t>(m, 64);
    uint8_t *data;
    if (IsOwned()) {
        data = static_cast<uint8_t *>(ReallocMem(m_data, size));
    } else {
        data = static_cast<uint8_t *>(AllocMem(size));
        // Borrowed bytes beyond the new storage are not copied.
        m_length = std::min(m_length, size);
        if (m_data && m_length)
            std::memcpy(data, m_data, m_length);
    }
    m_data = data;
    m_capacity = size;
}

void ByteBuffer::Resize(size_t n, bool exact)
{
    if (m_capacity < n)
        Reserve(n, exact);
    m_length = n;
}

void ByteBuffer::ResizeZeroFill(size_t n, bool exact)
{
    const size_t old = m_length;
    if (m_capacity < n)
        Reserve(n, exact);
    if (n > old)
        std::memset(m_data + old, 0, n - old);
    m_length = n;
}

ByteBuffer &ByteBuffer::Assign(const void *bytes, size_t n)
{
    Resize(n, true);
    if (n)
        std::memmove(m_data, bytes, n);
    return *this;
}

void ByteBuffer::MakeOwned()
{
    if (IsOwned() || !m_data)
        return;
    const uint8_t *borrowed = m_data;
    const size_t length = m_length;
    Detach();
    if (length) {
        m_data = static_cast<uint8_t *>(AllocMem(length));
        std::memcpy(m_data, borrowed, length);
        m_length = m_capacity = length;
    }
}

void ByteBuffer::ShrinkToFit()
{
    if (!IsOwned())
        return;
    if (!m_length) {
        Free();
        return;
    }
    m_data = static_cast<uint8_t *>(ReallocMem(m_data, m_length));
    m_capacity = m_length;
}

size_t ByteBuffer::OffsetOf(const uint8_t *position) const
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(position);
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_data);
    if (!m_data || p < base || p - base > m_length)
        return m_length;
    return p - base;
}

uint8_t *ByteBuffer::InsertGap(uint8_t *position, size_t n)
{
    const size_t offset = OffsetOf(position);
    const size_t old = m_length;
    if (n > SIZE_MAX - old)
        throw std::bad_alloc();
    if (m_capacity < old + n)
        Reserve(old + n, false);
    else
        MakeOwned();
    m_length = old + n;
    if (m_data && old > offset)
        std::memmove(m_data + offset + n, m_data + offset, old - offset);
    return m_data ? m_data + offset : nullptr;
}

uint8_t *ByteBuffer::Erase(uint8_t *position, size_t n)
{
    const size_t offset = OffsetOf(position);
    n = std::min(n, m_length - offset);
    if (n) {
        MakeOwned();
        std::memmove(m_data + offset, m_data + offset + n, m_length - offset - n);
        m_length -= n;
    }
    return m_data ? m_data + offset : nullptr;
}

} // namespace zrsrv

uint32_t NextPowerOfTwo(uint32_t n)
{
    if (n == 0)
        return 1;
    const int log2 = 31 - __builtin_clz(n);
    return log2 > 30 ? 0xFFFFFFFFu : (1u << (log2 + 1));
}

void RotateBytes(uint8_t *first, uint8_t *middle, uint8_t *last)
{
    if (!first || first >= middle || middle >= last)
        return;
    const size_t head = size_t(middle - first);
    const size_t tail = size_t(last - middle);
    // Park the shorter part, slide the longer one, put the shorter back.
    if (head <= tail) {
        uint8_t *saved = static_cast<uint8_t *>(AllocMem(head));
        std::memcpy(saved, first, head);
        std::memmove(first, middle, tail);
        std::memcpy(first + tail, saved, head);
        FreeMem(saved);
    } else {
        uint8_t *saved = static_cast<uint8_t *>(AllocMem(tail));
        std::memcpy(saved, middle, tail);
        std::memmove(first + tail, first, head);
        std::memcpy(first, saved, tail);
        FreeMem(saved);
    }
}
