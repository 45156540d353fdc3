#pragma once

namespace zrsrv {
namespace crypto {

// Loads OpenSSL's legacy provider (RC2, RC4, DES and friends, used by older
// PKCS #12 files) into the default library context once, keeping the
// default provider beside it. True when it is available.
bool LoadLegacyProvider();

} // namespace crypto
} // namespace zrsrv
