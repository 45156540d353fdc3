#pragma once
#include <QByteArray>
#include <QString>

// Unpacks a zip archive (component bundles, firmware packages) below a
// destination directory, in archive order.
//
// Archives come from baseline images and the controller's repository, so
// every entry name is checked before anything is written: an archive with
// one name that is empty, absolute, longer than 255 bytes, holding a NUL or
// a ".." part is refused whole. Below the destination nothing is followed
// through a symbolic link: parents are created and entered without
// following links, and each file is written to a temporary file in the
// destination and renamed into place once its bytes and checksum are
// right, so an existing file (or a link in its place) is replaced, never
// written through, and a damaged entry leaves nothing half written. Names
// are used as the archive's bytes, whatever their encoding.
class CZipArchiveExtractor
{
public:
    static constexpr int MaximumNameLength = 255;

    enum NameCheck { NameAccepted, NameEmpty, NameTooLong, NameHoldsNul, NameAbsolute, NameLeavesDestination };
    static NameCheck checkEntryName(const QByteArray &name);

    // Paths are system paths (behind the root prefix). 0 when every entry
    // was written, 1 at the first failure (logged; entries written before
    // stay); an archive without entries gives 1.
    static int extract(const QString &archivePath, const QString &destination);
};
