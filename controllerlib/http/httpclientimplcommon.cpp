/*
 * Records where a client connects and as whom, without opening a connection. A user name in the
 * target goes through the same path as credentials given directly and replaces them. The one
 * credential set is owned here, freed before each replacement and at destruction.
 */
#include "http/httpclientimplcommon.h"

#include "credentials/obscure.h"
#include "crypto/crypto.h"

#include <cstring>

namespace zrsrv {

HttpClientImplCommon::HttpClientImplCommon() : m_ready(crypto::Initialize() == ZRSRV_RC_Success ? 1 : 0)
{
    // Zeroed because UseCredentials and the destructor free the set even when none was ever
    // stored.
    std::memset(&m_credentials, 0, sizeof m_credentials);
}

HttpClientImplCommon::~HttpClientImplCommon()
{
    FreeCredentials(m_credentials);
}

ZRSRV_RC HttpClientImplCommon::UseCredentials(const Credentials &credentials)
{
    FreeCredentials(m_credentials);
    return ProcessCredentials(credentials, m_credentials);
}

ZRSRV_RC HttpClientImplCommon::Connect(const URL &target)
{
    if (!m_ready)
        return ZRSRV_RC_NotSupported;
    if (target.host.IsEmpty())
        return ZRSRV_RC_InvalidServerName;
    // Credentials change before the scheme is checked: a target with a user name and the scheme
    // "ftp" fails, yet may have replaced them, while host and port stay.
    if (!target.userName.IsEmpty()) {
        Credentials plain;
        std::memset(&plain, 0, sizeof plain);
        plain.CredentialType = KIVO_CredentialType_UserAndPassword;
        plain.pszUserName = DuplicateString(target.userName.GetText());
        plain.pszPassword = DuplicateString(target.password.GetText());
        const ZRSRV_RC rc = UseCredentials(plain);
        FreeCredentials(plain);
        if (rc != ZRSRV_RC_Success)
            return rc;
    }
    if (target.scheme.IsEmpty() || target.scheme.CompareNoCase("https") == 0)
        m_useTls = 1;
    else if (target.scheme.CompareNoCase("http") == 0)
        m_useTls = 0;
    else
        return ZRSRV_RC_InvalidDataFormat;
    // Port 0 takes the scheme's default: an empty scheme gives 443, "http" gives 80.
    m_port = target.port ? target.port : (m_useTls ? 443 : 80);
    m_host = target.host;
    return ZRSRV_RC_Success;
}

void HttpClientImplCommon::SetHeader(const char *name, const char *value)
{
    m_defaultHeaders.set(name, value, true);
}

} // namespace zrsrv
