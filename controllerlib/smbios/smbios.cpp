#include "smbios/smbios.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "runtime/debuglog.h"
#include "runtime/memory.h"
#include "runtime/systempath.h"

namespace {

const char SMBIOS_DEVICE_FILE[] = "/vmfs/devices/char/mem/smbios";
const long ENTRY_POINT_SIZE = 31;
const long MAX_DEVICE_FILE_SIZE = 65535;
const uint32_t SCAN_BASE = 0xF0000;
const uint32_t SCAN_SIZE = 0x10000;
const uint32_t INDEX_ENTRIES = 256;

const uint8_t ZERO_UUID[16] = {};
const char EMPTY_TEXT[] = "";

enum : uint32_t {
    TYPE_BIOS = 0,
    TYPE_SYSTEM = 1,
    TYPE_BASEBOARD = 2,
    TYPE_CHASSIS = 3,
    TYPE_OEM_193 = 193,
    TYPE_OEM_195 = 195,
    TYPE_VERSION = 216,
    TYPE_TPM = 224,
    TYPE_RESERVED_MEMORY = 229,
};

enum : uint32_t {
    FIRMWARE_ROM = 1,
    FIRMWARE_BB_DATE = 3,
    FIRMWARE_POWER_PIC = 4,
    FIRMWARE_CPLD = 8,
    FIRMWARE_SPS = 9,
};

const uint32_t CPLD_SLOTS = 6;
const uint32_t RESERVED_ENTRY_SIZE = 16;

const uint8_t *Bytes(const SMBIOSHEADER *record) { return reinterpret_cast<const uint8_t *>(record); }

} // namespace

SMBIOS::SMBIOS(bool loadNow) : m_table(nullptr), m_length(0), m_recordCount(0), m_index(nullptr)
{
    if (loadNow)
        Load();
}

SMBIOS::~SMBIOS()
{
    FreeMem(m_table);
    FreeMem(m_index);
}

void SMBIOS::Unload()
{
    FreeMem(m_table);
    FreeMem(m_index);
    m_table = nullptr;
    m_index = nullptr;
    m_length = 0;
    m_recordCount = 0;
}

bool SMBIOS::Load()
{
    DebugTrace trace("SMBIOS::Load");
    if (m_recordCount != 0)
        return true;
    LoadVMware();
    CountRecordsAndCreateIndex();
    // A table that holds no record is dropped so the next query tries again
    // from a clean state.
    if (m_recordCount == 0)
        Unload();
    return m_recordCount != 0;
}

bool SMBIOS::EnsureLoaded()
{
    return m_recordCount != 0 || Load();
}

bool SMBIOS::GetTableFromKernel(bool &opened)
{
    DebugTrace trace("GetTableFromKernel");
    Unload();
    const std::string path = zrsrv::SystemPath(SMBIOS_DEVICE_FILE);
    FILE *file = std::fopen(path.c_str(), "rb");
    opened = file != nullptr;
    if (!file)
        return false;
    struct stat info;
    if (fstat(fileno(file), &info) == 0 && info.st_size > ENTRY_POINT_SIZE && info.st_size <= MAX_DEVICE_FILE_SIZE &&
        std::fseek(file, ENTRY_POINT_SIZE, SEEK_SET) == 0) {
        const size_t wanted = static_cast<size_t>(info.st_size - ENTRY_POINT_SIZE);
        m_table = static_cast<uint8_t *>(AllocMem(wanted));
        m_length = static_cast<int32_t>(std::fread(m_table, 1, wanted, file));
        if (m_length == 0) {
            FreeMem(m_table);
            m_table = nullptr;
        }
    }
    std::fclose(file);
    return m_table != nullptr;
}

void SMBIOS::FindTable()
{
    DebugTrace trace("FindTable");
    uint8_t *area = static_cast<uint8_t *>(AllocMem(SCAN_SIZE));
    if (!ReadPhysicalMemory(SCAN_BASE, area, SCAN_SIZE)) {
        FreeMem(area);
        return;
    }
    uint32_t address = 0;
    uint16_t length = 0;
    for (uint32_t at = 0; at + ENTRY_POINT_SIZE <= SCAN_SIZE; ++at) {
        if (std::memcmp(area + at, "_SM_", 4) == 0 && std::memcmp(area + at + 16, "_DMI_", 5) == 0) {
            std::memcpy(&length, area + at + 22, sizeof(length));
            std::memcpy(&address, area + at + 24, sizeof(address));
            break;
        }
    }
    FreeMem(area);
    if (address == 0 || length == 0)
        return;
    m_table = static_cast<uint8_t *>(AllocMem(length));
    if (ReadPhysicalMemory(address, m_table, length)) {
        m_length = length;
    } else {
        FreeMem(m_table);
        m_table = nullptr;
    }
}

bool SMBIOS::LoadVMware()
{
    DebugTrace trace("SMBIOS::LoadVMware");
    bool opened = false;
    GetTableFromKernel(opened);
    // An opened device file is the answer, whatever it held.
    if (!opened)
        FindTable();
    return m_table != nullptr;
}

const SMBIOSHEADER *SMBIOS::RecordAt(const uint8_t *position) const
{
    if (!m_table || position < m_table)
        return nullptr;
    const uint8_t *end = m_table + m_length;
    if (position >= end || end - position < static_cast<ptrdiff_t>(sizeof(SMBIOSHEADER)))
        return nullptr;
    const SMBIOSHEADER *record = reinterpret_cast<const SMBIOSHEADER *>(position);
    if (record->length < sizeof(SMBIOSHEADER) || end - position < record->length)
        return nullptr;
    // A record counts only with its whole string set inside the table.
    return StringSetEnd(record) ? record : nullptr;
}

const uint8_t *SMBIOS::StringSetEnd(const SMBIOSHEADER *record) const
{
    const uint8_t *end = m_table + m_length;
    for (const uint8_t *p = Bytes(record) + record->length; p + 1 < end; ++p) {
        if (p[0] == 0 && p[1] == 0)
            return p + 2;
    }
    return nullptr;
}

bool SMBIOS::Contains(const SMBIOSHEADER *record) const
{
    return record && RecordAt(Bytes(record)) == record;
}

bool SMBIOS::CountRecordsAndCreateIndex()
{
    DebugTrace trace("SMBIOS::CountRecordsAndCreateIndex");
    if (!m_table)
        return false;
    FreeMem(m_index);
    m_index = static_cast<const SMBIOSHEADER **>(CallocMem(INDEX_ENTRIES, sizeof(*m_index)));
    uint32_t count = 0;
    for (const SMBIOSHEADER *record = RecordAt(m_table); record; record = GetNextRecord(record)) {
        if (!m_index[record->type])
            m_index[record->type] = record;
        ++count;
    }
    m_recordCount = count;
    return count != 0;
}

const SMBIOSHEADER *SMBIOS::GetNextRecord(const SMBIOSHEADER *record)
{
    DebugTrace trace("SMBIOS::GetNextRecord");
    if (!Contains(record))
        return nullptr;
    return RecordAt(StringSetEnd(record));
}

const char *SMBIOS::GetString(const SMBIOSHEADER *record, uint8_t index)
{
    DebugTrace trace("SMBIOS::GetString");
    if (index == 0 || !Contains(record))
        return EMPTY_TEXT;
    // The string set of a contained record ends with two NULs inside the
    // table, so every step below stays inside it.
    const char *text = reinterpret_cast<const char *>(Bytes(record) + record->length);
    for (uint8_t i = 1; i < index; ++i) {
        if (*text == 0)
            return EMPTY_TEXT;
        text += std::strlen(text) + 1;
    }
    return text;
}

bool SMBIOS::GetByte(const SMBIOSHEADER *record, uint32_t offset, uint8_t &value)
{
    if (!record || offset >= record->length)
        return false;
    value = Bytes(record)[offset];
    return true;
}

bool SMBIOS::GetWord(const SMBIOSHEADER *record, uint32_t offset, uint16_t &value)
{
    if (!record || offset + 1 >= record->length)
        return false;
    value = static_cast<uint16_t>(Bytes(record)[offset] | (Bytes(record)[offset + 1] << 8));
    return true;
}

const char *SMBIOS::GetStringAt(const SMBIOSHEADER *record, uint32_t offset)
{
    uint8_t index = 0;
    return GetByte(record, offset, index) ? GetString(record, index) : EMPTY_TEXT;
}

bool SMBIOS::IsVersionRecordOf(const SMBIOSHEADER *record, uint32_t firmwareType)
{
    uint16_t type = 0;
    return record->type == TYPE_VERSION && GetWord(record, 4, type) && type == (firmwareType & 0xFFFF);
}

// Walks from the first record of the type onwards; answers the n-th match
// and, when asked, the number of matches.
const SMBIOSHEADER *SMBIOS::FindRecord(uint32_t type, bool byFirmwareType, uint32_t firmwareType, uint32_t n,
                                       uint32_t *count)
{
    if (count)
        *count = 0;
    if (!EnsureLoaded() || type >= INDEX_ENTRIES)
        return nullptr;
    uint32_t seen = 0;
    for (const SMBIOSHEADER *record = m_index[type]; record; record = GetNextRecord(record)) {
        if (record->type != type || (byFirmwareType && !IsVersionRecordOf(record, firmwareType)))
            continue;
        if (!count && seen == n)
            return record;
        ++seen;
    }
    if (count)
        *count = seen;
    return nullptr;
}

const SMBIOSHEADER *SMBIOS::GetRecordByType(uint32_t type, uint32_t n)
{
    DebugTrace trace("SMBIOS::GetRecordByType");
    return FindRecord(type, false, 0, n, nullptr);
}

uint32_t SMBIOS::CountRecordsByType(uint32_t type)
{
    DebugTrace trace("SMBIOS::CountRecordsByType");
    uint32_t count = 0;
    FindRecord(type, false, 0, 0, &count);
    return count;
}

const SMBIOSHEADER *SMBIOS::GetVersionRecordByFirmwareTyp(uint32_t firmwareType, uint32_t n)
{
    DebugTrace trace("SMBIOS::GetVersionRecordByFirmwareTyp");
    return FindRecord(TYPE_VERSION, true, firmwareType, n, nullptr);
}

uint32_t SMBIOS::CountVersionRecordsByFirmwareType(uint32_t firmwareType)
{
    DebugTrace trace("SMBIOS::CountVersionRecordsByFirmwareType");
    uint32_t count = 0;
    FindRecord(TYPE_VERSION, true, firmwareType, 0, &count);
    return count;
}

const SMBIOSHEADER *SMBIOS::GetRecordByHandle(uint32_t handle)
{
    DebugTrace trace("SMBIOS::GetRecordByHandle");
    if (!EnsureLoaded())
        return nullptr;
    for (const SMBIOSHEADER *record = RecordAt(m_table); record; record = GetNextRecord(record)) {
        if (record->handle == (handle & 0xFFFF))
            return record;
    }
    return nullptr;
}

namespace {

void AppendPointer(zrsrv::ByteBuffer &list, const void *pointer)
{
    const size_t at = list.GetLength();
    list.Resize(at + sizeof(pointer), false);
    std::memcpy(list.GetData() + at, &pointer, sizeof(pointer));
}

} // namespace

zrsrv::ByteBuffer SMBIOS::GetRecordListByType(uint32_t type)
{
    DebugTrace trace("SMBIOS::GetRecordListByType");
    zrsrv::ByteBuffer list;
    const uint32_t count = CountRecordsByType(type);
    if (count == 0)
        return list;
    list.Reserve(count * sizeof(void *), true);
    for (const SMBIOSHEADER *record = m_index[type]; record; record = GetNextRecord(record)) {
        if (record->type == type)
            AppendPointer(list, record);
    }
    return list;
}

zrsrv::ByteBuffer SMBIOS::GetVersionRecordListByFirmwareType(uint32_t firmwareType)
{
    DebugTrace trace("SMBIOS::GetVersionRecordListByFirmwareType");
    zrsrv::ByteBuffer list;
    const uint32_t count = CountVersionRecordsByFirmwareType(firmwareType);
    if (count == 0)
        return list;
    list.Reserve(count * sizeof(void *), true);
    for (const SMBIOSHEADER *record = m_index[TYPE_VERSION]; record; record = GetNextRecord(record)) {
        if (IsVersionRecordOf(record, firmwareType))
            AppendPointer(list, record);
    }
    return list;
}

const SMBIOSHEADER *SMBIOS::GetFirstRecordOfType(int32_t type)
{
    DebugTrace trace("SMBIOS::GetFirstRecordOfType");
    if (type < 0 || type >= static_cast<int32_t>(INDEX_ENTRIES) || !EnsureLoaded())
        return nullptr;
    return m_index[type];
}

namespace {

bool SignatureMatches(const uint8_t *entry, uint32_t signature)
{
    uint32_t stored = 0;
    std::memcpy(&stored, entry, sizeof(stored));
    return stored == signature || stored == __builtin_bswap32(signature);
}

} // namespace

const uint8_t *SMBIOS::GetReservedMemoryArea(uint32_t signature)
{
    DebugTrace trace("SMBIOS::GetReservedMemoryArea");
    const zrsrv::ByteBuffer list = GetReservedMemoryAreaList();
    for (size_t at = 0; at + sizeof(void *) <= list.GetLength(); at += sizeof(void *)) {
        const uint8_t *entry = nullptr;
        std::memcpy(&entry, list.GetData() + at, sizeof(entry));
        if (SignatureMatches(entry, signature))
            return entry;
    }
    return nullptr;
}

zrsrv::ByteBuffer SMBIOS::GetReservedMemoryAreaList()
{
    DebugTrace trace("SMBIOS::GetReservedMemoryAreaList");
    zrsrv::ByteBuffer list;
    if (!EnsureLoaded())
        return list;
    for (const SMBIOSHEADER *record = m_index[TYPE_RESERVED_MEMORY]; record; record = GetNextRecord(record)) {
        if (record->type != TYPE_RESERVED_MEMORY)
            continue;
        const uint32_t entries = (record->length - 4u) / RESERVED_ENTRY_SIZE;
        for (uint32_t i = 0; i < entries; ++i)
            AppendPointer(list, Bytes(record) + 4 + i * RESERVED_ENTRY_SIZE);
    }
    return list;
}

const uint8_t *SMBIOS::GetSystemUUID()
{
    DebugTrace trace("SMBIOS::GetSystemUUID");
    const SMBIOSHEADER *system = GetFirstRecordOfType(TYPE_SYSTEM);
    // A system record too short to hold the UUID has none.
    if (!system || system->length < 8 + sizeof(ZERO_UUID))
        return ZERO_UUID;
    return Bytes(system) + 8;
}

const char *SMBIOS::FirstRecordString(uint32_t type, uint32_t offset)
{
    return GetStringAt(GetFirstRecordOfType(static_cast<int32_t>(type)), offset);
}

uint8_t SMBIOS::FirstRecordByte(uint32_t type, uint32_t offset)
{
    uint8_t value = 0;
    GetByte(GetFirstRecordOfType(static_cast<int32_t>(type)), offset, value);
    return value;
}

const char *SMBIOS::GetCPLDName(int32_t n)
{
    DebugTrace trace("SMBIOS::GetCPLDName");
    if (n < 0)
        return EMPTY_TEXT;
    if (const SMBIOSHEADER *version = GetVersionRecordByFirmwareTyp(FIRMWARE_CPLD, static_cast<uint32_t>(n)))
        return GetStringAt(version, 6);
    const SMBIOSHEADER *oem = GetOem193Record();
    if (static_cast<uint32_t>(n) < CPLD_SLOTS && oem && oem->length >= 28)
        return GetStringAt(oem, 22 + n);
    return EMPTY_TEXT;
}

uint16_t SMBIOS::GetCPLDVersion(int32_t n)
{
    DebugTrace trace("SMBIOS::GetCPLDVersion");
    if (n < 0)
        return 0;
    if (const SMBIOSHEADER *version = GetVersionRecordByFirmwareTyp(FIRMWARE_CPLD, static_cast<uint32_t>(n))) {
        // Stored high byte first; a record too short for both bytes has no
        // version.
        uint16_t stored = 0;
        if (!GetWord(version, 10, stored))
            return 0;
        return static_cast<uint16_t>((stored << 8) | (stored >> 8));
    }
    const SMBIOSHEADER *oem = GetOem193Record();
    uint16_t value = 0;
    if (static_cast<uint32_t>(n) < CPLD_SLOTS && oem && oem->length >= 28)
        GetWord(oem, 10 + 2 * n, value);
    return value;
}

const char *SMBIOS::GetPowerPICVersionString()
{
    DebugTrace trace("SMBIOS::GetPowerPICVersionString");
    if (const SMBIOSHEADER *version = GetVersionRecordByFirmwareTyp(FIRMWARE_POWER_PIC, 0))
        return GetStringAt(version, 7);
    return FirstRecordString(TYPE_OEM_193, 9);
}

zrsrv::String SMBIOS::GetBBDate()
{
    DebugTrace trace("SMBIOS::GetBBDate");
    if (const SMBIOSHEADER *version = GetVersionRecordByFirmwareTyp(FIRMWARE_BB_DATE, 0))
        return zrsrv::String::Copy(GetStringAt(version, 7));
    return zrsrv::String::Copy(FirstRecordString(TYPE_OEM_193, 6));
}

zrsrv::String SMBIOS::GetRomVersionString()
{
    DebugTrace trace("SMBIOS::GetRomVersionString");
    if (const SMBIOSHEADER *version = GetVersionRecordByFirmwareTyp(FIRMWARE_ROM, 0)) {
        // "v2.10 (date)": the four characters after the v. Each test stops at
        // the string's NUL, so a short text is never read past.
        const char *text = GetStringAt(version, 7);
        if (text[0] == 'v' && text[1] != 0 && text[2] == '.' && text[3] != 0 && text[4] != 0 && text[5] == ' ')
            return zrsrv::String(zrsrv::String(text), 1, 4);
    }
    const SMBIOSHEADER *bios = GetFirstRecordOfType(TYPE_BIOS);
    if (bios && bios->length >= 22) {
        const uint8_t major = Bytes(bios)[20];
        if (major >= 1 && major <= 254)
            return zrsrv::String("%d.%02d", major, Bytes(bios)[21]);
    }
    return zrsrv::String();
}

zrsrv::String SMBIOS::GetSPSVersionString()
{
    DebugTrace trace("SMBIOS::GetSPSVersionString");
    const SMBIOSHEADER *version = GetVersionRecordByFirmwareTyp(FIRMWARE_SPS, 0);
    if (!version || version->length < 17)
        return zrsrv::String();
    const uint8_t *b = Bytes(version);
    char text[32];
    std::snprintf(text, sizeof(text), "%04x.%04x.%04x.%04x", (b[9] << 8) | b[10], (b[11] << 8) | b[12],
                  (b[13] << 8) | b[14], (b[15] << 8) | b[16]);
    return zrsrv::String::Copy(text);
}

const SMBIOSHEADER *SMBIOS::GetBiosRecord(uint32_t n) { return GetRecordByType(TYPE_BIOS, n); }
const char *SMBIOS::GetBiosVendor() { return FirstRecordString(TYPE_BIOS, 4); }
const char *SMBIOS::GetBiosVersion() { return FirstRecordString(TYPE_BIOS, 5); }
const char *SMBIOS::GetBiosReleaseDate() { return FirstRecordString(TYPE_BIOS, 8); }
uint8_t SMBIOS::GetBiosMajorRelease() { return FirstRecordByte(TYPE_BIOS, 20); }
uint8_t SMBIOS::GetBiosMinorRelease() { return FirstRecordByte(TYPE_BIOS, 21); }
uint8_t SMBIOS::GetEcMajorRelease() { return FirstRecordByte(TYPE_BIOS, 22); }
uint8_t SMBIOS::GetEcMinorRelease() { return FirstRecordByte(TYPE_BIOS, 23); }
const SMBIOSHEADER *SMBIOS::GetSystemRecord(uint32_t n) { return GetRecordByType(TYPE_SYSTEM, n); }
const char *SMBIOS::GetSystemManufacturer() { return FirstRecordString(TYPE_SYSTEM, 4); }
const char *SMBIOS::GetSystemProductName() { return FirstRecordString(TYPE_SYSTEM, 5); }
const char *SMBIOS::GetSystemVersion() { return FirstRecordString(TYPE_SYSTEM, 6); }
const char *SMBIOS::GetSystemSerialNumber() { return FirstRecordString(TYPE_SYSTEM, 7); }
const char *SMBIOS::GetSystemSKUNumber() { return FirstRecordString(TYPE_SYSTEM, 25); }
const char *SMBIOS::GetSystemFamily() { return FirstRecordString(TYPE_SYSTEM, 26); }
const char *SMBIOS::GetBaseboardManufacturer() { return FirstRecordString(TYPE_BASEBOARD, 4); }
const char *SMBIOS::GetBaseboardProduct() { return FirstRecordString(TYPE_BASEBOARD, 5); }
const char *SMBIOS::GetBaseboardVersion() { return FirstRecordString(TYPE_BASEBOARD, 6); }
const char *SMBIOS::GetBaseboardSerialNumber() { return FirstRecordString(TYPE_BASEBOARD, 7); }
const char *SMBIOS::GetChassisManufacturer() { return FirstRecordString(TYPE_CHASSIS, 4); }
const char *SMBIOS::GetChassisSerialNumber() { return FirstRecordString(TYPE_CHASSIS, 7); }
const char *SMBIOS::GetChassisAssetTag() { return FirstRecordString(TYPE_CHASSIS, 8); }
const SMBIOSHEADER *SMBIOS::GetOem193Record() { return GetFirstRecordOfType(TYPE_OEM_193); }
const char *SMBIOS::GetOem193String7() { return FirstRecordString(TYPE_OEM_193, 7); }
const char *SMBIOS::GetOem193String8() { return FirstRecordString(TYPE_OEM_193, 8); }
const char *SMBIOS::GetOem195String() { return FirstRecordString(TYPE_OEM_195, 4); }

uint16_t SMBIOS::GetOem195Word()
{
    uint16_t value = 0;
    GetWord(GetFirstRecordOfType(TYPE_OEM_195), 5, value);
    return value;
}

zrsrv::String SMBIOS::GetOem195WordText()
{
    const uint16_t value = GetOem195Word();
    return value ? zrsrv::String("!%04X", value) : zrsrv::String();
}

const SMBIOSHEADER *SMBIOS::GetTpmRecord(uint32_t n) { return GetRecordByType(TYPE_TPM, n); }
uint8_t SMBIOS::GetTpmStatusByte() { return FirstRecordByte(TYPE_TPM, 4); }
bool SMBIOS::TpmBits(uint8_t mask) { return (GetTpmStatusByte() & mask) != 0; }
bool SMBIOS::IsTpmBit0Set() { return TpmBits(1); }
bool SMBIOS::IsTpmBit1Set() { return TpmBits(2); }
bool SMBIOS::IsTpmBit2Set() { return TpmBits(4); }
bool SMBIOS::IsTpmBit3Set() { return TpmBits(8); }
bool SMBIOS::IsTpmBit0Or1Set() { return TpmBits(3); }
uint8_t SMBIOS::GetTpmByte6Nibble() { return FirstRecordByte(TYPE_TPM, 6) & 0x0F; }
bool SMBIOS::IsTpmByte6Nibble3() { return GetTpmByte6Nibble() == 3; }

SMBIOS &GetProcessSMBIOS()
{
    static SMBIOS instance(false);
    return instance;
}

void ForgetProcessSMBIOS() { GetProcessSMBIOS().Unload(); }

bool IsTPMPresent() { return GetProcessSMBIOS().IsTpmBit0Set(); }
bool IsTPMBit0Or1Set() { return GetProcessSMBIOS().IsTpmBit0Or1Set(); }

bool ReadPhysicalMemory(uint32_t, void *, uint32_t)
{
    DebugTrace trace("ReadPhysicalMemory");
    return false;
}
