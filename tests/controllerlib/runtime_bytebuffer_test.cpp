/*
 * Exercises ByteBuffer from three sides: how much it allocates, who owns the bytes, and where
 * edits land when positions or counts are out of range. An AllocCounter placed in a test sees the
 * allocations made after it, so where it is declared decides what is counted. Buffers are compared
 * through Content, which goes by length and not by a terminator. The last test covers the free
 * helpers for powers of two and byte rotation.
 */
#include "runtime/bytebuffer.h"
#include "runtime_alloccounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

using zrsrv::ByteBuffer;

namespace {

std::string Content(const ByteBuffer &b)
{
    return std::string(reinterpret_cast<const char *>(b.GetData()), b.GetLength());
}

struct ReserveCase {
    const char *name;
    size_t n;
    bool exact;
    size_t capacity;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const ReserveCase &c, std::ostream *os) { *os << c.name; }

class ByteBufferReserve : public testing::TestWithParam<ReserveCase> {};

TEST_P(ByteBufferReserve, FollowsTheSizeRule)
{
    const ReserveCase &c = GetParam();
    AllocCounter counter;
    ByteBuffer b;
    b.Reserve(c.n, c.exact);
    EXPECT_EQ(b.GetCapacity(), c.capacity);
    EXPECT_EQ(b.GetLength(), 0u);
    EXPECT_EQ(counter.LastSize(), c.capacity);
}

// The rounded sizes fit two steps: up to the next power of two, then, while small, to the next
// multiple of 16 strictly above. So 31 gives 32 and then 48, while 100 gives 128 and stays there.
// Exact sizes skip the first step: 16 gives 32, 47 gives 48, and 100 stays 100.
INSTANTIATE_TEST_SUITE_P(Sizes, ByteBufferReserve,
                         testing::Values(ReserveCase{"Rounded5", 5, false, 16}, ReserveCase{"Rounded10", 10, false, 32},
                                         ReserveCase{"Rounded31", 31, false, 48},
                                         ReserveCase{"Rounded100", 100, false, 128},
                                         ReserveCase{"Rounded128", 128, false, 256},
                                         ReserveCase{"Exact10", 10, true, 16}, ReserveCase{"Exact16", 16, true, 32},
                                         ReserveCase{"Exact47", 47, true, 48}, ReserveCase{"Exact48", 48, true, 64},
                                         ReserveCase{"Exact100", 100, true, 100}),
                         [](const testing::TestParamInfo<ReserveCase> &info) { return std::string(info.param.name); });

TEST(ByteBufferStorage, ReserveNeverShrinksAndResizeWritesNoTerminator)
{
    ByteBuffer b;
    b.Reserve(100, true);
    // Created after the first reserve, so the count of 0 speaks only for the two smaller requests.
    AllocCounter counter;
    b.Reserve(0);
    b.Reserve(50);
    EXPECT_EQ(b.GetCapacity(), 100u);
    EXPECT_EQ(counter.allocations, 0);

    // Filling all 100 bytes first makes a terminator written by Resize at index 4 show up as a
    // changed 'x'.
    std::memset(b.GetData(), 'x', 100);
    b.Resize(4);
    EXPECT_EQ(b.GetData()[4], 'x');
    b.ResizeZeroFill(8);
    EXPECT_EQ(Content(b), std::string("xxxx\0\0\0\0", 8));
}

TEST(ByteBufferStorage, BorrowedBytesAreCopiedOnWriteAndNeverFreed)
{
    char bytes[] = "0123456789";
    AllocCounter counter;
    {
        ByteBuffer borrowed = ByteBuffer::Borrow(bytes, 10);
        EXPECT_FALSE(borrowed.IsOwned());
        ByteBuffer copy(borrowed);
        EXPECT_TRUE(copy.IsOwned());
        EXPECT_EQ(Content(copy), "0123456789");

        // The position points into the borrowed array, yet the edit has to land at the same offset
        // in the buffer's own copy: dropping "234" leaves "0156789".
        borrowed.Erase(borrowed.GetData() + 2, 3);
        EXPECT_EQ(Content(borrowed), "0156789");
        EXPECT_TRUE(borrowed.IsOwned());

        ByteBuffer gap = ByteBuffer::Borrow(bytes, 10);
        // The gap may lie in a new block, so it is filled through the returned pointer and not
        // through the one passed in.
        std::memcpy(gap.InsertGap(gap.GetData() + 1, 2), "ab", 2);
        EXPECT_EQ(Content(gap), "0ab123456789");

        // A rounded reserve below a borrowed buffer's length copies only what
        // fits, so the buffer never claims bytes it does not hold.
        ByteBuffer small = ByteBuffer::Borrow(bytes, 10);
        small.Reserve(4, true);
        EXPECT_LE(small.GetLength(), small.GetCapacity());

        ByteBuffer exact = ByteBuffer::Borrow(bytes, 10);
        exact.MakeOwned();
        EXPECT_EQ(exact.GetCapacity(), 10u);
    }
    EXPECT_STREQ(bytes, "0123456789");
    EXPECT_FALSE(counter.WasFreed(bytes));
    EXPECT_TRUE(counter.live.empty());
}

TEST(ByteBufferEdit, GapsAndErasuresStayInsideTheBuffer)
{
    struct {
        const char *name;
        // Any position outside the data acts as the end, even one before the start: at -1000
        // nothing is erased and the gap is appended. A count that is too large is cut, so 100 at
        // position 4 removes just "ef".
        ptrdiff_t position; // from the start of the data
        size_t n;
        const char *afterErase;
        const char *afterGap; // gap filled with '-'
    } cases[] = {
        {"Start", 0, 2, "cdef", "--abcdef"},
        {"Middle", 3, 2, "abcf", "abc--def"},
        {"End", 6, 2, "abcdef", "abcdef--"},
        {"CountPastEnd", 4, 100, "abcd", nullptr},
        {"BeyondEnd", 1000, 2, "abcdef", "abcdef--"},
        {"BeforeStart", -1000, 2, "abcdef", "abcdef--"},
    };
    for (const auto &c : cases) {
        ByteBuffer erase("abcdef", 6);
        const uint8_t *at = erase.Erase(erase.GetData() + c.position, c.n);
        EXPECT_EQ(Content(erase), c.afterErase) << c.name;
        EXPECT_TRUE(at >= erase.GetData() && at <= erase.GetData() + erase.GetLength()) << c.name;
        if (!c.afterGap)
            continue;
        ByteBuffer gap("abcdef", 6);
        std::memset(gap.InsertGap(gap.GetData() + c.position, c.n), '-', c.n);
        EXPECT_EQ(Content(gap), c.afterGap) << c.name;
    }
    ByteBuffer empty;
    std::memcpy(empty.InsertGap(nullptr, 3), "xyz", 3);
    EXPECT_EQ(Content(empty), "xyz");
    // The new length would wrap around: 3 + (SIZE_MAX - 1) is 1 in size_t. The request has to fail
    // before the contents are touched.
    EXPECT_THROW(empty.InsertGap(empty.GetData(), SIZE_MAX - 1), std::bad_alloc);
    EXPECT_EQ(Content(empty), "xyz");
}

TEST(ByteBufferStorage, OwnershipTransfers)
{
    AllocCounter counter;
    ByteBuffer a("data", 4);
    ByteBuffer b(std::move(a));
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.GetCapacity(), 0u);
    EXPECT_EQ(Content(b), "data");

    void *block = b.GetData();
    // Detach lets go of the block without freeing it, and Attach makes c its owner, so it is
    // released once.
    b.Detach();
    ByteBuffer c;
    c.Attach(block, 4);
    EXPECT_EQ(Content(c), "data");
    EXPECT_THROW(c.Attach(nullptr, 1), std::bad_alloc);
    EXPECT_EQ(Content(c), "data");

    // Resize alone keeps the storage. ShrinkToFit then cuts it to exactly the length, without the
    // steps of 16, and at length 0 gives the block back.
    c.Resize(2);
    c.ShrinkToFit();
    EXPECT_EQ(c.GetCapacity(), 2u);
    c.Resize(0);
    c.ShrinkToFit();
    EXPECT_EQ(c.GetData(), nullptr);
    // All three buffers are still in scope here, so the block was freed by ShrinkToFit and not by
    // a destructor.
    EXPECT_TRUE(counter.live.empty());
}

TEST(ByteBufferHelpers, PowersAndRotation)
{
    struct {
        uint32_t n;
        // The result is strictly greater than n, so 16 gives 32, until 32 bits run out and it
        // stays at 0xFFFFFFFF.
        uint32_t next;
    } powers[] = {{1, 2}, {10, 16}, {16, 32}, {0x40000000u, 0x80000000u}, {0x80000000u, 0xFFFFFFFFu},
                  {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto &p : powers)
        EXPECT_EQ(NextPowerOfTwo(p.n), p.next) << p.n;

    char text[] = "abcdefg";
    uint8_t *t = reinterpret_cast<uint8_t *>(text);
    // The byte at the middle pointer becomes the first, as with std::rotate; an empty part on
    // either side changes nothing.
    RotateBytes(t, t + 2, t + 7);
    EXPECT_STREQ(text, "cdefgab");
    RotateBytes(t, t + 6, t + 7);
    EXPECT_STREQ(text, "bcdefga");
    RotateBytes(t, t, t + 7);
    RotateBytes(t, t + 7, t + 7);
    EXPECT_STREQ(text, "bcdefga");
}

} // namespace
