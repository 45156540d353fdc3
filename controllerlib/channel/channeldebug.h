#pragma once
// Debug-log lines of the host channel. Severities: 2 failures, 4 warnings and
// retries, 8 start and end of operations, 10 counts and details.
#include <cstdarg>

namespace channeldebug {

enum Severity { Error = 2, Warning = 4, Trace = 8, Detail = 10 };

inline bool Enabled(int) { return false; }
inline void Print(const char *, ...) {}

} // namespace channeldebug

#define CHANNEL_LOG(severity, ...)                              \
    do {                                                        \
        if (channeldebug::Enabled(channeldebug::severity))      \
            channeldebug::Print(__VA_ARGS__);                   \
    } while (0)
