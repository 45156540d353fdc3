#pragma once
// What the crypto and credential units take from the library runtime.
#include "crypto/zz_runtime_shim.h"

#include <cstdarg>

namespace zrsrv {
namespace crypto {

// Debug-log severities used here.
enum { SEV_ERROR = 2, SEV_WARNING = 4, SEV_TRACE = 8, SEV_DETAIL = 10 };

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
inline void Log(int severity, const char *format, ...)
{
    if (!IsDebugLevelEnabled(severity))
        return;
    va_list args;
    va_start(args, format);
    char line[1024];
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    DebugPrint("%s", line);
}

} // namespace crypto
} // namespace zrsrv

#define ZRSRV_CRYPTO_TRACE(name) DebugTrace zrsrvCryptoTrace_(name)
