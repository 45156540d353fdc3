#include "tpm/tpm2.h"
#include "tpm/tpmnames.h"
#include "tpm/tpmtbsdevice.h"

#include "faketpm.h"
#include "runtime_tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace zrsrv::tpm;

TEST(TpmNames, ResponseCodesByTheirTpmNames)
{
    const struct {
        TSS2_RC code;
        const char *name;
    } cases[] = {{0x000, "TPM_RC_SUCCESS"},  {0x08B, "TPM_RC_HANDLE"},    {0x18B, "TPM_RC_HANDLE"},
                 {0x9A2, "TPM_RC_BAD_AUTH"}, {0x98E, "TPM_RC_AUTH_FAIL"}, {0x1C4, "TPM_RC_VALUE"},
                 {0x101, "TPM_RC_FAILURE"},  {0x921, "TPM_RC_LOCKOUT"},   {0x922, "TPM_RC_RETRY"},
                 {0x0FF, "TPM_RC_0xFF"},     {0xA000A, "TPM_RC_0xA000A"}, {0x80028, "TPM_RC_0x80028"}};
    for (const auto &c : cases)
        EXPECT_EQ(ResponseCodeName(c.code), c.name) << std::hex << c.code;
    EXPECT_EQ(BaseResponseCode(0x18B), 0x08Bu);
    EXPECT_EQ(BaseResponseCode(0x9A2), 0x0A2u);
    EXPECT_EQ(BaseResponseCode(0x921), 0x921u) << "warnings carry no number";
    EXPECT_EQ(BaseResponseCode(0xA000A), 0xA000Au) << "the stack's own codes stay";
    EXPECT_EQ(HandleTypeName(0x80), "TPM_HT_TRANSIENT");
    EXPECT_EQ(HandleTypeName(0x81), "TPM_HT_PERSISTENT");
    EXPECT_EQ(HandleTypeName(0x7F), "TPM_HT_0x7F");
}

TEST(TpmConnection, SettingNamesTheInterfaceAndDevicePathsGoUnderTheRoot)
{
    ScopedTempDir root("pevra-tpm");
    ASSERT_TRUE(root.Ok());
    setenv("PEVRA_ROOT", root.Path().c_str(), 1);
    unsetenv("PEVRA_TPM_TCTI");
    EXPECT_EQ(TpmConnectionString(), "device:/dev/tpmrm0");
    EXPECT_EQ(ResolveConnectionString(TpmConnectionString()), "device:" + root.Path() + "/dev/tpmrm0");
    EXPECT_EQ(ResolveConnectionString("swtpm:host=127.0.0.1,port=2321"), "swtpm:host=127.0.0.1,port=2321");
    setenv("PEVRA_TPM_TCTI", "", 1);
    EXPECT_EQ(TpmConnectionString(), "device:/dev/tpmrm0");
    setenv("PEVRA_TPM_TCTI", "swtpm:host=127.0.0.1,port=1", 1);
    EXPECT_EQ(TpmConnectionString(), "swtpm:host=127.0.0.1,port=1");

    // No device node under the root: the device does not open.
    TpmTbsDevice device("device:/dev/tpmrm0");
    EXPECT_FALSE(device.Connect());
    EXPECT_FALSE(device.IsConnected());
    device.Close();
    unsetenv("PEVRA_TPM_TCTI");
    unsetenv("PEVRA_ROOT");
}

class TpmLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_device.Connect());
        m_tpm.SetDevice(&m_device);
    }

    faketpm::FakeTpm m_fake;
    TpmTbsDevice m_device{"fake"};
    Tpm2 m_tpm;
};

TEST_F(TpmLayer, RandomBytesTakeAsManyAnswersAsNeeded)
{
    m_fake.randomChunk = 10;
    std::vector<uint8_t> expected;
    for (uint8_t b = 0x10; b < 0x10 + 32; ++b)
        expected.push_back(b);
    EXPECT_EQ(m_tpm.GetRandom(32), expected);
    EXPECT_EQ(m_fake.Count(TPM2_CC_GetRandom), 4);
}

TEST_F(TpmLayer, ErrorsThrowUnlessAllowedForTheNextCommand)
{
    m_fake.failures[TPM2_CC_ReadPublic] = TPM2_RC_HANDLE | TPM2_RC_H | TPM2_RC_1;
    try {
        m_tpm.ReadPublic(0x81010002);
        ADD_FAILURE() << "no exception";
    } catch (const TpmError &e) {
        EXPECT_EQ(e.Code(), 0x18Bu);
        EXPECT_NE(std::string(e.what()).find("TPM_RC_HANDLE"), std::string::npos);
    }
    m_tpm.AllowErrors().ReadPublic(0x81010002);
    EXPECT_EQ(m_tpm.GetLastResponseCode(), static_cast<TSS2_RC>(TPM2_RC_HANDLE));
    EXPECT_EQ(m_tpm.GetLastRawResponseCode(), 0x18Bu);
    EXPECT_THROW(m_tpm.ReadPublic(0x81010002), TpmError) << "allowing lasts one command";

    m_fake.failures.clear();
    m_tpm.AllowErrors().ReadPublic(0x81010002);
    EXPECT_EQ(m_tpm.GetLastResponseCode(), 0u);

    // A broken connection is no TPM answer: it throws even when allowed.
    m_fake.disconnected = true;
    EXPECT_THROW(m_tpm.AllowErrors().ReadPublic(0x81010002), TpmError);
    m_tpm.SetDevice(nullptr);
    EXPECT_THROW(m_tpm.AllowErrors().GetRandom(16), TpmError);
}

TEST_F(TpmLayer, CommandsTheTpmAsksForAgainAreSentAgain)
{
    m_fake.retries[TPM2_CC_FlushContext] = 2;
    m_fake.transientHandles = {0x80000001u};
    m_tpm.FlushContext(0x80000001u);
    EXPECT_EQ(m_fake.Count(TPM2_CC_FlushContext), 3);
    EXPECT_TRUE(m_fake.transientHandles.empty());

    // A TPM that keeps asking is answered as failed in the end.
    m_fake.retries[TPM2_CC_DictionaryAttackLockReset] = 1000;
    m_tpm.AllowErrors().DictionaryAttackLockReset(TPM2_RH_LOCKOUT);
    EXPECT_EQ(m_tpm.GetLastResponseCode(), static_cast<TSS2_RC>(TPM2_RC_RETRY));
    EXPECT_EQ(m_fake.Count(TPM2_CC_DictionaryAttackLockReset), 20);
}

} // namespace
