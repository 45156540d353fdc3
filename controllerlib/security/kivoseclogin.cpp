// Logging a negotiated channel in with the stored credentials, by user name
// and password or by client certificate, and out again when it closes.
#include "security/kivosecurity.h"

#include "channel/channeldebug.h"
#include "credentials/obscure.h"
#include "crypto/publickeycontext.h"
#include "runtime/memory.h"
#include "security/kivoseccontext.h"

#include <cstring>

namespace {

enum : uint32_t {
    kLoginRequestSize = 268,
    kLoginOperationAt = 8, // 0 login, 1 logout
    kLoginUserAt = 12,
    kLoginPasswordAt = 140,
    kLoginFieldChars = 127, // of a 128-byte zero-terminated field
    kLoginReplySize = 56,
    kLoginPrivilegesAt = 20,
    kLoginTokenAt = 24,
    kCertLoginRequestSize = 3600,
    kCertLoginCertLengthAt = 16,
    kCertLoginSignatureLengthAt = 20,
    kCertLoginSignatureAt = 24,
    kCertLoginSignatureRoom = 512,
    kCertLoginCertAt = 536,
    kCertLoginCertRoom = 3064,
    kCertLoginReplySize = 44,
    kCertLoginTokenAt = 12,
    kCertificatePrivileges = 0x7FFFFFFF,
};

void CopyField(uint8_t *field, const char *text)
{
    const size_t length = strnlen(text, kLoginFieldChars);
    std::memcpy(field, text, length);
}

void TakeToken(KivoSecContext &context, const uint8_t *reply, size_t at)
{
    std::memcpy(context.sessionToken, reply + at, KIVOSEC_TOKEN_SIZE);
}

int32_t LoginWithPassword(CHANNEL *channel, const char *user, const char *password)
{
    DebugTrace trace("LoginWithPassword");
    trace.Arg("user", user);
    trace.SecretArg("password", password);
    if (KIVOSEC::GetGeneration() <= 4)
        return KIVOERR_NotSupported;
    uint8_t request[kLoginRequestSize] = {};
    uint8_t reply[kLoginReplySize] = {};
    KivoSecHeader(request, kLoginRequestSize, KIVOSEC_SEQ_LOGIN, KIVOSEC_CMD_LOGIN, 1);
    CopyField(request + kLoginUserAt, user);
    CopyField(request + kLoginPasswordAt, password);
    const int32_t status = KivoSecExchange(channel, request, reply, sizeof(reply), "Login");
    WipeMemory(request, sizeof(request));
    if (status == KIVOERR_Success) {
        KivoSecContext &context = *channel->secContext;
        TakeToken(context, reply, kLoginTokenAt);
        KivoSecSetPrivileges(KivoSecGet32(reply, kLoginPrivilegesAt));
    }
    WipeMemory(reply, sizeof(reply));
    return status;
}

int32_t LoginWithCertificate(CHANNEL *channel, zrsrv::crypto::PublicKeyContext *key)
{
    DebugTrace trace("LoginWithCertificate");
    if (KIVOSEC::GetGeneration() <= 4)
        return KIVOERR_NotSupported;
    if (!key || !key->HasCertificate() || !key->HasPublicKey() || !key->HasPrivateKey()) {
        CHANNEL_LOG(ERROR, "Client certificate private key is required\n");
        return KIVOERR_AccessDenied;
    }
    KivoSecContext &context = *channel->secContext;
    uint8_t request[kCertLoginRequestSize] = {};
    uint8_t reply[kCertLoginReplySize] = {};
    KivoSecHeader(request, kCertLoginRequestSize, KIVOSEC_SEQ_CERTIFICATE_LOGIN, KIVOSEC_CMD_CERTIFICATE_LOGIN, 1);
    int32_t status = KIVOERR_Success;
    size_t certLength = kCertLoginCertRoom;
    size_t signatureLength = kCertLoginSignatureRoom;
    if (key->ExportCertificate(request + kCertLoginCertAt, certLength, zrsrv::crypto::ENCODING_DER) !=
        ZRSRV_RC_Success) {
        CHANNEL_LOG(ERROR, "Can't get client certificate\n");
        status = KIVOERR_AccessDenied;
    } else if (key->SignMsgDigest(zrsrv::crypto::ALG_SHA384, context.agreementHash, sizeof(context.agreementHash),
                                  request + kCertLoginSignatureAt, signatureLength) != ZRSRV_RC_Success) {
        CHANNEL_LOG(ERROR, "Can't sign with client certificate\n");
        status = KIVOERR_AccessDenied;
    } else {
        KivoSecPut32(request, kCertLoginCertLengthAt, static_cast<uint32_t>(certLength));
        KivoSecPut32(request, kCertLoginSignatureLengthAt, static_cast<uint32_t>(signatureLength));
        status = KivoSecExchange(channel, request, reply, sizeof(reply), "CertificateLogin");
    }
    WipeMemory(request, sizeof(request));
    WipeMemory(context.agreementHash, sizeof(context.agreementHash));
    if (status == KIVOERR_Success) {
        TakeToken(context, reply, kCertLoginTokenAt);
        KivoSecSetPrivileges(kCertificatePrivileges);
    }
    WipeMemory(reply, sizeof(reply));
    return status;
}

int32_t Login(CHANNEL *channel, CredentialSet &set)
{
    int32_t status;
    if (set.CredentialType == KIVO_CredentialType_ObscuredUserAndPassword) {
        char *user = UnobscureString(set.pszUserName);
        char *password = UnobscureString(set.pszPassword);
        if (!user || !password) {
            CHANNEL_LOG(ERROR, "Login: user name or password missing\n");
            status = KIVOERR_AccessDenied;
        } else {
            status = LoginWithPassword(channel, user, password);
        }
        WipeAndFreeString(user);
        WipeAndFreeString(password);
    } else {
        status = LoginWithCertificate(channel, set.pKeyContext);
    }
    // The controller refused the credentials.
    return status == KIVOERR_CommandFailed ? KIVOERR_AccessDenied : status;
}

} // namespace

int32_t KivoSec_Authenticate(CHANNEL *channel)
{
    DebugTrace trace("KivoSec_Authenticate");
    if (!channel || !channel->secContext)
        return KIVOERR_NotSupported;
    KivoSecSetPrivileges(0);
    WipeMemory(channel->secContext->sessionToken, KIVOSEC_TOKEN_SIZE);
    CredentialSet &set = KivoSecCredentials();
    switch (set.CredentialType) {
    case KIVO_CredentialType_Default:
    case KIVO_CredentialType_None:
    case KIVO_CredentialType_SystemService:
        return KIVOERR_Success;
    case KIVO_CredentialType_ObscuredUserAndPassword:
    case KIVO_CredentialType_PublicKey:
        return Login(channel, set);
    default:
        CHANNEL_LOG(ERROR, "Invalid CredentialType\n");
        return KIVOERR_AccessDenied;
    }
}

int32_t KivoSecLogout(CHANNEL *channel)
{
    DebugTrace trace("Logout");
    if (KIVOSEC::GetGeneration() <= 4)
        return KIVOERR_NotSupported;
    if (channel->secContext->sessionToken[0] == 0)
        return KIVOERR_Success;
    if (KivoNeedsReset(channel) != 0)
        return KIVOERR_NotReady;
    CHANNEL_LOG(DETAIL, "Ending session\n");
    uint8_t request[kLoginRequestSize] = {};
    uint8_t reply[kLoginReplySize] = {};
    KivoSecHeader(request, kLoginRequestSize, KIVOSEC_SEQ_LOGOUT, KIVOSEC_CMD_LOGIN, 1);
    KivoSecPut32(request, kLoginOperationAt, 1);
    const int32_t status = KivoSecExchange(channel, request, reply, sizeof(reply), "Logout");
    if (status == KIVOERR_CommandFailed)
        CHANNEL_LOG(ERROR, "Logout command failed, KIVOERR_CommandFailed(%d)\n", KIVOERR_CommandFailed);
    return status;
}
