// The logins of redfish::Client: by credential description, by user name and
// password, and the two app-token logins of host applications over the
// virtual NIC, with the rotation of the stored app token.
#include "redfish/client.h"

#include "apptoken/tpmlogcontext.h"
#include "apptoken/tpmrequesthandler.h"
#include "crypto/cryptoruntime.h"
#include "redfish/transport.h"
#include "runtime/apptokennames.h"
#include "runtime/jsonobjecttext.h"
#include "runtime/secretstring.h"
#include "security/kivosecurity.h"
#include "vnic/vnic.h"

#include <cstring>

namespace redfish {

using zrsrv::crypto::Log;

namespace {

// The bodies of the app-token logins. A: a computed token, B: the stored
// token to a controller that knows no computed tokens, C: the stored token
// without an application name.
enum AppTokenForm { FORM_COMPUTED, FORM_STORED, FORM_STORED_WITHOUT_NAME };

const size_t kHostAppIdLength = 36;
const int32_t kForbiddenStatus = 403;
const int32_t kUnauthorizedStatus = 401;
// What the controller's answer names when it does not know the member.
const char kComputedMember[] = "ComputedAT";

// Builds the login body for one of the three forms and posts it. A status outside 200..299 comes
// back as a failure code, while response keeps the status and body that the caller looks at to
// choose a retry.
ZRSRV_RC PostAppTokenLogin(Client &client, AppTokenForm form, const zrsrv::String &token,
                           const zrsrv::String &hostAppName, const zrsrv::String &hostAppId,
                           zrsrv::HttpResponse &response)
{
    JsonObjectText body;
    // The member marks the token as a derived one; the two stored-token forms leave it out, which
    // is what a controller that does not know it needs.
    if (form == FORM_COMPUTED)
        body.AddLiteral(kComputedMember, "true");
    body.Add("AppToken", token).Add("Signature", zrsrv::String()).Add("DigestType", NONE_TEXT);
    if (form != FORM_STORED_WITHOUT_NAME)
        body.Add("HostAppName", hostAppName);
    body.Add("HostAppId", hostAppId);
    return client.Post(SESSION_SERVICE_SESSIONS_URI.GetText(), body.Text().GetText(), &response);
}

void LogPostFailure(const zrsrv::String &hostAppId, ZRSRV_RC rc)
{
    Log(ZRV_DEBUG_ERROR, "Redfish::Client::Login : ERROR: hostAppId:%s Post %s failed: %s (%d)\n",
        hostAppId.Right(4).GetText(), SESSION_SERVICE_SESSIONS_URI.GetText(), Client::GetErrorText(rc), rc);
}

bool BodyNames(const zrsrv::HttpResponse &response, const char *text)
{
    const zrsrv::String &body = response.body;
    const size_t length = std::strlen(text);
    // Written as at + length so that a body shorter than the text ends the loop at once instead of
    // wrapping an unsigned difference. The search runs over bytes, with no JSON parsing, and so
    // finds the name in an error message as well as in a member.
    for (size_t at = 0; at + length <= body.GetLength(); ++at)
        if (std::memcmp(body.GetText() + at, text, length) == 0)
            return true;
    return false;
}

bool IsSessionStatus(int32_t status)
{
    // Narrower than the 200..299 that Transaction lets through: a 207 is a success there and
    // refused here.
    return status >= 200 && status <= 206;
}

// What both app-token logins need before anything is sent: a transport, no
// session yet, sound arguments and the virtual NIC. Success, or the refusal.
ZRSRV_RC AppTokenLoginRefusal(const Client &client, bool argumentsValid, const Zol::VNIC::TPMLogContext &log)
{
    // The order decides the code when several things are missing: without a transport the answer
    // is ZRSRV_RC_NotConnected whatever the arguments are, and bad arguments are reported before a
    // server that is not the virtual NIC.
    if (!client.pTransport) {
        log.Error("pTransport is not initialized, SetServerName before login");
        return ZRSRV_RC_NotConnected;
    }
    if (!client.authToken.IsEmpty()) {
        log.Error("Already logged in");
        return ZRSRV_RC_NotSupported;
    }
    if (!argumentsValid) {
        log.Error("Invalid input parameter");
        return ZRSRV_RC_InvalidParameter;
    }
    if (!client.vnic) {
        log.Error("Only vnic login allowed");
        return ZRSRV_RC_NotSupported;
    }
    return ZRSRV_RC_Success;
}

// A session answer that is JSON with a session status: success, else the
// refusal, logged (with the answer's body when withBody).
ZRSRV_RC SessionAnswerRefusal(const zrsrv::HttpResponse &response, const zrsrv::String &hostAppId, bool withBody,
                              const Zol::VNIC::TPMLogContext &log)
{
    // The format is judged before the status, so a 201 whose answer is not JSON ends as
    // ZRSRV_RC_InvalidDataFormat.
    if (!Zol::VNIC::IsJSONResponse(response)) {
        log.Error("Response is not JSON Format");
        return ZRSRV_RC_InvalidDataFormat;
    }
    if (IsSessionStatus(response.status))
        return ZRSRV_RC_Success;
    if (withBody)
        Log(ZRV_DEBUG_ERROR, "Redfish::Client::Login : ERROR: hostAppId:%s Response:%s %d\n",
            hostAppId.Right(4).GetText(), response.body.GetText(), response.status);
    else
        Log(ZRV_DEBUG_ERROR, "Redfish::Client::Login : ERROR: hostAppId:%s Response not OK, %d\n",
            hostAppId.Right(4).GetText(), response.status);
    return ZRSRV_RC_HttpErrorStatus;
}

ZRSRV_RC RetrieveStoredToken(const zrsrv::String &hostAppId, const zrsrv::String &salt, zrsrv::String &token,
                             const Zol::VNIC::TPMLogContext &log)
{
    const ZRSRV_RC rc = Zol::VNIC::TPMRequestHandler().RetrieveAppToken(hostAppId, salt, token);
    if (rc != ZRSRV_RC_Success)
        log.Error("RetrieveAppToken failed");
    return rc;
}

} // namespace

ZRSRV_RC Client::Login(const Credentials *credentials)
{
    if (!pTransport)
        return Done(ZRSRV_RC_NotConnected);
    if (!authToken.IsEmpty())
        return Done(ZRSRV_RC_NotSupported);
    if (!credentials)
        return Done(ZRSRV_RC_InvalidParameter);
    // The credentials are handed over first, and the login is tried only when the transport takes
    // them. The log lines below go by the members left behind, not by rc, and tell presence
    // without showing a value.
    ZRSRV_RC rc = pTransport->UseCredentials(*credentials);
    if (rc == ZRSRV_RC_Success)
        rc = pTransport->Login();
    if (!authToken.IsEmpty())
        Log(ZRV_DEBUG_DETAIL, "redfish::Client::Login: AuthToken = " ZRV_DEBUG_HIDDEN "\n");
    else
        Log(ZRV_DEBUG_DETAIL, "redfish::Client::Login: No AuthToken generated\n");
    if (!sessionLocation.IsEmpty())
        Log(ZRV_DEBUG_DETAIL, "redfish::Client::Login: Location  = " ZRV_DEBUG_HIDDEN "\n");
    return Done(rc);
}

ZRSRV_RC Client::Login(const char *userName, const char *password)
{
    if (!pTransport)
        return Done(ZRSRV_RC_NotConnected);
    if (!authToken.IsEmpty())
        return Done(ZRSRV_RC_NotSupported);
    // Read at each login, before the argument check, because it decides whether missing names are
    // allowed.
    m_SecurityDisabled = KivoIsSecurityDisabled() ? 1 : 0;
    if (!m_SecurityDisabled && (!userName || !*userName || !password))
        return Done(ZRSRV_RC_InvalidParameter);
    Log(ZRV_DEBUG_DETAIL, "redfish::Client::Login: UserName = %s\n", userName ? userName : "");
    Log(ZRV_DEBUG_DETAIL, "redfish::Client::Login: Password = " ZRV_DEBUG_HIDDEN "\n");
    Credentials credentials;
    // Clears the members that a name and password login does not fill, so that the transport sees
    // zero rather than leftover stack contents.
    std::memset(&credentials, 0, sizeof credentials);
    credentials.CredentialType = KIVO_CredentialType_UserAndPassword;
    // With security off the transport sends empty names whatever is given.
    credentials.pszUserName = const_cast<char *>(userName ? userName : "");
    credentials.pszPassword = const_cast<char *>(password ? password : "");
    return Login(&credentials);
}

ZRSRV_RC Client::Login(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const zrsrv::String &salt,
                       const zrsrv::String &ownerAuth)
{
    const Zol::VNIC::TPMLogContext log("Client with app id, app name & salt", "Login", hostAppId);
    try {
        log.Info("Start");
        ZRSRV_RC rc = AppTokenLoginRefusal(*this,
                                           !hostAppId.IsEmpty() && !hostAppName.IsEmpty() && !salt.IsEmpty() &&
                                               hostAppId.GetLength() == kHostAppIdLength,
                                           log);
        if (rc != ZRSRV_RC_Success)
            return Done(rc);

        SecretString stored;
        rc = RetrieveStoredToken(hostAppId, salt, stored.text, log);
        if (rc != ZRSRV_RC_Success)
            return Done(rc);
        SecretString computed;
        // Call the stored token T0 and the derivation D. The first attempt sends T1 = D(T0), with
        // the application name and id as the fixed inputs, so the same T0 gives the same T1 on a
        // repeated login.
        rc = KeyBasedKeyDeriveAppToken(stored.text.GetText(), stored.text.GetLength(), hostAppName.GetText(),
                                       hostAppName.GetLength(), hostAppId.GetText(), hostAppId.GetLength(),
                                       computed.text);
        if (rc != ZRSRV_RC_Success) {
            log.Error("KeyBasedKeyDeriveAppToken failed");
            return Done(rc);
        }

        zrsrv::HttpResponse response;
        rc = PostAppTokenLogin(*this, FORM_COMPUTED, computed.text, hostAppName, hostAppId, response);
        // The token the controller took: the computed one unless a retry
        // sent another.
        const zrsrv::String *accepted = &computed.text;
        // Declared outside the loop because accepted can point into it and is read after the loop.
        SecretString second;
        bool retried = false;
        // Runs at most twice. The first pass picks one retry by the kind of refusal, and a failure
        // of that retry ends in the second pass. A first attempt that succeeds skips the loop.
        while (rc != ZRSRV_RC_Success) {
            LogPostFailure(hostAppId, rc);
            // Comes before the test of retried, so a 403 to the second attempt is reported as an
            // inactive account too.
            if (response.status == kForbiddenStatus)
                return Done(ZRSRV_RC_InactiveAppAccount);
            if (retried)
                return Done(rc);
            retried = true;
            // Tested before the 401, so an answer that names the member leads to the stored token
            // whatever its status, apart from 403.
            if (BodyNames(response, kComputedMember)) {
                Log(ZRV_DEBUG_TRACE, "Redfish::Client::Login try to create session using stored app token and "
                                     "without the 'ComputedAT' property\n");
                accepted = &stored.text;
                rc = PostAppTokenLogin(*this, FORM_STORED, stored.text, hostAppName, hostAppId, response);
            } else if (response.status == kUnauthorizedStatus) {
                Log(ZRV_DEBUG_TRACE, "Redfish::Client::Login retry to create session with the second computed "
                                     "token with the 'ComputedAT' property\n");
                // The controller moved on to a token this host never
                // saved: the one derived from the first computed token.
                rc = KeyBasedKeyDeriveAppToken(computed.text.GetText(), computed.text.GetLength(),
                                               hostAppName.GetText(), hostAppName.GetLength(), hostAppId.GetText(),
                                               hostAppId.GetLength(), second.text);
                if (rc != ZRSRV_RC_Success) {
                    log.Error("KeyBasedKeyDeriveAppToken failed");
                    return Done(rc);
                }
                // T2 = D(T1) is now the token to save if the controller takes it. The host then
                // skips T1, which it never stored.
                accepted = &second.text;
                rc = PostAppTokenLogin(*this, FORM_COMPUTED, second.text, hostAppName, hostAppId, response);
            } else {
                return Done(rc);
            }
        }

        // The post has succeeded, yet its answer may still be unusable; the token is saved and the
        // session adopted only past this check.
        rc = SessionAnswerRefusal(response, hostAppId, true, log);
        if (rc != ZRSRV_RC_Success) {
            EndSessionOf(response);
            return Done(rc);
        }
        // The controller now holds the computed token it took: it is the
        // application's app token from here on.
        if (accepted != &stored.text) {
            // Saving comes before the session is adopted, so a failed save does not leave a
            // logged-in client with an outdated token. The host then still has T0: a controller
            // that moved past T1 answers the next login's T1 with 401, and the retry sends T2.
            rc = Zol::VNIC::TPMRequestHandler().SaveAppToken(hostAppId, *accepted, salt, ownerAuth);
            if (rc < 0) {
                log.Error("SaveAppToken Failed for recreated app account");
                EndSessionOf(response);
                return Done(rc);
            }
            Log(ZRV_DEBUG_TRACE, "Redfish::Client::Login new appToken saved successfully\n");
        }
        // An answer without a session token fails here after the save, and the new app token stays
        // saved.
        return Done(AdoptAppTokenSession(log, response));
    } catch (...) {
        log.CaughtException();
        return Done(ZRSRV_RC_ExceptionCaught);
    }
}

ZRSRV_RC Client::Login(const zrsrv::String &hostAppId, const zrsrv::String &salt)
{
    const Zol::VNIC::TPMLogContext log("Client app id & salt", "Login", hostAppId);
    try {
        log.Info("Start");
        ZRSRV_RC rc = AppTokenLoginRefusal(
            *this, !hostAppId.IsEmpty() && !salt.IsEmpty() && hostAppId.GetLength() == kHostAppIdLength, log);
        if (rc != ZRSRV_RC_Success)
            return Done(rc);
        SecretString stored;
        rc = RetrieveStoredToken(hostAppId, salt, stored.text, log);
        if (rc != ZRSRV_RC_Success)
            return Done(rc);
        zrsrv::HttpResponse response;
        // One attempt with the token as stored. This form leaves the name out of the body, so the
        // empty name is a filler, and a failure leaves the stored token untouched.
        rc = PostAppTokenLogin(*this, FORM_STORED_WITHOUT_NAME, stored.text, zrsrv::String(), hostAppId, response);
        if (rc != ZRSRV_RC_Success) {
            LogPostFailure(hostAppId, rc);
            return Done(rc);
        }
        rc = SessionAnswerRefusal(response, hostAppId, false, log);
        if (rc != ZRSRV_RC_Success) {
            EndSessionOf(response);
            return Done(rc);
        }
        return Done(AdoptAppTokenSession(log, response));
    } catch (...) {
        log.CaughtException();
        return Done(ZRSRV_RC_ExceptionCaught);
    }
}

ZRSRV_RC Client::Login(const char *hostAppIdAndSalt)
{
    // The salt may contain ':' itself: "id:a:b" gives the id "id" and the salt "a:b".
    const char *colon = hostAppIdAndSalt ? std::strchr(hostAppIdAndSalt, ':') : nullptr;
    if (!colon)
        return Done(ZRSRV_RC_InvalidParameter);
    zrsrv::String hostAppId;
    hostAppId.Assign(hostAppIdAndSalt, static_cast<size_t>(colon - hostAppIdAndSalt));
    SecretString salt(zrsrv::String::Copy(colon + 1));
    // An empty or wrongly sized id, as from ":s", is not caught above and is refused by the
    // two-String login.
    return Login(hostAppId, salt.text);
}

ZRSRV_RC Client::AdoptAppTokenSession(const Zol::VNIC::TPMLogContext &log, const zrsrv::HttpResponse &response)
{
    // Taken as the controller wrote them: the session is this client's
    // and ends with it.
    const zrsrv::String token = response.headers.GetValue("X-Auth-Token");
    // Checked before the members are written, so a failure leaves the client without a session.
    if (token.IsEmpty()) {
        log.Error("Response carries no session token");
        return ZRSRV_RC_InvalidData;
    }
    authToken = token;
    sessionLocation = response.headers.GetValue("Location");
    log.Info("End");
    return ZRSRV_RC_Success;
}

void Client::EndSessionOf(const zrsrv::HttpResponse &response)
{
    // A session the controller opened for a login that is not taken after
    // all (its answer refused, or the new app token not saved) is ended
    // at once rather than left to expire.
    const zrsrv::String token = response.headers.GetValue("X-Auth-Token");
    const zrsrv::String location = response.headers.GetValue("Location");
    // Ending a session takes both its token and its location. A session this client already holds
    // is not given up for it.
    if (token.IsEmpty() || location.IsEmpty() || !authToken.IsEmpty())
        return;
    // Logout writes its own result to lastError; the earlier one is put back afterwards, so the
    // clean-up does not show there.
    const int32_t kept = lastError;
    // Logout works on the client's own members, so the pair is put there for the call, which
    // clears both again.
    authToken = token;
    sessionLocation = location;
    Logout();
    lastError = kept;
}

} // namespace redfish
