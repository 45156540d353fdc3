#pragma once
// Stable names of TPM 2.0 response codes and handle types, as the TPM 2.0
// library tables write them ("TPM_RC_HANDLE", "TPM_HT_TRANSIENT"), for the
// messages of the TPM users.
#include <tss2/tss2_common.h>

#include <cstdint>
#include <string>

namespace zrsrv {
namespace tpm {

// A TPM response code without the parameter, handle or session number that
// format-1 codes carry (0x18B, "handle 1 is wrong", becomes TPM_RC_HANDLE,
// 0x08B). Codes of the software stack's own layers are left as they are.
TSS2_RC BaseResponseCode(TSS2_RC code);

// "TPM_RC_SUCCESS", "TPM_RC_HANDLE", ...; codes outside the table are
// written as "TPM_RC_0x%X" (the software stack's codes included).
std::string ResponseCodeName(TSS2_RC code);

// "TPM_HT_TRANSIENT", ...; others as "TPM_HT_0x%02X".
std::string HandleTypeName(uint8_t type);

} // namespace tpm
} // namespace zrsrv
