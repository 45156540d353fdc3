#pragma once
// The TPM 2.0 commands the agent issues, over tpm2-tss's system API on a
// connected TpmTbsDevice. A command answered with a TPM error throws a
// TpmError, unless AllowErrors() was called just before it: then the code
// is kept as the last response code and the command returns empty results.
// A command that cannot be carried out at all (no device, a broken
// connection, arguments that do not fit the command) always throws.
//
//     zrsrv::tpm::Tpm2 tpm;
//     tpm.SetDevice(&device);
//     tpm.AllowErrors().ReadPublic(0x81010002);
//     if (tpm.GetLastResponseCode() == TPM2_RC_HANDLE) ...   // no such key
//
// Authorised commands use a password session with the empty password.
#include "tpm/tpmerror.h"

#include <tss2/tss2_tpm2_types.h>

#include <cstdint>
#include <vector>

namespace zrsrv {
namespace tpm {

class TpmTbsDevice;

struct HashResponse {
    TPM2B_DIGEST outHash;
    TPMT_TK_HASHCHECK validation;
};

struct ReadPublicResponse {
    TPM2B_PUBLIC outPublic;
    TPM2B_NAME name;
    TPM2B_NAME qualifiedName;
};

struct GetCapabilityResponse {
    bool moreData;
    TPMS_CAPABILITY_DATA capabilityData;
};

class Tpm2 {
public:
    Tpm2();
    Tpm2(const Tpm2 &) = delete;
    Tpm2 &operator=(const Tpm2 &) = delete;

    // The device commands go to; null detaches. The device is not owned.
    void SetDevice(TpmTbsDevice *device) { m_device = device; }
    TpmTbsDevice *GetDevice() const { return m_device; }

    // The next command leaves a TPM error in the last response code
    // instead of throwing.
    Tpm2 &AllowErrors()
    {
        m_allowErrors = true;
        return *this;
    }
    // The last command's response code without its parameter or handle
    // number (BaseResponseCode); 0 after success.
    TSS2_RC GetLastResponseCode() const { return m_lastResponseCode; }
    // The code as the TPM sent it.
    TSS2_RC GetLastRawResponseCode() const { return m_lastRawResponseCode; }

    // Exactly count random bytes (the TPM hands out at most a digest's
    // worth per command, so larger requests take several).
    std::vector<uint8_t> GetRandom(uint16_t count);
    // The data must fit one command buffer (1024 bytes); more throws.
    HashResponse Hash(const std::vector<uint8_t> &data, TPMI_ALG_HASH hashAlg, TPMI_RH_HIERARCHY hierarchy);
    ReadPublicResponse ReadPublic(TPMI_DH_OBJECT objectHandle);
    TPMT_SIGNATURE Sign(TPMI_DH_OBJECT keyHandle, const TPM2B_DIGEST &digest, const TPMT_SIG_SCHEME &inScheme,
                        const TPMT_TK_HASHCHECK &validation);
    TPMT_TK_VERIFIED VerifySignature(TPMI_DH_OBJECT keyHandle, const TPM2B_DIGEST &digest,
                                     const TPMT_SIGNATURE &signature);
    void DictionaryAttackLockReset(TPMI_RH_LOCKOUT lockHandle);
    GetCapabilityResponse GetCapability(TPM2_CAP capability, uint32_t property, uint32_t propertyCount);
    void FlushContext(TPMI_DH_CONTEXT flushHandle);

private:
    friend class CommandScope;
    // Takes the allow-errors flag of this command; false when a TPM error
    // was allowed and kept, true on success; throws otherwise.
    bool Finish(TSS2_RC rc, const char *command);

    TpmTbsDevice *m_device;
    bool m_allowErrors;
    TSS2_RC m_lastResponseCode;
    TSS2_RC m_lastRawResponseCode;
};

} // namespace tpm
} // namespace zrsrv
