#pragma once
// A file system whose file times tick in whole seconds, as those of an ext4
// made with 128-byte inodes, vfat and many ramdisks do: a small ext4 image
// of that kind, loop-mounted in the test's own temporary directory where the
// machine lets the test mount (otherwise reason() says why not).
#include "loopfilesystem.h"

namespace testsupport {

class WholeSecondFileSystem : public LoopFileSystem
{
public:
    // image: the image file to make; mountPoint: an existing empty directory.
    WholeSecondFileSystem(const QString &image, const QString &mountPoint)
        : LoopFileSystem(image, mountPoint,
                         {QStringLiteral("mkfs.ext4"),
                          {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-I"), QStringLiteral("128")},
                          8 * 1024 * 1024})
    {
    }
};

} // namespace testsupport
