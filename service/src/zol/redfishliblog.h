#pragma once
// The controller client's units log under one location.
#include "logger/logger.h"
#include "platform/global.h"

#define REDFISH_LIB_LOG_AUDIT(level, message, channel)                                                       \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/redfishlib", __LINE__, \
                 (message), (channel))
#define REDFISH_LIB_LOG(level, message) REDFISH_LIB_LOG_AUDIT(level, message, CLogger::NoAudit)
#define REDFISH_LIB_INFO(message) REDFISH_LIB_LOG(CLogger::Info, message)
#define REDFISH_LIB_WARN(message) REDFISH_LIB_LOG(CLogger::Warn, message)
#define REDFISH_LIB_ERROR(message) REDFISH_LIB_LOG(CLogger::Error, message)
