// The TPM layer against a software TPM: what the fake cannot show, that
// the commands mean to a TPM what the layer expects of them.
#include "apptoken/apptokenstore.h"
#include "apptoken/tpmutilitycfgimpl.h"
#include "credentials/base64.h"
#include "runtime/memory.h"
#include "tpm/tpm2.h"
#include "tpm/tpmtbsdevice.h"

#include "apptoken_testsupport.h"
#include "swtpmfixture.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace apptokentest;
using Zol::VNIC::TPM_SYSTEM_IAK_HANDLE;
using Zol::VNIC::TPMUtilityCFGImpl;

Bytes DecodeLines(const zrsrv::String &text)
{
    size_t length = 0;
    void *bytes = Base64Decode(text.GetText(), text.length(), &length);
    Bytes out;
    if (bytes)
        out.assign(static_cast<uint8_t *>(bytes), static_cast<uint8_t *>(bytes) + length);
    FreeMem(bytes);
    return out;
}

// RSASSA-PKCS1-v1_5 with SHA-384 under the public key (n, e), by OpenSSL.
bool VerifiesWithOpenSsl(const Bytes &modulus, uint32_t exponent, const std::string &data, const Bytes &signature)
{
    OSSL_PARAM_BLD *build = OSSL_PARAM_BLD_new();
    BIGNUM *n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM *e = BN_new();
    BN_set_word(e, exponent);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY *key = nullptr;
    bool ok = context && EVP_PKEY_fromdata_init(context) == 1 &&
              EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    ok = ok && EVP_DigestVerifyInit(md, nullptr, EVP_sha384(), nullptr, key) == 1 &&
         EVP_DigestVerify(md, signature.data(), signature.size(), reinterpret_cast<const uint8_t *>(data.data()),
                          data.size()) == 1;
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(n);
    BN_free(e);
    return ok;
}

class OnSwtpm : public AppTokenRootTest {
protected:
    void SetUp() override
    {
        AppTokenRootTest::SetUp();
        ASSERT_TRUE(m_tpm.Start()) << m_tpm.LastError();
        setenv("PEVRA_TPM_TCTI", m_tpm.ConnectionString().c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("PEVRA_TPM_TCTI");
        m_tpm.Stop();
        AppTokenRootTest::TearDown();
    }

    swtpmtest::Swtpm m_tpm;
};

TEST_F(OnSwtpm, RandomBytesComeInTheLengthAsked)
{
    zrsrv::tpm::TpmTbsDevice device;
    ASSERT_TRUE(device.Connect());
    zrsrv::tpm::Tpm2 tpm;
    tpm.SetDevice(&device);
    const Bytes first = tpm.GetRandom(16);
    const Bytes second = tpm.GetRandom(16);
    const Bytes large = tpm.GetRandom(200); // more than one answer holds
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(large.size(), 200u);
    EXPECT_NE(first, second);
    EXPECT_NE(first, Bytes(16, 0));
    device.Close();
    EXPECT_THROW(tpm.GetRandom(16), zrsrv::tpm::TpmError) << "a closed device answers nothing";
}

TEST_F(OnSwtpm, FirstSaveTakesTheBlobsKeyMaterialFromTheTpm)
{
    CreateVitalFile(AgentVitalFile());
    ASSERT_EQ(
        Zol::VNIC::SaveAppToken(zrsrv::String(kAgentId), zrsrv::String(kTokenA), zrsrv::String(kSalt), zrsrv::String()),
        0);
    const Bytes blob = VitalBytes(AgentVitalFile());
    ASSERT_EQ(blob.size(), 770u);
    EXPECT_NE(Bytes(blob.begin() + 30, blob.begin() + 46), Bytes(16, 0));
    EXPECT_NE(Bytes(blob.begin() + 46, blob.begin() + 78), Bytes(32, 0));
    zrsrv::String token;
    ASSERT_EQ(Zol::VNIC::RetrieveAppToken(zrsrv::String(kAgentId), zrsrv::String(kSalt), token), 0);
    EXPECT_STREQ(token.GetText(), kTokenA);
}

TEST_F(OnSwtpm, SignatureVerifiesWithTheKeysPublicPart)
{
    Bytes modulus;
    uint32_t exponent = 0;
    ASSERT_TRUE(m_tpm.ProvisionSigningKey(TPM_SYSTEM_IAK_HANDLE, modulus, exponent)) << m_tpm.LastError();
    ASSERT_EQ(modulus.size(), 256u);

    const std::string data = "login challenge 0001";
    zrsrv::String signature;
    bool isSigned = false;
    DebugLogCapture log(m_root + "/debug.log");
    const int code = Zol::VNIC::Sign(zrsrv::String(kAgentId), zrsrv::String(data), signature, isSigned);
    log.Stop();
    ASSERT_EQ(code, 0) << log.Text();
    EXPECT_TRUE(isSigned);
    const std::string text = signature.GetText();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << "344 characters in lines of 64";
    EXPECT_EQ(text.size(), 349u);
    const Bytes raw = DecodeLines(signature);
    ASSERT_EQ(raw.size(), 256u);
    EXPECT_TRUE(VerifiesWithOpenSsl(modulus, exponent, data, raw));
    EXPECT_FALSE(VerifiesWithOpenSsl(modulus, exponent, data + "!", raw));
    EXPECT_TRUE(m_tpm.TransientHandles().empty()) << "signing leaves nothing loaded";
}

TEST_F(OnSwtpm, SystemWithoutTheKeyAnswersUnsigned)
{
    zrsrv::String signature("left over");
    bool isSigned = true;
    EXPECT_EQ(Zol::VNIC::Sign(zrsrv::String(kAgentId), zrsrv::String("challenge"), signature, isSigned), 0);
    EXPECT_FALSE(isSigned);
    EXPECT_TRUE(signature.IsEmpty());
}

// A dictionary attack on an object locks the TPM out; recovery clears the
// lockout and flushes the objects left loaded.
TEST_F(OnSwtpm, RecoveryClearsTheLockoutAndFlushesLeftoverObjects)
{
    ASSERT_TRUE(m_tpm.SetLockoutParameters(1, 1000, 1000)) << m_tpm.LastError();
    ASSERT_TRUE(m_tpm.LoadTransientObjects(1, "right")) << m_tpm.LastError();
    ASSERT_TRUE(m_tpm.LoadTransientObjects(2)) << m_tpm.LastError();
    const std::vector<uint32_t> loaded = m_tpm.TransientHandles();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(m_tpm.UseWithPassword(loaded[0], "wrong") & 0xBF, TPM2_RC_AUTH_FAIL) << "a failed authorisation";
    EXPECT_EQ(m_tpm.UseWithPassword(loaded[0], "right"), TPM2_RC_LOCKOUT);
    uint32_t counter = 0;
    bool inLockout = false;
    ASSERT_TRUE(m_tpm.LockoutState(counter, inLockout)) << m_tpm.LastError();
    EXPECT_TRUE(inLockout);
    EXPECT_EQ(counter, 1u);

    DebugLogCapture log(m_root + "/debug.log");
    {
        TPMUtilityCFGImpl utility;
        ASSERT_TRUE(utility.ConnectTPM(zrsrv::String(kAgentId)));
        utility.RecoverTPM(zrsrv::String(kAgentId));
        utility.DisconnectTPM(zrsrv::String(kAgentId));
    }
    log.Stop();

    ASSERT_TRUE(m_tpm.LockoutState(counter, inLockout)) << m_tpm.LastError();
    EXPECT_FALSE(inLockout);
    EXPECT_EQ(counter, 0u);
    EXPECT_TRUE(m_tpm.TransientHandles().empty());
    const std::string id = " : hostAppId:\"XX06f8\", ";
    const std::vector<std::string> lines = log.Entries("TPMLOG TPMUtility::");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "TPMLOG TPMUtility::RecoverTPM" + id + "InfoMessage:\"DictionaryAttackLockReset Success\""),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "TPMLOG TPMUtility::CleanHandlesOfType" + id +
                            "InfoMessage:\"Cleaned 3 TPM_HT_TRANSIENT dangling handle\""),
              lines.end());
}

// Nothing listens where the setting points: connecting fails, and a first
// save, which needs the TPM's random bytes, writes nothing.
TEST_F(OnSwtpm, UnreachableTpmIsAConnectFailure)
{
    const std::string connection = m_tpm.ConnectionString();
    m_tpm.Stop();
    setenv("PEVRA_TPM_TCTI", connection.c_str(), 1);
    zrsrv::String signature;
    bool isSigned = true;
    EXPECT_EQ(Zol::VNIC::Sign(zrsrv::String(kAgentId), zrsrv::String("challenge"), signature, isSigned),
              ZRSRV_RC_TpmConnectFailed);
    CreateVitalFile(AgentVitalFile());
    EXPECT_EQ(
        Zol::VNIC::SaveAppToken(zrsrv::String(kAgentId), zrsrv::String(kTokenA), zrsrv::String(kSalt), zrsrv::String()),
        ZRSRV_RC_ExceptionCaught);
    EXPECT_EQ(VitalBytes(AgentVitalFile()), Bytes());
}

} // namespace
