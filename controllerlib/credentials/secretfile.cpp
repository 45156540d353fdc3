#include "credentials/secretfile.h"

#include "crypto/cryptoruntime.h"

#include <cstdio>

namespace {
const long kFileSizeLimit = 134217728;
}

bool SecretFile::Load(const char *path)
{
    Release();
    if (!path)
        return false;
    FILE *file = fopen(path, "rb");
    if (!file)
        return false;
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        size = ftell(file);
    if (size < 0 || size > kFileSizeLimit || fseek(file, 0, SEEK_SET) != 0) {
        fclose(file);
        return false;
    }
    m_data = static_cast<unsigned char *>(AllocMem(static_cast<size_t>(size) + 1));
    m_length = fread(m_data, 1, static_cast<size_t>(size), file);
    const bool ok = !ferror(file) && m_length == static_cast<size_t>(size);
    fclose(file);
    m_data[m_length] = 0;
    if (!ok)
        Release();
    return ok;
}

void SecretFile::Release()
{
    if (m_data) {
        WipeMemory(m_data, m_length + 1);
        FreeMem(m_data);
    }
    m_data = nullptr;
    m_length = 0;
}
