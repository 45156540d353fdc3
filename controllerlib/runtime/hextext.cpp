#include "runtime/hextext.h"

zrsrv::String LowerHexText(const uint8_t *bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    zrsrv::String text(2 * length);
    for (size_t i = 0; i < length; ++i) {
        const char pair[2] = {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
        text.AppendBytes(pair, 2);
    }
    return text;
}
