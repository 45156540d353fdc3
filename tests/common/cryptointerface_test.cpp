// The session-key object. The random source is "$PEVRA_ROOT/dev/urandom":
// a file of known bytes makes generated keys known, a short one shows a
// short read refused. Expected cipher texts were computed outside the
// project (Python's cryptography package).
#include "logger_testsupport.h"
#include "platform/cryptointerface.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The first 32 digits double as the 16-byte key in the padded scheme test.
const QString kMasterKey = QStringLiteral("000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0");
const QString kSessionKey16 = QStringLiteral("00112233445566778899aabbccddeeff");
const QString kSessionKey32 = QStringLiteral("202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f");

// googletest builds a new fixture for each test, so every test starts with its own root, an empty
// log and no random source until it writes one.
class CryptoInterfaceTest : public ::testing::Test
{
protected:
    // The directories come first, since opening a file for writing does not create missing ones.
    void SetUp() override
    {
        root.makeDirectory(QStringLiteral("/opt/pevra/tmp"));
        root.makeDirectory(QStringLiteral("/dev"));
        CGlobal::initializeLogging(QStringLiteral("pevra"));
    }

    // Replaces the whole content on each call. The file is closed, and so flushed, when the helper
    // returns, before any key is generated from it. A failed ASSERT leaves only this helper, not
    // the calling test.
    void writeRandomSource(const QByteArray &bytes)
    {
        QFile file(root.real(QStringLiteral("/dev/urandom")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Reads the file afresh on each call, so the result holds everything logged so far in the
    // running test.
    QByteArray log() const { return readAll(root.real(CGlobal::mainLogFilePath())); }

    // Exports the key unwrapped. EXPECT is used because ASSERT needs a function returning void; on
    // a failed export the returned text is empty.
    static QString sessionKeyOf(const CCryptoInterface &crypto)
    {
        QString key;
        EXPECT_EQ(crypto.exportKey(CCryptoInterface::SessionKey, key, false), 0);
        return key;
    }

    TempRoot root;
    SyslogRecorder syslog;
};

// Starts at 0xA0 and rises by one, so a key shows which bytes of the source it took. The 40 bytes
// used at most end at 0xC7, without wrapping.
QByteArray countingBytes(int count)
{
    QByteArray bytes(count, '\0');
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(0xA0 + i);
    return bytes;
}

// The source holds more than any key needs: a key must take exactly its size from the start, so
// the 16-byte key is a0 to af. The same bytes are expected in each round because each generation
// reads the file from its beginning.
TEST_F(CryptoInterfaceTest, GeneratedKeysAreTheRandomBytesInHex)
{
    writeRandomSource(countingBytes(40));
    struct Case { int keySize; int type; };
    for (const Case c : {Case{32, CCryptoInterface::SessionKey}, Case{32, CCryptoInterface::MasterKey},
                         Case{16, CCryptoInterface::SessionKey}}) {
        CCryptoInterface crypto(c.keySize);
        ASSERT_EQ(crypto.generateKey(c.type), 0);
        QString key;
        ASSERT_EQ(crypto.exportKey(c.type, key, false), 0);
        EXPECT_EQ(key, QString::fromLatin1(countingBytes(c.keySize).toHex())) << c.keySize << " " << c.type;
    }
}

// A key made from too few random bytes must never come into use. The default key size is 32, so 31
// bytes are the nearest miss.
TEST_F(CryptoInterfaceTest, KeyGenerationNeedsAFullReadAndKeepsTheOldKeyOtherwise)
{
    struct Case { const char *name; bool present; int bytes; const char *message; };
    const Case cases[] = {
        {"short read", true, 31, ":: Unable to read /dev/urandom\n"},
        {"empty source", true, 0, ":: Unable to read /dev/urandom\n"},
        {"no source", false, 0, ":: Unable to open /dev/urandom to generate the key\n"},
    };
    for (const Case &c : cases) {
        // Removed first, so that the row without a source does not find the file of the round
        // before.
        QFile::remove(root.real(QStringLiteral("/dev/urandom")));
        if (c.present)
            writeRandomSource(countingBytes(c.bytes));
        CCryptoInterface crypto;
        // A known key is set beforehand; only then can the test tell that the failed generation
        // left it in place.
        ASSERT_EQ(crypto.importKey(CCryptoInterface::SessionKey, kSessionKey32, false), 0);
        EXPECT_EQ(crypto.generateKey(CCryptoInterface::SessionKey), 1) << c.name;
        EXPECT_EQ(sessionKeyOf(crypto), kSessionKey32) << c.name;
        EXPECT_TRUE(log().contains(c.message)) << c.name;
    }
    EXPECT_TRUE(log().contains("[ERROR] ::") && log().contains(":: Failed to generate key\n"));
}

// Type 2 is neither the session nor the master key. All three operations return 1, name the type
// in the log and leave the caller's text alone.
TEST_F(CryptoInterfaceTest, UnknownKeyTypesAreRefusedWithTheirMessages)
{
    // With a full random source in place, the refusal can only come from the type.
    writeRandomSource(countingBytes(32));
    CCryptoInterface crypto;
    QString key = QStringLiteral("kept");
    EXPECT_EQ(crypto.generateKey(2), 1);
    EXPECT_EQ(crypto.exportKey(2, key, false), 1);
    EXPECT_EQ(crypto.importKey(2, kSessionKey32, true), 1);
    EXPECT_EQ(key, QStringLiteral("kept"));
    const QByteArray text = log();
    EXPECT_TRUE(text.contains(":: Key generation of an unknown type [2] is requested\n"));
    EXPECT_TRUE(text.contains(":: Failed to generate key\n"));
    EXPECT_TRUE(text.contains(":: Export operation of an unknown type [2] is requested\n"));
    EXPECT_TRUE(text.contains(":: Import operation of an unknown type [2] is requested\n"));
}

// Length 0 to 100 crosses the 32-byte unit several times. The second alphabet separates characters
// from bytes: in UTF-8 nine of its letters take 2 bytes and the euro sign 3, so 10 characters are
// 21 bytes.
TEST_F(CryptoInterfaceTest, TextsOfEveryLengthTo100RoundTripUnderAGeneratedKey)
{
    writeRandomSource(countingBytes(32));
    CCryptoInterface crypto;
    ASSERT_EQ(crypto.generateKey(CCryptoInterface::SessionKey), 0);
    const QString alphabets[] = {QStringLiteral("abcdefghij"), QString::fromUtf8("äöüßéèñøå€")};
    for (const QString &alphabet : alphabets) {
        for (int length = 0; length <= 100; ++length) {
            QString text;
            for (int i = 0; i < length; ++i)
                text += alphabet.at(i % alphabet.size());
            QString cipherHex;
            ASSERT_EQ(crypto.encrypt(text, cipherHex), 0) << length;
            // One unit of 32 bytes is 64 hex digits.
            EXPECT_EQ(cipherHex.size() % 64, 0) << length;
            QString back;
            ASSERT_EQ(crypto.decrypt(cipherHex, back), 0) << length;
            EXPECT_EQ(back, text) << length;
        }
    }
}

// 16 and 48 bytes are whole AES blocks but not whole units of 32, and 33 is neither. A session key
// is set so that the length alone is at fault.
TEST_F(CryptoInterfaceTest, DecryptionRefusesTextsThatAreNotWholeFillUnits)
{
    CCryptoInterface crypto;
    ASSERT_EQ(crypto.importKey(CCryptoInterface::SessionKey, kSessionKey32, false), 0);
    for (const int bytes : {16, 48, 33}) {
        QString text = QStringLiteral("kept");
        // Two digits make one byte, hence the doubled count.
        EXPECT_EQ(crypto.decrypt(QString(bytes * 2, QLatin1Char('a')), text), 1) << bytes;
        EXPECT_EQ(text, QStringLiteral("kept"));
    }
}

// The key size given to the constructor selects the scheme. With 16 the result equals the 128-bit
// known answer for "pevra" under the same key digits, so the object adds nothing of its own to the
// format.
TEST_F(CryptoInterfaceTest, SixteenByteKeysUseThePaddedScheme)
{
    CCryptoInterface crypto(16);
    ASSERT_EQ(crypto.importKey(CCryptoInterface::SessionKey, kMasterKey.left(32), false), 0);
    QString cipherHex;
    ASSERT_EQ(crypto.encrypt(QStringLiteral("pevra"), cipherHex), 0);
    EXPECT_EQ(cipherHex, QStringLiteral("79f8cc240182dd7f2d89f7e778b7ee3084358320989ffbb1ac254fdfd6a23956"));

    // A size of 24 passes the constructor and the import; it is the encryption that refuses it,
    // returning 1 and keeping the output.
    CCryptoInterface odd(24);
    ASSERT_EQ(odd.importKey(CCryptoInterface::SessionKey, kMasterKey, false), 0);
    QString untouched = QStringLiteral("kept");
    EXPECT_EQ(odd.encrypt(QStringLiteral("pevra"), untouched), 1);
    EXPECT_EQ(untouched, QStringLiteral("kept"));
    EXPECT_TRUE(log().contains(":: Key Size [24] is not supported\n"));
}

// An empty masterKey means that the sender never imports one.
struct WrappedKeyCase
{
    const char *name;
    int keySize;
    QString sessionKey;
    QString masterKey;
    QString wrapped;
};

// CryptoInterfaceTest already derives from ::testing::Test, so only the parameter interface is
// added. TestWithParam would bring in a second Test base.
class WrappedSessionKey : public CryptoInterfaceTest, public ::testing::WithParamInterface<WrappedKeyCase>
{
};

// Plays both ends of a key exchange: the sender wraps its session key under the master key, and
// the receiver unwraps it with the same master key.
TEST_P(WrappedSessionKey, ExportsTheKnownTextAndImportsBackWithTheFillDigits)
{
    const WrappedKeyCase &c = GetParam();
    CCryptoInterface sender(c.keySize);
    // Skipped for the empty text, to show the state of an object without any master key.
    if (!c.masterKey.isEmpty()) {
        ASSERT_EQ(sender.importKey(CCryptoInterface::MasterKey, c.masterKey, false), 0);
    }
    ASSERT_EQ(sender.importKey(CCryptoInterface::SessionKey, c.sessionKey, false), 0);
    QString wrapped;
    ASSERT_EQ(sender.exportKey(CCryptoInterface::SessionKey, wrapped, true), 0);
    EXPECT_EQ(wrapped, c.wrapped);

    CCryptoInterface receiver(c.keySize);
    // The receiver does import the empty text, which must act as the same zero key the sender
    // used, or the unwrapping below would give another key.
    ASSERT_EQ(receiver.importKey(CCryptoInterface::MasterKey, c.masterKey, false), 0);
    ASSERT_EQ(receiver.importKey(CCryptoInterface::SessionKey, wrapped, true), 0);
    const QString imported = sessionKeyOf(receiver);
    // The fill of the wrapping stays in the imported key: 16 bytes of key and 16 zero bytes export
    // as 64 digits, and a 32-byte key comes back as 128. Comparing the exported texts of both ends
    // would therefore fail.
    EXPECT_EQ(imported, c.sessionKey + QString(c.sessionKey.size(), QLatin1Char('0')));

    // Only the leading digits serve as the key: both ends encrypt alike.
    QString fromSender;
    // Encrypting the same text at both ends shows that the longer stored text does not change the
    // key in use.
    QString fromReceiver;
    ASSERT_EQ(sender.encrypt(QStringLiteral("input file"), fromSender), 0);
    ASSERT_EQ(receiver.encrypt(QStringLiteral("input file"), fromReceiver), 0);
    EXPECT_EQ(fromSender, fromReceiver);
}

// An object that never got a master key wraps under the all-zero key (the
// update manager's input-file key is exported that way).
INSTANTIATE_TEST_SUITE_P(
    KnownAnswers, WrappedSessionKey,
    ::testing::Values(
        WrappedKeyCase{"SixteenByteKey", 16, kSessionKey16, kMasterKey,
                       QStringLiteral("8ea2b7ca516745bfeafc49904b496089664a3455d8e9dbdb03158b52b93c288a")},
        WrappedKeyCase{"ThirtyTwoByteKey", 32, kSessionKey32, kMasterKey,
                       QStringLiteral("61a6936e4e8f101c1cc1f993b542a0d40f6eac919d8c733bee8593bf182cf16c"
                                      "400846286802641ffbad18af2cc8d7add0643e7c8f6a4071c0b927a122c8f3d5")},
        WrappedKeyCase{"NoMasterKeyMeansTheZeroKey", 16, kSessionKey16, QString(),
                       QStringLiteral("1c060f4c9e7ea8d6ca961a2d64c05c1832239d5b8042e121754ab4ac18882877")}),
    [](const ::testing::TestParamInfo<WrappedKeyCase> &info) { return std::string(info.param.name); });

// 48 digits are 24 bytes, not a whole unit of 32, so the unwrapping fails. The earlier session key
// has to survive that, and the import must report 1.
TEST_F(CryptoInterfaceTest, AWrappedKeyThatIsNotWholeFillUnitsKeepsTheSessionKey)
{
    CCryptoInterface crypto;
    ASSERT_EQ(crypto.importKey(CCryptoInterface::MasterKey, kMasterKey, false), 0);
    ASSERT_EQ(crypto.importKey(CCryptoInterface::SessionKey, kSessionKey32, false), 0);
    EXPECT_EQ(crypto.importKey(CCryptoInterface::SessionKey, QString(48, QLatin1Char('f')), true), 1);
    EXPECT_EQ(sessionKeyOf(crypto), kSessionKey32);
    EXPECT_TRUE(log().contains(":: Failed to decrypt the session key\n"));
    // The log is compared as bytes, so the key digits are converted first.
    EXPECT_FALSE(log().contains(kSessionKey32.toLatin1())) << "key material is never logged";
}

} // namespace
