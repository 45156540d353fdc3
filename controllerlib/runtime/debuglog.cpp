#include "runtime/debuglog.h"

#include "runtime/systempath.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <strings.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

const char kDefaultPrefix[] = "ZRV";
const char kDefaultFileName[] = "/tmp/server.debug.log";
const char kDefaultTitle[] = "Debug Log";
const size_t kMaxEntry = 1022;

// Process-wide state. The flags are atomic so the level test stays one load;
// everything else changes under the lock.
std::atomic<bool> g_environmentPending{true};
std::atomic<bool> g_enabled{false};
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
char g_prefix[64] = "ZRV";
char g_fileName[4096] = "/tmp/server.debug.log";
char g_title[256] = "Debug Log";
unsigned char g_levels[64];
char g_path[4096];
FILE *g_file = nullptr;

class Lock {
public:
    Lock() { pthread_mutex_lock(&g_lock); }
    ~Lock() { pthread_mutex_unlock(&g_lock); }
};

void CopyText(char *target, size_t size, const char *text)
{
    std::snprintf(target, size, "%s", text);
}

// A file name that does not fit is refused rather than cut to another name.
void SetFileName(const char *name)
{
    if (std::strlen(name) >= sizeof(g_fileName))
        g_fileName[0] = '\0';
    else
        CopyText(g_fileName, sizeof(g_fileName), name);
}

bool NamesNoFile(const char *value)
{
    static const char *const kNone[] = {"none", "nul", "null", "/dev/null"};
    if (!*value)
        return true;
    for (const char *none : kNone) {
        if (strcasecmp(value, none) == 0)
            return true;
    }
    return false;
}

int ParseLevel(const char *value)
{
    if (!value)
        return 15;
    if (*value >= '0' && *value <= '9')
        return std::atoi(value);
    static const struct {
        const char *name;
        int level;
    } kNames[] = {{"E", 2}, {"W", 4}, {"T", 6}, {"I", 8}, {"S", 10}};
    for (const auto &entry : kNames) {
        if (strcasecmp(value, entry.name) == 0)
            return entry.level;
    }
    return 15;
}

void ReadEnvironmentLocked()
{
    char name[sizeof(g_prefix) + 16];
    std::snprintf(name, sizeof(name), "%sDEBUGLOG", g_prefix);
    if (const char *value = std::getenv(name)) {
        if (NamesNoFile(value)) {
            g_enabled = false;
            g_fileName[0] = '\0';
        } else {
            // Only where the log goes: switching it on is left to the host
            // program (DebugLogInit), so the agent's library log stays off.
            SetFileName(value);
        }
    }
    CopyText(g_path, sizeof(g_path), g_fileName[0] ? zrsrv::SystemPath(g_fileName).c_str() : "");
    if (std::strlen(g_path) + 1 >= sizeof(g_path))
        g_path[0] = '\0';

    std::snprintf(name, sizeof(name), "%sDEBUGLEVEL", g_prefix);
    const int level = ParseLevel(std::getenv(name)) & 15;
    std::memset(g_levels, level, sizeof(g_levels));
    g_environmentPending = false;
}

void EnsureEnvironment()
{
    if (!g_environmentPending.load(std::memory_order_acquire))
        return;
    Lock lock;
    if (g_environmentPending)
        ReadEnvironmentLocked();
}

void WriteBanner(FILE *file)
{
    char rule[80];
    std::memset(rule, '-', 79);
    rule[79] = '\0';
    const time_t now = std::time(nullptr);
    char when[64];
    ctime_r(&now, when);
    std::fprintf(file, "%s\n\n\t\t%s -  Libzrsrv Version 4.1.0\n\n\t\t%s\n%s\n\n", rule, g_title, when, rule);
}

// The file holds whatever the library traces, so it is private to its owner
// and never reached through a planted symbolic link.
FILE *OpenLogLocked()
{
    const int fd = open(g_path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    FILE *file = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (!file && fd >= 0)
        close(fd);
    return file;
}

void DebugWrite(const char *format, va_list args)
{
    char entry[kMaxEntry + 1];
    size_t used = 0;
    Lock lock;
    // The tag tells programs apart in the shared default file.
    if (std::strcmp(g_prefix, kDefaultPrefix) != 0 && std::strcmp(g_fileName, kDefaultFileName) == 0) {
        const int n = std::snprintf(entry, sizeof(entry), "<%s> ", g_prefix);
        used = n > 0 ? std::min<size_t>(size_t(n), kMaxEntry) : 0;
    }
    std::vsnprintf(entry + used, sizeof(entry) - used, format ? format : "", args);

    if (!g_file && g_path[0]) {
        g_file = OpenLogLocked();
        if (g_file) {
            WriteBanner(g_file);
        } else {
            std::fprintf(stderr, "Failed to open log file: %s\n", g_path);
            g_path[0] = '\0';
        }
    }
    if (!g_file)
        return;
    timeval now;
    gettimeofday(&now, nullptr);
    tm utc;
    gmtime_r(&now.tv_sec, &utc);
    std::fprintf(g_file, "%04d/%02d/%02d %02d:%02d:%02d.%03d %s", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                 utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(now.tv_usec / 1000), entry);
    std::fflush(g_file);
}

void ResetLocked()
{
    if (g_file) {
        std::fputc('\n', g_file);
        std::fclose(g_file);
        g_file = nullptr;
    }
    CopyText(g_prefix, sizeof(g_prefix), kDefaultPrefix);
    CopyText(g_fileName, sizeof(g_fileName), kDefaultFileName);
    CopyText(g_title, sizeof(g_title), kDefaultTitle);
    g_path[0] = '\0';
    g_enabled = false;
    g_environmentPending = true;
}

} // namespace

void DebugLogInit(const char *prefix, const char *fileName, const char *title)
{
    Lock lock;
    ResetLocked();
    g_enabled = true;
    if (prefix)
        CopyText(g_prefix, sizeof(g_prefix), prefix);
    if (fileName)
        SetFileName(fileName);
    if (title)
        CopyText(g_title, sizeof(g_title), title);
    ReadEnvironmentLocked();
}

void DebugLogReset()
{
    Lock lock;
    if (!g_environmentPending)
        ResetLocked();
}

bool IsDebugLevelEnabled(int selector)
{
    EnsureEnvironment();
    if (!g_enabled.load(std::memory_order_relaxed))
        return false;
    return (selector & 15) <= g_levels[(selector >> 8) & 63];
}

void DebugPrint(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    DebugPrintV(format, args);
    va_end(args);
}

void DebugPrintV(const char *format, va_list args)
{
    EnsureEnvironment();
    if (g_enabled.load(std::memory_order_relaxed))
        DebugWrite(format, args);
}

int SetDebugLevel(int selector, int level)
{
    EnsureEnvironment();
    Lock lock;
    if (selector == -1) {
        std::memset(g_levels, level & 15, sizeof(g_levels));
        return 0;
    }
    unsigned char &slot = g_levels[(selector >> 8) & 63];
    const int old = slot;
    slot = static_cast<unsigned char>(level & 15);
    return old;
}

void DebugLogEnsureLoaded()
{
    EnsureEnvironment();
}

DebugTrace::DebugTrace(const char *function) : m_function(function ? function : "")
{
    if (IsDebugLevelEnabled(ZRV_DEBUG_TRACE))
        DebugPrint("%s() start\n", m_function);
}

DebugTrace::~DebugTrace()
{
    if (IsDebugLevelEnabled(ZRV_DEBUG_TRACE))
        DebugPrint("%s() end\n", m_function);
}

void DebugTrace::Arg(const char *name, const char *value) const
{
    if (IsDebugLevelEnabled(ZRV_DEBUG_DETAIL))
        DebugPrint("%s() %s=%s\n", m_function, name ? name : "", value ? value : "(null)");
}

void DebugTrace::Arg(const char *name, long long value) const
{
    if (IsDebugLevelEnabled(ZRV_DEBUG_DETAIL))
        DebugPrint("%s() %s=%lld\n", m_function, name ? name : "", value);
}

void DebugTrace::SecretArg(const char *name, const char *) const
{
    if (IsDebugLevelEnabled(ZRV_DEBUG_DETAIL))
        DebugPrint("%s() %s=" ZRV_DEBUG_HIDDEN "\n", m_function, name ? name : "");
}

ZRSRV_RC DebugTrace::Fail(ZRSRV_RC code, const char *what) const
{
    if (IsDebugLevelEnabled(ZRV_DEBUG_ERROR)) {
        if (what)
            DebugPrint("%s() failed: %s: %s (%d)\n", m_function, what, GetReturnCodeText(code), code);
        else
            DebugPrint("%s() failed: %s (%d)\n", m_function, GetReturnCodeText(code), code);
    }
    return code;
}

void DebugTrace::Print(int severity, const char *format, ...) const
{
    if (!IsDebugLevelEnabled(severity))
        return;
    char message[kMaxEntry + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format ? format : "", args);
    va_end(args);
    DebugPrint("%s() %s", m_function, message);
}
