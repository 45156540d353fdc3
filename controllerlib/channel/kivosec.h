#pragma once
// What the channel interface asks of the security layer. The channel calls
// these when it is created and closed, while it is (re)prepared (with its
// mutex held and bInitInProgress set, so exchanges made from here go straight
// to the device), and for every packet on a secured channel.
#include "channel/kivochannel.h"

#include <cstddef>

// Size of the per-channel KivoSecContext that the channel allocates, zero
// filled, behind its record when it is created with security.
size_t KivoSec_ContextSize();

// 1 security on this controller, 0 none, -1 the generation is not known yet.
int32_t KivoIsSecuritySupported();

void KivoSec_Initialize();
void KivoSec_Terminate();
int32_t KivoSec_CreateChannel(CHANNEL *channel);
void KivoSec_CloseChannel(CHANNEL *channel);
// The channel goes on without security: the key, nonces and session of its
// last negotiation are wiped (that session ended with the old device), so
// nothing of them stays in memory and closing sends no logout in the clear.
void KivoSec_DropChannel(CHANNEL *channel);
// 0, 95 (no security on this controller), or the failure.
int32_t KivoSec_NegotiateEncryption(CHANNEL *channel);
// 0, 95 (nothing to log in to), or the failure (13 refused credentials).
int32_t KivoSec_Authenticate(CHANNEL *channel);
bool KivoSec_ShouldEncryptPacket(const void *packet);
// The same test for a request about to be sent on a secured channel; the
// layer notes it, so that a reply in the clear to a sealed request is refused.
bool KivoSec_ShouldEncryptRequest(CHANNEL *channel, const void *packet);
// Whether the channel's key has sealed or opened as many packets as its
// nonces allow: the channel is then prepared anew (new key) before it is used.
bool KivoSec_NeedsNewKey(CHANNEL *channel);
int32_t KivoSec_PrepareSendPacket(CHANNEL *channel, const void *packet, uint32_t length, void *destination,
                                  uint32_t *outLength);
int32_t KivoSec_ProcessRecvPacket(CHANNEL *channel, const void *source, uint32_t sourceLength, void *destination,
                                  uint32_t *destinationLength);
int32_t KivoSec_GetSessionKey(CHANNEL *channel, void *key, int32_t *keyLength);
