// Hex, the two AES text schemes and base64 of the platform utilities. The
// expected cipher texts were computed outside the project (Python's
// cryptography package, AES-CBC with a zero IV over the exact bytes each
// scheme lays out), so they pin the byte layouts that stored files and the
// update manager depend on.
#include "logger_testsupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace testsupport;

namespace {

// Bytes 0x00 to 0x1f; AES-128 takes the first 32 digits (0x00 to 0x0f).
const QString kKey = QStringLiteral("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

// Each row holds a label for failure messages, the digits to decode and the bytes expected from
// them. The bytes need a type that carries its own length, since some of them contain 0x00.
struct HexCase
{
    const char *name;
    QByteArray text;
    QByteArray bytes;
};

// Two characters make one byte, and a character that is no digit contributes 0 instead of stopping
// the decoding: "zz1g" gives 0x00 from "zz" and 0x10 from "1g". "abc" gives 0xab alone, because
// the "c" has no partner.
TEST(HexEncoding, DecodesDigitPairsOfEitherCaseAndCountsOtherCharactersAsZero)
{
    // The expected bytes are given with an explicit length, as a plain literal would end at its
    // first 0x00 and "\x00\xff..." would become empty. fromRawData does not copy, which is fine
    // here because string literals live for the whole run.
    const HexCase cases[] = {
        {"lower case", "00ff7f80", QByteArray::fromRawData("\x00\xff\x7f\x80", 4)},
        {"upper case", "00FF7F80", QByteArray::fromRawData("\x00\xff\x7f\x80", 4)},
        {"non-digits count as zero", "zz1g", QByteArray::fromRawData("\x00\x10", 2)},
        {"final odd digit ignored", "abc", QByteArray::fromRawData("\xab", 1)},
        {"empty", "", QByteArray()},
    };
    for (const HexCase &c : cases)
        EXPECT_EQ(CGlobal::hexDecode(c.text), c.bytes) << c.name;
    // Encoding yields lower case digits, so 0xCD comes out as "cd", and small bytes keep their
    // leading zero, so 0x09 comes out as "09".
    EXPECT_EQ(CGlobal::hexEncode(QByteArray::fromRawData("\x00\xab\xCD\x09", 4)), QByteArray("00abcd09"));
}

// Shared by both AES suites. The name also becomes part of the test name, so it has to be unique
// within its suite and free of blanks and punctuation.
struct SchemeCase
{
    const char *name;
    QString text;
    QString cipherHex;
};

// The suite is empty but needed: googletest ties a value list to a suite by its name, so each
// scheme needs its own class to have its own known answers.
class Aes256Scheme : public ::testing::TestWithParam<SchemeCase>
{
};

// The fixed cipher text guards the stored format, while reading back guards the removal of the
// fill. A round trip alone would still pass if both directions changed their layout together. For
// "pevra", 5 bytes of text and 27 zero bytes make one unit of 32, and exactly the five characters
// must return.
TEST_P(Aes256Scheme, MatchesTheIndependentCipherTextAndReadsBack)
{
    const SchemeCase &c = GetParam();
    QString cipherHex;
    // The last argument false means that the input is plain text and not hex digits. ASSERT is
    // used because the lines below work on the output.
    ASSERT_TRUE(CGlobal::encryptToHex(c.text, kKey, cipherHex, false));
    // An exact comparison is possible because the IV is fixed: the same text and key give the same
    // digits on each run.
    EXPECT_EQ(cipherHex, c.cipherHex);
    QString text;
    ASSERT_TRUE(CGlobal::decryptFromHex(cipherHex, kKey, text, false));
    EXPECT_EQ(text, c.text);
}

// 1 to 32 zero bytes always follow the text: an empty text and a text of
// exactly 32 bytes both gain a whole block of 32.
INSTANTIATE_TEST_SUITE_P(
    KnownAnswers, Aes256Scheme,
    ::testing::Values(
        SchemeCase{"EmptyTextIsOneFillBlock", QString(),
                   QStringLiteral("f29000b62a499fd0a9f39a6add2e7780d4e96925c0bfcffb52f8a187ee774aab")},
        SchemeCase{"FiveBytes", QStringLiteral("pevra"),
                   QStringLiteral("bc8c5cf7a4d65555dbb69efb3c68f9bfd0fbd999710995df5e3ea251912e7714")},
        SchemeCase{"ThirtyTwoBytesGainAWholeFillBlock", QStringLiteral("0123456789abcdef0123456789abcdef"),
                   QStringLiteral("d8c95758e3353e530fa52bd10e73b9866860b2ed711f57faa56e41d7e0e84aa2"
                                  "259063c2500e6b4022b80bed1a3a307b93aa858238f14e4ed13a5bf4477cd199")},
        SchemeCase{"NonAsciiTextAsUtf8", QString::fromUtf8("Grüße"),
                   QStringLiteral("260306f886334f3741ce6afab3e883f531b75cf8c34e05280ccde80f874b0b65")}),
    [](const ::testing::TestParamInfo<SchemeCase> &info) { return std::string(info.param.name); });

// A separate suite, since this scheme has another layout and other expected values than the
// 256-bit one for the same text and key digits.
class Aes128Scheme : public ::testing::TestWithParam<SchemeCase>
{
};

// Only the encrypting direction is checked. "pevra" has n = 5, so p = 11: a lead block of 16
// bytes, then 5 bytes of text and 11 of fill give 32 bytes, which are the 64 digits expected.
TEST_P(Aes128Scheme, MatchesTheIndependentCipherText)
{
    const SchemeCase &c = GetParam();
    QString cipherHex;
    // This call reports success as 0, not as true, and takes the output before the key, unlike
    // encryptToHex. Swapping the two QString arguments would go unnoticed by their types.
    ASSERT_EQ(CGlobal::encryptToHex128(c.text, cipherHex, kKey), 0);
    EXPECT_EQ(cipherHex, c.cipherHex);
}

// A block of p bytes of value p, the text, then p bytes of value p, with
// p = (16 - n mod 16) mod 16.
INSTANTIATE_TEST_SUITE_P(
    KnownAnswers, Aes128Scheme,
    ::testing::Values(
        SchemeCase{"EmptyTextIsOneZeroBlock", QString(), QStringLiteral("c6a13b37878f5b826f4f8162a1c8d879")},
        SchemeCase{"FiveBytesTakeElevens", QStringLiteral("pevra"),
                   QStringLiteral("79f8cc240182dd7f2d89f7e778b7ee3084358320989ffbb1ac254fdfd6a23956")},
        SchemeCase{"SixteenBytesAfterAZeroBlock", QStringLiteral("0123456789abcdef"),
                   QStringLiteral("c6a13b37878f5b826f4f8162a1c8d8797fc41823e913cb8b2566e102ecb9da20")},
        SchemeCase{"TextAsLatin1", QString::fromUtf8("café"),
                   QStringLiteral("75f8ca79ea87485da093bc682c3134bcc244da7e6adb2df9a26e7b10ab9fe251")}),
    [](const ::testing::TestParamInfo<SchemeCase> &info) { return std::string(info.param.name); });

// The 128-bit scheme turns its text into Latin-1, which loses characters: the euro sign has no
// Latin-1 code and is encrypted as "?". Such a text cannot be recovered from its cipher text.
TEST(Aes128SchemeText, CharactersOutsideLatin1BecomeQuestionMarksAndAnEmptyKeyIsRefused)
{
    QString outside;
    QString marked;
    ASSERT_EQ(CGlobal::encryptToHex128(QString::fromUtf8("caf€"), outside, kKey), 0);
    ASSERT_EQ(CGlobal::encryptToHex128(QStringLiteral("caf?"), marked, kKey), 0);
    // Equal cipher texts prove equal bytes before encryption, because key and IV are the same in
    // both calls.
    EXPECT_EQ(outside, marked);

    // A refused call returns 1 and leaves the output as it was. The 256-bit scheme differs here:
    // it accepts an empty key text and treats it as the zero key.
    QString untouched = QStringLiteral("before");
    EXPECT_EQ(CGlobal::encryptToHex128(QStringLiteral("x"), untouched, QString()), 1);
    EXPECT_EQ(untouched, QStringLiteral("before"));
}

// The last decrypted byte is read as a count of bytes to drop if it is below 32. The zero fill of
// the 256-bit scheme ends in 0, so nothing is dropped for it, and the fill is still there in the
// raw result.
TEST(Aes256Decryption, DropsTheLastByteCountOnlyWhenItIsBelow32)
{
    // Computed outside the project: 27 bytes "A" then five bytes of value 5,
    // one block under kKey.
    const QByteArray endsInFive = CGlobal::hexDecode(
        "72ada3664473c418c917a496fcc3706669b54349f5c026a5fb081cc39d380552");
    QByteArray plaintext;
    ASSERT_TRUE(CGlobal::aes256Decrypt(endsInFive, kKey, plaintext));
    // The last byte is 5, so five of the 32 bytes go and 27 remain.
    EXPECT_EQ(plaintext, QByteArray(27, 'A'));

    QByteArray cipher;
    // A blank has the value 32, the smallest one that no longer counts as a fill length. It is
    // placed as byte 32 of the text so that it ends the first unit.
    ASSERT_TRUE(CGlobal::aes256Encrypt(QByteArray(31, 'A') + QByteArray(1, ' ') + QByteArray(32, 'B'), kKey, cipher));
    // In CBC a block depends only on itself and the blocks before it, so the first 32 cipher bytes
    // decrypt on their own. The cut makes the blank the last byte seen by the decryption.
    ASSERT_TRUE(CGlobal::aes256Decrypt(cipher.left(32), kKey, plaintext));
    EXPECT_EQ(plaintext, QByteArray(31, 'A') + QByteArray(1, ' ')) << "32 is not a fill count";
}

// The unit is 32 bytes, not the AES block of 16: sizes 16 and 48 are whole AES blocks and are
// still refused. Size 0 is refused too, as even an empty text encrypts to one full unit.
TEST(Aes256Decryption, RefusesCipherTextsThatAreNotWholeFillUnits)
{
    // The refusals are logged, so the test sets up a root directory and logging of its own before
    // the loop; the last check reads the log file below that root.
    TempRoot root;
    SyslogRecorder syslog;
    root.makeDirectory(QStringLiteral("/opt/pevra/tmp"));
    CGlobal::initializeLogging(QStringLiteral("pevra"));
    for (const int size : {0, 16, 31, 33, 48}) {
        // The two functions treat their output differently on failure. aes256Decrypt empties it,
        // which the old content makes visible, while decryptFromHex leaves the caller's text
        // alone.
        QByteArray plaintext("left over");
        EXPECT_FALSE(CGlobal::aes256Decrypt(QByteArray(size, 'x'), kKey, plaintext)) << size;
        EXPECT_TRUE(plaintext.isEmpty()) << size;
        QString text = QStringLiteral("kept");
        EXPECT_FALSE(CGlobal::decryptFromHex(QString::fromLatin1(QByteArray(size, 'x').toHex()), kKey, text, false));
        EXPECT_EQ(text, QStringLiteral("kept"));
    }
    EXPECT_TRUE(readAll(root.real(CGlobal::mainLogFilePath())).contains(":: Decryption failed.\n"));
}

// Each short key text must act exactly like its written-out form of 64 digits. "a5" stands for the
// byte 0xa5 followed by 31 zero bytes, and "zz01" for 0x00, 0x01 and 30 zero bytes.
TEST(AesKeyText, DigitsMissingFromAShortKeyTextCountAsZero)
{
    struct Case { const char *name; QString shortKey; QString fullKey; };
    const Case cases[] = {
        {"empty text is the zero key", QString(), QString(64, QLatin1Char('0'))},
        {"two digits", QStringLiteral("a5"), QStringLiteral("a5") + QString(62, QLatin1Char('0'))},
        {"non-digits count as zero", QStringLiteral("zz01"), QStringLiteral("0001") + QString(60, QLatin1Char('0'))},
        {"digits past 64 are not used", kKey + QStringLiteral("ffff"), kKey},
    };
    for (const Case &c : cases) {
        QString fromShort;
        QString fromFull;
        ASSERT_TRUE(CGlobal::encryptToHex(QStringLiteral("text"), c.shortKey, fromShort, false)) << c.name;
        ASSERT_TRUE(CGlobal::encryptToHex(QStringLiteral("text"), c.fullKey, fromFull, false)) << c.name;
        EXPECT_EQ(fromShort, fromFull) << c.name;
        QString short128;
        QString full128;
        // The empty key text is left out for the 128-bit scheme, which refuses it with 1 instead
        // of using the zero key.
        if (!c.shortKey.isEmpty()) {
            ASSERT_EQ(CGlobal::encryptToHex128(QStringLiteral("text"), short128, c.shortKey), 0) << c.name;
            ASSERT_EQ(CGlobal::encryptToHex128(QStringLiteral("text"), full128, c.fullKey), 0) << c.name;
            EXPECT_EQ(short128, full128) << c.name;
        }
    }
}

// "7065767261" spells the bytes of "pevra", so both calls must encrypt the same five bytes.
TEST(AesHexInput, HexInputIsEncryptedAsItsBytesAndHexOutputKeepsTheFill)
{
    QString fromHex;
    QString fromText;
    ASSERT_TRUE(CGlobal::encryptToHex(QStringLiteral("7065767261"), kKey, fromHex, true));
    ASSERT_TRUE(CGlobal::encryptToHex(QStringLiteral("pevra"), kKey, fromText, false));
    EXPECT_EQ(fromHex, fromText);
    QString hexOut;
    // With hex output the zero fill is not removed, since zero bytes may belong to binary data. A
    // caller has to know the real length.
    ASSERT_TRUE(CGlobal::decryptFromHex(fromHex, kKey, hexOut, true));
    // 10 digits of data and 27 fill bytes, which are 54 digits, make up the 64 digits of one unit.
    EXPECT_EQ(hexOut, QStringLiteral("7065767261") + QString(54, QLatin1Char('0')));
}

// --- base64 -----------------------------------------------------------------

QByteArray patternBytes(int length)
{
    QByteArray bytes(length, '\0');
    // The values run 11, 48, 85, 122, 159 and so on, modulo 256. As 37 is odd, no value repeats
    // within 256 bytes, so a swapped or lost byte shows up, and values above 127 are covered as
    // well.
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return bytes;
}

// The lengths cover all three remainders modulo 3, and with them endings with no, one and two fill
// characters. Qt's own encoder serves as the independent reference.
TEST(Base64Helpers, AllocatedFormsRoundTripEveryLengthTo100)
{
    for (int length = 1; length <= 100; ++length) {
        const QByteArray bytes = patternBytes(length);
        const std::optional<QByteArray> text = CGlobal::base64EncodeAlloc(bytes);
        ASSERT_TRUE(text.has_value()) << length;
        EXPECT_EQ(*text, bytes.toBase64()) << length;
        const std::optional<QByteArray> back = CGlobal::base64DecodeAlloc(*text);
        ASSERT_TRUE(back.has_value()) << length;
        EXPECT_EQ(*back, bytes) << length;
    }
    // Encoding nothing gives an absent value, with or without a prefix, so no bare "Basic " is
    // produced. Decoding differs: there the empty text is valid and gives empty bytes.
    EXPECT_FALSE(CGlobal::base64EncodeAlloc(QByteArray()).has_value());
    EXPECT_FALSE(CGlobal::base64EncodeAlloc(QByteArray(), "Basic ").has_value());
    // The prefix is put in front as it is; only "user:pw" is encoded.
    EXPECT_EQ(CGlobal::base64EncodeAlloc("user:pw", "Basic ").value_or(QByteArray()), QByteArray("Basic dXNlcjpwdw=="));
}

// Each text goes through both decoding forms, which must agree on what is valid. "cGV2" holds
// "pev" and "cmE=" holds "ra", so the valid variants differ only in where line breaks and blanks
// stand.
TEST(Base64Helpers, DecodingAcceptsLineBreaksAndTrailingBlanksAndRefusesTheRest)
{
    struct Case { const char *name; QByteArray text; bool valid; QByteArray bytes; };
    const Case cases[] = {
        {"plain", "cGV2cmE=", true, "pevra"},
        {"LF between lines", "cGV2\ncmE=", true, "pevra"},
        {"CR LF and blanks before the break", "cGV2  \r\ncmE=\r\n", true, "pevra"},
        {"blanks at the end", "cGV2cmE= \t", true, "pevra"},
        {"empty text", "", true, ""},
        {"blank inside a line", "cGV2 cmE=", false, ""},
        {"lone carriage return", "cGV2\rcmE=", false, ""},
        {"three fill characters", "cGV===", false, ""},
        {"character after a fill character", "cGV2cm=E", false, ""},
        {"outside the alphabet", "cGV2c-E=", false, ""},
        {"byte above 127", "cGV2cm\xc3\xa9", false, ""},
        {"partial group", "cGV2c", false, ""},
    };
    for (const Case &c : cases) {
        const std::optional<QByteArray> bytes = CGlobal::base64DecodeAlloc(c.text);
        ASSERT_EQ(bytes.has_value(), c.valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(*bytes, c.bytes) << c.name;
        }
        // 16 bytes are more than any row needs, so a -1 here means an invalid text and never a
        // lack of room.
        char buffer[16] = {};
        // The start value 99 matches no real length, which shows whether the call wrote to it.
        size_t written = 99;
        EXPECT_EQ(CGlobal::base64DecodeInto(buffer, sizeof buffer, written, c.text.constData(),
                                            static_cast<size_t>(c.text.size())),
                  c.valid ? 0 : -1)
            << c.name;
        // An invalid text leaves the count untouched, whereas a buffer that is too small sets it
        // to the size needed.
        EXPECT_EQ(written, c.valid ? static_cast<size_t>(c.bytes.size()) : 99u) << c.name;
    }
}

// The sizes are chosen one below and exactly at the limit. Five bytes need two groups of four
// characters, and the encoder adds a terminating NUL: 9 in all.
TEST(Base64Helpers, BuffersTooSmallTellTheRoomNeeded)
{
    const QByteArray bytes("pevra");
    char small[8];
    size_t written = 0;
    EXPECT_EQ(CGlobal::base64EncodeInto(small, sizeof small, written, bytes.constData(), 5), -1);
    EXPECT_EQ(written, 9u) << "eight characters and the terminator";
    char exact[9];
    ASSERT_EQ(CGlobal::base64EncodeInto(exact, sizeof exact, written, bytes.constData(), 5), 0);
    // On success the count leaves out the terminator, so it is 8 here although the failed call
    // asked for 9.
    EXPECT_EQ(written, 8u);
    EXPECT_STREQ(exact, "cGV2cmE=");

    // Decoded data gets no terminator, so 5 bytes of room are enough for 5 bytes, and 4 are
    // refused with the count set to 5.
    unsigned char decoded[5] = {};
    EXPECT_EQ(CGlobal::base64DecodeInto(decoded, 4, written, exact, 8), -1);
    EXPECT_EQ(written, 5u);
    ASSERT_EQ(CGlobal::base64DecodeInto(decoded, sizeof decoded, written, exact, 8), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(decoded), 5), bytes);
}

// --- obscured text ------------------------------------------------------------

TEST(ObscuredHelpers, RoundTripAndLayout)
{
    // The layout is the text, 4 check bytes and 4 key bytes, all as base64. An empty text is
    // refused, and so is one whose first byte is NUL, because nothing stands before it.
    EXPECT_FALSE(CGlobal::obscureString(QByteArray()).has_value());
    EXPECT_FALSE(CGlobal::obscureString(QByteArray("\0abc", 4)).has_value()) << "the text ends at its NUL";
    for (const QByteArray &text : {QByteArray("a"), QByteArray("p@ss:word"), QByteArray("Grüße"), QByteArray(100, 'x')}) {
        const std::optional<QByteArray> obscured = CGlobal::obscureString(text);
        ASSERT_TRUE(obscured.has_value());
        const std::optional<QByteArray> block = CGlobal::base64DecodeAlloc(*obscured);
        ASSERT_TRUE(block.has_value());
        // For "a" the block has 1 + 8 = 9 bytes, with the key in bytes 5 to 8.
        ASSERT_EQ(block->size(), text.size() + 8);
        // The scrambling is an XOR with the key bytes, so a zero key byte would leave the bytes it
        // meets unchanged.
        for (int i = text.size() + 4; i < block->size(); ++i)
            EXPECT_NE(block->at(i), '\0') << "key bytes are never zero";
        EXPECT_EQ(CGlobal::unobscureString(*obscured).value_or("absent"), text);
    }
}

// Damage must give an absent value and not a wrong text, so callers can rely on has_value().
TEST(ObscuredHelpers, TamperedShortOrInvalidTextsAreAbsent)
{
    const std::optional<QByteArray> obscured = CGlobal::obscureString("secret");
    ASSERT_TRUE(obscured.has_value());
    const QByteArray block = CGlobal::base64DecodeAlloc(*obscured).value_or(QByteArray());
    // 6 bytes of text, 4 of check and 4 of key.
    ASSERT_EQ(block.size(), 14);
    // Every byte before the key takes part in the check.
    for (int i = 0; i < block.size() - 4; ++i) {
        // A fresh copy in each round keeps the damage to a single bit of a single byte; flipping a
        // bit always changes the byte, whatever the random-looking content is.
        QByteArray tampered = block;
        tampered[i] = static_cast<char>(tampered[i] ^ 0x01);
        EXPECT_FALSE(CGlobal::unobscureString(tampered.toBase64()).has_value()) << "byte " << i;
    }
    // Seven bytes are valid base64 but cannot hold the 8 bytes of check and key.
    EXPECT_FALSE(CGlobal::unobscureString(QByteArray(7, 'A').toBase64()).has_value());
    EXPECT_FALSE(CGlobal::unobscureString("not base64!").has_value());
    EXPECT_FALSE(CGlobal::unobscureString(QByteArray()).has_value());
}

// Reading accepts an empty text although obscureString never produces one. The block is built by
// hand here, which also pins the byte order of the check and the direction of the key.
TEST(ObscuredHelpers, EightBytesWithAMatchingCheckAreTheEmptyText)
{
    // The check value of no bytes is its start value 5381 (0x00001505),
    // little-endian, scrambled with the key walking down from byte 3.
    const unsigned char key[4] = {0x11, 0x22, 0x33, 0x44};
    // The check bytes are still plain here; the loop below scrambles them in place.
    unsigned char block[8] = {0x05, 0x15, 0x00, 0x00, key[0], key[1], key[2], key[3]};
    // Byte 0 meets key[3] and byte 3 meets key[0]: 0x05 ^ 0x44 = 0x41, 0x15 ^ 0x33 = 0x26, and the
    // two zero bytes become 0x22 and 0x11.
    for (int p = 0; p <= 3; ++p)
        block[p] ^= key[(3 - p) % 4];
    const QByteArray text = QByteArray(reinterpret_cast<const char *>(block), 8).toBase64();
    const std::optional<QByteArray> plain = CGlobal::unobscureString(text);
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->isEmpty());
}

TEST(RandomNonZeroValue, LowByteIsNeverZero)
{
    // If all 256 low bytes were equally likely, 2000 draws would bring about eight zeros, so a
    // missing exclusion would hardly slip through.
    for (int i = 0; i < 2000; ++i)
        ASSERT_NE(CGlobal::randomNonZeroValue() & 0xFF, 0);
}

} // namespace
