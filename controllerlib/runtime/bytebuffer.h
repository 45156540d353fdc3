#pragma once
// Growable bytes of the controller library. A buffer owns its storage
// (capacity counts every allocated byte, there is no terminator) or, with
// capacity 0 and non-null data, refers to bytes it does not own. A buffer
// also stores arrays of fixed-size records; its length then counts bytes.
#include <cstddef>
#include <cstdint>

namespace zrsrv {

class ByteBuffer {
public:
    ByteBuffer() noexcept : m_data(nullptr), m_length(0), m_capacity(0) {}
    explicit ByteBuffer(size_t n);
    ByteBuffer(const void *bytes, size_t n);
    ByteBuffer(const ByteBuffer &other);
    ByteBuffer(ByteBuffer &&other) noexcept;
    ~ByteBuffer() { Free(); }
    ByteBuffer &operator=(const ByteBuffer &other);
    ByteBuffer &operator=(ByteBuffer &&other) noexcept;

    // A buffer over bytes that it does not own; the first write copies them.
    static ByteBuffer Borrow(const void *bytes, size_t n);

    // Frees owned storage; all fields zero.
    void Free();
    // All fields zero without freeing: the caller has taken the storage.
    void Detach();
    // Adopts a block from the allocation wrappers; a null block with n > 0 is
    // an allocation failure.
    void Attach(void *block, size_t n);

    // Size rule: n (exact) or the next power of two above n, then at least
    // 16, 32, 48 or 64 bytes. Never shrinks.
    void Reserve(size_t n, bool exact = false);
    // New bytes have no defined content.
    void Resize(size_t n, bool exact = false);
    // New bytes are zero.
    void ResizeZeroFill(size_t n, bool exact = false);
    ByteBuffer &Assign(const void *bytes, size_t n);
    void MakeOwned();
    void ShrinkToFit();
    // Opens an n-byte gap at the position (clamped into the buffer) and
    // returns it, inside the possibly moved storage.
    uint8_t *InsertGap(uint8_t *position, size_t n);
    // Removes up to n bytes at the position (clamped into the buffer).
    uint8_t *Erase(uint8_t *position, size_t n);

    uint8_t *GetData() { return m_data; }
    const uint8_t *GetData() const { return m_data; }
    size_t GetLength() const { return m_length; }
    size_t GetCapacity() const { return m_capacity; }
    bool IsOwned() const { return m_capacity != 0; }

    // The buffer as an array of records.
    template <typename T> T *Items() { return reinterpret_cast<T *>(m_data); }
    template <typename T> const T *Items() const { return reinterpret_cast<const T *>(m_data); }
    template <typename T> size_t ItemCount() const { return m_length / sizeof(T); }

private:
    size_t OffsetOf(const uint8_t *position) const;

    uint8_t *m_data;
    size_t m_length;
    size_t m_capacity;
};

} // namespace zrsrv

// The smallest power of two strictly greater than n (n >= 1); all bits set
// when that does not fit in 32 bits.
uint32_t NextPowerOfTwo(uint32_t n);
// Rotates [first, last) so that middle becomes first.
void RotateBytes(uint8_t *first, uint8_t *middle, uint8_t *last);
