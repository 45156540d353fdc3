#pragma once
// What the TPM layer throws: a command the TPM could not be asked (no
// device, a transport or marshalling failure), or a TPM error response to a
// command sent without AllowErrors.
#include <tss2/tss2_common.h>

#include <stdexcept>
#include <string>

namespace zrsrv {
namespace tpm {

class TpmError : public std::runtime_error {
public:
    TpmError(const std::string &what, TSS2_RC code) : std::runtime_error(what), m_code(code) {}
    // The stack's or the TPM's code; 0 when no command was sent.
    TSS2_RC Code() const { return m_code; }

private:
    TSS2_RC m_code;
};

} // namespace tpm
} // namespace zrsrv
