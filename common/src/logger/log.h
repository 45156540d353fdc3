#pragma once
#include "logger/logger.h"
#include "platform/global.h"

// One entry into the main log file through the process-wide logger, with
// this source location.
#define PEVRA_LOG(level, message) \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), __FILE__, __LINE__, (message), CLogger::NoAudit)
#define PEVRA_LOG_AUDIT(level, message, channel) \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), __FILE__, __LINE__, (message), (channel))
