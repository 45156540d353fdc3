// Module state of the security layer: the process-wide switch, what the
// controller's status says about its generation and security, and the
// stored credentials with the functions that use them.
#include "security/kivosecurity.h"

#include "channel/channeldebug.h"
#include "crypto/crypto.h"
#include "crypto/publickeycontext.h"
#include "security/kivoseccontext.h"

#include <cstdlib>

namespace {

// Plain variables: the program switches security and stores credentials
// from its main thread.
bool s_SecurityDisabled = false;
int32_t s_Generation = 0;
uint32_t s_FirmwareVersion = 0;
int32_t s_SecurityState = 0;
uint32_t s_Privileges = 0;
CredentialSet s_Credentials = {};

enum : uint32_t {
    kStatusRequestSize = 8,
    kStatusReplySize = 100,
    kStatusFirmwareMinor = 16,
    kStatusFirmwareMajor = 17,
    kStatusControllerType = 68,
    kStatusGeneration = 71,
    kStatusSecurityState = 72,
    kVerifyRequestSize = 8,
    kVerifyReplySize = 24,
    kVerifyChannelType = 1,
    kProbeChannelType = 8, // never secured
    kSecurityStateBaseline = 3,
};

bool Legacy(int32_t generation) { return generation >= 1 && generation <= 4; }

int32_t GenerationFromStatus(const uint8_t *reply)
{
    const uint8_t type = reply[kStatusControllerType];
    if (type <= 3)
        return 1;
    if (type == 4)
        return 2;
    if (type == 5)
        return 3;
    return reply[kStatusGeneration] ? reply[kStatusGeneration] : 3;
}

int32_t UpdateStatusOnNewChannel()
{
    HCHANNEL probe = nullptr;
    int32_t status = KivoCreateSpecial(&probe, kProbeChannelType);
    if (status != KIVOERR_Success)
        return status;
    status = KivoSecUpdateStatus(probe);
    KivoClose(probe);
    return status;
}

} // namespace

// ---- shared helpers ---------------------------------------------------------

int32_t KivoSecExchange(CHANNEL *channel, const void *request, void *reply, int32_t replyLength, const char *what)
{
    const int32_t status =
        KivoPacketExchangeSpecifyTimeout(channel, request, reply, replyLength, KIVOSEC_EXCHANGE_TIMEOUT_MS);
    if (status != KIVOERR_Success) {
        CHANNEL_LOG(ERROR, "%s: exchange failed (%d)\n", what, status);
        return status;
    }
    const uint32_t word = KivoSecGet32(reply, 8);
    if (word != 0) {
        CHANNEL_LOG(ERROR, "%s command failed (%08lX)\n", what, static_cast<unsigned long>(word));
        return KIVOERR_CommandFailed;
    }
    return KIVOERR_Success;
}

int32_t KivoSecUpdateStatus(CHANNEL *channel)
{
    DebugTrace trace("UpdateStatus");
    uint8_t request[kStatusRequestSize] = {};
    uint8_t reply[kStatusReplySize] = {};
    KivoSecHeader(request, kStatusRequestSize, KIVOSEC_SEQ_STATUS, KIVOSEC_CMD_STATUS, 0);
    const int32_t status = KivoSecExchange(channel, request, reply, sizeof(reply), "GetStatus");
    if (status != KIVOERR_Success)
        return status;
    s_Generation = GenerationFromStatus(reply);
    s_FirmwareVersion = static_cast<uint32_t>(s_Generation) << 24 |
                        static_cast<uint32_t>(reply[kStatusFirmwareMajor]) << 16 |
                        static_cast<uint32_t>(reply[kStatusFirmwareMinor]) << 8;
    s_SecurityState = s_Generation <= 4 ? static_cast<int32_t>(kSecurityStateBaseline) : reply[kStatusSecurityState];
    CHANNEL_LOG(DETAIL, "UpdateStatus: generation %d, firmware %08X, security state %d\n", s_Generation,
                s_FirmwareVersion, s_SecurityState);
    return KIVOERR_Success;
}

CredentialSet &KivoSecCredentials() { return s_Credentials; }
void KivoSecSetPrivileges(uint32_t bits) { s_Privileges = bits; }

// ---- module hooks -----------------------------------------------------------

void KivoSec_Initialize()
{
    DebugTrace trace("KivoSec_Initialize");
    const char *issuer = std::getenv(KIVO_FACTORY_ISSUER_VARIABLE);
    zrsrv::crypto::PublicKeyContext::SetFactoryDefaultIssuer(issuer && *issuer ? issuer : nullptr);
    if (zrsrv::crypto::Initialize() != ZRSRV_RC_Success) {
        s_SecurityDisabled = true;
        CHANNEL_LOG(ERROR, "KivoSec_Initialize: Crypto services aren't available and YOLF Security isn't supported.\n");
    } else {
        s_SecurityDisabled = false;
    }
}

void KivoSec_Terminate()
{
    DebugTrace trace("KivoSec_Terminate");
    FreeCredentials(s_Credentials);
}

// ---- security state ---------------------------------------------------------

void KivoDisableSecurity() { s_SecurityDisabled = true; }
void KivoEnableSecurity() { s_SecurityDisabled = false; }
bool KivoIsSecurityDisabled() { return s_SecurityDisabled; }

int32_t KivoIsSecuritySupported()
{
    DebugTrace trace("KivoIsSecuritySupported");
    if (s_SecurityDisabled)
        return 0;
    if (s_Generation == 0)
        UpdateStatusOnNewChannel();
    if (s_Generation == 0)
        return -1;
    return Legacy(s_Generation) ? 0 : 1;
}

int32_t KivoIsSecurityRequired()
{
    DebugTrace trace("KivoIsSecurityRequired");
    if (s_SecurityDisabled)
        return 0;
    if (!Legacy(s_Generation)) {
        // The security state can change while the program runs: read it anew.
        if (UpdateStatusOnNewChannel() != KIVOERR_Success && s_Generation == 0)
            return -1;
    }
    if (Legacy(s_Generation))
        return 0;
    return s_SecurityState > static_cast<int32_t>(kSecurityStateBaseline) ? 1 : 0;
}

int32_t KivoGetSecuritySupport()
{
    if (s_SecurityDisabled)
        return 1;
    if (KivoIsSecurityRequired() == 1)
        return 3;
    if (s_Generation >= 5)
        return 2;
    return Legacy(s_Generation) ? 1 : 0;
}

// ---- credentials ------------------------------------------------------------

int32_t KivoUseCredentials(const Credentials *credentials)
{
    DebugTrace trace("KivoUseCredentials");
    if (!credentials)
        return KIVOERR_InvalidParameter;
    FreeCredentials(s_Credentials);
    s_Privileges = 0;
    return TranslateErrorCode(ProcessCredentials(*credentials, s_Credentials));
}

int32_t KivoHasCredentials()
{
    if (s_SecurityDisabled || Legacy(s_Generation))
        return 1;
    return s_Credentials.CredentialType != KIVO_CredentialType_Default ? 1 : 0;
}

int32_t KivoVerifyCredentials()
{
    DebugTrace trace("KivoVerifyCredentials");
    if (s_SecurityDisabled)
        return KIVOERR_NotSupported;
    if (KivoIsSecuritySupported() == 0)
        return KIVOERR_Success;
    HCHANNEL channel = nullptr;
    int32_t status = KivoCreateSpecial(&channel, kVerifyChannelType);
    if (status != KIVOERR_Success)
        return status;
    // The first exchange prepares the channel: negotiation and login with the
    // stored credentials.
    uint8_t request[kVerifyRequestSize] = {};
    uint8_t reply[kVerifyReplySize] = {};
    KivoSecHeader(request, kVerifyRequestSize, KIVOSEC_SEQ_VERIFY, KIVOSEC_CMD_VERIFY, 0);
    status = KivoPacketExchangeSpecifyTimeout(channel, request, reply, sizeof(reply), KIVOSEC_EXCHANGE_TIMEOUT_MS);
    if (status == KIVOERR_AccessDenied || status == KIVOERR_CommandFailed) {
        CHANNEL_LOG(ERROR, "KivoVerifyCredentials: Security is required\n");
        status = KIVOERR_AccessDenied;
    }
    KivoClose(channel);
    return status;
}

int32_t KivoGetUserPrivileges(uint32_t *bits)
{
    DebugTrace trace("KivoGetUserPrivileges");
    if (!bits)
        return KIVOERR_InvalidParameter;
    if (s_Privileges == 0) {
        const int32_t status = KivoVerifyCredentials();
        if (status != KIVOERR_Success)
            return status;
    }
    *bits = s_Privileges;
    return KIVOERR_Success;
}

int32_t KivoLoadCredentials(Credentials *credentials, const char *fileName)
{
    if (!credentials)
        return KIVOERR_InvalidParameter;
    return TranslateErrorCode(LoadCredentialsFromFile(*credentials, fileName));
}

int32_t KivoSaveCredentials(const Credentials *credentials, const char *fileName)
{
    if (!credentials)
        return KIVOERR_InvalidParameter;
    return TranslateErrorCode(SaveCredentialsToFile(*credentials, fileName));
}

void KivoFreeCredentials(Credentials *credentials)
{
    if (credentials)
        FreeCredentials(*credentials);
}

namespace KIVOSEC {
void ForgetProcessState()
{
    FreeCredentials(s_Credentials);
    s_SecurityDisabled = false;
    s_Generation = 0;
    s_FirmwareVersion = 0;
    s_SecurityState = 0;
    s_Privileges = 0;
}

int32_t GetGeneration() { return s_Generation; }
uint32_t GetFirmwareVersion() { return s_FirmwareVersion; }
int32_t GetSecurityState() { return s_SecurityState; }
} // namespace KIVOSEC
