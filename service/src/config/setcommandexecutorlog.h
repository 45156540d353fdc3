#pragma once
// What the SET executor's units (setcommandexecutor*.cpp) share: the one log
// location, the stored-state names they read and the staging-path test.
#include "logger/logger.h"
#include "platform/global.h"

#include <QString>

#define SET_EXECUTOR_LOG_AUDIT(level, message, channel)                                                          \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/setcommandexecutor", \
                 __LINE__, (message), (channel))
#define SET_EXECUTOR_LOG(level, message) SET_EXECUTOR_LOG_AUDIT(level, message, CLogger::NoAudit)

namespace setexecutor {

// Display levels of displayMessage.
enum DisplayLevel { Information = 0, Failure = 1, Warning = 2 };

inline bool same(const QString &text, const char *word)
{
    return text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// Whether inner is outer or lies below it, judged by where both really lead
// once links are followed (their clean paths where one does not exist).
bool isSameOrInside(const QString &inner, const QString &outer);

} // namespace setexecutor
