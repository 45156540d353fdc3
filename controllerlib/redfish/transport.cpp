#include "redfish/transport.h"

#include "credentials/obscure.h"
#include "crypto/cryptoruntime.h"
#include "redfish/client.h"
#include "runtime/apptokennames.h"
#include "runtime/jsonobjecttext.h"

#include <cstring>

namespace redfish {

using zrsrv::crypto::Log;

namespace {

// A revealed secret, wiped and freed when it goes.
class Revealed {
public:
    explicit Revealed(char *text) : m_text(text) {}
    ~Revealed() { WipeAndFreeString(m_text); }
    Revealed(const Revealed &) = delete;
    Revealed &operator=(const Revealed &) = delete;
    const char *Text() const { return m_text; }

private:
    char *m_text;
};

// The obscured form of an empty text is no text at all (ObscureString
// gives null for ""), so a missing password is the empty one.
char *RevealPassword(const char *obscured)
{
    return obscured ? UnobscureString(obscured) : DuplicateString("");
}

} // namespace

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

ZRSRV_RC Transport::Login()
{
    switch (m_credentials.CredentialType) {
    case KIVO_CredentialType_None:
        Log(ZRV_DEBUG_DETAIL, "redfish::Transport::Login: Not using credentials\n");
        return ZRSRV_RC_Success;
    case KIVO_CredentialType_ObscuredUserAndPassword: {
        // A controller whose channel security is off takes empty names.
        const bool disabled = m_client->m_SecurityDisabled != 0;
        Revealed user(disabled ? DuplicateString("") : UnobscureString(m_credentials.pszUserName));
        Revealed password(disabled ? DuplicateString("") : RevealPassword(m_credentials.pszPassword));
        if (!user.Text() || !password.Text()) {
            Log(ZRV_DEBUG_ERROR, "redfish::Transport::Login: Invalid credential encoding\n");
            return ZRSRV_RC_AccessDenied;
        }
        JsonObjectText body;
        body.Add("UserName", zrsrv::String(user.Text())).Add("Password", zrsrv::String(password.Text()));
        zrsrv::HttpResponse response;
        m_client->Post(SESSION_SERVICE_SESSIONS_URI.GetText(), body.Text().GetText(), &response);
        const ZRSRV_RC rc = ExtractSessionInfoFromLoginResponse(response);
        if (rc != ZRSRV_RC_Success)
            Log(ZRV_DEBUG_ERROR, "redfish::Transport::Login: Login failed with error : %d\n", rc);
        return rc;
    }
    case KIVO_CredentialType_PublicKey:
        Log(ZRV_DEBUG_ERROR, "redfish::Transport::Login: Unexpected certificate credentials\n");
        return ZRSRV_RC_NotSupported;
    case KIVO_CredentialType_SessionToken: {
        const size_t length = strnlen(m_credentials.szToken, sizeof m_credentials.szToken);
        if (length == 0) {
            Log(ZRV_DEBUG_ERROR, "redfish::Transport::Login: Invalid session token\n");
            return ZRSRV_RC_NotSupported;
        }
        Log(ZRV_DEBUG_DETAIL, "redfish::Transport::Login: Using existing session\n");
        m_client->authToken.Assign(m_credentials.szToken, length);
        m_client->logoutOnDestroy = 0;
        return ZRSRV_RC_Success;
    }
    default:
        Log(ZRV_DEBUG_ERROR, "redfish::Transport::Login: Invalid credential type (%d)\n",
            static_cast<int>(m_credentials.CredentialType));
        return ZRSRV_RC_NotSupported;
    }
}

ZRSRV_RC Transport::ExtractSessionInfoFromLoginResponse(const zrsrv::HttpResponse &response)
{
    if (response.result != ZRSRV_RC_Success)
        return response.result;
    const zrsrv::String token = response.headers.GetValue("X-Auth-Token");
    if (token.IsEmpty()) {
        Log(ZRV_DEBUG_ERROR, "redfish::Transport::Login: The answer carries no session token\n");
        return ZRSRV_RC_InvalidData;
    }
    m_client->authToken = token;
    const zrsrv::String location = response.headers.GetValue("Location");
    if (!location.IsEmpty() && !PathOfAbsoluteUrl(location, m_client->sessionLocation))
        m_client->sessionLocation = location;
    return ZRSRV_RC_Success;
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
