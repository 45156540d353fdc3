/*
 * Holds the TPM connection and the token cipher that the store operations are built on. ConnectTPM
 * takes the semaphore, opens a device and lends it to m_tpm; DisconnectTPM undoes this in the
 * order the pointers require. EncryptDecrypt needs no TPM: it rebuilds its key on each call from
 * the form and the system UUID, and on decryption uses IsHexAppToken to tell whether the key was
 * right.
 */
#include "apptoken/tpmutility.h"

#include "apptoken/apptokenfixedblob.h"
#include "apptoken/guidtotext.h"
#include "apptoken/tpmlogcontext.h"
#include "apptoken/tpmsemaphore.h"
#include "runtime/apptokennames.h"
#include "tpm/tpmcrypto.h"
#include "tpm/tpmtbsdevice.h"

#include <cctype>
#include <exception>

namespace Zol {
namespace VNIC {

using zrsrv::tpm::TpmCrypto;
using zrsrv::tpm::WipeBytes;

namespace {

// Key material of the token cipher: the blob's random bytes, the system
// UUID text and the caller's salt, joined without separators.
std::vector<uint8_t> CipherKeyMaterial(const EncryptDecryptResponseForm &form)
{
    // The order of the three parts and the UUID text are part of the stored format: a change in
    // either makes tokens already saved undecryptable. The UUID also ties a blob to its machine.
    const zrsrv::String uuid = SystemUuidText();
    std::vector<uint8_t> material(form.aesKey);
    material.insert(material.end(), uuid.begin(), uuid.end());
    material.insert(material.end(), form.salt.begin(), form.salt.end());
    return material;
}

// Wipes a derived key whatever way the cipher call ends.
class KeyBytes {
public:
    explicit KeyBytes(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    ~KeyBytes() { WipeBytes(m_bytes); }
    KeyBytes(const KeyBytes &) = delete;
    KeyBytes &operator=(const KeyBytes &) = delete;
    std::vector<uint8_t> &Get() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace

// CFB carries no integrity check, so this is what exposes a wrong key. 22 of the 256 byte values
// are hexadecimal digits (both cases count), so 32 random bytes pass with a chance of (22/256)^32,
// about 10^-34.
bool IsHexAppToken(const std::vector<uint8_t> &token)
{
    if (token.size() != AppTokenFixedBlob::TOKEN_SIZE)
        return false;
    for (uint8_t c : token)
        if (!std::isxdigit(c))
            return false;
    return true;
}

TPMUtility::TPMUtility() : m_connected(false) {}

TPMUtility::~TPMUtility()
{
    // m_tpm was given a plain pointer to the device that m_device owns, so it is detached before
    // the members are destroyed.
    m_tpm.SetDevice(nullptr);
}

bool TPMUtility::ConnectTPM(const zrsrv::String &hostAppId)
{
    const TPMLogContext log(TPM_UTILITY_NAME, "ConnectTPM", hostAppId);
    // Connections are not counted: a second ConnectTPM only warns, and a single DisconnectTPM then
    // closes the device for both.
    if (m_connected) {
        log.Warn("Already Connected !");
        return true;
    }
    try {
        m_semaphore.reset();
        m_semaphore.reset(new CTPMSemaphore(log));
        if (!m_semaphore->IsCreated()) {
            m_semaphore.reset();
            log.Error("Semaphore object or CreateSeamphore creation failed.");
            return false;
        }
        if (m_semaphore->WaitSignal(log) != 0) {
            m_semaphore.reset();
            log.Error("Semaphore WaitSignal failed.");
            return false;
        }
        log.Info("Semaphore object grabbed successfully.");
        m_device.reset(new zrsrv::tpm::TpmTbsDevice());
        if (m_device->Connect()) {
            m_connected = true;
            m_tpm.SetDevice(m_device.get());
            return true;
        }
        m_device.reset();
        log.Error("TPM_ConnectTPMFailed");
        return false;
    } catch (...) {
        log.CaughtException();
    }
    m_semaphore.reset();
    return m_connected;
}

void TPMUtility::DisconnectTPM(const zrsrv::String &hostAppId)
{
    const TPMLogContext log(TPM_UTILITY_NAME, "DisconnectTPM", hostAppId);
    if (!m_connected) {
        log.Warn("Already Disconnected !");
        return;
    }
    try {
        // m_tpm lets go of the device before it is closed and freed, and the semaphore is released
        // last, once the device is no longer in use.
        m_tpm.SetDevice(nullptr);
        m_device->Close();
        m_device.reset();
        m_connected = false;
        if (m_semaphore && m_semaphore->IsCreated()) {
            m_semaphore->ReleaseSignal(log);
            log.Info("Semaphore object released successfully.");
        }
        m_semaphore.reset();
    } catch (const std::exception &e) {
        log.Error(GenericException(e));
        m_semaphore.reset();
    }
}

void TPMUtility::EncryptDecrypt(EncryptDecryptResponseForm &form)
{
    const TPMLogContext log(TPM_UTILITY_NAME, "EncryptDecrypt", form.hostAppId);
    try {
        WipeBytes(form.output);
        KeyBytes material(CipherKeyMaterial(form));
        KeyBytes firstDigest(TpmCrypto::Hash(TpmCrypto::SHA384, material.Get()));
        // SHA-384 gives 48 bytes and AES-256 takes 32, so the last 16 are dropped. Encryption uses
        // this key only, so saving a token again moves it off the older one.
        KeyBytes firstKey(std::vector<uint8_t>(firstDigest.Get().begin(), firstDigest.Get().begin() + 32));
        std::vector<uint8_t> output = TpmCrypto::CFBXcrypt(form.encrypt, firstKey.Get(), form.iv, form.input);
        if (!form.encrypt) {
            log.Info("Trying with default-384");
            if (IsHexAppToken(output)) {
                log.Info("Default-384 valid char hex");
            } else {
                // Tokens stored by earlier versions were encrypted under the
                // SHA-256 key; the result must pass the same check, or the
                // caller would be handed garbage for a token.
                log.Info("Not a valid char hex, try with 256");
                WipeBytes(output);
                // SHA-256 yields exactly 32 bytes, so the whole digest is the key.
                KeyBytes secondKey(TpmCrypto::Hash(TpmCrypto::SHA256, material.Get()));
                output = TpmCrypto::CFBXcrypt(false, secondKey.Get(), form.iv, form.input);
                if (!IsHexAppToken(output)) {
                    WipeBytes(output);
                    log.Error("Default-256 not a valid char hex");
                    form.returnCode = ZRSRV_RC_EncryptDecryptFailed;
                    return;
                }
            }
        }
        form.output = std::move(output);
        log.Info("Success");
        form.returnCode = ZRSRV_RC_Success;
    } catch (const std::exception &e) {
        form.returnCode = ZRSRV_RC_ExceptionCaught;
        log.Error(GenericException(e));
    }
}

} // namespace VNIC
} // namespace Zol
