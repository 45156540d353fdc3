// Channels without security: the controller is treated as one that offers
// none, so no channel is negotiated, logged in or encrypted. The security
// layer replaces this unit with its own implementation of kivosec.h.
#include "channel/kivosec.h"

#include <cstring>

size_t KivoSec_ContextSize() { return 0; }
int32_t KivoIsSecuritySupported() { return 0; }
void KivoSec_Initialize() {}
void KivoSec_Terminate() {}
int32_t KivoSec_CreateChannel(CHANNEL *) { return KIVOERR_Success; }
void KivoSec_CloseChannel(CHANNEL *) {}
int32_t KivoSec_NegotiateEncryption(CHANNEL *) { return KIVOERR_NotSupported; }
int32_t KivoSec_Authenticate(CHANNEL *) { return KIVOERR_NotSupported; }
bool KivoSec_ShouldEncryptPacket(const void *) { return false; }

int32_t KivoSec_PrepareSendPacket(CHANNEL *, const void *, uint32_t, void *, uint32_t *outLength)
{
    if (outLength)
        *outLength = 0;
    return KIVOERR_NotSupported;
}

int32_t KivoSec_ProcessRecvPacket(CHANNEL *, const void *source, uint32_t sourceLength, void *destination,
                                  uint32_t *destinationLength)
{
    const uint32_t n = sourceLength < *destinationLength ? sourceLength : *destinationLength;
    std::memmove(destination, source, n);
    *destinationLength = n;
    return KIVOERR_Success;
}

int32_t KivoSec_GetSessionKey(CHANNEL *, void *, int32_t *) { return KIVOERR_NotSupported; }
