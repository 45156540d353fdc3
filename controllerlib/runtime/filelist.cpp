#include "runtime/filelist.h"

#include "runtime/debuglog.h"
#include "runtime/path.h"
#include "runtime/stringrecords.h"
#include "runtime/systempath.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <unistd.h>

zrsrv::ByteBuffer GetFileList(const char *pathPattern)
{
    DebugTrace trace("GetFileList");
    zrsrv::ByteBuffer list;
    zrsrv::String directory;
    zrsrv::String pattern;
    Path::SplitPath(pathPattern, &directory, &pattern);
    if (directory.IsEmpty())
        return list;
    DIR *dir = opendir(directory.GetText());
    if (!dir) {
        trace.Print(ZRV_DEBUG_WARNING, "cannot open %s\n", directory.GetText());
        return list;
    }
    while (const dirent *entry = readdir(dir)) {
        if (fnmatch(pattern.GetText(), entry->d_name, FNM_CASEFOLD) == 0)
            AppendToStringList(list, Path::Combine(directory.GetText(), entry->d_name));
    }
    closedir(dir);
    trace.Arg("count", static_cast<long long>(list.ItemCount<zrsrv::String>()));
    return list;
}

zrsrv::String GetFirstFile(const char *pathPattern)
{
    DebugTrace trace("GetFirstFile");
    zrsrv::ByteBuffer list = GetFileList(pathPattern);
    zrsrv::String first;
    if (list.ItemCount<zrsrv::String>())
        first = list.Items<zrsrv::String>()[0];
    FreeStringList(list);
    return first;
}

zrsrv::String GenerateTempFileName()
{
    DebugTrace trace("GenerateTempFileName");
    std::string name = zrsrv::SystemPath("/tmp/zrvXXXXXX");
    const int fd = mkstemp(&name[0]);
    if (fd >= 0) {
        close(fd);
        return zrsrv::String::Copy(name.c_str());
    }
    // The numbered names are easy to guess, so each is created exclusively
    // (never through a planted file or link) and taken only when it is new.
    static std::atomic<long> counter{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        zrsrv::String fallback("zrv%06ld.tmp", ++counter);
        const int made = open(fallback.GetText(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made >= 0) {
            close(made);
            return fallback;
        }
        if (errno != EEXIST)
            break;
    }
    trace.Print(ZRV_DEBUG_ERROR, "no temporary file could be created\n");
    return zrsrv::String();
}
