#include "tpm/tpm2.h"

#include "runtime/clock.h"
#include "runtime/debuglog.h"
#include "tpm/tpmnames.h"
#include "tpm/tpmtbsdevice.h"

#include <tss2/tss2_sys.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace zrsrv {
namespace tpm {

namespace {

// A password session with the empty password, the one authorisation the
// agent's commands use.
TSS2L_SYS_AUTH_COMMAND EmptyPasswordAuth()
{
    TSS2L_SYS_AUTH_COMMAND auths;
    std::memset(&auths, 0, sizeof(auths));
    auths.count = 1;
    auths.auths[0].sessionHandle = TPM2_RS_PW;
    return auths;
}

// Codes that came back from a TPM (or a resource manager speaking for it)
// rather than from the stack on this side.
bool IsTpmResponse(TSS2_RC rc)
{
    const TSS2_RC layer = rc & 0xFFFF0000u;
    return layer == TSS2_TPM_RC_LAYER || layer == TSS2_RESMGR_TPM_RC_LAYER;
}

// Answers that ask for the same command again: the TPM could not start it
// (RETRY), stopped it to do other work (YIELDED) or is still testing itself
// (TESTING).
bool AsksForRetry(TSS2_RC rc)
{
    const TSS2_RC code = rc & 0xFFFFu;
    return (rc & 0xFFFF0000u) == TSS2_TPM_RC_LAYER &&
           (code == TPM2_RC_RETRY || code == TPM2_RC_YIELDED || code == TPM2_RC_TESTING);
}

const int kMaxAttempts = 20;
const int64_t kRetryPauseMs = 10;

} // namespace

// One system-API context for one command, over the device's interface.
// The context is made per command so that nothing of it outlives a device
// that is closed in between.
class CommandScope {
public:
    CommandScope(Tpm2 &tpm, const char *command) : m_tpm(tpm), m_command(command)
    {
        TpmTbsDevice *device = tpm.m_device;
        if (!device || !device->IsConnected()) {
            tpm.m_allowErrors = false;
            throw TpmError(std::string("TPM ") + command + ": the TPM device is not connected", 0);
        }
        const size_t size = Tss2_Sys_GetContextSize(0);
        m_storage.reset(new uint64_t[(size + sizeof(uint64_t) - 1) / sizeof(uint64_t)]);
        m_sys = reinterpret_cast<TSS2_SYS_CONTEXT *>(m_storage.get());
        TSS2_ABI_VERSION abi = TSS2_ABI_VERSION_CURRENT;
        const TSS2_RC rc = Tss2_Sys_Initialize(m_sys, size, device->Tcti(), &abi);
        if (rc != TSS2_RC_SUCCESS) {
            m_sys = nullptr;
            tpm.m_allowErrors = false;
            throw TpmError(std::string("TPM ") + command + ": cannot prepare the command", rc);
        }
    }
    ~CommandScope()
    {
        if (m_sys)
            Tss2_Sys_Finalize(m_sys);
    }
    CommandScope(const CommandScope &) = delete;
    CommandScope &operator=(const CommandScope &) = delete;

    TSS2_SYS_CONTEXT *Sys() const { return m_sys; }
    // Sends the command (send(Sys()) returns the code), again while the TPM
    // asks for that, then takes the answer as Tpm2::Finish does.
    template <typename Send> bool Run(Send send)
    {
        TSS2_RC rc = send(m_sys);
        for (int attempt = 1; AsksForRetry(rc) && attempt < kMaxAttempts; ++attempt) {
            zrsrv::Clock::SleepMs(kRetryPauseMs);
            rc = send(m_sys);
        }
        return m_tpm.Finish(rc, m_command);
    }

private:
    Tpm2 &m_tpm;
    const char *m_command;
    std::unique_ptr<uint64_t[]> m_storage;
    TSS2_SYS_CONTEXT *m_sys = nullptr;
};

Tpm2::Tpm2() : m_device(nullptr), m_allowErrors(false), m_lastResponseCode(0), m_lastRawResponseCode(0) {}

bool Tpm2::Finish(TSS2_RC rc, const char *command)
{
    const bool allowed = m_allowErrors;
    m_allowErrors = false;
    m_lastRawResponseCode = rc;
    m_lastResponseCode = BaseResponseCode(rc);
    if (rc == TSS2_RC_SUCCESS)
        return true;
    if (IsDebugLevelEnabled(ZRV_DEBUG_DETAIL))
        DebugPrint("Tpm2::%s: response 0x%X (%s)\n", command, rc, ResponseCodeName(rc).c_str());
    if (allowed && IsTpmResponse(rc))
        return false;
    throw TpmError(std::string("TPM ") + command + " failed: " + ResponseCodeName(rc), rc);
}

std::vector<uint8_t> Tpm2::GetRandom(uint16_t count)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(count);
    const bool allowErrors = m_allowErrors;
    while (bytes.size() < count) {
        m_allowErrors = allowErrors;
        CommandScope scope(*this, "GetRandom");
        TPM2B_DIGEST random;
        std::memset(&random, 0, sizeof(random));
        const UINT16 wanted = static_cast<UINT16>(count - bytes.size());
        if (!scope.Run(
                [&](TSS2_SYS_CONTEXT *sys) { return Tss2_Sys_GetRandom(sys, nullptr, wanted, &random, nullptr); }))
            return std::vector<uint8_t>();
        // A TPM that answers nothing would keep this loop turning.
        if (random.size == 0)
            throw TpmError("TPM GetRandom returned no bytes", 0);
        const size_t taken = std::min<size_t>({random.size, sizeof(random.buffer), wanted});
        bytes.insert(bytes.end(), random.buffer, random.buffer + taken);
    }
    return bytes;
}

HashResponse Tpm2::Hash(const std::vector<uint8_t> &data, TPMI_ALG_HASH hashAlg, TPMI_RH_HIERARCHY hierarchy)
{
    HashResponse response;
    std::memset(&response, 0, sizeof(response));
    TPM2B_MAX_BUFFER buffer;
    std::memset(&buffer, 0, sizeof(buffer));
    if (data.size() > sizeof(buffer.buffer)) {
        m_allowErrors = false;
        throw TpmError(
            "TPM Hash: the data exceeds one command buffer of " + std::to_string(sizeof(buffer.buffer)) + " bytes", 0);
    }
    buffer.size = static_cast<UINT16>(data.size());
    std::copy(data.begin(), data.end(), buffer.buffer);
    CommandScope scope(*this, "Hash");
    if (!scope.Run([&](TSS2_SYS_CONTEXT *sys) {
            return Tss2_Sys_Hash(sys, nullptr, &buffer, hashAlg, hierarchy, &response.outHash, &response.validation,
                                 nullptr);
        }))
        std::memset(&response, 0, sizeof(response));
    return response;
}

ReadPublicResponse Tpm2::ReadPublic(TPMI_DH_OBJECT objectHandle)
{
    ReadPublicResponse response;
    std::memset(&response, 0, sizeof(response));
    CommandScope scope(*this, "ReadPublic");
    if (!scope.Run([&](TSS2_SYS_CONTEXT *sys) {
            return Tss2_Sys_ReadPublic(sys, objectHandle, nullptr, &response.outPublic, &response.name,
                                       &response.qualifiedName, nullptr);
        }))
        std::memset(&response, 0, sizeof(response));
    return response;
}

TPMT_SIGNATURE Tpm2::Sign(TPMI_DH_OBJECT keyHandle, const TPM2B_DIGEST &digest, const TPMT_SIG_SCHEME &inScheme,
                          const TPMT_TK_HASHCHECK &validation)
{
    TPMT_SIGNATURE signature;
    std::memset(&signature, 0, sizeof(signature));
    const TSS2L_SYS_AUTH_COMMAND auths = EmptyPasswordAuth();
    TSS2L_SYS_AUTH_RESPONSE responseAuths;
    CommandScope scope(*this, "Sign");
    if (!scope.Run([&](TSS2_SYS_CONTEXT *sys) {
            return Tss2_Sys_Sign(sys, keyHandle, &auths, &digest, &inScheme, &validation, &signature, &responseAuths);
        }))
        std::memset(&signature, 0, sizeof(signature));
    return signature;
}

TPMT_TK_VERIFIED Tpm2::VerifySignature(TPMI_DH_OBJECT keyHandle, const TPM2B_DIGEST &digest,
                                       const TPMT_SIGNATURE &signature)
{
    TPMT_TK_VERIFIED validation;
    std::memset(&validation, 0, sizeof(validation));
    CommandScope scope(*this, "VerifySignature");
    if (!scope.Run([&](TSS2_SYS_CONTEXT *sys) {
            return Tss2_Sys_VerifySignature(sys, keyHandle, nullptr, &digest, &signature, &validation, nullptr);
        }))
        std::memset(&validation, 0, sizeof(validation));
    return validation;
}

void Tpm2::DictionaryAttackLockReset(TPMI_RH_LOCKOUT lockHandle)
{
    const TSS2L_SYS_AUTH_COMMAND auths = EmptyPasswordAuth();
    TSS2L_SYS_AUTH_RESPONSE responseAuths;
    CommandScope scope(*this, "DictionaryAttackLockReset");
    scope.Run([&](TSS2_SYS_CONTEXT *sys) {
        return Tss2_Sys_DictionaryAttackLockReset(sys, lockHandle, &auths, &responseAuths);
    });
}

GetCapabilityResponse Tpm2::GetCapability(TPM2_CAP capability, uint32_t property, uint32_t propertyCount)
{
    GetCapabilityResponse response;
    std::memset(&response, 0, sizeof(response));
    TPMI_YES_NO moreData = TPM2_NO;
    CommandScope scope(*this, "GetCapability");
    if (scope.Run([&](TSS2_SYS_CONTEXT *sys) {
            return Tss2_Sys_GetCapability(sys, nullptr, capability, property, propertyCount, &moreData,
                                          &response.capabilityData, nullptr);
        }))
        response.moreData = moreData == TPM2_YES;
    else
        std::memset(&response, 0, sizeof(response));
    return response;
}

void Tpm2::FlushContext(TPMI_DH_CONTEXT flushHandle)
{
    CommandScope scope(*this, "FlushContext");
    scope.Run([&](TSS2_SYS_CONTEXT *sys) { return Tss2_Sys_FlushContext(sys, flushHandle); });
}

} // namespace tpm
} // namespace zrsrv
