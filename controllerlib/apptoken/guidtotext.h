#pragma once
// The text form of a 16-byte GUID as the token cipher and the app-token key
// derivation use it: "%08X-%04X-%04X-" of bytes 0-3 as one little-endian
// 32-bit number and bytes 4-5 and 6-7 as little-endian 16-bit numbers, then
// "%02X%02X-" of bytes 8 and 9, then "%02X" of bytes 10 to 15: 36 upper-case
// characters.
#include "runtime/zrsrvstring.h"

#include <cstdint>

namespace Zol {
namespace VNIC {

zrsrv::String GuidToText(const uint8_t guid[16]);

// GuidToText of the SMBIOS system UUID (16 zero bytes when the table has no
// system record).
zrsrv::String SystemUuidText();

} // namespace VNIC
} // namespace Zol
