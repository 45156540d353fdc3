#pragma once
// The guard of TPM use between processes. This platform offers none, so it
// never blocks: construction, waiting and release only say so in the
// caller's TPMLOG context. Updates of the vital files are serialised by the
// store's own file lock instead (VitalFileLock).
#include <cstdint>

namespace Zol {
namespace VNIC {

class TPMLogContext;

class CTPMSemaphore {
public:
    explicit CTPMSemaphore(const TPMLogContext &log);
    virtual ~CTPMSemaphore() = default;
    CTPMSemaphore(const CTPMSemaphore &) = delete;
    CTPMSemaphore &operator=(const CTPMSemaphore &) = delete;

    bool IsCreated() const { return true; }
    // 0: acquired.
    int WaitSignal(const TPMLogContext &log);
    void ReleaseSignal(const TPMLogContext &log);
    // The platform handle: always zero here.
    uint64_t Handle() const { return m_handle; }

private:
    uint64_t m_handle;
};

} // namespace VNIC
} // namespace Zol
