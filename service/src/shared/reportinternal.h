#pragma once
// What the report writer's units share: their log location and the texts
// they compare and show.
#include "dataservice/textmatch.h"
#include "logger/logger.h"
#include "platform/global.h"

#include <QString>

// Every entry of the report writer names this one location, whichever of its
// units writes it.
#define REPORT_LOG(level, message)                                                                              \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/report", __LINE__, \
                 (message), CLogger::NoAudit)

namespace reporttext {

using textmatch::same;

inline bool same(const QString &text, const char *other)
{
    return textmatch::same(text, QLatin1String(other));
}

inline bool holds(const QString &text, const char *other)
{
    return text.contains(QLatin1String(other), Qt::CaseInsensitive);
}

inline QString yesNo(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

} // namespace reporttext
