#pragma once
// Builds small SMBIOS structure tables for tests and writes them where the
// hypervisor publishes its copy: "<root>/vmfs/devices/char/mem/smbios", a
// 31-byte entry point followed by the structure table.

#include "temporarydirectory.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

class SmbiosTableBuilder
{
public:
    typedef std::vector<uint8_t> Bytes;

    // One record: the 4-byte header, then `fields` as the rest of the
    // formatted area (offset 4 on), then the string set.
    SmbiosTableBuilder &Add(uint8_t type, uint16_t handle, const Bytes &fields,
                            const std::vector<std::string> &strings = {})
    {
        m_table.push_back(type);
        m_table.push_back(static_cast<uint8_t>(4 + fields.size()));
        m_table.push_back(static_cast<uint8_t>(handle & 0xFF));
        m_table.push_back(static_cast<uint8_t>(handle >> 8));
        m_table.insert(m_table.end(), fields.begin(), fields.end());
        for (const std::string &s : strings) {
            m_table.insert(m_table.end(), s.begin(), s.end());
            m_table.push_back(0);
        }
        if (strings.empty())
            m_table.push_back(0);
        m_table.push_back(0);
        return *this;
    }

    // Bytes appended as they are, for records that break the format.
    SmbiosTableBuilder &AddRaw(const Bytes &bytes)
    {
        m_table.insert(m_table.end(), bytes.begin(), bytes.end());
        return *this;
    }

    SmbiosTableBuilder &AddEndOfTable(uint16_t handle = 0xFEFF) { return Add(127, handle, {}); }

    const Bytes &Table() const { return m_table; }

    // The entry point as version 2.x firmware lays it out, then the table.
    Bytes DeviceFile() const
    {
        Bytes file(31, 0);
        std::memcpy(&file[0], "_SM_", 4);
        file[5] = 31;
        file[6] = 2;
        file[7] = 8;
        std::memcpy(&file[16], "_DMI_", 5);
        const uint16_t length = static_cast<uint16_t>(m_table.size());
        file[22] = static_cast<uint8_t>(length & 0xFF);
        file[23] = static_cast<uint8_t>(length >> 8);
        file[24] = 0x00; // table address 0x000F0000, unused by the reader
        file[26] = 0x0F;
        file[30] = 0x28;
        uint8_t sum = 0;
        for (size_t i = 16; i < 31; ++i)
            sum = static_cast<uint8_t>(sum + file[i]);
        file[21] = static_cast<uint8_t>(0x100 - sum);
        sum = 0;
        for (size_t i = 0; i < 31; ++i)
            sum = static_cast<uint8_t>(sum + file[i]);
        file[4] = static_cast<uint8_t>(0x100 - sum);
        file.insert(file.end(), m_table.begin(), m_table.end());
        return file;
    }

    static std::string DevicePath(const std::string &root) { return root + "/vmfs/devices/char/mem/smbios"; }

    // Writes `bytes` as the device file under `root`, making its folders.
    static bool WriteFile(const std::string &root, const Bytes &bytes)
    {
        std::string dir = root;
        for (const char *part : {"/vmfs", "/devices", "/char", "/mem"}) {
            dir += part;
            mkdir(dir.c_str(), 0755);
        }
        FILE *f = std::fopen(DevicePath(root).c_str(), "wb");
        if (!f)
            return false;
        const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return std::fclose(f) == 0 && ok;
    }

    bool WriteDeviceFile(const std::string &root) const { return WriteFile(root, DeviceFile()); }

    // A fresh temporary directory set as PEVRA_ROOT; false when none could
    // be made.
    static bool MakeTemporaryRoot(std::string &root)
    {
        if (!testsupport::MakeTemporaryDirectory("pevra-smbios", root))
            return false;
        setenv("PEVRA_ROOT", root.c_str(), 1);
        return true;
    }
    // Removes the device file, its folders and the root, and unsets
    // PEVRA_ROOT.
    static void RemoveTemporaryRoot(const std::string &root)
    {
        unlink(DevicePath(root).c_str());
        for (const char *dir : {"/vmfs/devices/char/mem", "/vmfs/devices/char", "/vmfs/devices", "/vmfs", ""})
            rmdir((root + dir).c_str());
        unsetenv("PEVRA_ROOT");
    }

private:
    Bytes m_table;
};
