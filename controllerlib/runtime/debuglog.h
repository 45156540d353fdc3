#pragma once
// The controller library's debug log. It is off unless a host program
// switches it on with DebugLogInit; nothing in this agent does. Once on,
// ZRVDEBUGLOG names its file (the values "none", "nul", "null" and
// "/dev/null" turn it off again) and ZRVDEBUGLEVEL sets the highest severity
// written ("E" 2, "W" 4, "T" 6, "I" 8, "S" 10, or a number; everything up to
// 15 when unset). While it is off a level test costs one flag test.
//
// Every library function traces itself with a DebugTrace:
//
//     ZRSRV_RC Frobnicate(const char *user, const char *password)
//     {
//         DebugTrace trace("Frobnicate");          // "Frobnicate() start"
//         trace.Arg("user", user);
//         trace.SecretArg("password", password);   // "password=(hidden)"
//         if (!user)
//             return trace.Fail(ZRSRV_RC_InvalidParameter);
//         return ZRSRV_RC_Success;
//     }                                            // "Frobnicate() end"
#include "runtime/returncode.h"

#include <cstdarg>

// Severities of category 0, the only category the library writes.
enum {
    ZRV_DEBUG_ERROR = 2,   // failures
    ZRV_DEBUG_WARNING = 4, // warnings and retries
    ZRV_DEBUG_EVENT = 6,   // channel and health-log lifecycle events
    ZRV_DEBUG_TRACE = 8,   // start and end of operations and their steps
    ZRV_DEBUG_DETAIL = 10, // counts and sizes
};

// What stands in the log for passwords, key passwords and tokens.
#define ZRV_DEBUG_HIDDEN "(hidden)"

// Restores the defaults, switches the log on, replaces prefix ("ZRV"), file
// name ("/tmp/server.debug.log") and title ("Debug Log") by the non-null
// arguments and reads the environment at once.
void DebugLogInit(const char *prefix, const char *fileName, const char *title);
// Closes the file and returns to the defaults, off, with the environment to
// be read again on the next call.
void DebugLogReset();
// Selector: severity in bits 0-3, category in bits 8-13.
bool IsDebugLevelEnabled(int selector);
// Writes one entry when the log is on; callers test the level first.
void DebugPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));
void DebugPrintV(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
// Selector -1 sets every category and returns 0; otherwise sets one category
// and returns its old level.
int SetDebugLevel(int selector, int level);
void DebugLogEnsureLoaded();

// Start and end lines of one library function, its arguments and its
// failures, each written only when its severity is enabled.
class DebugTrace {
public:
    explicit DebugTrace(const char *function);
    ~DebugTrace();
    DebugTrace(const DebugTrace &) = delete;
    DebugTrace &operator=(const DebugTrace &) = delete;

    // "<function>() <name>=<value>" at ZRV_DEBUG_DETAIL.
    void Arg(const char *name, const char *value) const;
    void Arg(const char *name, long long value) const;
    // The same with the value shown as "(hidden)".
    void SecretArg(const char *name, const char *value) const;
    // "<function>() failed: <text> (<code>)" at ZRV_DEBUG_ERROR; returns the
    // code so that a function can end with `return trace.Fail(rc);`.
    ZRSRV_RC Fail(ZRSRV_RC code, const char *what = nullptr) const;
    // "<function>() <message>" at the given severity.
    void Print(int severity, const char *format, ...) const __attribute__((format(printf, 3, 4)));

    const char *Name() const { return m_function; }

private:
    const char *m_function;
};
