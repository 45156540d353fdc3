#include "redfish/networktransport.h"

#include "crypto/cryptoruntime.h"
#include "http/url.h"
#include "redfish/client.h"

#include <cstring>

namespace redfish {

namespace {

const char kCertificateLoginPage[] = "/html/login_cert.html";

// The session path's last segment in lower case: from its last '/' on, or
// from the '/' before a trailing one; nothing when that '/' is the first
// character or there is none.
void LowerLastSegment(zrsrv::String &location)
{
    const size_t length = location.GetLength();
    if (length < 2)
        return;
    const char *text = location.GetText();
    size_t end = length;
    if (text[end - 1] == '/')
        --end;
    size_t slash = end;
    while (slash > 0 && text[slash - 1] != '/')
        --slash;
    if (slash == 0)
        return;
    const size_t from = slash - 1; // the '/' itself
    if (from == 0)
        return;
    char *writable = location.GetBuffer();
    for (size_t i = from; i < length; ++i)
        if (writable[i] >= 'A' && writable[i] <= 'Z')
            writable[i] = static_cast<char>(writable[i] - 'A' + 'a');
}

} // namespace

NetworkTransport::NetworkTransport(Client *owner, const char *serverName, zrsrv::NetSocket::ImplBase *socket)
    : Transport(owner), m_http(socket)
{
    // Whatever the name says, the controller is spoken to over HTTPS and
    // never with credentials from the name itself.
    zrsrv::URL target;
    target.Parse(serverName);
    target.scheme = "https";
    target.userName = zrsrv::String();
    target.password = zrsrv::String();
    if (m_http.Connect(target) != ZRSRV_RC_Success)
        zrsrv::crypto::Log(ZRV_DEBUG_ERROR, "redfish::NetworkTransport: Invalid server: %s\n",
                           serverName ? serverName : "");
}

ZRSRV_RC NetworkTransport::Login()
{
    if (m_credentials.CredentialType != KIVO_CredentialType_PublicKey)
        return Transport::Login();
    zrsrv::crypto::Log(ZRV_DEBUG_DETAIL, "redfish::Transport::Login: Creating session\n");
    // The certificate is presented when a connection is made: one kept
    // alive from an earlier request would carry the login without it.
    m_http.Close();
    m_http.UseCredentials(m_credentials);
    zrsrv::HttpResponse response;
    m_client->Transaction("GET", kCertificateLoginPage, nullptr, nullptr, 0, &response);
    const ZRSRV_RC rc = ExtractSessionInfoFromLoginResponse(response);
    Credentials none;
    std::memset(&none, 0, sizeof none);
    none.CredentialType = KIVO_CredentialType_None;
    m_http.UseCredentials(none);
    LowerLastSegment(m_client->sessionLocation);
    if (rc != ZRSRV_RC_Success)
        zrsrv::crypto::Log(ZRV_DEBUG_ERROR, "redfish::Transport::Login: Login failed\n");
    return rc;
}

bool NetworkTransport::IsConnected()
{
    return m_http.lastError == ZRSRV_RC_Success;
}

ZRSRV_RC NetworkTransport::SendRequest(zrsrv::HttpRequest &request, zrsrv::HttpResponse &response)
{
    if (!m_client->authToken.IsEmpty())
        request.headers.set("X-Auth-Token", m_client->authToken, true);
    // A kept connection the controller closed while it idled is seen before
    // the send, and the request goes on a new one: on the old one it would
    // reach nothing and still count as sent.
    if (!m_http.ConnectionOpen())
        m_http.Close();
    response.requestSent = 0;
    ZRSRV_RC rc = m_http.SendRequest(request);
    if (rc == ZRSRV_RC_Success) {
        response.requestSent = 1;
        rc = m_http.ReceiveResponse(response);
    }
    const std::string failure = rc == ZRSRV_RC_Success ? std::string() : m_http.LastFailure();
    response.failure.Assign(failure.data(), failure.size());
    response.result = rc;
    return rc;
}

} // namespace redfish
