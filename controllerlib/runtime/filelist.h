#pragma once
// Directory listings by wildcard and temporary files.
#include "runtime/bytebuffer.h"
#include "runtime/zrsrvstring.h"

// The entries of the directory part of the path whose names match its last
// part, a wildcard pattern compared ignoring letter case, each combined with
// the directory, in directory order. A string list: free it with
// FreeStringList. Empty when the directory part is empty or does not open.
zrsrv::ByteBuffer GetFileList(const char *pathPattern);
// The first of them, or the empty string.
zrsrv::String GetFirstFile(const char *pathPattern);
// Creates a new, empty, private file and returns its path: under the
// system's temporary directory, or, when that fails, a numbered name in the
// current directory. The empty string when no file could be created.
zrsrv::String GenerateTempFileName();
