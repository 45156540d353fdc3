#include "apptoken/guidtotext.h"

#include "smbios/smbios.h"

namespace Zol {
namespace VNIC {

zrsrv::String GuidToText(const uint8_t guid[16])
{
    const uint32_t first =
        uint32_t(guid[0]) | uint32_t(guid[1]) << 8 | uint32_t(guid[2]) << 16 | uint32_t(guid[3]) << 24;
    const unsigned second = unsigned(guid[4]) | unsigned(guid[5]) << 8;
    const unsigned third = unsigned(guid[6]) | unsigned(guid[7]) << 8;
    zrsrv::String text;
    text.Format("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", first, second, third, guid[8], guid[9], guid[10],
                guid[11], guid[12], guid[13], guid[14], guid[15]);
    return text;
}

zrsrv::String SystemUuidText()
{
    return GuidToText(GetProcessSMBIOS().GetSystemUUID());
}

} // namespace VNIC
} // namespace Zol
