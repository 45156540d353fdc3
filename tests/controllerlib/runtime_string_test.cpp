/*
 * Checks the narrow and wide strings, comparisons, conversions and string lists, down to the bytes
 * requested from the allocator. A string is in one of three states: borrowed, pointing at the
 * caller's text with capacity 0; owned, with storage of its own; or empty, pointing at one shared
 * text. Many tests pin down the moves between these states. An AllocCounter records allocations
 * from the point where it is declared, so it stands after any setup that should not count, and
 * inner blocks destroy the strings before its live list is checked.
 */
#include "runtime/stringrecords.h"
#include "runtime/wstring.h"
#include "runtime/zrsrvstring.h"
#include "runtime_alloccounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

using zrsrv::String;

namespace {

// Takes the length from the string, so embedded NUL bytes take part in comparisons.
std::string Bytes(const String &s)
{
    return std::string(s.GetText(), s.length());
}

// The pointer is compared too: an owned buffer that merely holds "" does not pass.
bool IsSharedEmpty(const String &s)
{
    return s.length() == 0 && s.GetCapacity() == 0 && s.GetText() == zrsrv::g_emptyText;
}

// The size classes at their edges: growth by n characters allocates exactly
// this many bytes (capacity + 1).
struct SizeCase {
    const char *name;
    size_t n;
    // Asks for no rounding up beyond the small classes.
    bool exact;
    size_t bytes;
};

void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.name; }

class StringSizeRule : public testing::TestWithParam<SizeCase> {};

TEST_P(StringSizeRule, ReserveAllocatesTheClass)
{
    const SizeCase &c = GetParam();
    AllocCounter counter;
    String s;
    s.Reserve(c.n, c.exact);
    EXPECT_EQ(s.GetCapacity(), c.bytes - 1);
    ASSERT_EQ(counter.allocations, 1);
    EXPECT_EQ(counter.LastSize(), c.bytes);
    // Reserve must terminate the last byte of the storage even though the string holds no text
    // yet.
    EXPECT_EQ(s.GetText()[s.GetCapacity()], '\0');
}

// A small class is used only while n + 1 is below it: 14 fits in 16 bytes, but 15 already takes
// 32. The classes go up by 16 to 64, then double, so 63 takes 128 and 127 takes 256. With exact,
// larger sizes take n + 1 bytes, so 63 gives 64 and 100 gives 101, while 14 still takes its class
// of 16.
INSTANTIATE_TEST_SUITE_P(Classes, StringSizeRule,
                         testing::Values(SizeCase{"n1", 1, false, 16}, SizeCase{"n14", 14, false, 16},
                                         SizeCase{"n15", 15, false, 32}, SizeCase{"n30", 30, false, 32},
                                         SizeCase{"n31", 31, false, 48}, SizeCase{"n46", 46, false, 48},
                                         SizeCase{"n47", 47, false, 64}, SizeCase{"n62", 62, false, 64},
                                         SizeCase{"n63", 63, false, 128}, SizeCase{"n63exact", 63, true, 64},
                                         SizeCase{"n100", 100, false, 128}, SizeCase{"n100exact", 100, true, 101},
                                         SizeCase{"n127", 127, false, 256}, SizeCase{"n14exact", 14, true, 16}),
                         [](const testing::TestParamInfo<SizeCase> &info) { return std::string(info.param.name); });

TEST(StringStorage, CopiesOfTextTakeTheirClass)
{
    {
        AllocCounter counter;
        String fourteen;
        fourteen.Assign("abcdefghijklmn");
        EXPECT_EQ(fourteen.GetCapacity(), 15u);
        String fifteen;
        fifteen.Assign("abcdefghijklmno");
        EXPECT_EQ(fifteen.GetCapacity(), 31u);
        EXPECT_EQ(counter.sizes, (std::vector<size_t>{16, 32}));
    }
    // Copy on write of a 63-character literal is sized exactly: 64 bytes.
    const std::string text(63, 'x');
    // Borrows the characters of text, which must therefore outlive it. The counter starts
    // afterwards and sees only the copy.
    String borrowed(text.c_str());
    AllocCounter counter;
    borrowed.MakeOwned();
    EXPECT_EQ(counter.sizes, (std::vector<size_t>{64}));
    EXPECT_EQ(borrowed.GetCapacity(), 63u);
    EXPECT_EQ(Bytes(borrowed), text);
}

// Every write to a borrowed string must copy first: the borrowed text is never
// written and never freed.
struct WriteCase {
    const char *name;
    std::function<void(String &)> write;
    const char *expected;
};

void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

class BorrowedString : public testing::TestWithParam<WriteCase> {};

TEST_P(BorrowedString, FirstWriteCopies)
{
    // A writable array and not a literal, so that a write in the wrong place would change it and
    // be noticed below instead of crashing.
    char literal[] = "hello  ";
    const std::string original(literal);
    AllocCounter counter;
    {
        String s(literal);
        // Capacity 0 together with the caller's own pointer is what marks a borrowed string.
        EXPECT_EQ(s.GetCapacity(), 0u);
        EXPECT_EQ(s.GetText(), literal);
        EXPECT_EQ(counter.allocations, 0);
        GetParam().write(s);
        EXPECT_EQ(Bytes(s), GetParam().expected);
        EXPECT_NE(s.GetText(), literal);
    }
    EXPECT_EQ(std::string(literal), original);
    EXPECT_FALSE(counter.WasFreed(literal));
    // The string is gone by now, so a block still listed here would be a leak of the copy.
    EXPECT_TRUE(counter.live.empty());
}

// Handing out a writable buffer counts as a write, so GetBuffer copies as well. BitsToString keeps
// the length it finds: "hello  " has 7 characters, so 5 is written as "0000101".
INSTANTIATE_TEST_SUITE_P(
    Writes, BorrowedString,
    testing::Values(WriteCase{"Append", [](String &s) { s += "!"; }, "hello  !"},
                    WriteCase{"Resize", [](String &s) { s.Resize(3); }, "hel"},
                    WriteCase{"TrimRight", [](String &s) { s.TrimRight(); }, "hello"},
                    WriteCase{"Erase", [](String &s) { s.erase(0, 1); }, "ello  "},
                    WriteCase{"Buffer", [](String &s) { s.GetBuffer()[0] = 'J'; }, "Jello  "},
                    WriteCase{"Format", [](String &s) { s.Format("%d", 42); }, "42"},
                    WriteCase{"Bits", [](String &s) { const uint32_t w = 5; BitsToString(&w, 1, s); },
                              "0000101"}),
    [](const testing::TestParamInfo<WriteCase> &info) { return std::string(info.param.name); });

TEST(StringStorage, ReserveBelowABorrowedLengthClaimsOnlyWhatItCopied)
{
    // 22 characters, reserved for 3: the first class holds 15, so only those
    // are copied and the string must not go on claiming the other 7.
    static const char kLiteral[] = "hello world 1234567890";
    String s(kLiteral);
    s.Reserve(3);
    ASSERT_TRUE(s.IsOwned());
    EXPECT_LE(s.GetLength(), s.GetCapacity());
    EXPECT_EQ(s.GetText()[s.GetLength()], '\0');
    EXPECT_EQ(Bytes(s), std::string(kLiteral, s.GetLength()));
    const String copy(s); // reads exactly the length it claims
    EXPECT_EQ(copy, s);
    EXPECT_STREQ(kLiteral, "hello world 1234567890");
}

TEST(StringStorage, CopyOfBorrowedIsOwnedAndDestroyingBorrowedFreesNothing)
{
    static const char kLiteral[] = "constant";
    AllocCounter counter;
    {
        String borrowed(kLiteral);
        String copy(borrowed);
        String assigned;
        assigned.Assign(borrowed);
        EXPECT_TRUE(copy.IsOwned());
        EXPECT_TRUE(assigned.IsOwned());
        EXPECT_NE(copy.GetText(), kLiteral);
        EXPECT_EQ(copy, borrowed);
        // One block each for copy and assigned. Three strings are destroyed but only two blocks
        // are freed, because the borrowed one owns nothing.
        EXPECT_EQ(counter.allocations, 2);
    }
    EXPECT_EQ(counter.frees, 2);
    EXPECT_FALSE(counter.WasFreed(kLiteral));
}

// Every way of making a string empty returns its storage.
struct EmptyCase {
    const char *name;
    std::function<void(String &)> empty;
};

void PrintTo(const EmptyCase &c, std::ostream *os) { *os << c.name; }

class EmptyString : public testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyString, KeepsNoStorage)
{
    AllocCounter counter;
    String s;
    s.Assign(" \t owned text \t ");
    ASSERT_TRUE(s.IsOwned());
    GetParam().empty(s);
    EXPECT_TRUE(IsSharedEmpty(s));
    EXPECT_TRUE(counter.live.empty());
}

// Reserve(0) is not a no-op: it gives up the text as well as the storage. The count of 1000 in
// EraseAll is cut to what is there. The cast in AssignNull picks the assignment from a text
// pointer.
INSTANTIATE_TEST_SUITE_P(
    Ways, EmptyString,
    testing::Values(EmptyCase{"Clear", [](String &s) { s.Clear(); }},
                    EmptyCase{"SetLength0", [](String &s) { s.SetLength(0); }},
                    EmptyCase{"AssignEmpty", [](String &s) { s.Assign(""); }},
                    EmptyCase{"AssignNull", [](String &s) { s = static_cast<const char *>(nullptr); }},
                    EmptyCase{"TrimBlanks", [](String &s) { s.Assign(" \t\t "); s.TrimRight(); }},
                    EmptyCase{"EraseAll", [](String &s) { s.erase(0, 1000); }},
                    EmptyCase{"FormatNothing", [](String &s) { s.Format("%s", ""); }},
                    EmptyCase{"MoveEmptyIn", [](String &s) { s = String(); }},
                    EmptyCase{"Reserve0", [](String &s) { s.Reserve(0); }}),
    [](const testing::TestParamInfo<EmptyCase> &info) { return std::string(info.param.name); });

TEST(StringStorage, MoveLeavesTheSourceEmpty)
{
    String a;
    a.Assign("moved");
    // Kept so that the checks can show the same block changing hands, not a copy with equal text.
    const char *text = a.GetText();
    String b(std::move(a));
    EXPECT_EQ(b.GetText(), text);
    EXPECT_TRUE(IsSharedEmpty(a));
    String c;
    c.Assign("other");
    // The target already owns text here, which the move has to replace.
    c = std::move(b);
    EXPECT_EQ(c.GetText(), text);
    EXPECT_TRUE(IsSharedEmpty(b));
}

TEST(StringStorage, OversizedLengthsAreRefusedBeforeCopying)
{
    String s;
    s.Assign("keep");
    AllocCounter counter;
    // Cut to 32 bits, 1 << 32 would become 0 and (1 << 32) + 1 would become 1, and both calls
    // would seem to work. Adding 1 for the terminator to ~0 would wrap to 0. The append is refused
    // because of the 4 characters already held. Since "x" has just one character, the refusal must
    // come before any byte is read.
    EXPECT_THROW(s.Reserve(size_t(1) << 32), std::bad_alloc);
    EXPECT_THROW(s.Resize(~size_t(0)), std::bad_alloc);
    EXPECT_THROW(s.AppendBytes("x", String::kMaxLength), std::bad_alloc);
    EXPECT_THROW(s.Assign("x", (size_t(1) << 32) + 1), std::bad_alloc);
    // Nothing was allocated, nothing copied: the old content stands.
    EXPECT_EQ(counter.allocations, 0);
    EXPECT_EQ(Bytes(s), "keep");

    zrsrv::WString w(3);
    EXPECT_THROW(w.Resize(zrsrv::WString::kMaxLength + 1), std::bad_alloc);
    EXPECT_EQ(w.GetLength(), 3u);
    // The one allocation belongs to WString(3); the refused Resize added none.
    EXPECT_EQ(counter.allocations, 1);
}

TEST(StringEdit, AppendToItself)
{
    String s;
    s.Assign("abcdefghijklmn"); // 14 characters: capacity 15, so the append must grow
    // The source lies in the very block that growth replaces, so its bytes must still be readable
    // when they are copied behind the old text.
    s += s;
    EXPECT_EQ(Bytes(s), "abcdefghijklmnabcdefghijklmn");
    s.AppendBytes(s.GetText() + 1, 2);
    EXPECT_EQ(Bytes(s), "abcdefghijklmnabcdefghijklmnbc");
}

TEST(StringEdit, AssignFromItsOwnText)
{
    // The source overlaps the target: setting the new length writes a
    // terminator that must not land on bytes still to be copied.
    struct {
        // Take {2, 4}: the source is bytes 2 to 5 and the new length is 4. A terminator written
        // first at index 4 would destroy the 'e' before it was copied.
        size_t offset;
        size_t count; // 0 = up to the terminator
        const char *expected;
    } cases[] = {{1, 0, "bcdef"}, {2, 4, "cdef"}, {2, 2, "cd"}, {0, 6, "abcdef"}, {5, 1, "f"}};
    for (const auto &c : cases) {
        String s;
        s.Assign("abcdef");
        // A count selects the form with an explicit length; 0 goes through plain assignment from a
        // text pointer, which measures the text itself.
        if (c.count)
            s.Assign(s.GetText() + c.offset, c.count);
        else
            s = s.GetText() + c.offset;
        EXPECT_EQ(Bytes(s), c.expected) << c.offset << "+" << c.count;
        EXPECT_EQ(s.GetText()[s.length()], '\0');

        zrsrv::WString w;
        const std::wstring wide(L"abcdef");
        w.Assign(wide.c_str(), wide.size());
        // The wide Assign is given its length here, so the 0 is worked out first: offset 1 leaves
        // 6 - 1 = 5 characters.
        const size_t n = c.count ? c.count : wide.size() - c.offset;
        w.Assign(w.GetText() + c.offset, n);
        EXPECT_EQ(std::wstring(w.GetText(), w.GetLength()), std::wstring(c.expected, c.expected + n));
        EXPECT_EQ(w.GetText()[w.GetLength()], 0);
    }
}

TEST(StringEdit, ConcatenationIsSizedExactlyForBoth)
{
    // Long enough to leave the small classes, so exact and rounded differ.
    const std::string left(40, 'L');
    const std::string right(32, 'R');
    struct {
        const char *name;
        std::string a;
        std::string b;
    } cases[] = {{"Both", left, right}, {"EmptyLeft", "", right + left}, {"EmptyRight", left + right, ""}};
    for (const auto &c : cases) {
        String a;
        a.Assign(c.a.c_str());
        String b;
        b.Assign(c.b.c_str());
        // 40 + 32 characters and the terminator make 73 bytes in all three rows; the rounded class
        // would be 128.
        const size_t bytes = c.a.size() + c.b.size() + 1;
        const std::string expected = c.a + c.b;
        {
            // The operands exist already, so the list must hold exactly one size. An empty operand
            // must not lead to a second allocation or to a shortcut with another size.
            AllocCounter counter;
            EXPECT_EQ(Bytes(a + c.b.c_str()), expected) << c.name;
            EXPECT_EQ(counter.sizes, std::vector<size_t>{bytes}) << c.name << " string + text";
        }
        {
            AllocCounter counter;
            EXPECT_EQ(Bytes(c.a.c_str() + b), expected) << c.name;
            EXPECT_EQ(counter.sizes, std::vector<size_t>{bytes}) << c.name << " text + string";
        }
        {
            AllocCounter counter;
            EXPECT_EQ(Bytes(a + b), expected) << c.name;
            EXPECT_EQ(counter.sizes, std::vector<size_t>{bytes}) << c.name << " string + string";
        }
    }
    EXPECT_TRUE(IsSharedEmpty(String() + ""));
}

struct CompareCase {
    const char *name;
    std::string a;
    std::string b;
    int range;  // sign of CompareRange
    int noCase; // sign of CompareRangeNoCase
    bool equal; // operator==
};

// The comparison functions are held only to the sign of their result, not to a particular value.
int Sign(int v)
{
    return (v > 0) - (v < 0);
}

void PrintTo(const CompareCase &c, std::ostream *os) { *os << c.name; }

class StringCompare : public testing::TestWithParam<CompareCase> {};

TEST_P(StringCompare, AllForms)
{
    const CompareCase &c = GetParam();
    String a;
    // The explicit length carries the NUL bytes of the last rows into the string.
    a.Assign(c.a.data(), c.a.size());
    String b;
    b.Assign(c.b.data(), c.b.size());
    EXPECT_EQ(Sign(CompareRange(a.begin(), a.end(), b.begin(), b.end())), c.range);
    EXPECT_EQ(Sign(CompareRangeNoCase(a.begin(), a.end(), b.begin(), b.end())), c.noCase);
    EXPECT_EQ(a == b, c.equal);
    // Less-than and Equals follow the range comparison, which stops at a NUL, while operator==
    // looks at all bytes. So "ab\0x" and "ab\0y" are not ==, yet neither is less and Equals calls
    // them equal.
    EXPECT_EQ(a < b, c.range < 0);
    EXPECT_EQ(String::Equals(a, b, false), c.range == 0);
    EXPECT_EQ(String::Equals(a, b, true), c.noCase == 0);
}

// In the Case row 'A' (65) sorts before 'a' (97), so only the form that ignores case gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringCompare,
    testing::Values(CompareCase{"Shorter", "abc", "abcd", -1, -1, false},
                    CompareCase{"Longer", "abcd", "abc", 1, 1, false},
                    CompareCase{"Case", "ABC", "abc", -1, 0, false},
                    CompareCase{"Same", "abc", "abc", 0, 0, true},
                    CompareCase{"BothEmpty", "", "", 0, 0, true},
                    CompareCase{"EmptyFirst", "", "a", -1, -1, false},
                    CompareCase{"Differs", "abd", "abc", 1, 1, false},
                    // Range comparison stops at the first NUL; equality does not.
                    CompareCase{"AfterNul", std::string("ab\0x", 4), std::string("ab\0y", 4), 0, 0, false},
                    CompareCase{"NulSame", std::string("ab\0x", 4), std::string("ab\0x", 4), 0, 0, true}),
    [](const testing::TestParamInfo<CompareCase> &info) { return std::string(info.param.name); });

TEST(StringCompare, SharedTextAndCaseInsensitiveText)
{
    static const char kText[] = "same";
    // Both strings borrow the same address, so this covers comparing a text with itself.
    String a(kText);
    String b(kText);
    EXPECT_TRUE(a == b);
    String c;
    c.Assign("Content-Type");
    EXPECT_EQ(c.CompareNoCase("content-type"), 0);
    EXPECT_LT(c.CompareNoCase("content-type-x"), 0);
    EXPECT_GT(c.CompareNoCase("content"), 0);
    // Null is accepted and sorts before this text.
    EXPECT_GT(c.CompareNoCase(nullptr), 0);
}

TEST(StringEdit, RightSubstringAndErase)
{
    String s;
    s.Assign("abcdef");
    // A negative count and one beyond the length both give the whole string.
    struct {
        int32_t n;
        const char *expected;
    } rights[] = {{0, ""}, {2, "ef"}, {5, "bcdef"}, {6, "abcdef"}, {100, "abcdef"}, {-1, "abcdef"}};
    for (const auto &r : rights)
        EXPECT_EQ(Bytes(s.Right(r.n)), r.expected) << r.n;
    EXPECT_TRUE(IsSharedEmpty(s.Right(0)));

    // The arguments are start and count. The count is cut at the end of the text, and a start
    // beyond the end gives the shared empty string.
    EXPECT_EQ(Bytes(String(s, 2, 2)), "cd");
    EXPECT_EQ(Bytes(String(s, 4, 100)), "ef");
    EXPECT_TRUE(IsSharedEmpty(String(s, 7, 1)));

    // A start beyond the end changes nothing, whatever the count.
    s.erase(100, 2);
    EXPECT_EQ(Bytes(s), "abcdef");
    // Removes "bc". The tail moves down two places and the terminator must move with it, to index
    // 4.
    s.erase(1, 2);
    EXPECT_EQ(Bytes(s), "adef");
    EXPECT_EQ(s.GetText()[4], '\0');
    s.erase(3, 100);
    EXPECT_EQ(Bytes(s), "ade");
}

TEST(StringEdit, TrimRightTakesNulBytesAndBlanks)
{
    String s;
    // Five letters and six trailing bytes make 11. NUL bytes are trimmed like blanks, even with
    // blanks on both sides.
    s.Assign(std::string("value \t\0\0 \n", 11).data(), 11);
    s.TrimRight();
    EXPECT_EQ(Bytes(s), "value");
    // Trimming works from the end and stops at 'b', so a NUL inside the text stays.
    s.Assign(std::string("a\0b", 3).data(), 3);
    s.TrimRight();
    EXPECT_EQ(Bytes(s), std::string("a\0b", 3));
}

TEST(StringFormat, EmptyFormatsAndExactFits)
{
    String s;
    s.Assign("unchanged");
    s.Format("%s", ""); // a real format with an empty result empties
    EXPECT_TRUE(IsSharedEmpty(s));
    s.Assign("unchanged");
    // A null format is ignored and keeps the old text, unlike a format that produces nothing.
    s.Format(nullptr);
    EXPECT_EQ(Bytes(s), "unchanged");
    EXPECT_TRUE(IsSharedEmpty(String("", 1)));
    // Text followed by further arguments is taken as a format.
    EXPECT_EQ(Bytes(String("%s-%d", "id", 7)), "id-7");

    // Capacity 15, then a text of exactly 15 characters, then one that
    // needs growth: both come out whole.
    String f(size_t(14));
    ASSERT_EQ(f.GetCapacity(), 15u);
    // 15 characters and the terminator fill the 16 bytes completely, so no growth is needed.
    f.Format("%s", "123456789012345");
    EXPECT_EQ(Bytes(f), "123456789012345");
    EXPECT_EQ(f.GetCapacity(), 15u);
    f.Format("%s%s", "123456789012345", "6789");
    EXPECT_EQ(Bytes(f), "1234567890123456789");

    // A borrowed string is formatted into new storage, never into its text.
    char literal[] = "borrowed";
    String b(literal);
    b.Format("%d", 12345);
    EXPECT_EQ(Bytes(b), "12345");
    EXPECT_STREQ(literal, "borrowed");
}

TEST(StringConvert, EnvironmentNumbersAndVectors)
{
    String s;
    s.Assign("old");
    // Cleared first, so the result does not depend on the environment the tests were started in.
    unsetenv("ZRSRV_TEST_MISSING_VARIABLE");
    EXPECT_FALSE(s.GetEnv("ZRSRV_TEST_MISSING_VARIABLE"));
    EXPECT_EQ(Bytes(s), "old");
    setenv("ZRSRV_TEST_PRESENT_VARIABLE", "new value", 1);
    EXPECT_TRUE(s.GetEnv("ZRSRV_TEST_PRESENT_VARIABLE"));
    EXPECT_EQ(Bytes(s), "new value");
    unsetenv("ZRSRV_TEST_PRESENT_VARIABLE");

    struct {
        const char *text;
        int value;
    } numbers[] = {{"12abc", 12}, {"x", 0}, {"-7", -7}, {"", 0}};
    for (const auto &n : numbers) {
        // Set to 99 so that a written 0 can be told from an untouched value. The return value is 0
        // even for "x", so it does not tell a caller that no number was found.
        int out = 99;
        EXPECT_EQ(String(n.text).ToInt(&out), 0);
        EXPECT_EQ(out, n.value) << n.text;
    }

    // Byte vectors carry their length, so the zero byte survives both ways. Building from a
    // std::string stops at the first NUL instead and keeps 3 of the 7 bytes.
    const std::vector<uint8_t> bytes = {'a', 0, 'b'};
    const String fromBytes = FromByteVector(bytes);
    EXPECT_EQ(fromBytes.length(), 3u);
    EXPECT_EQ(ToByteVector(fromBytes), bytes);
    EXPECT_EQ(Bytes(String(std::string("std\0cut", 7))), "std");

    char text[] = "MiXeD 1";
    EXPECT_STREQ(StrUpper(text), "MIXED 1");
    EXPECT_STREQ(StrLower(text), "mixed 1");
    EXPECT_EQ(StrUpper(nullptr), nullptr);
}

TEST(StringConvert, LineBreaksEvery64)
{
    // A break is put in only when more text follows, so 64 characters get none and 65 get one at
    // index 64. The second falls at 64 + 1 + 64 = 129, because the first line feed takes a place
    // too.
    struct {
        size_t length;
        std::vector<size_t> breaks; // indices of the line feeds
    } cases[] = {{64, {}}, {65, {64}}, {128, {64}}, {129, {64, 129}}, {0, {}}};
    for (const auto &c : cases) {
        std::vector<uint8_t> text(c.length, 'A');
        InsertLineBreaks64(text);
        std::vector<size_t> found;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n')
                found.push_back(i);
        }
        EXPECT_EQ(found, c.breaks) << c.length;
        EXPECT_EQ(text.size(), c.length + c.breaks.size());
    }
}

TEST(StringConvert, BitStringsStayInsideTheirWords)
{
    // The second word is a guard: the calls are told of one word only, so its pattern must
    // survive. The first starts with all bits set, which shows that unused high bits are cleared.
    uint32_t words[2] = {0xFFFFFFFF, 0xA5A5A5A5};
    String text;
    text.Assign("101");
    // The last character is bit 0, so "101" gives 4 + 1 = 5.
    BitsFromString(text, words, 1);
    EXPECT_EQ(words[0], 5u);
    EXPECT_EQ(words[1], 0xA5A5A5A5u);

    // 40 characters but one word: the high characters are not read into a
    // second word that is not there.
    text.Assign((std::string(8, '1') + std::string(31, '0') + "1").c_str());
    words[1] = 0xA5A5A5A5;
    // The last 32 characters are 31 zeros and a 1, so the word becomes 1. The eight leading ones
    // would be bits 32 to 39.
    BitsFromString(text, words, 1);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 0xA5A5A5A5u);

    // Writing 40 characters from one word: the high characters become "0".
    const uint32_t one[1] = {0x80000001u};
    // The old content does not matter, but its length sets how many digits are written.
    text.Assign(std::string(40, 'x').c_str());
    BitsToString(one, 1, text);
    // Bits 31 and 0 are set: 8 filler zeros, a 1, 30 zeros and a 1 make 40 characters.
    EXPECT_EQ(Bytes(text), std::string(8, '0') + "1" + std::string(30, '0') + "1");
}

TEST(StringRecords, HeaderLookupIgnoresCaseAndTakesTheFirst)
{
    zrsrv::ByteBuffer headers;
    const StringPair entries[] = {{"Content-Type", "text/plain"}, {"X-Auth-Token", "first"}, {"x-auth-token", "second"}};
    for (const StringPair &entry : entries) {
        // InsertGap only makes room in raw bytes, so the pair has to be constructed in place
        // there.
        uint8_t *slot = headers.InsertGap(headers.GetData() + headers.GetLength(), sizeof(StringPair));
        new (slot) StringPair(entry);
    }
    EXPECT_EQ(Bytes(GetHeaderValue(headers, "x-AUTH-token")), "first");
    EXPECT_TRUE(GetHeaderValue(headers, "Missing").IsEmpty());
    EXPECT_TRUE(GetHeaderValue(headers, nullptr).IsEmpty());
    // The pairs were built by placement new, so they are destroyed by hand, while the buffer still
    // exists.
    for (size_t i = 0; i < headers.ItemCount<StringPair>(); ++i)
        headers.Items<StringPair>()[i].~StringPair();

    StringPair pair("name", "value");
    StringPair moved(std::move(pair));
    EXPECT_TRUE(pair.first.IsEmpty() && pair.second.IsEmpty());
    EXPECT_EQ(Bytes(moved.second), "value");
}

TEST(StringRecords, StringListsOwnTheirEntries)
{
    AllocCounter counter;
    {
        zrsrv::ByteBuffer list;
        for (int i = 0; i < 40; ++i)
            AppendToStringList(list, String("entry %d", i));
        ASSERT_EQ(list.ItemCount<String>(), 40u);
        EXPECT_EQ(Bytes(list.Items<String>()[39]), "entry 39");
        // Ends the entries and also releases the buffer, hence the null data pointer. The empty
        // live list further down shows that the text of every entry went with it.
        FreeStringList(list);
        EXPECT_EQ(list.GetData(), nullptr);
    }
    EXPECT_TRUE(counter.live.empty());
}

struct WideCase {
    const char *name;
    size_t n;
    bool exact;
    size_t bytes;
    // Counted in characters without the terminator, while bytes is the size of the block: with
    // four-byte characters, 16 bytes give 16 / 4 - 1 = 3.
    uint32_t capacity;
};

void PrintTo(const WideCase &c, std::ostream *os) { *os << c.name; }

class WideSizeRule : public testing::TestWithParam<WideCase> {};

TEST_P(WideSizeRule, ResizeAllocatesTheClass)
{
    const WideCase &c = GetParam();
    AllocCounter counter;
    zrsrv::WString w;
    w.Resize(c.n, c.exact);
    EXPECT_EQ(counter.LastSize(), c.bytes);
    EXPECT_EQ(w.GetCapacity(), c.capacity);
    EXPECT_EQ(w.GetLength(), c.n);
    EXPECT_EQ(w.GetText()[c.n], 0);
}

// The same classes as for narrow text, applied to (n + 1) * 4 bytes: n = 2 needs 12 and takes 16,
// n = 3 needs 16 and already takes 32. With exact, 20 characters take 21 * 4 = 84 bytes.
INSTANTIATE_TEST_SUITE_P(Classes, WideSizeRule,
                         testing::Values(WideCase{"n2", 2, false, 16, 3}, WideCase{"n3", 3, false, 32, 7},
                                         WideCase{"n7", 7, false, 48, 11}, WideCase{"n11", 11, false, 64, 15},
                                         WideCase{"n15", 15, false, 128, 31},
                                         WideCase{"n15exact", 15, true, 64, 15},
                                         WideCase{"n20exact", 20, true, 84, 20}),
                         [](const testing::TestParamInfo<WideCase> &info) { return std::string(info.param.name); });

TEST(WideString, ZerosBytesAndBorrowing)
{
    // A count fills the string with that many '0' digits, not with NUL characters; a negative
    // count gives an empty string.
    zrsrv::WString zeros(3);
    EXPECT_EQ(WStringToByteVector(zeros), (std::vector<uint8_t>{'0', '0', '0'}));
    EXPECT_EQ(zrsrv::WString(-2).GetLength(), 0u);

    // 0xE9 is above 127, so it must be widened as an unsigned value; sign extension would turn it
    // into a different character.
    const std::vector<uint8_t> bytes = {'A', 0xE9, 'z'};
    zrsrv::WString wide = WStringFromByteVector(bytes);
    EXPECT_EQ(wide[1], 0xE9);
    EXPECT_EQ(WStringToByteVector(wide), bytes);

    static const wchar_t kWide[] = L"wide";
    AllocCounter counter;
    {
        zrsrv::WString borrowed(kWide);
        EXPECT_EQ(borrowed.GetText(), kWide);
        zrsrv::WString copy(borrowed);
        EXPECT_TRUE(copy == borrowed);
        EXPECT_NE(copy.GetText(), kWide);
        // The case functions work in place, so they get the buffer of the owned copy and never the
        // constant text.
        WcsUpper(copy.GetBuffer());
        EXPECT_EQ(copy[0], L'W');
        WcsLower(copy.GetBuffer());
        EXPECT_EQ(copy[0], L'w');
        // The block made here must also be gone when the scope ends, although the string started
        // out borrowed.
        borrowed.MakeOwned();
        EXPECT_TRUE(borrowed.IsOwned());
    }
    EXPECT_TRUE(counter.live.empty());

    // A NUL in front makes the wide Assign treat the text as empty in spite of the count of 3. The
    // string owned storage before, and has to give it up and return to the shared empty text.
    const wchar_t leadingZero[] = {0, L'x', L'y'};
    zrsrv::WString w(4);
    w.Assign(leadingZero, 3);
    EXPECT_EQ(w.GetLength(), 0u);
    EXPECT_EQ(w.GetCapacity(), 0u);
    EXPECT_EQ(w.GetText(), zrsrv::g_emptyWideText);
}

} // namespace
