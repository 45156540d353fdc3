#include "smbios/smbios.h"

#include "smbiostablebuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

typedef SmbiosTableBuilder::Bytes Bytes;

Bytes Zeros(size_t n) { return Bytes(n, 0); }

// Formatted bytes from offset 4 on with some bytes set: {offset, value}.
Bytes Fields(size_t formattedLength, std::initializer_list<std::pair<size_t, uint8_t>> set)
{
    Bytes fields(formattedLength - 4, 0);
    for (const auto &entry : set)
        fields[entry.first - 4] = entry.second;
    return fields;
}

class SmbiosTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SmbiosTableBuilder::MakeTemporaryRoot(m_root));
    }

    void TearDown() override
    {
        SmbiosTableBuilder::RemoveTemporaryRoot(m_root);
    }

    void Publish(const SmbiosTableBuilder &table) { ASSERT_TRUE(table.WriteDeviceFile(m_root)); }

    std::string m_root;
};

const uint8_t *Raw(const SMBIOSHEADER *record) { return reinterpret_cast<const uint8_t *>(record); }

TEST_F(SmbiosTest, RecordsByTypeAndHandleWalkPastOtherTypes)
{
    SmbiosTableBuilder table;
    table.Add(42, 0x0100, Fields(8, {{4, 0xA1}}))
        .Add(1, 0x0200, Zeros(24))
        .Add(0, 0x0300, Zeros(20))
        .Add(42, 0x0400, Fields(8, {{4, 0xA2}}))
        .Add(200, 0x0500, {})
        .Add(42, 0x0600, Fields(8, {{4, 0xA3}}))
        .AddEndOfTable();
    Publish(table);

    SMBIOS smbios;
    ASSERT_TRUE(smbios.Load());
    EXPECT_EQ(smbios.GetRecordCount(), 7u);
    EXPECT_EQ(smbios.CountRecordsByType(42), 3u);
    ASSERT_NE(smbios.GetRecordByType(42, 1), nullptr);
    EXPECT_EQ(smbios.GetRecordByType(42, 1)->handle, 0x0400);
    EXPECT_EQ(Raw(smbios.GetRecordByType(42, 2))[4], 0xA3);
    EXPECT_EQ(smbios.GetRecordByType(42, 3), nullptr);
    EXPECT_EQ(smbios.GetRecordByType(7, 0), nullptr);
    EXPECT_EQ(smbios.GetRecordByType(300, 0), nullptr);

    zrsrv::ByteBuffer list = smbios.GetRecordListByType(42);
    ASSERT_EQ(list.GetLength(), 3 * sizeof(void *));
    const SMBIOSHEADER *const *records = reinterpret_cast<const SMBIOSHEADER *const *>(list.GetData());
    EXPECT_EQ(records[0]->handle, 0x0100);
    EXPECT_EQ(records[1]->handle, 0x0400);
    EXPECT_EQ(records[2]->handle, 0x0600);

    // Only the low 16 bits of a handle count.
    ASSERT_NE(smbios.GetRecordByHandle(0x10500), nullptr);
    EXPECT_EQ(smbios.GetRecordByHandle(0x10500)->type, 200);
    EXPECT_EQ(smbios.GetRecordByHandle(0x0700), nullptr);
    EXPECT_EQ(smbios.GetFirstRecordOfType(-1), nullptr);
    EXPECT_EQ(smbios.GetFirstRecordOfType(256), nullptr);
    EXPECT_EQ(smbios.GetFirstRecordOfType(127)->type, 127);
    EXPECT_EQ(smbios.GetNextRecord(smbios.GetFirstRecordOfType(127)), nullptr);
}

TEST_F(SmbiosTest, StringsAndFieldsStayInsideTheirRecord)
{
    SmbiosTableBuilder table;
    // A system record cut after the serial number: SKU (25), family (26) and
    // the UUID (8 to 23) lie beyond its formatted area.
    table.Add(1, 1, Fields(8, {{4, 1}, {5, 2}, {6, 0}, {7, 3}}), {"Maker", "Box", "SN-1"})
        .Add(2, 2, Fields(8, {{4, 1}, {5, 2}, {6, 5}}), {"Board", "Model"})
        .Add(224, 3, Fields(5, {{4, 0x03}}))
        // A CPLD version record that ends after the high byte of its
        // version.
        .Add(216, 4, Fields(11, {{4, 8}, {6, 1}, {10, 0x0A}}), {"CPLD"});
    Publish(table);

    SMBIOS smbios;
    const SMBIOSHEADER *board = smbios.GetRecordByType(2, 0);
    ASSERT_NE(board, nullptr);
    struct Case {
        uint8_t index;
        const char *text;
    } cases[] = {{0, ""}, {1, "Board"}, {2, "Model"}, {3, ""}, {255, ""}};
    for (const Case &c : cases)
        EXPECT_STREQ(smbios.GetString(board, c.index), c.text) << "index " << int(c.index);
    EXPECT_STREQ(smbios.GetString(nullptr, 1), "");
    // A pointer that is not a record of the table reads as none.
    const char outside[] = {2, 4, 0, 0, 'x', 0, 0};
    EXPECT_STREQ(smbios.GetString(reinterpret_cast<const SMBIOSHEADER *>(outside), 1), "");

    EXPECT_STREQ(smbios.GetSystemManufacturer(), "Maker");
    EXPECT_STREQ(smbios.GetSystemProductName(), "Box");
    EXPECT_STREQ(smbios.GetSystemVersion(), "");
    EXPECT_STREQ(smbios.GetSystemSerialNumber(), "SN-1");
    EXPECT_STREQ(smbios.GetSystemSKUNumber(), "");
    EXPECT_STREQ(smbios.GetSystemFamily(), "");
    EXPECT_STREQ(smbios.GetBaseboardVersion(), "");
    EXPECT_STREQ(smbios.GetBaseboardSerialNumber(), "");
    EXPECT_EQ(std::memcmp(smbios.GetSystemUUID(), Zeros(16).data(), 16), 0);

    // The trusted-module record holds byte 4 only.
    EXPECT_TRUE(smbios.IsTpmBit0Set());
    EXPECT_TRUE(smbios.IsTpmBit1Set());
    EXPECT_FALSE(smbios.IsTpmBit2Set());
    EXPECT_TRUE(smbios.IsTpmBit0Or1Set());
    EXPECT_EQ(smbios.GetTpmByte6Nibble(), 0);
    EXPECT_FALSE(smbios.IsTpmByte6Nibble3());
    EXPECT_EQ(smbios.GetBiosMajorRelease(), 0);

    EXPECT_STREQ(smbios.GetCPLDName(0), "CPLD");
    EXPECT_EQ(smbios.GetCPLDVersion(0), 0) << "half a version is none";
}

TEST_F(SmbiosTest, SystemUuidOfTheFirstSystemRecordOrZero)
{
    SMBIOS none;
    SmbiosTableBuilder withoutSystem;
    withoutSystem.Add(2, 1, Zeros(4));
    Publish(withoutSystem);
    const uint8_t *zero = none.GetSystemUUID();
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(std::memcmp(zero, Zeros(16).data(), 16), 0);

    Bytes system = Zeros(23);
    for (int i = 0; i < 16; ++i)
        system[4 + i] = static_cast<uint8_t>(0x10 + i);
    SmbiosTableBuilder withSystem;
    withSystem.Add(3, 1, Zeros(4)).Add(1, 2, system).Add(1, 3, Zeros(23));
    Publish(withSystem);
    SMBIOS smbios;
    const uint8_t *uuid = smbios.GetSystemUUID();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(uuid[i], 0x10 + i);
}

TEST_F(SmbiosTest, DeviceFilesThatLoadNothing)
{
    SmbiosTableBuilder good;
    good.Add(1, 1, Zeros(23)).AddEndOfTable();
    const Bytes file = good.DeviceFile();

    struct Case {
        const char *name;
        Bytes content;
    } cases[] = {
        {"empty", {}},
        {"entry point only", Bytes(file.begin(), file.begin() + 31)},
        {"too large", [&] {
             Bytes big = file;
             big.resize(65536, 0);
             return big;
         }()},
        {"first record cut in its header", Bytes(file.begin(), file.begin() + 33)},
        {"first record cut in its formatted area", Bytes(file.begin(), file.begin() + 40)},
        {"first record without the end of its strings", Bytes(file.begin(), file.begin() + 31 + 27 + 1)},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(SmbiosTableBuilder::WriteFile(m_root, c.content)) << c.name;
        SMBIOS smbios;
        EXPECT_FALSE(smbios.Load()) << c.name;
        EXPECT_EQ(smbios.GetRecordCount(), 0u) << c.name;
        EXPECT_EQ(smbios.GetRecordByType(1, 0), nullptr) << c.name;
    }
}

TEST_F(SmbiosTest, MissingTableIsTriedAgainByTheNextQuery)
{
    SMBIOS smbios;
    EXPECT_EQ(smbios.GetRecordByType(1, 0), nullptr);
    EXPECT_STREQ(smbios.GetSystemManufacturer(), "");

    SmbiosTableBuilder table;
    table.Add(1, 1, Fields(8, {{4, 1}}), {"Later"});
    Publish(table);
    EXPECT_STREQ(smbios.GetSystemManufacturer(), "Later");
}

TEST_F(SmbiosTest, TruncatedLastRecordIsLeftOut)
{
    SmbiosTableBuilder table;
    table.Add(1, 1, Fields(8, {{4, 1}}), {"Kept"})
        .Add(2, 2, {})
        // A record announcing 200 formatted bytes at the end of the table.
        .AddRaw({3, 200, 3, 0, 1, 2, 3});
    Publish(table);
    SMBIOS smbios;
    ASSERT_TRUE(smbios.Load());
    EXPECT_EQ(smbios.GetRecordCount(), 2u);
    EXPECT_EQ(smbios.GetRecordByType(3, 0), nullptr);
    EXPECT_EQ(smbios.GetNextRecord(smbios.GetRecordByType(2, 0)), nullptr);
    EXPECT_STREQ(smbios.GetChassisManufacturer(), "");
}

TEST_F(SmbiosTest, RomVersionText)
{
    struct Case {
        const char *name;
        const char *versionText; // type-216 firmware type 1, or none
        int biosLength;          // formatted length of type 0, or 0 for none
        uint8_t major, minor;
        const char *expected;
    } cases[] = {
        {"version record", "v2.10 (05/13/2020)", 24, 3, 4, "2.10"},
        {"version record of another shape", "2.10 (05/13/2020)", 24, 2, 5, "2.05"},
        {"short version text", "v2.1", 24, 2, 5, "2.05"},
        {"BIOS release bytes", nullptr, 24, 2, 5, "2.05"},
        {"release not supported", nullptr, 24, 255, 0, ""},
        {"release zero", nullptr, 24, 0, 7, ""},
        {"BIOS record too short", nullptr, 21, 2, 5, ""},
        {"no record", nullptr, 0, 0, 0, ""},
    };
    for (const Case &c : cases) {
        SmbiosTableBuilder table;
        if (c.versionText)
            table.Add(216, 1, Fields(17, {{4, 1}, {7, 1}}), {c.versionText});
        if (c.biosLength) {
            Bytes bios = Zeros(c.biosLength - 4);
            if (bios.size() > 16)
                bios[16] = c.major;
            if (bios.size() > 17)
                bios[17] = c.minor;
            table.Add(0, 2, bios);
        }
        table.AddEndOfTable();
        Publish(table);
        SMBIOS smbios;
        EXPECT_STREQ(smbios.GetRomVersionString().GetText(), c.expected) << c.name;
    }
}

TEST_F(SmbiosTest, FirmwareVersionRecordsAndTheirFallback)
{
    SmbiosTableBuilder table;
    // Maker record 193: BB date (6), power PIC (9), CPLD names 22.. and
    // little-endian versions at 10 + 2n.
    Bytes oem = Zeros(24);
    oem[2] = 1;                 // offset 6: string 1
    oem[5] = 2;                 // offset 9: string 2
    oem[6] = 0x34, oem[7] = 0x12; // offset 10: CPLD 0 version 0x1234
    oem[8] = 0x78, oem[9] = 0x56; // offset 12: CPLD 1 version 0x5678
    oem[18] = 3;                // offset 22: CPLD 0 name
    oem[19] = 4;                // offset 23: CPLD 1 name
    table.Add(193, 1, oem, {"BB-193", "PIC-193", "CPLD-A", "CPLD-B"});
    // One version record of firmware type 8 (CPLD 0) with a big-endian
    // version, and an SPS record.
    table.Add(216, 2, Fields(17, {{4, 8}, {6, 1}, {10, 0x0A}, {11, 0x0B}}), {"CPLD-216"});
    table.Add(216, 3, Fields(17, {{4, 9}, {9, 0}, {10, 4}, {11, 0}, {12, 1}, {13, 0x12}, {14, 0x34}, {15, 0xAB}, {16, 0xCD}}));
    table.Add(216, 4, Fields(9, {{4, 4}, {7, 1}}), {"PIC-216"});
    table.AddEndOfTable();
    Publish(table);

    SMBIOS smbios;
    EXPECT_EQ(smbios.CountVersionRecordsByFirmwareType(8), 1u);
    EXPECT_EQ(smbios.GetVersionRecordListByFirmwareType(9).GetLength(), sizeof(void *));
    EXPECT_STREQ(smbios.GetCPLDName(0), "CPLD-216");
    EXPECT_EQ(smbios.GetCPLDVersion(0), 0x0A0B);
    EXPECT_STREQ(smbios.GetCPLDName(1), "CPLD-B");
    EXPECT_EQ(smbios.GetCPLDVersion(1), 0x5678);
    EXPECT_STREQ(smbios.GetCPLDName(6), "");
    EXPECT_EQ(smbios.GetCPLDVersion(6), 0);
    EXPECT_EQ(smbios.GetCPLDVersion(-1), 0);
    EXPECT_STREQ(smbios.GetPowerPICVersionString(), "PIC-216");
    EXPECT_STREQ(smbios.GetBBDate().GetText(), "BB-193");
    EXPECT_STREQ(smbios.GetSPSVersionString().GetText(), "0004.0001.1234.abcd");
}

TEST_F(SmbiosTest, ReservedMemoryAreasInEitherByteOrder)
{
    Bytes first = Zeros(32);
    std::memcpy(&first[0], "ABCD", 4);
    std::memcpy(&first[16], "DCBA", 4);
    first[20] = 0x77;
    Bytes second = Zeros(16);
    std::memcpy(&second[0], "WXYZ", 4);
    SmbiosTableBuilder table;
    table.Add(229, 1, first).Add(1, 2, Zeros(23)).Add(229, 3, second);
    Publish(table);

    SMBIOS smbios;
    uint32_t signature = 0;
    std::memcpy(&signature, "DCBA", 4);
    const uint8_t *entry = smbios.GetReservedMemoryArea(signature);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::memcmp(entry, "ABCD", 4), 0) << "the first entry matches reversed";
    std::memcpy(&signature, "ZYXW", 4);
    ASSERT_NE(smbios.GetReservedMemoryArea(signature), nullptr);
    EXPECT_EQ(std::memcmp(smbios.GetReservedMemoryArea(signature), "WXYZ", 4), 0);
    EXPECT_EQ(smbios.GetReservedMemoryArea(0x11111111), nullptr);
    EXPECT_EQ(smbios.GetReservedMemoryAreaList().GetLength(), 3 * sizeof(void *));
}

TEST_F(SmbiosTest, MakerRecordTexts)
{
    SmbiosTableBuilder table;
    table.Add(195, 1, Fields(7, {{4, 1}, {5, 0xCD}, {6, 0xAB}}), {"OEM-195"});
    table.Add(193, 2, Fields(9, {{7, 1}, {8, 2}}), {"seven", "eight"});
    Publish(table);
    SMBIOS smbios;
    EXPECT_STREQ(smbios.GetOem195String(), "OEM-195");
    EXPECT_EQ(smbios.GetOem195Word(), 0xABCD);
    EXPECT_STREQ(smbios.GetOem195WordText().GetText(), "!ABCD");
    EXPECT_STREQ(smbios.GetOem193String7(), "seven");
    EXPECT_STREQ(smbios.GetOem193String8(), "eight");
    // A power PIC string at 9 needs a longer record.
    EXPECT_STREQ(smbios.GetPowerPICVersionString(), "");
}

TEST_F(SmbiosTest, ProcessWideReaderAnswersTheTpmQuestion)
{
    SmbiosTableBuilder table;
    table.Add(224, 1, Fields(7, {{4, 0x01}, {6, 0x53}}));
    Publish(table);
    EXPECT_TRUE(IsTPMPresent());
    EXPECT_TRUE(IsTPMBit0Or1Set());
    EXPECT_TRUE(GetProcessSMBIOS().IsTpmByte6Nibble3());
    EXPECT_EQ(&GetProcessSMBIOS(), &GetProcessSMBIOS());
}

} // namespace
