#include "credentials/secretfile.h"

#include "crypto/cryptoruntime.h"
#include "runtime/loadlimit.h"

#include <cstdio>

bool SecretFile::Load(const char *path)
{
    Release();
    size_t size = 0;
    FILE *file = zrsrv::OpenFileForLoad(path, "rb", 0, &size);
    if (!file)
        return false;
    m_data = static_cast<unsigned char *>(AllocMem(size + 1));
    m_length = fread(m_data, 1, size, file);
    const bool ok = !ferror(file) && m_length == size;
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
