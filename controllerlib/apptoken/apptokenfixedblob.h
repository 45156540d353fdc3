#pragma once
// The fixed 770-byte record that holds up to ten encrypted app tokens of
// host applications, byte for byte the content of an application's vital
// file:
//
//   offset  size  content
//        0    12  "ZRV_VNIC_HDR"
//       12     2  schema version "01"
//       14    16  reserved, zero
//       30    16  IV of the token cipher
//       46    32  key material of the token cipher
//   78+68i    36  slot i (0..9): host application id, zero = empty slot
//  114+68i    32  slot i: the encrypted app token
//      758    12  "ZRV_VNIC_TRL"
//
// IV and key material belong to the record and serve every slot.
#include "runtime/returncode.h"
#include "runtime/zrsrvstring.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The largest vital file the reader accepts; the record is its first 770
// bytes.
#define NV_RECORD_BUFFER 1024

namespace Zol {
namespace VNIC {

class AppTokenFixedBlob {
public:
    enum : size_t {
        BLOB_SIZE = 770,
        HEADER_OFFSET = 0,
        MAGIC_SIZE = 12,
        SCHEMA_OFFSET = 12,
        SCHEMA_SIZE = 2,
        RESERVED_OFFSET = 14,
        RESERVED_SIZE = 16,
        IV_OFFSET = 30,
        IV_SIZE = 16,
        KEY_OFFSET = 46,
        KEY_SIZE = 32,
        SLOTS_OFFSET = 78,
        SLOT_COUNT = 10,
        SLOT_SIZE = 68,
        APP_ID_SIZE = 36,
        TOKEN_SIZE = 32,
        TRAILER_OFFSET = 758,
    };

    // 770 zero bytes.
    AppTokenFixedBlob();
    // The key material is wiped with the record.
    ~AppTokenFixedBlob();
    AppTokenFixedBlob(const AppTokenFixedBlob &) = default;
    AppTokenFixedBlob &operator=(const AppTokenFixedBlob &) = default;

    // A fresh record with magics, version, IV and key, every slot empty;
    // false for an IV other than 16 or a key other than 32 bytes.
    bool Initialize(const zrsrv::String &hostAppId, const std::vector<uint8_t> &iv, const std::vector<uint8_t> &aesKey);
    // The first slot of the id: 0 and its 32 token bytes, or -37.
    int GetAppToken(const zrsrv::String &hostAppId, std::vector<uint8_t> &encryptedToken) const;
    bool IsAppIdPresent(const zrsrv::String &hostAppId) const;
    // Into the first slot that holds the id or is empty, whichever comes
    // first: 0; -17 for an id that is not 36 characters or is all zero
    // bytes, or a token that is not 32 bytes; -47 when all ten slots hold
    // other ids.
    int SetAppToken(const zrsrv::String &hostAppId, const std::vector<uint8_t> &encryptedToken);
    // Empties every slot of the id.
    void ClearAppToken(const zrsrv::String &hostAppId);
    // Takes the first 770 bytes when the bytes are a record: at most
    // NV_RECORD_BUFFER bytes, magics and version in place, IV and key not
    // all zero. The slots are not checked.
    bool ParseFixedBlob(const zrsrv::String &hostAppId, const std::vector<uint8_t> &bytes);
    // Appends the id of every slot that is not empty, in slot order: 0, or
    // -35 when that fails.
    int GetAppIdsInBlob(const zrsrv::String &hostAppId, std::vector<zrsrv::String> &ids) const;

    std::vector<uint8_t> GetIV() const;
    std::vector<uint8_t> GetAESKey() const;
    const std::vector<uint8_t> &GetBytes() const { return m_blob; }

private:
    const uint8_t *SlotId(size_t slot) const { return &m_blob[SLOTS_OFFSET + SLOT_SIZE * slot]; }
    uint8_t *SlotId(size_t slot) { return &m_blob[SLOTS_OFFSET + SLOT_SIZE * slot]; }
    bool SlotMatches(size_t slot, const zrsrv::String &hostAppId) const;
    bool SlotIsEmpty(size_t slot) const;

    std::vector<uint8_t> m_blob;
};

} // namespace VNIC
} // namespace Zol
