#include "http/httpsettings.h"

#include <algorithm>
#include <cstdlib>

namespace zrsrv {

namespace {

// Longest time-out taken, about a day: a larger value means no bound at all
// and would overflow the millisecond arithmetic of the waits.
const uint64_t kLongestTimeoutSeconds = 86400;

bool IsDecimalText(const char *text)
{
    if (!text || !*text)
        return false;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return false;
    }
    return true;
}

uint32_t TimeoutSetting(const char *variable, uint32_t fallback)
{
    return static_cast<uint32_t>(std::min(DecimalSetting(variable, fallback), kLongestTimeoutSeconds));
}

} // namespace

uint64_t DecimalSetting(const char *variable, uint64_t fallback)
{
    const char *setting = std::getenv(variable);
    const uint64_t value = IsDecimalText(setting) ? std::strtoull(setting, nullptr, 10) : 0;
    return value == 0 ? fallback : value;
}

uint32_t ConnectTimeoutSeconds()
{
    return TimeoutSetting(ZRV_HTTP_CONNECT_TIMEOUT_VARIABLE, kDefaultConnectTimeoutSeconds);
}

uint32_t ReadTimeoutSeconds()
{
    return TimeoutSetting(ZRV_HTTP_READ_TIMEOUT_VARIABLE, kDefaultReadTimeoutSeconds);
}

uint32_t AnswerTimeoutSeconds()
{
    return TimeoutSetting(ZRV_HTTP_ANSWER_TIMEOUT_VARIABLE, kDefaultAnswerTimeoutSeconds);
}

uint32_t LowSpeedTimeSeconds()
{
    return TimeoutSetting(ZRV_HTTP_LOW_SPEED_TIME_VARIABLE, kDefaultLowSpeedTimeSeconds);
}

} // namespace zrsrv
