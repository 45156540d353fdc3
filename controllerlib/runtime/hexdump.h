#pragma once
// Hex dumps of 16 bytes a line: offset, the bytes in upper-case hex (a "-"
// before the ninth), two blanks and the printable bytes ("." for others).
#include "runtime/bytebuffer.h"

#include <cstdint>

// One owned zrsrv::String a line in a string list (free it with
// FreeStringList); the offset is printed with the format (null means
// "%04llX: ") from the start offset on.
zrsrv::ByteBuffer HexDumpLines(const void *bytes, int length, uint64_t startOffset, const char *offsetFormat);
// Writes the lines, offsets "%04X: " from 0, to the debug log.
void DebugHexDump(const void *bytes, int length);
