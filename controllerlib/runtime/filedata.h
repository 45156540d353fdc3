#pragma once
// A byte buffer that loads whole files. Loaded content is always followed by
// two NUL bytes outside the length, so it reads as 8-bit or 16-bit text.
#include "runtime/bytebuffer.h"

class FileData : public zrsrv::ByteBuffer {
public:
    // The fopen mode; set before loading.
    const char *mode = "rb";

    // Replaces the content with the file's; false when the file does not open
    // or is over the size limit.
    bool Load(const char *path);
    // The same after the current content (the limit counts both).
    bool LoadAndAppend(const char *path);

private:
    bool LoadAt(const char *path, size_t offset);
};
