#include "apptoken/apptokenfixedblob.h"

#include "apptoken/tpmlogcontext.h"
#include "runtime/apptokennames.h"
#include "tpm/tpmcrypto.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace Zol {
namespace VNIC {

namespace {

bool AllZero(const uint8_t *bytes, size_t n)
{
    return std::all_of(bytes, bytes + n, [](uint8_t b) { return b == 0; });
}

bool Equal(const uint8_t *bytes, const zrsrv::String &text)
{
    return std::memcmp(bytes, text.GetText(), text.length()) == 0;
}

} // namespace

AppTokenFixedBlob::AppTokenFixedBlob() : m_blob(BLOB_SIZE, 0) {}

AppTokenFixedBlob::~AppTokenFixedBlob()
{
    zrsrv::tpm::WipeBytes(m_blob);
}

bool AppTokenFixedBlob::Initialize(const zrsrv::String &hostAppId, const std::vector<uint8_t> &iv,
                                   const std::vector<uint8_t> &aesKey)
{
    const TPMLogContext log(APP_TOKEN_FIXED_BLOB_NAME, "Initialize", hostAppId);
    if (iv.size() != IV_SIZE) {
        log.Error("Incorrect IV length");
        return false;
    }
    if (aesKey.size() != KEY_SIZE) {
        log.Error("Incorrect AES Key length");
        return false;
    }
    std::fill(m_blob.begin(), m_blob.end(), 0);
    std::memcpy(&m_blob[HEADER_OFFSET], VNIC_BLOB_HEADER_MAGIC.GetText(), MAGIC_SIZE);
    std::memcpy(&m_blob[TRAILER_OFFSET], VNIC_BLOB_TRAILER_MAGIC.GetText(), MAGIC_SIZE);
    std::memcpy(&m_blob[SCHEMA_OFFSET], VNIC_BLOB_SCHEMA_VERSION.GetText(), SCHEMA_SIZE);
    std::copy(iv.begin(), iv.end(), m_blob.begin() + IV_OFFSET);
    std::copy(aesKey.begin(), aesKey.end(), m_blob.begin() + KEY_OFFSET);
    return true;
}

// An empty slot holds no id, so not even an id of 36 zero bytes finds it.
bool AppTokenFixedBlob::SlotMatches(size_t slot, const zrsrv::String &hostAppId) const
{
    return hostAppId.length() == APP_ID_SIZE && Equal(SlotId(slot), hostAppId) && !SlotIsEmpty(slot);
}

bool AppTokenFixedBlob::SlotIsEmpty(size_t slot) const
{
    return AllZero(SlotId(slot), APP_ID_SIZE);
}

int AppTokenFixedBlob::GetAppToken(const zrsrv::String &hostAppId, std::vector<uint8_t> &encryptedToken) const
{
    for (size_t slot = 0; slot < SLOT_COUNT; ++slot) {
        if (SlotMatches(slot, hostAppId)) {
            const uint8_t *token = SlotId(slot) + APP_ID_SIZE;
            encryptedToken.assign(token, token + TOKEN_SIZE);
            return ZRSRV_RC_Success;
        }
    }
    TPMLogContext(APP_TOKEN_FIXED_BLOB_NAME, "GetAppToken", hostAppId).Error("TPM_AppIdNotFoundInBlob");
    return ZRSRV_RC_AppIdNotFoundInBlob;
}

bool AppTokenFixedBlob::IsAppIdPresent(const zrsrv::String &hostAppId) const
{
    for (size_t slot = 0; slot < SLOT_COUNT; ++slot)
        if (SlotMatches(slot, hostAppId))
            return true;
    return false;
}

int AppTokenFixedBlob::SetAppToken(const zrsrv::String &hostAppId, const std::vector<uint8_t> &encryptedToken)
{
    const TPMLogContext log(APP_TOKEN_FIXED_BLOB_NAME, "SetAppToken", hostAppId);
    if (hostAppId.length() != APP_ID_SIZE) {
        log.Error("TPM_InvalidSize : HostAppId");
        return ZRSRV_RC_InvalidSize;
    }
    if (encryptedToken.size() != TOKEN_SIZE) {
        log.Error("TPM_InvalidSize : Encrypted AppToken");
        return ZRSRV_RC_InvalidSize;
    }
    if (AllZero(reinterpret_cast<const uint8_t *>(hostAppId.GetText()), APP_ID_SIZE)) {
        log.Error("TPM_InvalidSize : All Zeros HostAppId");
        return ZRSRV_RC_InvalidSize;
    }
    // The first slot that either holds the id or is free wins, so an id
    // saved again after an earlier slot was cleared can sit in two slots;
    // reads take the first and removal clears both.
    for (size_t slot = 0; slot < SLOT_COUNT; ++slot) {
        const bool matches = SlotMatches(slot, hostAppId);
        if (!matches && !SlotIsEmpty(slot))
            continue;
        uint8_t *id = SlotId(slot);
        if (!matches)
            std::memcpy(id, hostAppId.GetText(), APP_ID_SIZE);
        std::copy(encryptedToken.begin(), encryptedToken.end(), id + APP_ID_SIZE);
        return ZRSRV_RC_Success;
    }
    log.Error("TPM_NoFreeSlotInBlob : All Slots Filled");
    return ZRSRV_RC_NoFreeBlobSlot;
}

void AppTokenFixedBlob::ClearAppToken(const zrsrv::String &hostAppId)
{
    for (size_t slot = 0; slot < SLOT_COUNT; ++slot)
        if (SlotMatches(slot, hostAppId))
            std::memset(SlotId(slot), 0, SLOT_SIZE);
}

bool AppTokenFixedBlob::ParseFixedBlob(const zrsrv::String &hostAppId, const std::vector<uint8_t> &bytes)
{
    const TPMLogContext log(APP_TOKEN_FIXED_BLOB_NAME, "ParseFixedBlob", hostAppId);
    if (bytes.size() > NV_RECORD_BUFFER) {
        log.Error("Blob Mismatch: Blob length greater than NV_RECORD_BUFFER");
        return false;
    }
    // Shorter bytes cannot hold the trailer; they fail as a record whose
    // trailer is missing, without reading past them.
    if (bytes.size() < BLOB_SIZE || !Equal(&bytes[HEADER_OFFSET], VNIC_BLOB_HEADER_MAGIC) ||
        !Equal(&bytes[TRAILER_OFFSET], VNIC_BLOB_TRAILER_MAGIC)) {
        log.Error("Blob Header Trailer Mismatch");
        return false;
    }
    if (!Equal(&bytes[SCHEMA_OFFSET], VNIC_BLOB_SCHEMA_VERSION)) {
        log.Error("Blob Schema version Mismatch");
        return false;
    }
    if (AllZero(&bytes[IV_OFFSET], IV_SIZE) || AllZero(&bytes[KEY_OFFSET], KEY_SIZE)) {
        log.Error("Blob Mismatch : IV or AES Key is empty");
        return false;
    }
    std::copy(bytes.begin(), bytes.begin() + BLOB_SIZE, m_blob.begin());
    return true;
}

int AppTokenFixedBlob::GetAppIdsInBlob(const zrsrv::String &hostAppId, std::vector<zrsrv::String> &ids) const
{
    try {
        for (size_t slot = 0; slot < SLOT_COUNT; ++slot)
            if (!SlotIsEmpty(slot))
                ids.push_back(zrsrv::String().Assign(SlotId(slot), APP_ID_SIZE));
        return ZRSRV_RC_Success;
    } catch (const std::exception &e) {
        TPMLogContext(APP_TOKEN_FIXED_BLOB_NAME, "GetAppIdsInBlob", hostAppId).Error(GenericException(e));
        return ZRSRV_RC_ExceptionCaught;
    }
}

std::vector<uint8_t> AppTokenFixedBlob::GetIV() const
{
    return std::vector<uint8_t>(m_blob.begin() + IV_OFFSET, m_blob.begin() + IV_OFFSET + IV_SIZE);
}

std::vector<uint8_t> AppTokenFixedBlob::GetAESKey() const
{
    return std::vector<uint8_t>(m_blob.begin() + KEY_OFFSET, m_blob.begin() + KEY_OFFSET + KEY_SIZE);
}

} // namespace VNIC
} // namespace Zol
