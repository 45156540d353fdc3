/*
 * Lets ConnectTPM go on as if it held a lock: WaitSignal answers 0 at once and the handle stays 0,
 * so nothing here keeps two processes apart.
 */
#include "apptoken/tpmsemaphore.h"

#include "apptoken/tpmlogcontext.h"

namespace Zol {
namespace VNIC {

CTPMSemaphore::CTPMSemaphore(const TPMLogContext &log) : m_handle(0)
{
    log.Info("Semaphore object is not implemented for VMWare");
}

int CTPMSemaphore::WaitSignal(const TPMLogContext &log)
{
    log.Info("Semaphore lock operation is not implemented for VMWare");
    return 0;
}

void CTPMSemaphore::ReleaseSignal(const TPMLogContext &log)
{
    log.Info("ReleaseSignal is not implemented for VMWare");
}

} // namespace VNIC
} // namespace Zol
