/*
 * Wipes the salts, plain tokens, key material and cipher buffers as each form is destroyed, so
 * early returns and exceptions in the operations need no clean-up of their own.
 */
#include "apptoken/tpmresponseform.h"

#include "tpm/tpmcrypto.h"

namespace Zol {
namespace VNIC {

using zrsrv::tpm::WipeBytes;

SaveAppTokenRespForm::~SaveAppTokenRespForm()
{
    WipeBytes(salt);
    WipeBytes(appToken);
}

RetrieveAppTokenRespForm::~RetrieveAppTokenRespForm()
{
    WipeBytes(salt);
    WipeBytes(appToken);
}

EncryptDecryptResponseForm::~EncryptDecryptResponseForm()
{
    WipeBytes(aesKey);
    WipeBytes(salt);
    WipeBytes(input);
    WipeBytes(output);
}

} // namespace VNIC
} // namespace Zol
