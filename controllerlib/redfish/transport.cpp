#include "redfish/transport.h"

#include "crypto/cryptoruntime.h"
#include "redfish/client.h"

#include <cstring>

namespace redfish {

Transport::Transport(Client *owner) : m_client(owner)
{
    std::memset(&m_credentials, 0, sizeof m_credentials);
}

Transport::~Transport()
{
    FreeCredentials(m_credentials);
}

ZRSRV_RC Transport::UseCredentials(const Credentials &credentials)
{
    FreeCredentials(m_credentials);
    const ZRSRV_RC rc = ProcessCredentials(credentials, m_credentials);
    zrsrv::crypto::Log(ZRV_DEBUG_DETAIL, "redfish::Transport::UseCredentials: Using type %d credentials\n",
                       static_cast<int>(m_credentials.CredentialType));
    return rc;
}

ZRSRV_RC Transport::Logout()
{
    if (m_client->authToken.IsEmpty())
        return ZRSRV_RC_Success;
    if (m_client->sessionLocation.IsEmpty())
        return ZRSRV_RC_NotSupported;
    zrsrv::HttpResponse response;
    const zrsrv::String location = m_client->sessionLocation;
    return m_client->Transaction("DELETE", location.GetText(), nullptr, nullptr, 0, &response);
}

bool Transport::IsConnected()
{
    return false;
}

ZRSRV_RC Transport::SendRequest(zrsrv::HttpRequest &, zrsrv::HttpResponse &)
{
    return ZRSRV_RC_NotSupported;
}

} // namespace redfish
