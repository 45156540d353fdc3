#include "credentials/base64.h"
#include "credentials/obscure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::string Take(char *text)
{
    std::string copy = text ? text : "<null>";
    FreeMem(text);
    return copy;
}

TEST(Base64, EncodesGroupsWithFillAndPrefix)
{
    struct Row {
        const char *bytes;
        size_t length;
        const char *prefix;
        const char *expected;
    } rows[] = {
        {"f", 1, nullptr, "Zg=="},
        {"fo", 2, nullptr, "Zm8="},
        {"foo", 3, nullptr, "Zm9v"},
        {"f", 1, "Basic ", "Basic Zg=="},
        {"fo", 2, "Basic ", "Basic Zm8="},
        {"foo", 3, "Basic ", "Basic Zm9v"},
        {"\xff\xfe\xfd\x00", 4, "", "//79AA=="},
        {"user:pass", 9, "Basic ", "Basic dXNlcjpwYXNz"},
        {"x", 0, "Basic ", "<null>"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(Take(Base64Encode(row.bytes, row.length, row.prefix)), row.expected);
    }
}

TEST(Base64, DecodesAcrossLineBreaksAndRefusesMalformedText)
{
    struct Row {
        const char *name;
        const char *text;
        int expectedResult;
        const char *expected; // decoded bytes when accepted
    } rows[] = {
        {"plain", "Zm9vYmFy", 0, "foobar"},
        {"one fill", "Zm9vYg==", 0, "foob"},
        {"two fills", "Zm9vYmE=", 0, "fooba"},
        {"LF breaks", "Zm9v\nYmFy\n", 0, "foobar"},
        {"CRLF breaks", "Zm9v\r\nYmFy\r\n", 0, "foobar"},
        {"blanks before a break", "Zm9v  \r\nYmFy \t\n", 0, "foobar"},
        {"blanks at the end", "Zm9vYmFy   ", 0, "foobar"},
        {"nothing", "", 0, ""},
        {"only breaks", "\n\r\n", 0, ""},
        {"blank inside a line", "Zm9v YmFy", -1, nullptr},
        {"blank at line start", " Zm9vYmFy", -1, nullptr},
        {"three fills", "Zm9===", -1, nullptr},
        {"character after fill", "Zm9=vYmF", -1, nullptr},
        {"fill alone", "==", -1, nullptr},
        {"partial group", "Zm9vY", -1, nullptr},
        {"fill in a partial group", "Zm=", -1, nullptr},
        {"outside the alphabet", "Zm9v*mFy", -1, nullptr},
        {"high byte", "Zm9v\xc3\xa9mFy", -1, nullptr},
        {"lone CR", "Zm9v\rYmFy", -1, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        unsigned char out[32];
        size_t outLength = 12345;
        const int rc = Base64DecodeBuffer(out, sizeof out, &outLength, row.text, strlen(row.text));
        EXPECT_EQ(rc, row.expectedResult);
        if (row.expected) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(out), outLength), row.expected);
        } else {
            EXPECT_EQ(outLength, 12345u); // a refusal reports no size
        }
    }
}

TEST(Base64, NeverWritesPastTheReportedSize)
{
    const char *text = "Zm9vYmE=";
    size_t needed = 0;
    EXPECT_EQ(Base64DecodeBuffer(nullptr, 0, &needed, text, strlen(text)), -1);
    EXPECT_EQ(needed, 5u);

    unsigned char out[16];
    memset(out, 0xEE, sizeof out);
    size_t length = 0;
    EXPECT_EQ(Base64DecodeBuffer(out, needed - 1, &length, text, strlen(text)), -1);
    EXPECT_EQ(length, needed);
    EXPECT_EQ(out[0], 0xEE); // too small: nothing written

    EXPECT_EQ(Base64DecodeBuffer(out, needed, &length, text, strlen(text)), 0);
    EXPECT_EQ(length, needed);
    for (size_t i = needed; i < sizeof out; ++i)
        EXPECT_EQ(out[i], 0xEE) << i;

    // Only the given length is read.
    EXPECT_EQ(Base64DecodeBuffer(out, sizeof out, &length, "Zm9vJUNK", 4), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), length), "foo");
}

TEST(Base64, DecodeAllocatesAndRoundTrips)
{
    for (size_t n = 1; n < 70; ++n) {
        Bytes data(n);
        for (size_t i = 0; i < n; ++i)
            data[i] = static_cast<unsigned char>(i * 37 + n);
        char *text = Base64Encode(data.data(), n, nullptr);
        ASSERT_NE(text, nullptr);
        size_t length = 0;
        auto *decoded = static_cast<unsigned char *>(Base64Decode(text, strlen(text), &length));
        ASSERT_NE(decoded, nullptr) << n;
        EXPECT_EQ(Bytes(decoded, decoded + length), data);
        FreeMem(decoded);
        FreeMem(text);
    }
    size_t length = 7;
    EXPECT_EQ(Base64Decode("", 0, &length), nullptr);
    EXPECT_EQ(Base64Decode("\n", 1, &length), nullptr);
    EXPECT_EQ(Base64Decode("Zm9v YmFy", 9, &length), nullptr);
    EXPECT_EQ(Base64Decode(nullptr, 4, &length), nullptr);
}

// The obscured layout, read back independently: text, check value (LE),
// key; the first L + 4 bytes XOR-ed with the key from the end down.
Bytes DecodeBlock(const char *obscured)
{
    size_t length = 0;
    auto *block = static_cast<unsigned char *>(Base64Decode(obscured, strlen(obscured), &length));
    Bytes bytes(block, block + length);
    FreeMem(block);
    return bytes;
}

std::string EncodeBlock(const Bytes &block)
{
    return Take(Base64Encode(block.data(), block.size(), nullptr));
}

void XorWithKey(Bytes &block)
{
    const size_t last = block.size() - 5;
    for (size_t p = 0; p <= last; ++p)
        block[p] ^= block[block.size() - 4 + (last - p) % 4];
}

TEST(ObscuredText, RoundTripsAndHasTheDocumentedLayout)
{
    EXPECT_EQ(ObscureString(nullptr), nullptr);
    EXPECT_EQ(ObscureString(""), nullptr);
    EXPECT_EQ(UnobscureString(nullptr), nullptr);

    const std::string one = Take(ObscureString("a"));
    EXPECT_EQ(one.size(), 12u); // base64 of 9 bytes

    for (const char *text : {"a", "admin", "p@ss word with blanks", "\xc3\xa9t\xc3\xa9"}) {
        SCOPED_TRACE(text);
        char *first = ObscureString(text);
        char *second = ObscureString(text);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_STRNE(first, second); // a new key each time
        EXPECT_EQ(Take(UnobscureString(first)), text);
        EXPECT_EQ(Take(UnobscureString(second)), text);

        Bytes block = DecodeBlock(first);
        const size_t length = strlen(text);
        ASSERT_EQ(block.size(), length + 8);
        for (size_t i = length + 4; i < length + 8; ++i)
            EXPECT_NE(block[i], 0); // key bytes are never zero
        // So no byte of the text stands in its place in the clear, whatever
        // the key (the base64 form may still hold the text's letters).
        for (size_t i = 0; i < length; ++i)
            EXPECT_NE(block[i], static_cast<unsigned char>(text[i])) << "byte " << i;
        XorWithKey(block);
        EXPECT_EQ(std::string(block.begin(), block.begin() + length), text);
        const uint32_t check = block[length] | block[length + 1] << 8 | block[length + 2] << 16 |
                               static_cast<uint32_t>(block[length + 3]) << 24;
        EXPECT_EQ(check, ObscureCheckValue(reinterpret_cast<const unsigned char *>(text), length));
        FreeMem(first);
        FreeMem(second);
    }
}

TEST(ObscuredText, TamperedOrShortTextRefused)
{
    const char *text = "secret";
    char *obscured = ObscureString(text);
    const Bytes block = DecodeBlock(obscured);
    FreeMem(obscured);
    // Any change before the key -- text or check value -- is caught.
    for (size_t p = 0; p < block.size() - 4; ++p) {
        Bytes tampered = block;
        tampered[p] ^= 0x20;
        EXPECT_EQ(UnobscureString(EncodeBlock(tampered).c_str()), nullptr) << p;
    }
    EXPECT_EQ(UnobscureString("not base64!"), nullptr);
    const Bytes seven(7, 1);
    EXPECT_EQ(UnobscureString(EncodeBlock(seven).c_str()), nullptr);

    // Exactly 8 bytes with a matching check value is the empty text.
    Bytes empty(8, 0);
    const uint32_t check = ObscureCheckValue(nullptr, 0);
    for (int i = 0; i < 4; ++i) {
        empty[i] = static_cast<unsigned char>(check >> (8 * i));
        empty[4 + i] = static_cast<unsigned char>(0x11 * (i + 1));
    }
    XorWithKey(empty);
    EXPECT_EQ(Take(UnobscureString(EncodeBlock(empty).c_str())), "");
}

TEST(ObscuredText, DuplicateString)
{
    EXPECT_EQ(Take(DuplicateString(nullptr)), "");
    EXPECT_EQ(Take(StrDup("abc")), "abc");
}

} // namespace
