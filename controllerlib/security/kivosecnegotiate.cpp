// Negotiating a channel key: the controller's certificate and its signed
// ephemeral P-384 key, our own key pair, the derived AES-256-GCM key and the
// nonces both sides count from.
#include "security/kivosecurity.h"

#include "channel/channeldebug.h"
#include "crypto/ecdh.h"
#include "crypto/msgdigest.h"
#include "crypto/publickeycontext.h"
#include "runtime/memory.h"
#include "security/kivoseccontext.h"

#include <cstdlib>
#include <cstring>

namespace {

enum : uint32_t {
    // Certificate request and reply.
    kCertRequestSize = 10,
    kCertReplySize = 3602,
    kCertLengthAt = 12,
    kCertAt = 14,
    kCertRoom = 3072,
    kPeerKeyLengthAt = 3086,
    kPeerKeyAt = 3088,
    kPeerKeyRoom = 256,
    kSignatureLengthAt = 3344,
    kSignatureAt = 3346,
    kSignatureRoom = 256,
    // Key agreement request and reply.
    kAgreementRequestSize = 901,
    kOwnKeyLengthAt = 8,
    kOwnKeyAt = 10,
    kOwnKeyRoom = 256,
    kSendNonceAt = 884,
    kAgreementMarkerAt = 900,
    kAgreementReplySize = 28,
    kRecvNonceAt = 12,
    kSha512Size = 64,
    // Generation 5, firmware 1.40: the first able to speak the CNSA suite.
    kCnsaFirmware = 0x05012800,
    kCnsaSecurityState = 6,
};

bool StrictCertificates()
{
    const char *value = std::getenv(KIVO_STRICT_CERTIFICATE_VARIABLE);
    return value && std::strcmp(value, "1") == 0;
}

int32_t GetCertificate(CHANNEL *channel, uint8_t *reply)
{
    if (KIVOSEC::GetGeneration() <= 4)
        return KIVOERR_NotSupported;
    uint8_t request[kCertRequestSize] = {};
    KivoSecHeader(request, kCertRequestSize, KIVOSEC_SEQ_CERTIFICATE, KIVOSEC_CMD_CERTIFICATE, 1);
    KivoSecPut16(request, 8, 1);
    return KivoSecExchange(channel, request, reply, kCertReplySize, "GetCertificate");
}

// Warnings only, unless the deployment asks for strict checking: factory
// controllers carry a default or self-signed certificate that no CA vouches
// for, and the host must still be able to talk to them.
int32_t CheckCertificate(zrsrv::crypto::PublicKeyContext &certificate)
{
    const ZRSRV_RC rc = certificate.ValidateCertificate();
    if (rc == ZRSRV_RC_Success) {
        CHANNEL_LOG(DETAIL, "KivoSec_NegotiateEncryption: controller certificate validated\n");
        return KIVOERR_Success;
    }
    if (rc == ZRSRV_RC_SelfSignedCertificate)
        CHANNEL_LOG(WARNING, "Certificate is self-signed and can't be validated\n");
    else if (rc == ZRSRV_RC_DefaultCertificate)
        CHANNEL_LOG(WARNING, "Default Zol certificate can't be validated\n");
    else
        CHANNEL_LOG(ERROR, "Unable to validate certificate\n");
    if (StrictCertificates()) {
        CHANNEL_LOG(ERROR, "KivoSec_NegotiateEncryption: unvalidated certificate refused, returning "
                           "KIVOERR_AccessDenied (%d)\n",
                    KIVOERR_AccessDenied);
        return KIVOERR_AccessDenied;
    }
    return KIVOERR_Success;
}

// The controller signs the SHA-512 digest of its ephemeral key with the
// certificate's key; without that signature the key could be anyone's.
int32_t VerifyPeerKey(zrsrv::crypto::PublicKeyContext &certificate, const uint8_t *key, size_t keyLength,
                      const uint8_t *signature, size_t signatureLength)
{
    uint8_t digest[kSha512Size];
    ZRSRV_RC rc = zrsrv::crypto::CreateMsgDigest(zrsrv::crypto::ALG_SHA512, key, keyLength, digest, sizeof(digest));
    if (rc == ZRSRV_RC_Success)
        rc = certificate.VerifyMsgDigest(zrsrv::crypto::ALG_SHA512, digest, sizeof(digest), signature,
                                         signatureLength);
    zrsrv::crypto::WipeKeyBuffer(digest, sizeof(digest));
    if (rc != ZRSRV_RC_Success) {
        CHANNEL_LOG(ERROR, "Unable to verify Zol's ECDH public key\n");
        return KIVOERR_AccessDenied;
    }
    return KIVOERR_Success;
}

int32_t AgreeOnKey(KivoSecContext &context, const uint8_t *peerKey, size_t peerKeyLength, uint8_t *request)
{
    zrsrv::crypto::ECDH ecdh;
    size_t ownLength = kOwnKeyRoom;
    ZRSRV_RC rc = ecdh.SetCurve(zrsrv::crypto::ALG_ECDH_P384);
    if (rc == ZRSRV_RC_Success)
        rc = ecdh.GenerateKeyPair();
    if (rc == ZRSRV_RC_Success)
        rc = ecdh.ExportOurPublicKey(request + kOwnKeyAt, ownLength);
    if (rc == ZRSRV_RC_Success) {
        KivoSecPut16(request, kOwnKeyLengthAt, static_cast<uint16_t>(ownLength));
        rc = ecdh.ImportPeerPublicKey(peerKey, peerKeyLength);
    }
    if (rc == ZRSRV_RC_Success)
        rc = ecdh.ComputeSharedSecret();
    if (rc == ZRSRV_RC_Success)
        rc = ecdh.DeriveKey(zrsrv::crypto::KDF_YOLF, context.key);
    if (rc == ZRSRV_RC_Success)
        rc = context.cipher.SetKey(&context.key);
    if (rc != ZRSRV_RC_Success) {
        CHANNEL_LOG(ERROR, "KivoSec_NegotiateEncryption: key agreement failed: %s, returning "
                           "KIVOERR_AccessDenied (%d)\n",
                    GetReturnCodeText(rc), KIVOERR_AccessDenied);
        return KIVOERR_AccessDenied;
    }
    return KIVOERR_Success;
}

int32_t KeyAgreement(CHANNEL *channel, uint8_t *request, uint8_t *reply)
{
    if (KIVOSEC::GetGeneration() <= 4)
        return KIVOERR_NotSupported;
    KivoSecHeader(request, kAgreementRequestSize, KIVOSEC_SEQ_KEY_AGREEMENT, KIVOSEC_CMD_KEY_AGREEMENT, 1);
    return KivoSecExchange(channel, request, reply, kAgreementReplySize, "KeyAgreement");
}

int32_t HashAgreement(KivoSecContext &context, const uint8_t *request, const uint8_t *reply)
{
    zrsrv::crypto::MsgDigest hash(zrsrv::crypto::ALG_SHA384);
    ZRSRV_RC rc = hash.Update(request + 8, kAgreementRequestSize - 8);
    if (rc == ZRSRV_RC_Success)
        rc = hash.Update(reply + 8, kAgreementReplySize - 8);
    if (rc == ZRSRV_RC_Success)
        rc = hash.Finish(context.agreementHash, sizeof(context.agreementHash));
    if (rc != ZRSRV_RC_Success) {
        CHANNEL_LOG(ERROR, "Can't generate KeyAgreement packet hash, returns KIVOERR_AccessDenied(%d)\n",
                    KIVOERR_AccessDenied);
        return KIVOERR_AccessDenied;
    }
    return KIVOERR_Success;
}

int32_t Negotiate(CHANNEL *channel, KivoSecContext &context)
{
    int32_t status = KivoSecUpdateStatus(channel);
    if (status != KIVOERR_Success)
        return status;
    if (KIVOSEC::GetSecurityState() >= static_cast<int32_t>(kCnsaSecurityState) && KIVOSEC::GetFirmwareVersion() < kCnsaFirmware) {
        CHANNEL_LOG(ERROR, "KivoSec_NegotiateEncryption: SuiteB/CNSA requires Zol 5 v1.40 or later, returning "
                           "KIVOERR_AccessDenied (%d)\n",
                    KIVOERR_AccessDenied);
        return KIVOERR_AccessDenied;
    }

    // Zero-filled, so that fields a short reply leaves out read as empty.
    uint8_t certReply[kCertReplySize] = {};
    status = GetCertificate(channel, certReply);
    if (status != KIVOERR_Success)
        return status;
    const uint32_t certLength = KivoSecGet16(certReply, kCertLengthAt);
    const uint32_t peerKeyLength = KivoSecGet16(certReply, kPeerKeyLengthAt);
    const uint32_t signatureLength = KivoSecGet16(certReply, kSignatureLengthAt);
    if (certLength > kCertRoom || peerKeyLength > kPeerKeyRoom || signatureLength > kSignatureRoom) {
        CHANNEL_LOG(ERROR, "KivoSec_NegotiateEncryption: certificate reply fields out of range (%u, %u, %u)\n",
                    certLength, peerKeyLength, signatureLength);
        return KIVOERR_AccessDenied;
    }

    zrsrv::crypto::PublicKeyContext certificate;
    const ZRSRV_RC rc = certificate.ImportCertificate(certReply + kCertAt, certLength, zrsrv::crypto::ENCODING_DER);
    if (rc != ZRSRV_RC_Success) {
        CHANNEL_LOG(ERROR, "Certificate parse failed,returning KIVOERR_AccessDenied (%d): %s\n", KIVOERR_AccessDenied,
                    GetReturnCodeText(rc));
        return KIVOERR_AccessDenied;
    }
    status = CheckCertificate(certificate);
    if (status != KIVOERR_Success)
        return status;

    std::memset(context.sendNonce, 0, sizeof(context.sendNonce));
    if (zrsrv::crypto::GenerateRandomBytes(context.sendNonce, KIVOSEC_NONCE_SIZE) != ZRSRV_RC_Success) {
        CHANNEL_LOG(ERROR, "KivoSec_NegotiateEncryption: no random bytes for the nonce\n");
        return KIVOERR_AccessDenied;
    }
    uint8_t request[kAgreementRequestSize] = {};
    std::memcpy(request + kSendNonceAt, context.sendNonce, KIVOSEC_NONCE_BLOCK);
    request[kAgreementMarkerAt] = 1;

    status = VerifyPeerKey(certificate, certReply + kPeerKeyAt, peerKeyLength, certReply + kSignatureAt,
                           signatureLength);
    if (status == KIVOERR_Success)
        status = AgreeOnKey(context, certReply + kPeerKeyAt, peerKeyLength, request);
    if (status != KIVOERR_Success)
        return status;

    uint8_t reply[kAgreementReplySize] = {};
    status = KeyAgreement(channel, request, reply);
    if (status == KIVOERR_Success)
        status = HashAgreement(context, request, reply);
    if (status != KIVOERR_Success)
        return status;
    std::memcpy(context.recvNonce, reply + kRecvNonceAt, KIVOSEC_NONCE_BLOCK);
    context.sendUses = 0;
    context.recvUses = 0;
    context.sealedSequence = -1;
    return KIVOERR_Success;
}

} // namespace

int32_t KivoSec_NegotiateEncryption(CHANNEL *channel)
{
    DebugTrace trace("KivoSec_NegotiateEncryption");
    if (!channel || !channel->secContext)
        return KIVOERR_NotSupported;
    KivoSecContext &context = *channel->secContext;
    // A new key starts a new session: nothing of the old one stays usable.
    WipeMemory(context.sessionToken, sizeof(context.sessionToken));
    context.sealedSequence = -1;
    const int32_t status = Negotiate(channel, context);
    if (status != KIVOERR_Success)
        CHANNEL_LOG(ERROR, "KivoSec_NegotiateEncryption: returning %d\n", status);
    return status;
}
