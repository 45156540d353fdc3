#pragma once
// Debug-log lines of the host channel, written only when their severity is
// enabled (the log is off unless switched on). Severity names as in
// runtime/debuglog.h: ERROR, WARNING, TRACE, DETAIL.
#include "runtime/debuglog.h"

#define CHANNEL_LOG(severity, ...)                          \
    do {                                                    \
        if (IsDebugLevelEnabled(ZRV_DEBUG_##severity))      \
            DebugPrint(__VA_ARGS__);                        \
    } while (0)
