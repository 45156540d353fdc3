// Signing with the system's attestation key and the recovery of a locked
// TPM: the members of TPMUtility beyond the token store.
#include "apptoken/tpmutility.h"

#include "apptoken/tpmlogcontext.h"
#include "credentials/base64.h"
#include "runtime/apptokennames.h"
#include "runtime/debuglog.h"
#include "runtime/memory.h"
#include "tpm/tpmnames.h"

#include <tss2/tss2_tpm2_types.h>

#include <cstring>
#include <exception>
#include <string>

namespace Zol {
namespace VNIC {

using zrsrv::tpm::ResponseCodeName;

namespace {

std::string WithCode(const char *message, TSS2_RC code)
{
    return std::string(message) + ResponseCodeName(code);
}

} // namespace

// Hashes the data in the TPM, checks that the attestation key exists, signs the digest, has the
// TPM verify the result and then encodes it. Each TPM call runs with AllowErrors and is followed
// by GetLastResponseCode, so a TPM error becomes a return code of its own. Every way out after
// connecting passes through DisconnectTPM.
void TPMUtility::Sign(SignResponseForm &form)
{
    const TPMLogContext log(TPM_UTILITY_NAME, "Sign", form.hostAppId);
    try {
        if (!ConnectTPM(form.hostAppId)) {
            form.returnCode = ZRSRV_RC_TpmConnectFailed;
            log.Error("Connect TPM Failed");
            return;
        }
        // Hashing in the TPM also yields the validation ticket passed to Sign below. A restricted
        // signing key takes a digest only with such a ticket, and the null hierarchy would give an
        // empty one.
        const zrsrv::tpm::HashResponse hash = m_tpm.AllowErrors().Hash(form.data, TPM2_ALG_SHA384, TPM2_RH_OWNER);
        if (TSS2_RC rc = m_tpm.GetLastResponseCode()) {
            DisconnectTPM(form.hostAppId);
            form.returnCode = ZRSRV_RC_TpmHashFailed;
            log.Error(WithCode("TPM_HashFailed TPM::RC:", rc));
            return;
        }
        // The public area itself is not used; the call only tells whether the handle holds a key.
        m_tpm.AllowErrors().ReadPublic(TPM_SYSTEM_IAK_HANDLE);
        if (TSS2_RC rc = m_tpm.GetLastResponseCode()) {
            DisconnectTPM(form.hostAppId);
            form.returnCode = ZRSRV_RC_TpmIakReadPublicFailed;
            log.Error(WithCode("TPM_SIAKReadPublicFailed TPM::RC:", rc));
            // A system without the key is not a failure: there is just
            // nothing to sign with.
            if (rc == TPM2_RC_HANDLE) {
                // These two overwrite the failure code set just above, so the caller sees code 0;
                // the error line has been logged all the same.
                form.isSigned = false;
                form.returnCode = ZRSRV_RC_Success;
                log.Info("Success");
            }
            return;
        }
        // Set as soon as the key is known to exist, before signing, so a later failure leaves it
        // true with a non-zero code. Callers judge by the code first.
        form.isSigned = true;
        TPMT_SIG_SCHEME scheme;
        std::memset(&scheme, 0, sizeof(scheme));
        // The scheme names the same hash as the Hash call above; the two have to change together,
        // since the digest length must match the scheme's hash (48 bytes for SHA-384).
        scheme.scheme = TPM2_ALG_RSASSA;
        scheme.details.rsassa.hashAlg = TPM2_ALG_SHA384;
        const TPMT_SIGNATURE signature =
            m_tpm.AllowErrors().Sign(TPM_SYSTEM_IAK_HANDLE, hash.outHash, scheme, hash.validation);
        if (TSS2_RC rc = m_tpm.GetLastResponseCode()) {
            DisconnectTPM(form.hostAppId);
            form.returnCode = ZRSRV_RC_TpmSignFailed;
            log.Error(WithCode("TPM_SignFailed TPM::RC:", rc));
            return;
        }
        m_tpm.AllowErrors().VerifySignature(TPM_SYSTEM_IAK_HANDLE, hash.outHash, signature);
        if (m_tpm.GetLastResponseCode()) {
            DisconnectTPM(form.hostAppId);
            log.Error("TPM VerifySignature API failed");
            form.returnCode = ZRSRV_RC_GeneralFailure;
            return;
        }
        DisconnectTPM(form.hostAppId);
        // signature.signature is a union: the rsassa member may be read only when sigAlg says so.
        if (signature.sigAlg != TPM2_ALG_RSASSA) {
            form.returnCode = ZRSRV_RC_TypeCastingFailed;
            log.Error("TPM_CastFailed");
            return;
        }
        // The size field comes from the device's answer, so it is held to the buffer's size before
        // it is used as a copy length.
        const TPM2B_PUBLIC_KEY_RSA &sig = signature.signature.rsassa.sig;
        const size_t length = sig.size <= sizeof(sig.buffer) ? sig.size : sizeof(sig.buffer);
        // A signature of no bytes is no signature, whatever the TPM said of
        // it: a login must not go out with an empty one as if it were signed.
        if (length == 0) {
            form.returnCode = ZRSRV_RC_TpmSignFailed;
            log.Error("TPM_SignFailed empty signature");
            return;
        }
        form.signature.assign(sig.buffer, sig.buffer + length);
        if (!EncodeToBase64(form.hostAppId, form.signature, form.signatureBase64)) {
            form.returnCode = ZRSRV_RC_Base64EncodeFailed;
            log.Error("TPM_EncodeToBase64Failed");
            return;
        }
        form.returnCode = ZRSRV_RC_Success;
        log.Info("Success");
    } catch (...) {
        // The exception may come before or after the TPM was released; when already released,
        // DisconnectTPM only logs a warning.
        DisconnectTPM(form.hostAppId);
        form.returnCode = ZRSRV_RC_ExceptionCaught;
        log.CaughtException();
    }
}

// Empty input is a success with empty text. For 256 bytes, Base64 gives 344 characters, and a
// break after each 64 with more to follow adds 5, so text holds 349 bytes.
bool TPMUtility::EncodeToBase64(const zrsrv::String &hostAppId, const std::vector<uint8_t> &bytes,
                                std::vector<uint8_t> &text)
{
    try {
        text.clear();
        if (bytes.empty())
            return true;
        char *encoded = Base64Encode(bytes.data(), bytes.size(), nullptr);
        if (!encoded)
            throw std::bad_alloc();
        text.assign(encoded, encoded + std::strlen(encoded));
        FreeMem(encoded);
        InsertLineBreaks64(text);
        return true;
    } catch (const std::exception &e) {
        TPMLogContext(TPM_UTILITY_NAME, "EncodeToBase64", hostAppId).Error(GenericException(e));
        return false;
    }
}

// Works on a connection the caller holds and neither opens nor closes one. There is no result to
// check: the outcome of each step goes to the log.
void TPMUtility::RecoverTPM(const zrsrv::String &hostAppId)
{
    const TPMLogContext log(TPM_UTILITY_NAME, "RecoverTPM", hostAppId);
    if (!m_connected) {
        log.Error("TPM is not connected !");
        return;
    }
    try {
        m_tpm.AllowErrors().DictionaryAttackLockReset(TPM2_RH_LOCKOUT);
        if (TSS2_RC rc = m_tpm.GetLastResponseCode())
            log.Warn(WithCode("DictionaryAttackLockReset Failed TPM::RC:", rc));
        else
            log.Info("DictionaryAttackLockReset Success");
        // Dangling objects are worth flushing whether or not the lockout
        // could be cleared.
        CleanHandlesOfType(hostAppId, TPM2_HT_TRANSIENT, 0, 0xFFFFFF);
    } catch (const std::exception &e) {
        log.Error(std::string("Generic exception ") + e.what());
    }
}

// Walks the handles page by page from the type's first handle. type is the top byte, so 0x80
// (transient) with start 0 begins at 0x80000000. end is exclusive: with 0xFFFFFF, the handle
// 0x80FFFFFF is not flushed. Only transient handles are flushed; for another type the walk changes
// nothing and the last line reports none.
void TPMUtility::CleanHandlesOfType(const zrsrv::String &hostAppId, uint8_t type, uint32_t start, uint32_t end)
{
    const TPMLogContext log(TPM_UTILITY_NAME, "CleanHandlesOfType", hostAppId);
    const std::string typeName = zrsrv::tpm::HandleTypeName(type);
    uint32_t first = (uint32_t(type) << 24) + start;
    // An end at or below start gives 0, and the loop is not entered.
    uint32_t count = end > start ? end - start : 0;
    unsigned cleaned = 0;
    try {
        for (bool more = count > 0; more;) {
            const zrsrv::tpm::GetCapabilityResponse page =
                m_tpm.AllowErrors().GetCapability(TPM2_CAP_HANDLES, first, count);
            if (TSS2_RC rc = m_tpm.GetLastResponseCode()) {
                log.Error(WithCode("GetCapability Failed TPM::RC:", rc));
                break;
            }
            if (page.capabilityData.capability != TPM2_CAP_HANDLES) {
                log.Error("dynamic_cast failed ");
                break;
            }
            const TPML_HANDLE &handles = page.capabilityData.data.handles;
            const uint32_t listed = handles.count <= TPM2_MAX_CAP_HANDLES ? handles.count : TPM2_MAX_CAP_HANDLES;
            bool pastEnd = false;
            uint32_t last = 0;
            for (uint32_t i = 0; i < listed; ++i) {
                const TPM2_HANDLE handle = handles.handle[i];
                if ((handle & 0xFFFFFF) >= end) {
                    pastEnd = true;
                    break;
                }
                last = handle;
                if (type != TPM2_HT_TRANSIENT)
                    continue;
                m_tpm.AllowErrors().FlushContext(handle);
                // A handle that cannot be flushed is logged and skipped; the walk goes on with the
                // next.
                if (TSS2_RC rc = m_tpm.GetLastResponseCode()) {
                    if (IsDebugLevelEnabled(ZRV_DEBUG_ERROR))
                        DebugPrint("TPMUtility::CleanHandlesOfType: hostAppId: %s, FlushContext Failed, handle  "
                                   "0x%08X: TPM::RC:\"%s\"\n",
                                   log.IdTail().GetText(), handle, ResponseCodeName(rc).c_str());
                } else {
                    ++cleaned;
                }
            }
            // The next page starts after the last handle listed; a page
            // that lists nothing new or runs past the range ends the walk,
            // so a TPM that keeps saying "more" cannot keep it turning.
            more = page.moreData && !pastEnd && listed > 0 && last >= first;
            if (more) {
                // Example: first 0x80000000 and count 0xFFFFFF; a page ending at 0x80000002 gives
                // next 0x80000003 and moved 3, so the next page asks for 0xFFFFFC handles from
                // there. When moved reaches count, the range is used up.
                const uint32_t next = last + 1;
                const uint32_t moved = next - first;
                more = moved < count;
                count = more ? count - moved : 0;
                first = next;
            }
        }
        if (cleaned > 0)
            log.Info("Cleaned " + std::to_string(cleaned) + " " + typeName + " dangling handle");
        else
            log.Info("No dangling " + typeName + " handle");
    } catch (const std::exception &e) {
        log.Error(std::string("Generic exception ") + e.what());
    }
}

} // namespace VNIC
} // namespace Zol
