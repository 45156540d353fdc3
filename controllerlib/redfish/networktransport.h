#pragma once
// Redfish over HTTPS: one HTTP client to the server the name gives, its
// scheme forced to https and any user information dropped.
#include "http/httpclient.h"
#include "http/netsocket.h"
#include "redfish/transport.h"

namespace redfish {

class NetworkTransport : public Transport
{
public:
    // socket: the connection's implementation (owned), null for TLS over
    // the network; tests and fuzz targets answer from memory through it.
    NetworkTransport(Client *owner, const char *serverName, zrsrv::NetSocket::ImplBase *socket = nullptr);

    // A certificate set: the certificate and its key go out as the client
    // certificate of a new connection, and the controller's certificate
    // login page answers with the session. Any other kind: the base login.
    ZRSRV_RC Login() override;
    // The HTTP client accepted the target and its last operation succeeded.
    bool IsConnected() override;
    ZRSRV_RC SendRequest(zrsrv::HttpRequest &request, zrsrv::HttpResponse &response) override;

private:
    zrsrv::HttpClient m_http;
};

} // namespace redfish
