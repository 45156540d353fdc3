#include "tpm/tpmcrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace zrsrv {
namespace tpm {

namespace {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};

const EVP_CIPHER *CfbCipher(size_t keyLength)
{
    switch (keyLength) {
    case 16:
        return EVP_aes_128_cfb128();
    case 24:
        return EVP_aes_192_cfb128();
    case 32:
        return EVP_aes_256_cfb128();
    default:
        return nullptr;
    }
}

} // namespace

std::vector<uint8_t> TpmCrypto::Hash(HashAlgorithm algorithm, const std::vector<uint8_t> &data)
{
    const EVP_MD *md = algorithm == SHA384 ? EVP_sha384() : EVP_sha256();
    std::vector<uint8_t> digest(static_cast<size_t>(EVP_MD_get_size(md)));
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, md, nullptr) != 1 || length != digest.size())
        throw std::runtime_error("digest failed");
    return digest;
}

std::vector<uint8_t> TpmCrypto::CFBXcrypt(bool encrypt, const std::vector<uint8_t> &key, const std::vector<uint8_t> &iv,
                                          const std::vector<uint8_t> &input)
{
    const EVP_CIPHER *cipher = CfbCipher(key.size());
    if (!cipher)
        throw std::invalid_argument("AES key of " + std::to_string(key.size()) + " bytes");
    if (iv.size() != 16)
        throw std::invalid_argument("AES IV of " + std::to_string(iv.size()) + " bytes");
    if (input.size() > 0x7FFFFFF0u)
        throw std::invalid_argument("AES input too long");
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    std::vector<uint8_t> output(input.size() + 16);
    int written = 0, last = 0;
    const bool ok =
        context && EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) == 1 &&
        EVP_CipherUpdate(context.get(), output.data(), &written, input.data(), static_cast<int>(input.size())) == 1 &&
        EVP_CipherFinal_ex(context.get(), output.data() + written, &last) == 1;
    if (!ok) {
        WipeBytes(output);
        throw std::runtime_error("AES-CFB failed");
    }
    output.resize(static_cast<size_t>(written + last));
    return output;
}

void WipeBytes(std::vector<uint8_t> &bytes)
{
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

} // namespace tpm
} // namespace zrsrv
