#pragma once
// The software side of the TPM kit: digests and AES in CFB mode, computed
// on this host with OpenSSL rather than in the TPM.
#include <cstdint>
#include <vector>

namespace zrsrv {
namespace tpm {

class TpmCrypto {
public:
    enum HashAlgorithm { SHA256, SHA384 };

    // The digest of the data (32 or 48 bytes); throws std::runtime_error
    // when OpenSSL fails.
    static std::vector<uint8_t> Hash(HashAlgorithm algorithm, const std::vector<uint8_t> &data);

    // AES in CFB mode with 128-bit feedback; the key length picks AES-128,
    // -192 or -256. The output has the input's length. Throws
    // std::invalid_argument for a key or IV of another length and
    // std::runtime_error when OpenSSL fails.
    static std::vector<uint8_t> CFBXcrypt(bool encrypt, const std::vector<uint8_t> &key, const std::vector<uint8_t> &iv,
                                          const std::vector<uint8_t> &input);
};

// Overwrites bytes that held key material or a secret, in a way the
// compiler keeps, and empties the vector.
void WipeBytes(std::vector<uint8_t> &bytes);

} // namespace tpm
} // namespace zrsrv
