#pragma once
// What the configure executor's units share: the one log location and the
// display levels of displayMessage.
#include "logger/logger.h"
#include "platform/global.h"

#define CONFIGURE_LOG(level, message)                                                                       \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level),                              \
                 "service/src/configurecommandexecutor", __LINE__, (message), CLogger::NoAudit)

namespace configureexecutor {

enum DisplayLevel { Information = 0, Failure = 1 };

// The task settings' names.
inline QString taskSettingsMember() { return QStringLiteral("TaskSettings"); }

} // namespace configureexecutor
