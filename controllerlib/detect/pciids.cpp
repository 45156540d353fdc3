// The controller's PCI ids and what a PCI listing says about them.
#include "detect/detectzol.h"

#include "runtime/debuglog.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace UTIL {

namespace {

// The ids of the build, in the setting's order. The older controllers show
// 0x00e4 or 0x00e5 under their functions, the generation-7 controller
// 0x0a03 and the newer one 0x0a04: the Subv:Subd column of "lspci -p" then
// reads "1f7e:0a03" or "1f7e:0a04", the newer generations' default pattern
// of the host probe.
const char *const kDefaultIds[] = {"0x1f7e", "0x0a01", "0x0a02", "0x1f7e", "0x0a03", "0x0a04", "0x00e4", "0x00e5"};
const size_t kIdCount = sizeof kDefaultIds / sizeof kDefaultIds[0];

const char *const kPrefixes[] = {"vendor id: ", "device id: ", "subvendor id: ", "subdevice id: "};

// "0x" and four hexadecimal digits, lower-cased into out. Only such texts
// reach the shell line of the listing command.
bool WellFormedId(const std::string &text, std::string &out)
{
    if (text.size() != 6 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    out = "0x";
    for (size_t i = 2; i < 6; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
    return true;
}

bool IdsFromSetting(const char *setting, std::vector<std::string> &ids)
{
    std::string rest(setting);
    while (true) {
        const size_t comma = rest.find(',');
        std::string id;
        if (!WellFormedId(rest.substr(0, comma), id))
            return false;
        ids.push_back(id);
        if (comma == std::string::npos)
            break;
        rest.erase(0, comma + 1);
    }
    return ids.size() == kIdCount;
}

void Fill(PciIdTable &table, const std::vector<std::string> &ids)
{
    zrsrv::String *fields[] = {&table.vendor,     &table.device1,        &table.device2,         &table.subVendor,
                               &table.subDevice7, &table.subDeviceNewer, &table.subDeviceOlderA, &table.subDeviceOlderB};
    for (size_t i = 0; i < kIdCount; ++i)
        *fields[i] = zrsrv::String::Copy(ids[i].c_str());
}

std::string Lower(const std::string &text)
{
    std::string lower(text);
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// How many ids (positions) of the set some line shows.
class SetSearch
{
public:
    explicit SetSearch(const PciIdSet &set) : m_set(set), m_found(set.size(), false) {}

    void Look(const std::string &line)
    {
        for (size_t i = 0; i < m_set.size(); ++i) {
            if (m_found[i])
                continue;
            for (const char *prefix : kPrefixes) {
                if (line.find(prefix + std::string(m_set[i].GetText(), m_set[i].GetLength())) != std::string::npos) {
                    m_found[i] = true;
                    break;
                }
            }
        }
    }
    size_t Missing() const { return static_cast<size_t>(std::count(m_found.begin(), m_found.end(), false)); }

private:
    const PciIdSet &m_set;
    std::vector<bool> m_found;
};

bool Contains(const PciIdSet &set, const std::string &id)
{
    for (const zrsrv::String &member : set) {
        if (id == std::string(member.GetText(), member.GetLength()))
            return true;
    }
    return false;
}

bool ContainsAll(const PciIdSet &set, const std::string *ids, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (!Contains(set, ids[i]))
            return false;
    }
    return true;
}

// "0x" and the four characters after the marker, or empty without it.
std::string IdAfter(const std::string &text, const char *marker, size_t skip = 0)
{
    const size_t at = text.find(marker);
    if (at == std::string::npos)
        return std::string();
    const size_t from = at + std::strlen(marker) + skip;
    return from <= text.size() ? Lower("0x" + text.substr(from, 4)) : std::string("0x");
}

} // namespace

PciIdTable GetPciIdTable()
{
    std::vector<std::string> ids;
    const char *setting = std::getenv(ZRV_PCI_IDS_VARIABLE);
    if (setting && *setting && !IdsFromSetting(setting, ids)) {
        if (IsDebugLevelEnabled(ZRV_DEBUG_ERROR))
            DebugPrint("UTIL::GetPciIdTable: %s is not eight ids of the form 0xhhhh; the built-in ids are used\n",
                       ZRV_PCI_IDS_VARIABLE);
        ids.clear();
    }
    if (ids.empty())
        ids.assign(kDefaultIds, kDefaultIds + kIdCount);
    PciIdTable table;
    Fill(table, ids);
    return table;
}

void BuildPciIdSets(const PciIdTable &t, PciIdSet &set7, PciIdSet &set101, PciIdSet &set100)
{
    set7 = {t.vendor, t.device1, t.device2, t.subDevice7, t.subVendor};
    set101 = {t.vendor, t.device1, t.device2, t.subDeviceNewer, t.subVendor};
    set100 = {t.vendor, t.device1, t.device2, t.subDeviceOlderA, t.subDeviceOlderB, t.subVendor};
    std::sort(set7.begin(), set7.end());
    std::sort(set101.begin(), set101.end());
    std::sort(set100.begin(), set100.end());
}

zrsrv::String PciListingCommand(const PciIdTable &t)
{
    const std::pair<const char *, const zrsrv::String *> alternatives[] = {
        {"Vendor ID: ", &t.vendor},           {"Device ID: ", &t.device1},
        {"Device ID: ", &t.device2},          {"SubVendor ID: ", &t.subVendor},
        {"SubDevice ID: ", &t.subDevice7},    {"SubDevice ID: ", &t.subDeviceNewer},
        {"SubDevice ID: ", &t.subDeviceOlderA}, {"SubDevice ID: ", &t.subDeviceOlderB},
    };
    std::string command = "esxcli hardware pci list | grep -E '";
    bool first = true;
    for (const auto &alternative : alternatives) {
        if (!first)
            command += "|";
        first = false;
        command += alternative.first;
        command.append(alternative.second->GetText(), alternative.second->GetLength());
    }
    command += "'";
    return zrsrv::String::Copy(command.c_str());
}

int32_t ClassifyPciListing(const char *text, size_t length, const PciIdSet &set7, const PciIdSet &set101,
                           const PciIdSet &set100)
{
    SetSearch search7(set7), search101(set101), search100(set100);
    size_t at = 0;
    while (text && at < length) {
        const char *newline = static_cast<const char *>(std::memchr(text + at, '\n', length - at));
        const size_t end = newline ? static_cast<size_t>(newline - text) : length;
        const std::string line = Lower(std::string(text + at, end - at));
        search7.Look(line);
        search101.Look(line);
        search100.Look(line);
        at = end + 1;
    }
    if (search101.Missing() == 0)
        return ZOL_TYPE_NEWER;
    if (search7.Missing() == 0)
        return ZOL_TYPE_GENERATION_7;
    if (search100.Missing() <= 1)
        return ZOL_TYPE_OLDER;
    return ZOL_TYPE_UNKNOWN;
}

int32_t classifyHardwareId(const char *hardwareId, const PciIdSet &set7, const PciIdSet &set101,
                           const PciIdSet &set100)
{
    const std::string text(hardwareId ? hardwareId : "");
    const std::string ids[4] = {IdAfter(text, "VEN_"), IdAfter(text, "DEV_"), IdAfter(text, "SUBSYS_"),
                                IdAfter(text, "SUBSYS_", 4)};
    if (ContainsAll(set101, ids, 4))
        return ZOL_TYPE_NEWER;
    if (ContainsAll(set7, ids, 4))
        return ZOL_TYPE_GENERATION_7;
    if (ContainsAll(set100, ids, 4))
        return ZOL_TYPE_OLDER;
    return ZOL_TYPE_UNKNOWN;
}

} // namespace UTIL
