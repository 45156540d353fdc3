#include "runtime/returncode.h"

namespace {

#define ZRSRV_RETURN_CODE_TEXT(name, code, text) text,
// Index 0 holds code 0, index 1 code 1, and a negative code c sits at 1 - c.
const char *const kTexts[] = {ZRSRV_RETURN_CODES(ZRSRV_RETURN_CODE_TEXT)};
#undef ZRSRV_RETURN_CODE_TEXT

const int kTextCount = sizeof(kTexts) / sizeof(kTexts[0]);
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == 70, "one text per return code");

} // namespace

const char *GetReturnCodeText(ZRSRV_RC code)
{
    if (code == 0 || code == 1)
        return kTexts[code];
    // Compare before negating so that INT32_MIN cannot overflow.
    if (code < 0 && code >= 2 - kTextCount)
        return kTexts[1 - static_cast<int64_t>(code)];
    return "UNKNOWN";
}
