#include "runtime/path.h"

#include "runtime/debuglog.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const uint32_t kNotFound = 0x7FFFFFFF;
const char kExtensionMarks[] = ".:/\\";

bool StatIs(const char *path, mode_t type)
{
    struct stat info;
    if (!path || stat(path, &info) != 0)
        return false;
    return type == 0 || (info.st_mode & S_IFMT) == type;
}

// Index of the last extension mark when it is a ".", else kNotFound.
uint32_t ExtensionDot(const zrsrv::String &path)
{
    if (path.IsEmpty())
        return kNotFound;
    const uint32_t at = FindLastOf(path, kExtensionMarks, path.GetLength() - 1, 4);
    return at != kNotFound && path[at] == '.' ? at : kNotFound;
}

} // namespace

uint32_t FindLastOf(const zrsrv::String &text, const char *set, uint32_t start, size_t setSize)
{
    DebugTrace trace("FindLastOf");
    if (text.IsEmpty() || !set)
        return kNotFound;
    uint32_t i = start < text.GetLength() ? start : text.GetLength() - 1;
    for (;; --i) {
        if (std::memchr(set, text[i], setSize))
            return i;
        if (i == 0)
            return kNotFound;
    }
}

namespace Path {

bool IsRooted(const char *path)
{
    DebugTrace trace("Path::IsRooted");
    return path && path[0] == '/';
}

bool Exists(const char *path)
{
    DebugTrace trace("Path::Exists");
    return StatIs(path, 0);
}

bool IsFile(const char *path)
{
    DebugTrace trace("Path::IsFile");
    return StatIs(path, S_IFREG);
}

bool IsDirectory(const char *path)
{
    DebugTrace trace("Path::IsDirectory");
    return StatIs(path, S_IFDIR);
}

void SplitPath(const char *path, zrsrv::String *directory, zrsrv::String *fileName)
{
    DebugTrace trace("Path::SplitPath");
    const char *text = path ? path : "";
    const char *slash = std::strrchr(text, '/');
    const size_t split = slash ? size_t(slash - text) + 1 : 0;
    if (directory)
        directory->Assign(text, split);
    if (fileName)
        fileName->Assign(text + split);
}

zrsrv::String GetDirectoryName(const char *path)
{
    DebugTrace trace("Path::GetDirectoryName");
    zrsrv::String directory;
    SplitPath(path, &directory, nullptr);
    return directory;
}

zrsrv::String GetFileName(const char *path)
{
    DebugTrace trace("Path::GetFileName");
    zrsrv::String fileName;
    SplitPath(path, nullptr, &fileName);
    return fileName;
}

zrsrv::String GetFileNameWithoutExtension(const char *path)
{
    DebugTrace trace("Path::GetFileNameWithoutExtension");
    zrsrv::String name = GetFileName(path);
    if (const char *dot = std::strrchr(name.GetText(), '.'))
        name.SetLength(size_t(dot - name.GetText()));
    return name;
}

zrsrv::String GetExtension(const char *path)
{
    DebugTrace trace("Path::GetExtension");
    const zrsrv::String name = GetFileName(path);
    const char *dot = std::strrchr(name.GetText(), '.');
    return dot ? zrsrv::String::Copy(dot + 1) : zrsrv::String();
}

bool HasExtension(const char *path)
{
    DebugTrace trace("Path::HasExtension");
    return ExtensionDot(zrsrv::String(path)) != kNotFound;
}

zrsrv::String ChangeExtension(const char *path, const char *extension)
{
    DebugTrace trace("Path::ChangeExtension");
    zrsrv::String result = zrsrv::String::Copy(path);
    const uint32_t dot = ExtensionDot(result);
    if (dot != kNotFound)
        result.SetLength(dot);
    if (extension && *extension == '.')
        ++extension;
    if (extension && *extension) {
        result += ".";
        result += extension;
    }
    return result;
}

zrsrv::String Combine(size_t count, const char *const *parts)
{
    DebugTrace trace("Path::Combine");
    if (!parts || !count)
        return zrsrv::String();
    size_t first = 0;
    for (size_t i = count; i > 0; --i) {
        if (IsRooted(parts[i - 1])) {
            first = i - 1;
            break;
        }
    }
    size_t total = 0;
    for (size_t i = first; i < count; ++i) {
        if (parts[i] && *parts[i])
            total += std::strlen(parts[i]) + 1;
    }
    zrsrv::String result;
    result.Reserve(total);
    for (size_t i = first; i < count; ++i) {
        if (!parts[i] || !*parts[i])
            continue;
        if (!result.IsEmpty()) {
            const char last = result[result.length() - 1];
            if (last != '/' && last != ':' && last != '\\')
                result += "/";
        }
        result += parts[i];
    }
    return result;
}

zrsrv::String Combine(const char *first, const char *second)
{
    const char *parts[] = {first, second};
    return Combine(2, parts);
}

zrsrv::String GetFullPath(const char *path)
{
    DebugTrace trace("Path::GetFullPath");
    if (IsRooted(path))
        return zrsrv::String(path);
    char directory[4096];
    if (!getcwd(directory, sizeof(directory)))
        return zrsrv::String(path);
    return Combine(directory, path);
}

zrsrv::String Normalize(const char *path)
{
    DebugTrace trace("Path::Normalize");
    const zrsrv::String full = GetFullPath(path);
    const bool rooted = full[0] == '/';
    std::vector<std::pair<const char *, size_t>> components;
    const char *p = full.GetText();
    const char *end = full.end();
    while (p < end) {
        const char *slash = static_cast<const char *>(std::memchr(p, '/', size_t(end - p)));
        const char *stop = slash ? slash : end;
        const size_t length = size_t(stop - p);
        if (length == 2 && p[0] == '.' && p[1] == '.') {
            if (!components.empty())
                components.pop_back();
        } else if (length && !(length == 1 && p[0] == '.')) {
            components.emplace_back(p, length);
        }
        p = stop + 1;
    }
    zrsrv::String result;
    result.Reserve(full.length());
    if (rooted)
        result += "/";
    for (size_t i = 0; i < components.size(); ++i) {
        if (i)
            result += "/";
        result.AppendBytes(components[i].first, components[i].second);
    }
    return result;
}

} // namespace Path

zrsrv::String GetApplicationPath()
{
    DebugTrace trace("GetApplicationPath");
    return zrsrv::String();
}

zrsrv::String GetApplicationDirectory()
{
    DebugTrace trace("GetApplicationDirectory");
    return zrsrv::String(".");
}

zrsrv::String GetApplicationFilePath(const char *fileName)
{
    DebugTrace trace("GetApplicationFilePath");
    return Path::Combine(GetApplicationDirectory().GetText(), fileName);
}
