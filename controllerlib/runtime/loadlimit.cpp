#include "runtime/loadlimit.h"

#include <sys/stat.h>

namespace zrsrv {

FILE *OpenFileForLoad(const char *path, const char *mode, size_t alreadyHeld, size_t *size)
{
    FILE *file = path ? std::fopen(path, mode && *mode ? mode : "rb") : nullptr;
    if (!file)
        return nullptr;
    struct stat info;
    const bool fits = fstat(fileno(file), &info) == 0 && info.st_size >= 0 && alreadyHeld <= kMaxLoadedFileSize &&
                      static_cast<unsigned long long>(info.st_size) <= kMaxLoadedFileSize - alreadyHeld;
    if (!fits) {
        std::fclose(file);
        return nullptr;
    }
    *size = static_cast<size_t>(info.st_size);
    return file;
}

} // namespace zrsrv
