// The SMBIOS table file: any file loads as a table or as nothing, and every
// question about it reads only inside the table and its records.
#include "fuzzsupport.h"
#include "smbios/smbios.h"

#include <cstring>
#include <sys/stat.h>

namespace {

void Ask(SMBIOS &smbios)
{
    const uint32_t count = smbios.GetRecordCount();
    // The first record of each type and the one after it; lookups by handle
    // walk the whole table, so only the first few records take one.
    int handleLookups = 0;
    for (int32_t type = 0; type < 256; ++type) {
        uint32_t steps = 0;
        for (const SMBIOSHEADER *record = smbios.GetFirstRecordOfType(type); record && steps < 2;
             record = smbios.GetNextRecord(record), ++steps) {
            fuzzsupport::Check(count > 0, "a record in a table of none");
            for (uint8_t index = 0; index < 4; ++index)
                (void)std::strlen(smbios.GetString(record, index));
            uint8_t byte = 0;
            uint16_t word = 0;
            smbios.GetByte(record, 4, byte);
            smbios.GetWord(record, 5, word);
            (void)std::strlen(smbios.GetStringAt(record, 4));
            if (++handleLookups <= 8)
                fuzzsupport::Check(smbios.GetRecordByHandle(record->handle) != nullptr,
                                   "a record's handle finds nothing");
        }
    }
    for (int32_t type : {0, 1, 2, 3, 193, 195, 216, 224, 229}) {
        smbios.GetFirstRecordOfType(type);
        smbios.CountRecordsByType(static_cast<uint32_t>(type));
        smbios.GetRecordListByType(static_cast<uint32_t>(type));
    }
    for (uint32_t firmware : {1u, 3u, 4u, 8u, 9u}) {
        smbios.CountVersionRecordsByFirmwareType(firmware);
        smbios.GetVersionRecordListByFirmwareType(firmware);
    }
    smbios.GetReservedMemoryArea(0x12345678);
    smbios.GetReservedMemoryAreaList();
    smbios.GetSystemUUID();
    for (int32_t n = 0; n < 7; ++n) {
        (void)std::strlen(smbios.GetCPLDName(n));
        smbios.GetCPLDVersion(n);
    }
    const char *texts[] = {smbios.GetPowerPICVersionString(), smbios.GetBiosVendor(), smbios.GetBiosVersion(),
                           smbios.GetBiosReleaseDate(), smbios.GetSystemManufacturer(),
                           smbios.GetSystemProductName(), smbios.GetSystemVersion(),
                           smbios.GetSystemSerialNumber(), smbios.GetSystemSKUNumber(), smbios.GetSystemFamily(),
                           smbios.GetBaseboardManufacturer(), smbios.GetBaseboardProduct(),
                           smbios.GetBaseboardVersion(), smbios.GetBaseboardSerialNumber(),
                           smbios.GetChassisManufacturer(), smbios.GetChassisSerialNumber(),
                           smbios.GetChassisAssetTag(), smbios.GetOem193String7(), smbios.GetOem193String8(),
                           smbios.GetOem195String()};
    for (const char *text : texts)
        (void)std::strlen(text);
    smbios.GetBBDate();
    smbios.GetRomVersionString();
    smbios.GetSPSVersionString();
    smbios.GetBiosMajorRelease();
    smbios.GetBiosMinorRelease();
    smbios.GetEcMajorRelease();
    smbios.GetEcMinorRelease();
    smbios.GetOem195Word();
    smbios.GetOem195WordText();
    smbios.GetTpmStatusByte();
    smbios.IsTpmBit0Or1Set();
    smbios.IsTpmBit2Set();
    smbios.IsTpmBit3Set();
    smbios.GetTpmByte6Nibble();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string directory = [] {
        const std::string root = fuzzsupport::TemporaryRoot();
        for (const char *part : {"/vmfs", "/vmfs/devices", "/vmfs/devices/char", "/vmfs/devices/char/mem"})
            mkdir((root + part).c_str(), 0700);
        return std::string("vmfs/devices/char/mem");
    }();
    fuzzsupport::WriteFile(directory + "/smbios", data, size);
    SMBIOS smbios(true);
    // A table without records is read again by every question (the next
    // query retries the load), so one question is enough for it.
    if (smbios.GetRecordCount() == 0) {
        fuzzsupport::Check(smbios.GetFirstRecordOfType(1) == nullptr, "a record in a table of none");
        return 0;
    }
    Ask(smbios);
    return 0;
}
