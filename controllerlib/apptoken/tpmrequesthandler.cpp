/*
 * Carries each store request from plain strings to the utility and back: a method fills a form,
 * calls the matching operation on m_utility and returns the code the form ends with. A new form's
 * code is -1, so an operation that sets no code reads as failed. A std::exception is logged under
 * the method's name and answered with ZRSRV_RC_ExceptionCaught instead of reaching the caller.
 */
#include "apptoken/tpmrequesthandler.h"

#include "apptoken/tpmlogcontext.h"
#include "apptoken/tpmutilitycfgimpl.h"
#include "runtime/apptokennames.h"
#include "runtime/debuglog.h"
#include "tpm/tpmcrypto.h"

#include <exception>

namespace Zol {
namespace VNIC {

namespace {

std::vector<uint8_t> Bytes(const zrsrv::String &text)
{
    return ToByteVector(text);
}

// A string holding exactly the bytes, wiped out of the vector.
void TakeText(std::vector<uint8_t> &bytes, zrsrv::String &text)
{
    // The text is made before the wipe, which leaves the caller's string as the copy to look
    // after.
    text = FromByteVector(bytes);
    zrsrv::tpm::WipeBytes(bytes);
}

} // namespace

TPMRequestHandler::TPMRequestHandler() : m_utility(new TPMUtilityCFGImpl()) {}

TPMRequestHandler::~TPMRequestHandler() = default;

int TPMRequestHandler::SaveAppToken(const zrsrv::String &hostAppId, const zrsrv::String &appToken,
                                    const zrsrv::String &salt, const zrsrv::String &ownerAuth)
{
    try {
        // The form lives inside the try, so its destructor wipes the salt and token copies on
        // return and on a throw alike.
        SaveAppTokenRespForm form;
        form.hostAppId = hostAppId;
        form.salt = Bytes(salt);
        form.appToken = Bytes(appToken);
        form.ownerAuth = ownerAuth;
        m_utility->SaveAppToken(form);
        const zrsrv::String tail = hostAppId.Right(4);
        if (IsDebugLevelEnabled(ZRV_DEBUG_TRACE))
            DebugPrint("TPMRequestHandler::SaveAppToken %s ownerauth for hostAppId:%s; create path requires owner "
                       "auth for TPM_NVDefineSpace\n",
                       ownerAuth.IsEmpty() ? "notset" : "set", tail.GetText());
        if (form.returnCode < 0 && IsDebugLevelEnabled(ZRV_DEBUG_ERROR))
            DebugPrint("TPMRequestHandler::SaveAppToken failed hostAppId:%s tpmRc:%d\n", tail.GetText(),
                       form.returnCode);
        return form.returnCode;
    } catch (const std::exception &e) {
        TPMLogContext(TPM_REQUEST_HANDLER_NAME, "SaveAppToken", hostAppId).Error(GenericException(e));
        return ZRSRV_RC_ExceptionCaught;
    }
}

int TPMRequestHandler::RetrieveAppToken(const zrsrv::String &hostAppId, const zrsrv::String &salt,
                                        zrsrv::String &appToken)
{
    // Cleared before anything can fail, so a token left in the caller's string from before is not
    // taken for this result.
    appToken.Clear();
    try {
        RetrieveAppTokenRespForm form;
        form.hostAppId = hostAppId;
        form.salt = Bytes(salt);
        m_utility->RetrieveAppToken(form);
        // Code 0 alone does not mean a token: with no blob stored the operation ends with 0 and
        // found false, and the caller gets 0 with an empty string.
        if (form.returnCode == ZRSRV_RC_Success && form.found)
            TakeText(form.appToken, appToken);
        return form.returnCode;
    } catch (const std::exception &e) {
        appToken.Clear();
        TPMLogContext(TPM_REQUEST_HANDLER_NAME, "RetrieveAppToken", hostAppId).Error(GenericException(e));
        return ZRSRV_RC_ExceptionCaught;
    }
}

int TPMRequestHandler::GetAppIdsInBlob(const zrsrv::String &hostAppId, std::vector<zrsrv::String> &ids)
{
    try {
        TPMResponseForm form;
        form.hostAppId = hostAppId;
        m_utility->GetAppIdsInBlob(form, ids);
        // A failure part way may have left some ids in the list, so it is emptied.
        if (form.returnCode != ZRSRV_RC_Success)
            ids.clear();
        return form.returnCode;
    } catch (const std::exception &e) {
        ids.clear();
        TPMLogContext(TPM_REQUEST_HANDLER_NAME, "GetAppIdsInBlob", hostAppId).Error(GenericException(e));
        return ZRSRV_RC_ExceptionCaught;
    }
}

int TPMRequestHandler::RemoveAppToken(const zrsrv::String &hostAppId)
{
    try {
        RemoveAppTokenRespForm form;
        form.hostAppId = hostAppId;
        m_utility->RemoveAppToken(form);
        // Code 0 also covers an id that had nothing stored, so removing twice is no error.
        return form.returnCode;
    } catch (const std::exception &e) {
        TPMLogContext(TPM_REQUEST_HANDLER_NAME, "RemoveAppToken", hostAppId).Error(GenericException(e));
        return ZRSRV_RC_ExceptionCaught;
    }
}

int TPMRequestHandler::Sign(const zrsrv::String &hostAppId, const zrsrv::String &data, zrsrv::String &signature,
                            bool &isSigned)
{
    try {
        SignResponseForm form;
        form.hostAppId = hostAppId;
        form.data = Bytes(data);
        m_utility->Sign(form);
        // Both results are copied whatever the code, so callers look at the code first; code 0
        // with isSigned false means there was no key to sign with.
        isSigned = form.isSigned;
        signature = FromByteVector(form.signatureBase64);
        return form.returnCode;
    } catch (const std::exception &e) {
        TPMLogContext(TPM_REQUEST_HANDLER_NAME, "Sign", hostAppId).Error(GenericException(e));
        return ZRSRV_RC_ExceptionCaught;
    }
}

} // namespace VNIC
} // namespace Zol
