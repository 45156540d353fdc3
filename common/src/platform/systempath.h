#pragma once
#include <QString>
#include <string>

// Every absolute system path the agent opens ("/opt/pevra/...",
// "/vmfs/devices/char/...") goes through here, so that a test or the demo can
// move the whole file system under a temporary root with PEVRA_ROOT.
class CSystemPath
{
public:
    // The prefix in force: the value of PEVRA_ROOT without trailing slashes,
    // or empty for the real root. Read on every call so a test may change it.
    static QString root();

    // An absolute path with the prefix put in front; relative paths and paths
    // already under the prefix come back unchanged, so resolving twice is
    // harmless.
    static QString resolve(const QString &path);
    static std::string resolve(const std::string &path);

    // The other way: a real path below the prefix as the system names it
    // ("/" for the prefix itself); any other path comes back unchanged. The
    // prefix may be given, as a path that names the same directory (its
    // canonical form, for a canonical path); empty: the prefix in force.
    static QString systemPathOf(const QString &realPath, const QString &prefix = QString());

    // Whether a path of the host is absolute: only a leading "/" makes it
    // so. QDir also takes a name beginning with ":" for an absolute one (its
    // resource paths), which a file or directory name from outside may be.
    static bool isAbsolute(const QString &path) { return path.startsWith(QLatin1Char('/')); }
};
