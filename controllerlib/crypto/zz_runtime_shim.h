#pragma once
// TEMPORARY stand-in until the runtime lands; never landed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdarg>
#include <new>
#include <pthread.h>

typedef int32_t ZRSRV_RC;
enum : int32_t {
    ZRSRV_RC_Success = 0, ZRSRV_RC_GeneralFailure = -1, ZRSRV_RC_InvalidParameter = -2,
    ZRSRV_RC_InvalidDataFormat = -3, ZRSRV_RC_NotSupported = -4, ZRSRV_RC_AccessDenied = -8,
    ZRSRV_RC_IOError = -13, ZRSRV_RC_MissingParameter = -14, ZRSRV_RC_ConflictingOptions = -15,
    ZRSRV_RC_InvalidData = -16, ZRSRV_RC_InvalidSize = -17, ZRSRV_RC_BufferTooSmall = -18,
    ZRSRV_RC_InvalidAlgorithm = -19, ZRSRV_RC_InvalidOperation = -20, ZRSRV_RC_IncorrectGcmTag = -21,
    ZRSRV_RC_IncorrectSignature = -22, ZRSRV_RC_SelfSignedCertificate = -25,
    ZRSRV_RC_DefaultCertificate = -26, ZRSRV_RC_CertificateChainInvalid = -27, ZRSRV_RC_Canceled = -31,
};
inline void *AllocMem(size_t n) { void *p = malloc(n ? n : 1); if (!p) throw std::bad_alloc(); return p; }
inline void *CallocMem(size_t c, size_t n) { void *p = calloc(c ? c : 1, n ? n : 1); if (!p) throw std::bad_alloc(); return p; }
inline void FreeMem(void *p) { free(p); }
inline void WipeMemory(void *p, size_t n) { volatile unsigned char *b = (volatile unsigned char *)p; while (n--) *b++ = 0; }
inline void WipeAndFreeString(char *s) { if (!s) return; for (volatile char *p = s; *p; ++p) *p = (char)0xFF; free(s); }
inline int RandomNonZero() { int r; do { r = rand(); } while ((r & 0xFF) == 0); return r; }
inline bool IsDebugLevelEnabled(int) { return false; }
inline void DebugPrint(const char *, ...) {}
inline void DebugPrintV(const char *, va_list) {}
inline void CallOnce(pthread_once_t *o, void (*f)()) { pthread_once(o, f); }
enum { ZRV_DEBUG_ERROR = 2, ZRV_DEBUG_WARNING = 4, ZRV_DEBUG_TRACE = 8, ZRV_DEBUG_DETAIL = 10 };
#define ZRV_DEBUG_HIDDEN "(hidden)"
struct DebugTrace { DebugTrace(const char *) {} };
#include <string>
namespace zrsrv {
class TextFileReader {
public:
    ~TextFileReader() { Close(); }
    bool Load(const char *path) { Close(); FILE *f = fopen(path, "rb"); if (!f) return false; fseek(f, 0, SEEK_END); long n = ftell(f); fseek(f, 0, SEEK_SET); m_buf = (char*)AllocMem(n + 1); size_t r = fread(m_buf, 1, n, f); fclose(f); m_buf[r] = 0; m_end = m_buf + r; m_cur = m_buf; return true; }
    char *ReadLine() { if (!m_cur || m_cur >= m_end) return nullptr; char *line = m_cur; while (m_cur < m_end) { char c = *m_cur; if (c == '\r' || c == '\n') *m_cur = 0; ++m_cur; if (c == '\n') break; } return line; }
    static bool Split(char *line, char **key, char **value, char sep) { while (isspace((unsigned char)*line)) ++line; if (!*line) return false; char *s = strchr(line, sep); if (!s) return false; *s = 0; char *e = s; while (e > line && isspace((unsigned char)e[-1])) *--e = 0; char *v = s + 1; while (*v && isspace((unsigned char)*v)) ++v; *key = line; *value = v; return true; }
    void Close() { if (m_buf) { WipeMemory(m_buf, m_end - m_buf); FreeMem(m_buf); } m_buf = m_end = m_cur = nullptr; }
private:
    char *m_buf = nullptr, *m_end = nullptr, *m_cur = nullptr;
};
}
#include <cctype>
