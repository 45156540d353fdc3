#pragma once
// What the adapter's units (zrtrelmadapter*.cpp) share: the one log
// location of the adapter and the path join of its system paths.
#include "logger/log.h"
#include "platform/global.h"

#include <QDir>
#include <QString>

// Every entry of the adapter names this one location.
#define ZRTRELM_ADAPTER_LOG_AUDIT(level, message, channel)                                                         \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/zrtrelmadapter", __LINE__, \
                 (message), (channel))
#define ZRTRELM_ADAPTER_LOG(level, message) ZRTRELM_ADAPTER_LOG_AUDIT(level, message, CLogger::NoAudit)

namespace zrtrelmadapter {

inline QString joinPath(const QString &directory, const QString &name)
{
    return QDir::cleanPath(directory + QLatin1Char('/') + name);
}

// The manager version a controller in a higher security state requires, and
// from which the manager takes the controller's credentials in its input.
const double HIGH_SECURITY_VERSION = 8.1;

// The adapter's manager version ("8.1") as a decimal; 0 when it is no number.
inline double versionNumber(const QString &majorMinor)
{
    bool number = false;
    const double version = majorMinor.toDouble(&number);
    return number ? version : 0.0;
}

} // namespace zrtrelmadapter
