#pragma once
// How a Redfish client's requests reach the controller. The base keeps the
// credential set a login uses, logs in by the set's kind and ends a session
// with a DELETE of its location; NetworkTransport and LocalTransport carry
// the bytes.
#include "credentials/credentials.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"
#include "runtime/returncode.h"

namespace redfish {

class Client;

class Transport
{
public:
    explicit Transport(Client *owner);
    // Releases the credential set.
    virtual ~Transport();
    Transport(const Transport &) = delete;
    Transport &operator=(const Transport &) = delete;

    // Replaces the credential set by the description's processed form.
    virtual ZRSRV_RC UseCredentials(const Credentials &credentials);
    // By the kind of the credential set: none (nothing to do), user name
    // and password (a session of the session service), a session token (it
    // becomes the client's); -4 for a certificate and any other kind.
    virtual ZRSRV_RC Login();
    // 0 without a session token, -4 without a session location, else the
    // result of the DELETE of the location.
    virtual ZRSRV_RC Logout();
    virtual bool IsConnected();
    // Fills the response; its result is the outcome. -4 here.
    virtual ZRSRV_RC SendRequest(zrsrv::HttpRequest &request, zrsrv::HttpResponse &response);

protected:
    // The session service's answer to a login: its "X-Auth-Token" becomes
    // the client's token and its "Location" (the path of an absolute URL)
    // the session location. A login answered with a success status but no
    // token is no login: -16, nothing taken.
    ZRSRV_RC ExtractSessionInfoFromLoginResponse(const zrsrv::HttpResponse &response);

    Client *m_client;
    CredentialSet m_credentials;
};

} // namespace redfish
