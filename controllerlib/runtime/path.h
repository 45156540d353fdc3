#pragma once
// Operations on "/"-separated paths held in library strings. They never
// fail: missing parts give empty strings.
#include "runtime/zrsrvstring.h"

#include <cstddef>
#include <cstdint>

namespace Path {

bool IsRooted(const char *path);
bool Exists(const char *path);
bool IsFile(const char *path);
bool IsDirectory(const char *path);
// Directory up to and including the last "/", and the name after it; either
// out-parameter may be null.
void SplitPath(const char *path, zrsrv::String *directory, zrsrv::String *fileName);
zrsrv::String GetDirectoryName(const char *path);
zrsrv::String GetFileName(const char *path);
zrsrv::String GetFileNameWithoutExtension(const char *path);
zrsrv::String GetExtension(const char *path);
// Whether the last of ".", ":", "/" and "\" is a ".".
bool HasExtension(const char *path);
// Drops the extension, then appends "." and the new one unless it is null or
// empty (its own leading "." is not doubled).
zrsrv::String ChangeExtension(const char *path, const char *extension);
// Joins the parts with "/"; the last rooted part starts the path.
zrsrv::String Combine(size_t count, const char *const *parts);
zrsrv::String Combine(const char *first, const char *second);
// A relative path combined with the current directory; a rooted one (or any
// when the current directory cannot be read) is returned as it is, borrowing
// the caller's text.
zrsrv::String GetFullPath(const char *path);
// The full path without empty, "." and ".." components and without a
// trailing "/"; the root stays "/".
zrsrv::String Normalize(const char *path);

} // namespace Path

// The index of the last character at or before start that is one of the
// setSize characters of set; 0x7FFFFFFF when there is none.
uint32_t FindLastOf(const zrsrv::String &text, const char *set, uint32_t start, size_t setSize);

// On this platform the application has no path of its own and lives in ".".
zrsrv::String GetApplicationPath();
zrsrv::String GetApplicationDirectory();
zrsrv::String GetApplicationFilePath(const char *fileName);
