#pragma once
// The request and result records of the app-token store: the request
// handler fills one, a TPMUtility operation works on it and leaves its
// results and return code in it. Forms that carry a token, a salt or key
// material wipe those bytes when they go.
#include "runtime/returncode.h"
#include "runtime/zrsrvstring.h"

#include <cstdint>
#include <vector>

namespace Zol {
namespace VNIC {

class TPMResponseForm {
public:
    TPMResponseForm() = default;
    virtual ~TPMResponseForm() = default;

    zrsrv::String hostAppId;
    // Carried for the callers that pass it; the store does not use it.
    zrsrv::String ownerAuth;
    int32_t returnCode = -1;
};

class SaveAppTokenRespForm : public TPMResponseForm {
public:
    ~SaveAppTokenRespForm() override;

    std::vector<uint8_t> salt;
    std::vector<uint8_t> appToken; // plain text
};

class RetrieveAppTokenRespForm : public TPMResponseForm {
public:
    ~RetrieveAppTokenRespForm() override;

    std::vector<uint8_t> salt;
    bool found = false;
    std::vector<uint8_t> appToken; // plain text, the result
};

class RemoveAppTokenRespForm : public TPMResponseForm {
public:
    ~RemoveAppTokenRespForm() override = default;
};

class EncryptDecryptResponseForm : public TPMResponseForm {
public:
    ~EncryptDecryptResponseForm() override;

    std::vector<uint8_t> aesKey; // the blob's key material
    std::vector<uint8_t> salt;
    std::vector<uint8_t> iv;
    std::vector<uint8_t> input;
    bool encrypt = false; // true encrypts, false decrypts
    std::vector<uint8_t> output;
};

class SignResponseForm : public TPMResponseForm {
public:
    ~SignResponseForm() override = default;

    std::vector<uint8_t> data;            // to sign
    std::vector<uint8_t> signature;       // raw bytes, the result
    std::vector<uint8_t> signatureBase64; // base64 text in lines of 64, the result
    bool isSigned = false;
};

} // namespace VNIC
} // namespace Zol
