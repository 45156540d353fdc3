/*
 * Checks the encryption and decryption of application tokens, and the text form of a GUID, against
 * known answers from the shared test support. The cipher tests go through one helper that fills a
 * request form, passes it to EncryptDecrypt and hands the form back, so return code, output and IV
 * are read from the same object. The system UUID enters the key as well, so a test that wants
 * another key takes the SMBIOS table away before the call.
 */
#include "apptoken/guidtotext.h"
#include "apptoken/tpmutilitycfgimpl.h"

#include "apptoken_testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace apptokentest;
using Zol::VNIC::EncryptDecryptResponseForm;
using Zol::VNIC::TPMUtilityCFGImpl;

std::string Str(const Bytes &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class TokenCipher : public AppTokenRootTest {
protected:
    // The default IV 10..1F and the key 20..3F are the bytes the fake TPM hands out in the store
    // tests, which lets both suites expect the same ciphertexts.
    EncryptDecryptResponseForm Run(bool encrypt, const Bytes &input, const std::string &salt = kSalt,
                                   const Bytes &iv = Range(0x10, 16))
    {
        EncryptDecryptResponseForm form;
        form.hostAppId = zrsrv::String(kAgentId);
        form.aesKey = Range(0x20, 32);
        form.iv = iv;
        form.salt = Text(salt);
        form.input = input;
        form.encrypt = encrypt;
        TPMUtilityCFGImpl utility;
        utility.EncryptDecrypt(form);
        return form;
    }
};

TEST(GuidText, LittleEndianGroupsThenBytesInUpperCase)
{
    // The first three groups are read as little-endian numbers, so the leading bytes 00 11 22 33
    // print as 33221100; the last eight bytes keep their order.
    EXPECT_STREQ(Zol::VNIC::GuidToText(kUuid).GetText(), "33221100-5544-7766-8899-AABBCCDDEEFF");
    const uint8_t zero[16] = {};
    EXPECT_STREQ(Zol::VNIC::GuidToText(zero).GetText(), "00000000-0000-0000-0000-000000000000");
}

TEST_F(TokenCipher, EncryptsUnderTheFirstKeyOnFixedInputs)
{
    const EncryptDecryptResponseForm form = Run(true, Text(kTokenA));
    ASSERT_EQ(form.returnCode, 0);
    EXPECT_EQ(form.output, FromHex(kTokenA384));
    // The IV of the form is the blob's: the cipher works on a copy.
    EXPECT_EQ(form.iv, Range(0x10, 16));
}

TEST_F(TokenCipher, KeyDependsOnTheSystemUuid)
{
    // A missing table is no error: encryption succeeds with a zero UUID in the key.
    RemoveSmbiosTable();
    const EncryptDecryptResponseForm form = Run(true, Text(kTokenA));
    ASSERT_EQ(form.returnCode, 0);
    EXPECT_EQ(form.output, FromHex(kTokenA384ZeroUuid));
}

TEST_F(TokenCipher, DecryptsTokensUnderEitherKey)
{
    const struct {
        const char *name;
        const char *ciphertext;
        const char *token;
    } cases[] = {{"first key", kTokenA384, kTokenA},
                 {"older SHA-256 key", kTokenA256, kTokenA},
                 {"second token", kTokenB384, kTokenB}};
    for (const auto &c : cases) {
        const EncryptDecryptResponseForm form = Run(false, FromHex(c.ciphertext));
        EXPECT_EQ(form.returnCode, 0) << c.name;
        EXPECT_EQ(Str(form.output), c.token) << c.name;
    }
}

// Neither key gives 32 hexadecimal characters: a wrong salt, a changed
// system UUID or a damaged slot is reported, not answered with garbage.
TEST_F(TokenCipher, ResultThatIsNoTokenUnderEitherKeyIsAFailure)
{
    EXPECT_EQ(Run(false, FromHex(kTokenA384), "another salt").returnCode, ZRSRV_RC_EncryptDecryptFailed);
    EXPECT_TRUE(Run(false, FromHex(kTokenA384), "another salt").output.empty());
    // Thirty-two bytes is the length of a token, so it is the check of the decrypted characters
    // that turns this input down, not its size.
    EXPECT_EQ(Run(false, Bytes(32, 0)).returnCode, ZRSRV_RC_EncryptDecryptFailed);
    EXPECT_EQ(Run(false, Bytes()).returnCode, ZRSRV_RC_EncryptDecryptFailed);
    // Comes last because it changes the key for the rest of the test.
    RemoveSmbiosTable();
    EXPECT_EQ(Run(false, FromHex(kTokenA384)).returnCode, ZRSRV_RC_EncryptDecryptFailed);
}

TEST_F(TokenCipher, KeepsTheInputLengthAndRefusesABadIv)
{
    // Nothing is padded to whole 16-byte blocks: 31 bytes give 31 and 33 give 33.
    EXPECT_EQ(Run(true, Bytes(31, 'a')).output.size(), 31u);
    EXPECT_EQ(Run(true, Bytes(33, 'a')).output.size(), 33u);
    // An IV one byte short of a block ends as a return code with no output, not as an exception
    // the caller must catch.
    const EncryptDecryptResponseForm form = Run(true, Text(kTokenA), kSalt, Range(0x10, 15));
    EXPECT_EQ(form.returnCode, ZRSRV_RC_ExceptionCaught);
    EXPECT_TRUE(form.output.empty());
}

TEST_F(TokenCipher, DecryptionLinesNameTheKeyTried)
{
    DebugLogCapture log(m_root + "/debug.log");
    Run(false, FromHex(kTokenA256));
    Run(false, FromHex(kTokenA384), "another salt");
    log.Stop();
    const std::string prefix = "TPMLOG TPMUtility::EncryptDecrypt : hostAppId:\"XX06f8\", ";
    // The first run fails under the first key and succeeds under the second; the other run fails
    // under both. Each therefore leaves three lines.
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{
                                 prefix + "InfoMessage:\"Trying with default-384\"",
                                 prefix + "InfoMessage:\"Not a valid char hex, try with 256\"",
                                 prefix + "InfoMessage:\"Success\"",
                                 prefix + "InfoMessage:\"Trying with default-384\"",
                                 prefix + "InfoMessage:\"Not a valid char hex, try with 256\"",
                                 prefix + "ErrorMessage:\"Default-256 not a valid char hex\"",
                             }));
    EXPECT_EQ(log.Text().find(kSalt), std::string::npos);
    EXPECT_EQ(log.Text().find(kTokenA), std::string::npos);
}

} // namespace
