#pragma once
// What the adapter's units (zrtrelmadapter*.cpp) share: the one log
// location of the adapter, the path join of its system paths and the
// readers of the manager's XML reports.
#include "hintent/hintent.h"
#include "logger/log.h"
#include "platform/global.h"

#include <QDir>
#include <QString>
#include <QStringList>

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

// The names of every entry (of any kind) of a directory given as a system
// path; none when it cannot be read.
QStringList entryNames(const QString &directory);

// The text of a report's child element; a missing one reads as empty.
QString childText(const HSharedPtr &record, const QString &name);
// The child elements of a report section named member, a single one as a
// list of one; records detached from the loaded document, so they outlive
// it.
HIntentList childRecords(const HSharedPtr &section, const QString &member);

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
