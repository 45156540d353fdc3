#pragma once
// What the app-token tests share: a temporary root with the three vital
// directories and a chosen SMBIOS system UUID, the library debug log
// captured into a file, and ids and known answers of the token cipher.
#include "runtime/debuglog.h"
#include "smbios/smbios.h"

#include "runtime_tempdir.h"
#include "smbiostablebuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace apptokentest {

typedef std::vector<uint8_t> Bytes;

// Ids whose last four characters file them with this agent ("06f8"), the
// controller REST tool ("00b5") and nobody ("beef").
const char kAgentId[] = "cb23e38c-431e-4d06-b0b5-e718bb3206f8";
const char kOtherAgentId[] = "0a1b2c3d-0000-4000-8000-0000000006f8";
const char kToolId[] = "5e5e5e5e-1111-4111-8111-1111111100b5";
const char kUnmappedId[] = "5e5e5e5e-1111-4111-8111-11111111beef";

// Known answers, computed apart from this code base (Python, the
// cryptography package): AES-256-CFB128 with the IV 10..1F, key material
// 20..3F, the salt below and the UUID text "33221100-5544-7766-8899-
// AABBCCDDEEFF", under the first 32 bytes of SHA-384 and under SHA-256 of
// key material, UUID text and salt.
const char kSalt[] = "kat-salt:0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!";
const char kTokenA[] = "0123456789abcdef0123456789ABCDEF";
const char kTokenB[] = "fedcba9876543210FEDCBA9876543210";
const char kTokenA384[] = "883a0c3fae61f25abd23ab8c4d498e01b7969af725e87e48793ce1cfe684b5ae";
const char kTokenA256[] = "7b0dd73f8e54e04b103e4b4cb09192fa545595a442a6dbd78cdde48025046f3a";
const char kTokenB384[] = "de6e5a6ff835fd55b22cffda1d1fda57466bcc6de24ea9d3c005dad0a37ba7f5";
// The same token A under SHA-384 with the all-zero UUID of a system
// without an SMBIOS system record.
const char kTokenA384ZeroUuid[] = "93154a0823473bd1c086c6db1b103c39ce59b6274e8d75b57609c89145c42cbc";
const uint8_t kUuid[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                           0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

inline Bytes Range(uint8_t first, size_t count)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

inline Bytes FromHex(const std::string &hex)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline Bytes Text(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool WriteFile(const std::string &path, const Bytes &bytes)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// The process-wide SMBIOS reader loads once; tests that change the table
// load it again.
inline void ReloadProcessSmbios()
{
    SMBIOS &smbios = GetProcessSMBIOS();
    smbios.LoadVMware();
    smbios.CountRecordsAndCreateIndex();
}

// An SMBIOS table under root whose system record carries uuid, loaded as
// the process's table.
inline bool WriteSystemUuidTable(const std::string &root, const uint8_t uuid[16])
{
    Bytes fields(23, 0);
    std::copy(uuid, uuid + 16, fields.begin() + 4);
    SmbiosTableBuilder table;
    table.Add(1, 0x0100, fields).AddEndOfTable();
    if (!table.WriteDeviceFile(root))
        return false;
    ReloadProcessSmbios();
    return true;
}

// A temporary PEVRA_ROOT holding the vital directories of the three mapped
// applications (without vital files) and an SMBIOS table whose system
// record carries kUuid.
class AppTokenRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.Ok());
        m_root = m_temp.Path();
        setenv("PEVRA_ROOT", m_root.c_str(), 1);
        for (const char *dir : {"/opt", "/opt/pevra", "/opt/pevra/vital", "/opt/zolrest", "/opt/zolrest/vital",
                                "/opt/ylqdv", "/opt/ylqdv/vital"})
            ASSERT_EQ(mkdir((m_root + dir).c_str(), 0755), 0) << dir;
        SetSystemUuid(kUuid);
    }

    void TearDown() override
    {
        unlink(SmbiosTableBuilder::DevicePath(m_root).c_str());
        ReloadProcessSmbios();
        unsetenv("PEVRA_ROOT");
    }

    void SetSystemUuid(const uint8_t uuid[16]) { ASSERT_TRUE(WriteSystemUuidTable(m_root, uuid)); }

    void RemoveSmbiosTable()
    {
        unlink(SmbiosTableBuilder::DevicePath(m_root).c_str());
        ReloadProcessSmbios();
    }

    std::string AgentVitalFile() const { return m_root + "/opt/pevra/vital/AppToken.dat"; }
    std::string ToolVitalFile() const { return m_root + "/opt/zolrest/vital/AppToken.dat"; }
    void CreateVitalFile(const std::string &path, const Bytes &bytes = Bytes()) { ASSERT_TRUE(WriteFile(path, bytes)); }
    Bytes VitalBytes(const std::string &path) const
    {
        const std::string text = ReadFile(path);
        return Bytes(text.begin(), text.end());
    }
    bool Exists(const std::string &path) const
    {
        struct stat info;
        return lstat(path.c_str(), &info) == 0;
    }

    ScopedTempDir m_temp{"pevra-apptoken"};
    std::string m_root;
};

// The library debug log written to a file for the life of the object.
class DebugLogCapture {
public:
    explicit DebugLogCapture(const std::string &path) : m_path(path)
    {
        setenv("ZRVDEBUGLOG", path.c_str(), 1);
        unsetenv("ZRVDEBUGLEVEL");
        DebugLogReset();
        DebugLogInit(nullptr, nullptr, nullptr);
    }
    ~DebugLogCapture() { Stop(); }
    DebugLogCapture(const DebugLogCapture &) = delete;
    DebugLogCapture &operator=(const DebugLogCapture &) = delete;

    void Stop()
    {
        if (m_stopped)
            return;
        m_stopped = true;
        DebugLogReset();
        unsetenv("ZRVDEBUGLOG");
    }

    std::string Text() const { return ReadFile(m_path); }

    // The entries that start with the prefix, without their time stamps
    // and line ends, in order.
    std::vector<std::string> Entries(const std::string &prefix = "TPMLOG ") const
    {
        std::vector<std::string> entries;
        std::stringstream in(Text());
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find(prefix);
            if (at != std::string::npos)
                entries.push_back(line.substr(at));
        }
        return entries;
    }

private:
    std::string m_path;
    bool m_stopped = false;
};

} // namespace apptokentest
