#pragma once
#include "logger/logger.h"
#include "platform/global.h"

// Every entry of the executor base names this one location.
#define EXECUTOR_LOG_AUDIT(level, message, channel)                                                              \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/commandexecutor", \
                 __LINE__, (message), (channel))
#define EXECUTOR_LOG(level, message) EXECUTOR_LOG_AUDIT(level, message, CLogger::NoAudit)
