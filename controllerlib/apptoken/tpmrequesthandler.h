#pragma once
// Turns a store request with plain arguments into a response form, runs
// the matching operation of its own TPMUtilityCFGImpl and hands back the
// code and the results. One handler serves one call.
#include "runtime/zrsrvstring.h"

#include <memory>
#include <vector>

namespace Zol {
namespace VNIC {

class TPMUtility;

class TPMRequestHandler {
public:
    TPMRequestHandler();
    virtual ~TPMRequestHandler();
    TPMRequestHandler(const TPMRequestHandler &) = delete;
    TPMRequestHandler &operator=(const TPMRequestHandler &) = delete;

    int SaveAppToken(const zrsrv::String &hostAppId, const zrsrv::String &appToken, const zrsrv::String &salt,
                     const zrsrv::String &ownerAuth);
    // The token when the code is 0 and a token was found; else empty.
    int RetrieveAppToken(const zrsrv::String &hostAppId, const zrsrv::String &salt, zrsrv::String &appToken);
    // The ids held in the id's vital file; empty on a non-zero code.
    int GetAppIdsInBlob(const zrsrv::String &hostAppId, std::vector<zrsrv::String> &ids);
    int RemoveAppToken(const zrsrv::String &hostAppId);
    int Sign(const zrsrv::String &hostAppId, const zrsrv::String &data, zrsrv::String &signature, bool &isSigned);

private:
    std::unique_ptr<TPMUtility> m_utility;
};

} // namespace VNIC
} // namespace Zol
