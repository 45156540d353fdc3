#pragma once
// Replaces a file's content as one step: the bytes go to a new file beside
// it (mode 0600 from the start, since the callers keep secrets and key
// material), which is synced and renamed over the old one; the rename is
// synced with its directory. A reader sees the old content or the new,
// never a part, and a failure leaves the old file as it was.
#include <cstddef>

enum ReplaceFileResult {
    REPLACE_FILE_DONE,
    REPLACE_FILE_NOT_CREATED, // the new file could not be made
    REPLACE_FILE_NOT_WRITTEN, // writing, syncing or renaming failed
};

ReplaceFileResult ReplaceFileAtomically(const char *path, const void *bytes, size_t length);
