#pragma once
#include <cstdint>

#include "runtime/bytebuffer.h"
#include "runtime/zrsrvstring.h"

// The header every SMBIOS structure starts with; the formatted area (length
// bytes counted from the type) and the string set follow it in the table.
#pragma pack(push, 1)
struct SMBIOSHEADER
{
    uint8_t type;
    uint8_t length;
    uint16_t handle;
};
#pragma pack(pop)

// Reads the host's SMBIOS structure table once and answers questions about
// it. Records handed out point into the table and stay valid while the
// object lives. Every field is read only when it lies inside its record's
// formatted area, and nothing is read outside the table: a field the record
// is too short for reads as absent (the empty text or 0).
class SMBIOS
{
public:
    explicit SMBIOS(bool loadNow = false);
    ~SMBIOS();
    SMBIOS(const SMBIOS &) = delete;
    SMBIOS &operator=(const SMBIOS &) = delete;

    bool Load();
    bool EnsureLoaded();
    bool LoadVMware();
    bool CountRecordsAndCreateIndex();
    uint32_t GetRecordCount() const { return m_recordCount; }

    const SMBIOSHEADER *GetRecordByType(uint32_t type, uint32_t n);
    const SMBIOSHEADER *GetRecordByHandle(uint32_t handle);
    uint32_t CountRecordsByType(uint32_t type);
    const SMBIOSHEADER *GetVersionRecordByFirmwareTyp(uint32_t firmwareType, uint32_t n);
    uint32_t CountVersionRecordsByFirmwareType(uint32_t firmwareType);
    // Lists of `const SMBIOSHEADER *`, in table order.
    zrsrv::ByteBuffer GetRecordListByType(uint32_t type);
    zrsrv::ByteBuffer GetVersionRecordListByFirmwareType(uint32_t firmwareType);
    const SMBIOSHEADER *GetFirstRecordOfType(int32_t type);
    const SMBIOSHEADER *GetNextRecord(const SMBIOSHEADER *record);
    const char *GetString(const SMBIOSHEADER *record, uint8_t index);
    const uint8_t *GetReservedMemoryArea(uint32_t signature);
    // List of `const uint8_t *` pointing at 16-byte entries.
    zrsrv::ByteBuffer GetReservedMemoryAreaList();
    const uint8_t *GetSystemUUID();

    // Field readers for callers that decode a record of their own (the
    // host-interface record, for one): absent fields give false.
    bool GetByte(const SMBIOSHEADER *record, uint32_t offset, uint8_t &value);
    bool GetWord(const SMBIOSHEADER *record, uint32_t offset, uint16_t &value);
    // The string whose index is the byte at offset; the empty text when the
    // byte lies outside the formatted area.
    const char *GetStringAt(const SMBIOSHEADER *record, uint32_t offset);

    const char *GetCPLDName(int32_t n);
    uint16_t GetCPLDVersion(int32_t n);
    const char *GetPowerPICVersionString();
    zrsrv::String GetBBDate();
    zrsrv::String GetRomVersionString();
    zrsrv::String GetSPSVersionString();

    const SMBIOSHEADER *GetBiosRecord(uint32_t n);
    const char *GetBiosVendor();
    const char *GetBiosVersion();
    const char *GetBiosReleaseDate();
    uint8_t GetBiosMajorRelease();
    uint8_t GetBiosMinorRelease();
    uint8_t GetEcMajorRelease();
    uint8_t GetEcMinorRelease();
    const SMBIOSHEADER *GetSystemRecord(uint32_t n);
    const char *GetSystemManufacturer();
    const char *GetSystemProductName();
    const char *GetSystemVersion();
    const char *GetSystemSerialNumber();
    const char *GetSystemSKUNumber();
    const char *GetSystemFamily();
    const char *GetBaseboardManufacturer();
    const char *GetBaseboardProduct();
    const char *GetBaseboardVersion();
    const char *GetBaseboardSerialNumber();
    const char *GetChassisManufacturer();
    const char *GetChassisSerialNumber();
    const char *GetChassisAssetTag();
    const SMBIOSHEADER *GetOem193Record();
    const char *GetOem193String7();
    const char *GetOem193String8();
    const char *GetOem195String();
    uint16_t GetOem195Word();
    zrsrv::String GetOem195WordText();
    const SMBIOSHEADER *GetTpmRecord(uint32_t n);
    uint8_t GetTpmStatusByte();
    bool IsTpmBit0Set();
    bool IsTpmBit1Set();
    bool IsTpmBit2Set();
    bool IsTpmBit3Set();
    bool IsTpmBit0Or1Set();
    uint8_t GetTpmByte6Nibble();
    bool IsTpmByte6Nibble3();

private:
    friend void ForgetProcessSMBIOS();
    void Unload();
    bool GetTableFromKernel(bool &opened);
    void FindTable();
    const SMBIOSHEADER *RecordAt(const uint8_t *position) const;
    const uint8_t *StringSetEnd(const SMBIOSHEADER *record) const;
    bool Contains(const SMBIOSHEADER *record) const;
    const SMBIOSHEADER *FindRecord(uint32_t type, bool byFirmwareType, uint32_t firmwareType, uint32_t n,
                                   uint32_t *count);
    bool IsVersionRecordOf(const SMBIOSHEADER *record, uint32_t firmwareType);
    const char *FirstRecordString(uint32_t type, uint32_t offset);
    uint8_t FirstRecordByte(uint32_t type, uint32_t offset);
    bool TpmBits(uint8_t mask);

    uint8_t *m_table;
    int32_t m_length;
    uint32_t m_recordCount;
    const SMBIOSHEADER **m_index;
};

// The one reader of the process, loaded on its first query and destroyed at
// exit.
SMBIOS &GetProcessSMBIOS();
// Tests only, never the program: drops the process-wide reader's table, so
// its next query loads the table anew as in a fresh process.
void ForgetProcessSMBIOS();

bool IsTPMPresent();
bool IsTPMBit0Or1Set();

// The scan of physical memory cannot read memory on this host; kept so the
// second road of the loader stays in place.
bool ReadPhysicalMemory(uint32_t physicalAddress, void *destination, uint32_t length);
