#include "runtime/filedata.h"

#include "runtime/debuglog.h"
#include "runtime/loadlimit.h"

#include <cstdio>

bool FileData::Load(const char *path)
{
    DebugTrace trace("FileData::Load");
    Resize(0);
    return LoadAt(path, 0);
}

bool FileData::LoadAndAppend(const char *path)
{
    DebugTrace trace("FileData::LoadAndAppend");
    return LoadAt(path, GetLength());
}

bool FileData::LoadAt(const char *path, size_t offset)
{
    size_t size = 0;
    FILE *file = zrsrv::OpenFileForLoad(path, mode, offset, &size);
    if (!file) {
        if (IsDebugLevelEnabled(ZRV_DEBUG_ERROR))
            DebugPrint("FileData::Load() cannot load %s\n", path ? path : "(null)");
        return false;
    }
    ResizeZeroFill(offset + size + 2, true);
    const size_t read = std::fread(GetData() + offset, 1, size, file);
    std::fclose(file);
    // What was not read stays zero, so the two NUL bytes follow the content.
    Resize(offset + read);
    if (IsDebugLevelEnabled(ZRV_DEBUG_DETAIL))
        DebugPrint("FileData::Load() %zu bytes\n", read);
    return true;
}
