#include "redfish/networktransport.h"

#include "crypto/cryptoruntime.h"
#include "http/url.h"
#include "redfish/client.h"

namespace redfish {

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

bool NetworkTransport::IsConnected()
{
    return m_http.lastError == ZRSRV_RC_Success;
}

ZRSRV_RC NetworkTransport::SendRequest(zrsrv::HttpRequest &request, zrsrv::HttpResponse &response)
{
    if (!m_client->authToken.IsEmpty())
        request.headers.set("X-Auth-Token", m_client->authToken, true);
    ZRSRV_RC rc = m_http.SendRequest(request);
    if (rc == ZRSRV_RC_Success)
        rc = m_http.ReceiveResponse(response);
    response.result = rc;
    return rc;
}

} // namespace redfish
