#pragma once
// The one log location of the metadata interface's units.
#include "logger/logger.h"
#include "platform/global.h"

#define METADATA_INTERFACE_LOG_AUDIT(level, message, channel)                                                    \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/pevrametadatainterface", \
                 __LINE__, (message), (channel))
#define METADATA_INTERFACE_LOG(level, message) METADATA_INTERFACE_LOG_AUDIT(level, message, CLogger::NoAudit)
