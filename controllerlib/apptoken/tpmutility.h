#pragma once
// The app-token store's engine: the connection to the host's TPM, the token
// cipher, signing with the system's attestation key, lockout recovery, and
// the four store operations that TPMUtilityCFGImpl implements. A utility
// object serves one request; no TPM connection outlives the operation that
// opened it, except where RecoverTPM's caller holds one.
#include "apptoken/tpmresponseform.h"
#include "runtime/returncode.h"
#include "runtime/zrsrvstring.h"
#include "tpm/tpm2.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zrsrv {
namespace tpm {
class TpmTbsDevice;
}
} // namespace zrsrv

namespace Zol {
namespace VNIC {

class CTPMSemaphore;

// The persistent handle of the system's attestation key, the RSA signing
// key that the platform provisions.
const uint32_t TPM_SYSTEM_IAK_HANDLE = 0x81010002;

class TPMUtility {
public:
    TPMUtility();
    virtual ~TPMUtility();
    TPMUtility(const TPMUtility &) = delete;
    TPMUtility &operator=(const TPMUtility &) = delete;

    virtual void SaveAppToken(SaveAppTokenRespForm &form) = 0;
    virtual void RetrieveAppToken(RetrieveAppTokenRespForm &form) = 0;
    virtual void RemoveAppToken(RemoveAppTokenRespForm &form) = 0;
    virtual void GetAppIdsInBlob(TPMResponseForm &form, std::vector<zrsrv::String> &ids) = 0;

    // Opens the TPM device named by the connection setting; true when
    // connected (also when it already was).
    bool ConnectTPM(const zrsrv::String &hostAppId);
    void DisconnectTPM(const zrsrv::String &hostAppId);
    bool IsConnected() const { return m_connected; }

    // The token cipher: AES-256-CFB under a key derived on every call from
    // the form's key material, the system UUID text and the salt. Decryption
    // accepts only 32 hexadecimal characters: the first key's result, or
    // else the result under the older SHA-256 key; when neither is, the
    // code is -36 and the output stays empty.
    void EncryptDecrypt(EncryptDecryptResponseForm &form);

    // Signs the form's data (at most 1024 bytes) with the attestation key:
    // RSASSA with SHA-384 over a TPM-made digest. Connects and disconnects
    // by itself. No key at the handle: code 0 with isSigned false.
    void Sign(SignResponseForm &form);
    // Standard base64 with a line feed after every 64 characters when more
    // follow.
    bool EncodeToBase64(const zrsrv::String &hostAppId, const std::vector<uint8_t> &bytes, std::vector<uint8_t> &text);
    // Clears the dictionary-attack lockout (lockout hierarchy, empty
    // authorisation) and flushes every transient object; the caller
    // connects first.
    void RecoverTPM(const zrsrv::String &hostAppId);
    // Lists the handles of one type from start to end (low 24 bits) and,
    // for transient handles, flushes each.
    void CleanHandlesOfType(const zrsrv::String &hostAppId, uint8_t type, uint32_t start, uint32_t end);

protected:
    zrsrv::tpm::Tpm2 &Tpm() { return m_tpm; }

private:
    std::unique_ptr<zrsrv::tpm::TpmTbsDevice> m_device;
    bool m_connected;
    zrsrv::tpm::Tpm2 m_tpm;
    std::unique_ptr<CTPMSemaphore> m_semaphore;
};

// Whether the bytes are exactly 32 hexadecimal digits, the form of every
// app token the controller issues.
bool IsHexAppToken(const std::vector<uint8_t> &token);

} // namespace VNIC
} // namespace Zol
