#pragma once
// Host-channel security as the rest of the program sees it: the process-wide
// switch, what the controller offers, and the credentials every secured
// channel logs in with. Results are channel statuses (errno values).
#include "channel/kivo.h"
#include "channel/kivosec.h"
#include "credentials/credentials.h"

#include <cstdint>

// No security on any channel created afterwards; channels created earlier
// drop theirs at their next preparation. Call after KivoInitialize: the
// first initialisation sets the switch from the crypto module's state.
void KivoDisableSecurity();
void KivoEnableSecurity();
bool KivoIsSecurityDisabled();

// 0 not required (disabled, generation 1 to 4, security state 3 or below),
// 1 required, -1 the status cannot be read and the generation is unknown.
int32_t KivoIsSecurityRequired();
// 0 generation unknown, 1 none (or disabled), 2 offered, 3 required.
int32_t KivoGetSecuritySupport();

// Replaces the stored credential set (22 for null).
int32_t KivoUseCredentials(const Credentials *credentials);
// 1 when a login is possible or not needed, 0 when nothing is stored.
int32_t KivoHasCredentials();
// 0 the stored credentials log in (or none are needed), 13 refused,
// 95 security disabled, another status when the controller is unreachable.
int32_t KivoVerifyCredentials();
// The privilege bits of the last login, verifying first when none are known.
int32_t KivoGetUserPrivileges(uint32_t *bits);

int32_t KivoLoadCredentials(Credentials *credentials, const char *fileName);
int32_t KivoSaveCredentials(const Credentials *credentials, const char *fileName);
void KivoFreeCredentials(Credentials *credentials);

// The environment variable naming the issuer of the controller's
// factory-default certificate (unset or empty: the built-in issuer).
#define KIVO_FACTORY_ISSUER_VARIABLE "PEVRA_ZOL_FACTORY_ISSUER"
// Set to "1" to refuse a controller certificate that cannot be validated
// (self-signed, factory default, or not chaining to a trusted CA) instead of
// only warning about it.
#define KIVO_STRICT_CERTIFICATE_VARIABLE "PEVRA_ZOL_STRICT_CERTIFICATE"

namespace KIVOSEC {
// Tests only, never the program: forgets what the controller's status said,
// the stored credentials and privileges and the security switch, as a fresh
// process has them. Call with no channel open.
void ForgetProcessState();
// 0 until the controller's status has been read.
int32_t GetGeneration();
// generation << 24 | firmware major << 16 | firmware minor << 8.
uint32_t GetFirmwareVersion();
int32_t GetSecurityState();
} // namespace KIVOSEC
