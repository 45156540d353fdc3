// The app-token blob reader on arbitrary vital-file content: a record it
// accepts must read back whole and survive a write of a slot and its
// removal.
#include "apptoken/apptokenfixedblob.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    const zrsrv::String caller("cb23e38c-431e-4d06-b0b5-e718bb3206f8");
    Zol::VNIC::AppTokenFixedBlob blob;
    if (!blob.ParseFixedBlob(caller, bytes))
        return 0;
    if (size < Zol::VNIC::AppTokenFixedBlob::BLOB_SIZE || size > NV_RECORD_BUFFER ||
        !std::equal(blob.GetBytes().begin(), blob.GetBytes().end(), bytes.begin()))
        std::abort();

    // Every id listed has its slot.
    std::vector<zrsrv::String> ids;
    if (blob.GetAppIdsInBlob(caller, ids) != 0)
        std::abort();
    for (const zrsrv::String &id : ids) {
        std::vector<uint8_t> token;
        if (blob.GetAppToken(id, token) != 0 || token.size() != Zol::VNIC::AppTokenFixedBlob::TOKEN_SIZE)
            std::abort();
    }

    // The record parses again as itself.
    Zol::VNIC::AppTokenFixedBlob again;
    if (!again.ParseFixedBlob(caller, blob.GetBytes()) || again.GetBytes() != blob.GetBytes())
        std::abort();

    // A token stored is the one read back; removal leaves no slot of it.
    const std::vector<uint8_t> token(32, 0x5A);
    if (blob.SetAppToken(caller, token) == 0) {
        std::vector<uint8_t> read;
        if (blob.GetAppToken(caller, read) != 0 || read != token)
            std::abort();
        blob.ClearAppToken(caller);
        if (blob.IsAppIdPresent(caller))
            std::abort();
    } else if (ids.size() < Zol::VNIC::AppTokenFixedBlob::SLOT_COUNT) {
        std::abort(); // a free slot was there
    }
    return 0;
}
