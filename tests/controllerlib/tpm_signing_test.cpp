#include "apptoken/apptokenstore.h"
#include "apptoken/tpmutilitycfgimpl.h"
#include "credentials/base64.h"
#include "runtime/memory.h"

#include "apptoken_testsupport.h"
#include "faketpm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace apptokentest;
using Zol::VNIC::SignResponseForm;
using Zol::VNIC::TPMUtilityCFGImpl;

const char kIdPart[] = " : hostAppId:\"XX06f8\", ";

std::string Line(const char *where, const char *kind, const std::string &message)
{
    return std::string("TPMLOG TPMUtility::") + where + kIdPart + kind + ":\"" + message + "\"";
}

Bytes Decode(const Bytes &text)
{
    size_t length = 0;
    void *bytes = Base64Decode(reinterpret_cast<const char *>(text.data()), text.size(), &length);
    Bytes out;
    if (bytes)
        out.assign(static_cast<uint8_t *>(bytes), static_cast<uint8_t *>(bytes) + length);
    FreeMem(bytes);
    return out;
}

class TpmOnFake : public AppTokenRootTest {
protected:
    std::string LogPath() const { return m_root + "/debug.log"; }
    faketpm::FakeTpm m_tpm;
};

struct SignCase {
    const char *name;
    uint32_t failing; // command answered with failure (0: none)
    TSS2_RC failure;
    bool ecdsa, absent, disconnected;
    int code;
    bool isSigned;
    const char *lastLine; // the Sign line written last (kind, message)
    const char *lastKind;
};

class TpmSign : public TpmOnFake, public ::testing::WithParamInterface<SignCase> {};

TEST_P(TpmSign, AnswersAsTheTpmDoes)
{
    const SignCase &c = GetParam();
    if (c.failing)
        m_tpm.failures[c.failing] = c.failure;
    m_tpm.ecdsaSignature = c.ecdsa;
    m_tpm.absent = c.absent;
    m_tpm.disconnected = c.disconnected;

    SignResponseForm form;
    form.hostAppId = zrsrv::String(kAgentId);
    form.data = Text("challenge");
    DebugLogCapture log(LogPath());
    TPMUtilityCFGImpl().Sign(form);
    log.Stop();

    EXPECT_EQ(form.returnCode, c.code);
    EXPECT_EQ(form.isSigned, c.isSigned);
    if (c.code == 0 && c.isSigned) {
        EXPECT_EQ(form.signature, faketpm::FakeTpm::SignatureBytes());
        EXPECT_EQ(Decode(form.signatureBase64), form.signature);
    } else {
        EXPECT_TRUE(form.signatureBase64.empty());
    }
    EXPECT_EQ(m_tpm.opened, m_tpm.closed) << "every path lets the TPM go";
    std::vector<std::string> signLines;
    for (const std::string &line : log.Entries("TPMLOG TPMUtility::Sign "))
        signLines.push_back(line);
    ASSERT_FALSE(signLines.empty());
    EXPECT_EQ(signLines.back(), Line("Sign", c.lastKind, c.lastLine));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TpmSign,
    ::testing::Values(SignCase{"Signed", 0, 0, false, false, false, 0, true, "Success", "InfoMessage"},
                      SignCase{"NoKey", TPM2_CC_ReadPublic, TPM2_RC_HANDLE | TPM2_RC_H | TPM2_RC_1, false, false, false,
                               0, false, "Success", "InfoMessage"},
                      SignCase{"HashFails", TPM2_CC_Hash, TPM2_RC_FAILURE, false, false, false, ZRSRV_RC_TpmHashFailed,
                               false, "TPM_HashFailed TPM::RC:TPM_RC_FAILURE", "ErrorMessage"},
                      SignCase{"ReadPublicFails", TPM2_CC_ReadPublic, TPM2_RC_VALUE | TPM2_RC_H | TPM2_RC_1, false,
                               false, false, ZRSRV_RC_TpmIakReadPublicFailed, false,
                               "TPM_SIAKReadPublicFailed TPM::RC:TPM_RC_VALUE", "ErrorMessage"},
                      SignCase{"SignFails", TPM2_CC_Sign, TPM2_RC_BAD_AUTH | TPM2_RC_S | TPM2_RC_1, false, false, false,
                               ZRSRV_RC_TpmSignFailed, true, "TPM_SignFailed TPM::RC:TPM_RC_BAD_AUTH", "ErrorMessage"},
                      SignCase{"VerifyFails", TPM2_CC_VerifySignature, TPM2_RC_SIGNATURE | TPM2_RC_P | TPM2_RC_2, false,
                               false, false, ZRSRV_RC_GeneralFailure, true, "TPM VerifySignature API failed",
                               "ErrorMessage"},
                      SignCase{"OtherScheme", 0, 0, true, false, false, ZRSRV_RC_TypeCastingFailed, true,
                               "TPM_CastFailed", "ErrorMessage"},
                      SignCase{"NoTpm", 0, 0, false, true, false, ZRSRV_RC_TpmConnectFailed, false,
                               "Connect TPM Failed", "ErrorMessage"},
                      SignCase{"ConnectionLost", 0, 0, false, false, true, ZRSRV_RC_ExceptionCaught, false,
                               "Generic Exception TPM Hash failed: TPM_RC_0xA000A", "ErrorMessage"}),
    [](const ::testing::TestParamInfo<SignCase> &info) { return std::string(info.param.name); });

TEST_F(TpmOnFake, NoKeyStopsBeforeSigning)
{
    m_tpm.failures[TPM2_CC_ReadPublic] = TPM2_RC_HANDLE | TPM2_RC_H | TPM2_RC_1;
    zrsrv::String signature("left over");
    bool isSigned = true;
    EXPECT_EQ(Zol::VNIC::Sign(zrsrv::String(kAgentId), zrsrv::String("challenge"), signature, isSigned), 0);
    EXPECT_FALSE(isSigned);
    EXPECT_TRUE(signature.IsEmpty());
    EXPECT_EQ(m_tpm.Count(TPM2_CC_Sign), 0);
}

TEST_F(TpmOnFake, SignatureOfNoBytesIsASigningFailure)
{
    m_tpm.emptySignature = true;
    SignResponseForm form;
    form.hostAppId = zrsrv::String(kAgentId);
    form.data = Text("challenge");
    TPMUtilityCFGImpl().Sign(form);
    EXPECT_EQ(form.returnCode, ZRSRV_RC_TpmSignFailed);
    EXPECT_TRUE(form.signature.empty());
    EXPECT_TRUE(form.signatureBase64.empty());
    EXPECT_EQ(m_tpm.opened, m_tpm.closed);
}

TEST_F(TpmOnFake, SignEntryPointHandsBackTheBase64Lines)
{
    zrsrv::String signature;
    bool isSigned = false;
    ASSERT_EQ(Zol::VNIC::Sign(zrsrv::String(kAgentId), zrsrv::String("challenge"), signature, isSigned), 0);
    EXPECT_TRUE(isSigned);
    char *plain = Base64Encode(faketpm::FakeTpm::SignatureBytes().data(), 256, nullptr);
    ASSERT_NE(plain, nullptr);
    std::string expected(plain);
    FreeMem(plain);
    for (size_t at = 64; at < expected.size(); at += 65)
        expected.insert(at, "\n");
    EXPECT_EQ(std::string(signature.GetText()), expected);
    EXPECT_EQ(m_tpm.commands,
              (std::vector<uint32_t>{TPM2_CC_Hash, TPM2_CC_ReadPublic, TPM2_CC_Sign, TPM2_CC_VerifySignature}));
}

TEST_F(TpmOnFake, DataBeyondOneCommandBufferIsRefused)
{
    SignResponseForm form;
    form.hostAppId = zrsrv::String(kAgentId);
    form.data = Bytes(1025, 'd');
    TPMUtilityCFGImpl().Sign(form);
    EXPECT_EQ(form.returnCode, ZRSRV_RC_ExceptionCaught);
    EXPECT_TRUE(m_tpm.commands.empty());
    form.data = Bytes(1024, 'd');
    TPMUtilityCFGImpl().Sign(form);
    EXPECT_EQ(form.returnCode, 0);
}

TEST(TpmBase64, LinesOfSixtyFourWithNoBreakAtTheEnd)
{
    const struct {
        size_t bytes;
        size_t characters;
        std::vector<size_t> breaks;
    } cases[] = {{0, 0, {}}, {3, 4, {}}, {48, 64, {}}, {49, 68, {64}}, {256, 344, {64, 129, 194, 259, 324}}};
    TPMUtilityCFGImpl utility;
    for (const auto &c : cases) {
        const Bytes bytes = Range(0x30, c.bytes);
        Bytes text = {'x'};
        ASSERT_TRUE(utility.EncodeToBase64(zrsrv::String(kAgentId), bytes, text)) << c.bytes;
        std::vector<size_t> breaks;
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n')
                breaks.push_back(i);
        EXPECT_EQ(breaks, c.breaks) << c.bytes;
        EXPECT_EQ(text.size(), c.characters + c.breaks.size()) << c.bytes;
        EXPECT_EQ(Decode(text), bytes) << c.bytes;
    }
}

class TpmRecovery : public TpmOnFake {
protected:
    void SetUp() override
    {
        TpmOnFake::SetUp();
        for (uint32_t i = 0; i < 7; ++i)
            m_tpm.transientHandles.push_back(0x80000000u + i);
    }

    // RecoverTPM on a utility connected first, as its caller must; the
    // utility's own lines.
    std::vector<std::string> Recover()
    {
        TPMUtilityCFGImpl utility;
        EXPECT_TRUE(utility.ConnectTPM(zrsrv::String(kAgentId)));
        m_tpm.commands.clear();
        unlink(LogPath().c_str());
        DebugLogCapture log(LogPath());
        utility.RecoverTPM(zrsrv::String(kAgentId));
        log.Stop();
        EXPECT_TRUE(utility.IsConnected()) << "the caller's connection stays open";
        m_log = log.Text();
        std::vector<std::string> lines;
        for (const std::string &line : log.Entries("TPMLOG TPMUtility::"))
            if (line.find("Semaphore") == std::string::npos && line.find("Signal") == std::string::npos)
                lines.push_back(line);
        return lines;
    }

    std::string m_log;
};

// A TPM answers a handle list in pages; every page is walked and every
// transient object flushed once.
TEST_F(TpmRecovery, ResetsTheLockoutAndFlushesEveryTransientHandlePageByPage)
{
    EXPECT_EQ(Recover(), (std::vector<std::string>{
                             Line("RecoverTPM", "InfoMessage", "DictionaryAttackLockReset Success"),
                             Line("CleanHandlesOfType", "InfoMessage", "Cleaned 7 TPM_HT_TRANSIENT dangling handle"),
                         }));
    EXPECT_EQ(m_tpm.flushed, (std::vector<uint32_t>{0x80000000u, 0x80000001u, 0x80000002u, 0x80000003u, 0x80000004u,
                                                    0x80000005u, 0x80000006u}));
    EXPECT_TRUE(m_tpm.transientHandles.empty());
    EXPECT_EQ(m_tpm.capabilityRequests,
              (std::vector<std::pair<uint32_t, uint32_t>>{
                  {0x80000000u, 0xFFFFFFu}, {0x80000003u, 0xFFFFFCu}, {0x80000006u, 0xFFFFF9u}}));
    EXPECT_EQ(m_tpm.commands.front(), TPM2_CC_DictionaryAttackLockReset);
}

TEST_F(TpmRecovery, FailedLockoutResetStillFlushesAndAFailedFlushIsCountedOut)
{
    m_tpm.failures[TPM2_CC_DictionaryAttackLockReset] = TPM2_RC_LOCKOUT;
    m_tpm.flushFailures[0x80000002u] = TPM2_RC_HANDLE | TPM2_RC_P | TPM2_RC_1;
    EXPECT_EQ(Recover(),
              (std::vector<std::string>{
                  Line("RecoverTPM", "WarnMessage", "DictionaryAttackLockReset Failed TPM::RC:TPM_RC_LOCKOUT"),
                  Line("CleanHandlesOfType", "InfoMessage", "Cleaned 6 TPM_HT_TRANSIENT dangling handle"),
              }));
    EXPECT_NE(m_log.find("TPMUtility::CleanHandlesOfType: hostAppId: 06f8, FlushContext Failed, handle  0x80000002: "
                         "TPM::RC:\"TPM_RC_HANDLE\""),
              std::string::npos);
    EXPECT_EQ(m_tpm.transientHandles, (std::vector<uint32_t>{0x80000002u}));
}

TEST_F(TpmRecovery, HandleListThatCannotBeReadEndsTheWalk)
{
    const struct {
        const char *name;
        bool wrongCapability;
        TSS2_RC failure;
        const char *line;
    } cases[] = {{"capability refused", false, TPM2_RC_VALUE | TPM2_RC_P | TPM2_RC_1,
                  "GetCapability Failed TPM::RC:TPM_RC_VALUE"},
                 {"not a handle list", true, 0, "dynamic_cast failed "}};
    for (const auto &c : cases) {
        m_tpm.wrongCapability = c.wrongCapability;
        m_tpm.failures.clear();
        if (c.failure)
            m_tpm.failures[TPM2_CC_GetCapability] = c.failure;
        EXPECT_EQ(Recover(), (std::vector<std::string>{
                                 Line("RecoverTPM", "InfoMessage", "DictionaryAttackLockReset Success"),
                                 Line("CleanHandlesOfType", "ErrorMessage", c.line),
                                 Line("CleanHandlesOfType", "InfoMessage", "No dangling TPM_HT_TRANSIENT handle"),
                             }))
            << c.name;
        EXPECT_EQ(m_tpm.Count(TPM2_CC_FlushContext), 0) << c.name;
    }
}

TEST_F(TpmRecovery, OnlyTheRangeAskedForAndOnlyTransientObjectsAreFlushed)
{
    TPMUtilityCFGImpl utility;
    ASSERT_TRUE(utility.ConnectTPM(zrsrv::String(kAgentId)));
    utility.CleanHandlesOfType(zrsrv::String(kAgentId), 0x80, 0, 5);
    EXPECT_EQ(m_tpm.flushed, (std::vector<uint32_t>{0x80000000u, 0x80000001u, 0x80000002u, 0x80000003u, 0x80000004u}));
    m_tpm.flushed.clear();
    utility.CleanHandlesOfType(zrsrv::String(kAgentId), 0x81, 0, 0xFFFFFF);
    EXPECT_TRUE(m_tpm.flushed.empty());
    EXPECT_EQ(m_tpm.capabilityRequests.back(), (std::pair<uint32_t, uint32_t>(0x81000000u, 0xFFFFFFu)));
}

TEST_F(TpmRecovery, NothingHappensWithoutAConnection)
{
    TPMUtilityCFGImpl utility;
    DebugLogCapture log(LogPath());
    utility.RecoverTPM(zrsrv::String(kAgentId));
    log.Stop();
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{Line("RecoverTPM", "ErrorMessage", "TPM is not connected !")}));
    EXPECT_TRUE(m_tpm.commands.empty());
}

TEST_F(TpmRecovery, NoDanglingHandleIsSaidSo)
{
    m_tpm.transientHandles.clear();
    EXPECT_EQ(Recover(), (std::vector<std::string>{
                             Line("RecoverTPM", "InfoMessage", "DictionaryAttackLockReset Success"),
                             Line("CleanHandlesOfType", "InfoMessage", "No dangling TPM_HT_TRANSIENT handle"),
                         }));
}

} // namespace
