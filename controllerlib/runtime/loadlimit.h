#pragma once
// The one size limit of the library's file loaders.
#include <cstddef>
#include <cstdio>

namespace zrsrv {

// Files above this size are not loaded (128 MiB).
const size_t kMaxLoadedFileSize = 134217728;

// Opens a file for loading and tells its size; null when it does not open or
// when it and what the caller already holds would pass the limit.
FILE *OpenFileForLoad(const char *path, const char *mode, size_t alreadyHeld, size_t *size);

} // namespace zrsrv
