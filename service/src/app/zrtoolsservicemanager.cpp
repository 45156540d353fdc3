#include "app/zrtoolsservicemanager.h"

#include "platform/workwait.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace {

// The real time each wait for a start or stop of the daemon lasts however
// small the time scale: the host's own 20 s for the control script and the
// service's start-up or end, which no scale shortens (a start took 1.5 s at
// a load of three times the cores, more than 10 s at eight times). It is
// waited out only where the daemon does not come up or end, and a scaled
// run with a daemon control that never acts (the demo's) waits it at each
// start.
constexpr qint64 kDaemonRealFloorMs = 20000;

} // namespace

CZRToolsServiceManager::CZRToolsServiceManager(CNORVAInterface *dataService) : m_dataService(dataService) {}

CZRToolsServiceManager::~CZRToolsServiceManager() = default;

void CZRToolsServiceManager::requireServiceManager(const QSharedPointer<CZRToolsServiceManager> &serviceManager)
{
    if (!serviceManager)
        throw std::runtime_error("Uninitialized pointer of type CZRToolsServiceManagerSharedPtr");
}

int CZRToolsServiceManager::awaitStatusChange(int pending, qint64 lengthMs, qint64 sliceMs,
                                              const std::function<void(int)> &sleep)
{
    const CWorkWait wait(lengthMs, kDaemonRealFloorMs);
    int status = pending;
    do {
        sleep(static_cast<int>(std::min<qint64>(wait.nextSleepMs(sliceMs), INT_MAX)));
        status = getServiceStatus();
    } while (status == pending && !wait.passed());
    return status;
}
