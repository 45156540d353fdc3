#pragma once
#include <QString>
#include <QStringList>

// The maker's self-extracting packages that staging for an older update
// manager (build below 800) copies by exact name besides every "*.rpm".
// The names live in a data file beside the executable
// ("../data/PEVRABuiltInPackages.txt"), so a product build can ship the real
// list without a code change.
class CBuiltInPackageList
{
public:
    // The names of the shipped file, in file order; empty (logged) when the
    // file cannot be read.
    static QStringList names();
    // One name a line; blank lines and lines starting with "#" are skipped,
    // white space around a name is dropped, and a line that is not a bare
    // file name (a "/", ".", "..") is logged and left out, since each name
    // becomes a path in the image and in the staging directory.
    static QStringList parse(const QString &text);
};
