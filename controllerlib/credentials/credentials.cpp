#include "credentials/credentials.h"

#include "credentials/obscure.h"
#include "credentials/secretfile.h"
#include "crypto/publickeycontext.h"

#include <cstring>

using zrsrv::crypto::ENCODING_AUTO;
using zrsrv::crypto::ENCODING_DER;
using zrsrv::crypto::PublicKeyContext;

namespace {

const char kTag[] = "ProcessCredentials";

void Log(int severity, const char *text)
{
    zrsrv::crypto::Log(severity, "%s: %s\n", kTag, text);
}

// The key password as the crypto library needs it: a parsed description
// may hold it obscured. Released with WipeAndFreeString.
char *PlainKeyPassword(const Credentials &credentials, bool &failed)
{
    failed = false;
    if (!credentials.pszKeyPassword)
        return nullptr;
    if (!credentials.bKeyPasswordEncoded)
        return DuplicateString(credentials.pszKeyPassword);
    char *plain = UnobscureString(credentials.pszKeyPassword);
    failed = plain == nullptr;
    return plain;
}

ZRSRV_RC ImportPfxFrom(PublicKeyContext &context, const void *data, size_t length, const char *password)
{
    return context.ImportPFX(data, length, password, ENCODING_DER);
}

ZRSRV_RC ImportPair(PublicKeyContext &context, const void *certificate, size_t certificateLength,
                    const void *key, size_t keyLength, const char *password)
{
    ZRSRV_RC rc = context.ImportCertificate(certificate, certificateLength, ENCODING_AUTO);
    if (rc != ZRSRV_RC_Success)
        return rc;
    return context.ImportPrivateKey(key, keyLength, password, ENCODING_AUTO);
}

// The first way of naming a certificate that the description uses.
ZRSRV_RC ImportCertificateCredentials(const Credentials &credentials, PublicKeyContext &context)
{
    if (credentials.pszCertificateName)
        return context.ImportFromHandle(credentials.pszCertificateName);

    bool passwordFailed = false;
    char *password = PlainKeyPassword(credentials, passwordFailed);
    if (passwordFailed)
        return ZRSRV_RC_InvalidData;
    ZRSRV_RC rc = ZRSRV_RC_InvalidParameter;
    if (credentials.pszPfxFile) {
        SecretFile pfx;
        rc = pfx.Load(credentials.pszPfxFile) ? ImportPfxFrom(context, pfx.data(), pfx.length(), password)
                                              : ZRSRV_RC_IOError;
    } else if (credentials.pPfxData && credentials.cbPfxData) {
        rc = ImportPfxFrom(context, credentials.pPfxData, credentials.cbPfxData, password);
    } else if (credentials.pszCertificateFile && credentials.pszPrivateKeyFile) {
        SecretFile certificate, key;
        if (!certificate.Load(credentials.pszCertificateFile)) {
            rc = ZRSRV_RC_IOError;
        } else {
            rc = context.ImportCertificate(certificate.data(), certificate.length(), ENCODING_AUTO);
            if (rc == ZRSRV_RC_Success)
                rc = key.Load(credentials.pszPrivateKeyFile)
                         ? context.ImportPrivateKey(key.data(), key.length(), password, ENCODING_AUTO)
                         : ZRSRV_RC_IOError;
        }
    } else if (credentials.pCertificateData && credentials.cbCertificateData && credentials.pPrivateKeyData &&
               credentials.cbPrivateKeyData) {
        rc = ImportPair(context, credentials.pCertificateData, credentials.cbCertificateData,
                        credentials.pPrivateKeyData, credentials.cbPrivateKeyData, password);
    }
    WipeAndFreeString(password);
    return rc;
}

ZRSRV_RC UseCertificate(const Credentials &credentials, CredentialSet &set)
{
    Log(ZRV_DEBUG_DETAIL, "CredentialType = Certificate");
    set.CredentialType = KIVO_CredentialType_PublicKey;
    set.pKeyContext = new PublicKeyContext;
    const ZRSRV_RC rc = ImportCertificateCredentials(credentials, *set.pKeyContext);
    if (rc == ZRSRV_RC_Success)
        return rc;
    FreeCredentials(set);
    if (rc == ZRSRV_RC_InvalidParameter) {
        Log(ZRV_DEBUG_ERROR, "Invalid certificate parameters");
        return ZRSRV_RC_InvalidParameter;
    }
    if (rc == ZRSRV_RC_NotSupported) {
        Log(ZRV_DEBUG_ERROR, "Unsupported certificate options");
        return ZRSRV_RC_NotSupported;
    }
    Log(ZRV_DEBUG_ERROR, "Failed to use certificate");
    return ZRSRV_RC_AccessDenied;
}

ZRSRV_RC UseSmartCard(CredentialSet &set)
{
    Log(ZRV_DEBUG_DETAIL, "CredentialType = Smart Card");
    set.CredentialType = KIVO_CredentialType_PublicKey;
    set.pKeyContext = new PublicKeyContext;
    const ZRSRV_RC rc = set.pKeyContext->ImportFromSmartCard();
    if (rc == ZRSRV_RC_Success)
        return rc;
    FreeCredentials(set);
    if (rc == ZRSRV_RC_NotSupported) {
        Log(ZRV_DEBUG_ERROR, "Smart Card credentials aren't supported");
        return ZRSRV_RC_NotSupported;
    }
    if (rc == ZRSRV_RC_Canceled) {
        Log(ZRV_DEBUG_ERROR, "User cancel");
        return ZRSRV_RC_Canceled;
    }
    Log(ZRV_DEBUG_ERROR, "Failed to use Smart Card credentials");
    return ZRSRV_RC_AccessDenied;
}

ZRSRV_RC UseUserAndPassword(const Credentials &credentials, CredentialSet &set)
{
    if (!credentials.pszUserName) {
        Log(ZRV_DEBUG_ERROR, "Invalid parameter: pszUserName == NULL");
        return ZRSRV_RC_InvalidParameter;
    }
    if (!credentials.pszPassword) {
        Log(ZRV_DEBUG_ERROR, "Invalid parameter: pszPassword == NULL");
        return ZRSRV_RC_InvalidParameter;
    }
    Log(ZRV_DEBUG_DETAIL, "CredentialType = User name and password");
    set.CredentialType = KIVO_CredentialType_ObscuredUserAndPassword;
    if (credentials.CredentialType == KIVO_CredentialType_UserAndPassword) {
        set.pszUserName = ObscureString(credentials.pszUserName);
        set.pszPassword = ObscureString(credentials.pszPassword);
    } else {
        set.pszUserName = DuplicateString(credentials.pszUserName);
        set.pszPassword = DuplicateString(credentials.pszPassword);
    }
    return ZRSRV_RC_Success;
}

ZRSRV_RC Process(const Credentials &credentials, CredentialSet &set)
{
    switch (credentials.CredentialType) {
    case KIVO_CredentialType_Default:
    case KIVO_CredentialType_None:
        Log(ZRV_DEBUG_DETAIL, credentials.CredentialType == KIVO_CredentialType_Default ? "CredentialType = Default"
                                                                                     : "CredentialType = None");
        set.CredentialType = KIVO_CredentialType_None;
        return ZRSRV_RC_Success;
    case KIVO_CredentialType_SystemService:
        Log(ZRV_DEBUG_ERROR, "System Service credentials aren't supported");
        set.CredentialType = KIVO_CredentialType_SystemService;
        return ZRSRV_RC_NotSupported;
    case KIVO_CredentialType_Stored:
        Log(ZRV_DEBUG_ERROR, "Stored credentials aren't supported");
        set.CredentialType = KIVO_CredentialType_Stored;
        return ZRSRV_RC_NotSupported;
    case KIVO_CredentialType_UserAndPassword:
    case KIVO_CredentialType_ObscuredUserAndPassword:
        return UseUserAndPassword(credentials, set);
    case KIVO_CredentialType_Certificate:
        return UseCertificate(credentials, set);
    case KIVO_CredentialType_SmartCard:
        return UseSmartCard(set);
    case KIVO_CredentialType_PublicKey:
        // A set of this type is used for a certificate login at once; a
        // missing context would be dereferenced there.
        if (!credentials.pKeyContext) {
            Log(ZRV_DEBUG_ERROR, "Invalid parameter: key context == NULL");
            return ZRSRV_RC_InvalidParameter;
        }
        Log(ZRV_DEBUG_DETAIL, "CredentialType = Public Key");
        set.CredentialType = KIVO_CredentialType_PublicKey;
        set.pKeyContext = credentials.pKeyContext;
        set.bKeyContextNotOwned = 1;
        return ZRSRV_RC_Success;
    case KIVO_CredentialType_SessionToken:
        if (credentials.cbToken > KIVO_MAX_TOKEN) {
            Log(ZRV_DEBUG_ERROR, "Invalid parameter: token too large");
            return ZRSRV_RC_InvalidParameter;
        }
        Log(ZRV_DEBUG_DETAIL, "CredentialType = Session Token");
        memcpy(static_cast<Credentials *>(&set), &credentials, sizeof credentials);
        return ZRSRV_RC_Success;
    default:
        zrsrv::crypto::Log(ZRV_DEBUG_ERROR, "ProcessCredentials: Invalid credential type (%d)\n",
                           static_cast<int>(credentials.CredentialType));
        return ZRSRV_RC_InvalidParameter;
    }
}

void WipeAndFree(char *&text)
{
    WipeAndFreeString(text);
    text = nullptr;
}

} // namespace

ZRSRV_RC ProcessCredentials(const Credentials &credentials, CredentialSet &set)
{
    DebugTrace trace("ProcessCredentials");
    memset(&set, 0, sizeof set);
    const ZRSRV_RC rc = Process(credentials, set);
    if (rc == ZRSRV_RC_Success)
        Log(ZRV_DEBUG_DETAIL, "return ZRSRV_RC_Success");
    return rc;
}

void FreeCredentials(Credentials &credentials)
{
    DebugTrace trace("FreeCredentials");
    switch (credentials.CredentialType) {
    case KIVO_CredentialType_UserAndPassword:
    case KIVO_CredentialType_ObscuredUserAndPassword:
        WipeAndFree(credentials.pszUserName);
        WipeAndFree(credentials.pszPassword);
        break;
    case KIVO_CredentialType_Certificate:
        if (credentials.bLibraryOwned) {
            WipeAndFree(credentials.pszCertificateName);
            WipeAndFree(credentials.pszPfxFile);
            WipeAndFree(credentials.pszCertificateFile);
            WipeAndFree(credentials.pszPrivateKeyFile);
            WipeAndFree(credentials.pszKeyPassword);
        }
        break;
    default:
        break;
    }
    WipeMemory(&credentials, sizeof credentials);
}

void FreeCredentials(CredentialSet &set)
{
    DebugTrace trace("FreeCredentials");
    switch (set.CredentialType) {
    case KIVO_CredentialType_ObscuredUserAndPassword:
        WipeAndFree(set.pszUserName);
        WipeAndFree(set.pszPassword);
        break;
    case KIVO_CredentialType_PublicKey:
        if (!set.bKeyContextNotOwned)
            delete set.pKeyContext;
        break;
    default:
        break;
    }
    WipeMemory(&set, sizeof set);
}
