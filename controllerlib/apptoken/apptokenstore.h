#pragma once
// The app-token store's entry points for the rest of the library and for
// the agent. Each call builds its own request handler, so every call reads
// the vital file afresh and nothing is cached between calls. Codes are
// ZRSRV_RC values; an empty vital file is no failure (retrieve gives 0 and
// an empty token, listing 0 and no ids), a blob without the id's slot is
// (retrieve gives -37).
#include "runtime/zrsrvstring.h"

#include <vector>

namespace Zol {
namespace VNIC {

int SaveAppToken(const zrsrv::String &hostAppId, const zrsrv::String &appToken, const zrsrv::String &salt,
                 const zrsrv::String &ownerAuth);
int RetrieveAppToken(const zrsrv::String &hostAppId, const zrsrv::String &salt, zrsrv::String &appToken);
int RemoveAppTokenTPM(const zrsrv::String &hostAppId);
// The base64 signature in lines of 64 characters; isSigned false with code
// 0 when the system has no attestation key.
int Sign(const zrsrv::String &hostAppId, const zrsrv::String &data, zrsrv::String &signature, bool &isSigned);
int GetAppIdsInTPM(const zrsrv::String &hostAppId, std::vector<zrsrv::String> &ids);
// Whether the id's own vital file holds the id: -2 for an id that is not
// 36 characters, the store's code when the file cannot be read.
int AppIdExistsInTPM(const zrsrv::String &hostAppId, bool &exists);

} // namespace VNIC
} // namespace Zol
