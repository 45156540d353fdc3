#pragma once
#include <QString>
#include <QStringList>

// The host's USB mounts (the controller's virtual floppy among them) and the
// one of them that holds a wanted file. The status command, the offline
// deploy and the configure command all look through this one reader, so
// they agree on what the host's listing names.
class CUsbMountSearch
{
public:
    // false, logging "No mount points available for usb", when the host
    // lists no USB mount; otherwise true with mountPoint set to the first USB
    // mount point whose directory holds a file matching one of the wildcard
    // filters (ignoring case), or empty when none does.
    static bool getUsbMountPoints(QString &mountPoint, const QStringList &fileNameFilters);

    // The USB mount points of the host's mount listing, joined by blanks;
    // empty when the listing cannot be taken.
    static QString floppyDeviceLocation();

    // The mount points of the lines of a mount listing that mention usb:
    // each line's third blank-separated field (the whole line when it holds
    // no blank), in listing order, as the host's own pipeline through cut
    // gives them. Empty entries are kept where two blanks meet.
    static QStringList usbMountPointsFromListing(const QString &listing);

    // The first path, in order, whose directory holds a file (not a
    // directory, not hidden) matching one of the filters as a wildcard
    // without regard to case; empty when none does. Paths are system paths,
    // looked at through the root prefix.
    static QString findPathWithMatchingFiles(const QStringList &paths, const QStringList &fileNameFilters);
};
