#include "credentials/obscure.h"

#include "credentials/base64.h"
#include "codec/obscurecodec.h"

#include <cstring>

uint32_t ObscureCheckValue(const unsigned char *bytes, size_t length)
{
    return zrsrv::codec::ObscureCheckValue(bytes, length);
}

char *ObscureString(const char *text)
{
    DebugTrace trace("ObscureString");
    if (!text || !*text)
        return nullptr;
    const size_t length = strlen(text);
    const size_t size = length + zrsrv::codec::kObscureTrailer;
    unsigned char *block = static_cast<unsigned char *>(AllocMem(size));
    zrsrv::codec::ObscureBlock(block, reinterpret_cast<const unsigned char *>(text), length);
    char *encoded = Base64Encode(block, size, nullptr);
    WipeMemory(block, size);
    FreeMem(block);
    return encoded;
}

char *UnobscureString(const char *obscured)
{
    DebugTrace trace("UnobscureString");
    if (!obscured)
        return nullptr;
    size_t size = 0;
    unsigned char *block = static_cast<unsigned char *>(Base64Decode(obscured, strlen(obscured), &size));
    if (!block)
        return nullptr;
    if (!zrsrv::codec::UnobscureBlock(block, size)) {
        WipeMemory(block, size);
        FreeMem(block);
        return nullptr;
    }
    return reinterpret_cast<char *>(block);
}

char *DuplicateString(const char *text)
{
    if (!text)
        text = "";
    const size_t length = strlen(text);
    char *copy = static_cast<char *>(AllocMem(length + 1));
    memcpy(copy, text, length + 1);
    return copy;
}

char *StrDup(const char *text)
{
    return DuplicateString(text);
}
