#include "apptoken/apptokenstore.h"

#include "apptoken/tpmlogcontext.h"
#include "apptoken/tpmrequesthandler.h"
#include "runtime/apptokennames.h"
#include "runtime/returncode.h"

#include <exception>
#include <memory>

namespace Zol {
namespace VNIC {

namespace {

// Start and End lines around one handler call; every exception becomes -35
// and the handler is gone either way.
template <typename Call> int RunEntryPoint(const char *name, const zrsrv::String &hostAppId, Call call)
{
    const TPMLogContext log(VNIC_NAME, name, hostAppId);
    log.Info("Start");
    try {
        std::unique_ptr<TPMRequestHandler> handler(new TPMRequestHandler());
        const int rc = call(*handler);
        log.Info("End");
        return rc;
    } catch (...) {
        log.CaughtException();
    }
    return ZRSRV_RC_ExceptionCaught;
}

} // namespace

int SaveAppToken(const zrsrv::String &hostAppId, const zrsrv::String &appToken, const zrsrv::String &salt,
                 const zrsrv::String &ownerAuth)
{
    return RunEntryPoint("SaveAppToken", hostAppId, [&](TPMRequestHandler &handler) {
        return handler.SaveAppToken(hostAppId, appToken, salt, ownerAuth);
    });
}

int RetrieveAppToken(const zrsrv::String &hostAppId, const zrsrv::String &salt, zrsrv::String &appToken)
{
    return RunEntryPoint("RetrieveAppToken", hostAppId, [&](TPMRequestHandler &handler) {
        return handler.RetrieveAppToken(hostAppId, salt, appToken);
    });
}

int RemoveAppTokenTPM(const zrsrv::String &hostAppId)
{
    return RunEntryPoint("RemoveAppTokenTPM", hostAppId,
                         [&](TPMRequestHandler &handler) { return handler.RemoveAppToken(hostAppId); });
}

int Sign(const zrsrv::String &hostAppId, const zrsrv::String &data, zrsrv::String &signature, bool &isSigned)
{
    return RunEntryPoint("Sign", hostAppId, [&](TPMRequestHandler &handler) {
        return handler.Sign(hostAppId, data, signature, isSigned);
    });
}

int GetAppIdsInTPM(const zrsrv::String &hostAppId, std::vector<zrsrv::String> &ids)
{
    return RunEntryPoint("GetAppIdsInTPM", hostAppId,
                         [&](TPMRequestHandler &handler) { return handler.GetAppIdsInBlob(hostAppId, ids); });
}

int AppIdExistsInTPM(const zrsrv::String &hostAppId, bool &exists)
{
    const TPMLogContext log(VNIC_NAME, "AppIdExistsInTPM", hostAppId);
    try {
        log.Info("Start");
        if (hostAppId.length() != 36) {
            log.Error("InvalidParameter");
            return ZRSRV_RC_InvalidParameter;
        }
        exists = false;
        std::vector<zrsrv::String> ids;
        const int rc = GetAppIdsInTPM(hostAppId, ids);
        if (rc != ZRSRV_RC_Success) {
            log.Error("GetAppIdsInTPM failed");
            return rc;
        }
        for (const zrsrv::String &id : ids) {
            if (id == hostAppId) {
                exists = true;
                log.Info("AppId Present");
                break;
            }
        }
        log.Info("End");
        return ZRSRV_RC_Success;
    } catch (...) {
        log.CaughtException();
    }
    return ZRSRV_RC_ExceptionCaught;
}

} // namespace VNIC
} // namespace Zol
