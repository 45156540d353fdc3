#pragma once
#include "logger/logger.h"
#include "platform/global.h"

// Every entry of the stage command, whichever of its units writes it, names
// this one location.
#define STAGE_LOG_AUDIT(level, message, channel)                                                               \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level),                                \
                 "service/src/stagecommandexecutor", __LINE__, (message), (channel))
#define STAGE_LOG(level, message) STAGE_LOG_AUDIT(level, message, CLogger::NoAudit)

namespace stagecommand {

// The display levels of CCommandExecutor::displayMessage.
enum DisplayLevel { ShowInformation = 0, ShowError = 1, ShowWarning = 2 };

} // namespace stagecommand
