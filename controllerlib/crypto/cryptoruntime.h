#pragma once
// What the crypto and credential units take from the library runtime.
#include "runtime/debuglog.h"
#include "runtime/memory.h"
#include "runtime/returncode.h"

#include <cstdarg>

namespace zrsrv {
namespace crypto {

// One debug-log line at the given severity, formatted only when that
// severity is enabled.
__attribute__((format(printf, 2, 3))) inline void Log(int severity, const char *format, ...)
{
    if (!IsDebugLevelEnabled(severity))
        return;
    va_list args;
    va_start(args, format);
    DebugPrintV(format, args);
    va_end(args);
}

} // namespace crypto
} // namespace zrsrv
