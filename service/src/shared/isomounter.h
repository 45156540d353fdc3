#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

class CNORVAAdapter;

// Brings an image that the controller serves as virtual media to a mount
// point of the host, and takes it away again. The controller inserts the
// image URL into its virtual-media device of a media type ("DVD" for
// service-pack images, "Floppy" for configuration images); then either the
// host has mounted the new medium by itself under a new path that holds a
// package directory, or the mounter finds the controller's new virtual
// DVD-ROM drive and mounts it at "/media/zrpevravmediaiso". It also finds,
// among the host's USB mounts, the one that holds a wanted file.
//
// One mounter serves one image: mount (again after a failure, if the
// caller retries), use of the mount points, unmount. It is never copied
// and its destructor neither unmounts nor ejects. Main thread only; two
// mounters at work on one host at the same time would disturb each other.
class CIsoMounter
{
public:
    // The adapter is borrowed and must outlive the mounter.
    explicit CIsoMounter(CNORVAAdapter *adapter);
    ~CIsoMounter();
    CIsoMounter(const CIsoMounter &) = delete;
    CIsoMounter &operator=(const CIsoMounter &) = delete;

    // 0 when the image is inserted and mounted: mountPoints then holds the
    // new mount points in listing order, with "/media/zrpevravmediaiso"
    // last when the mounter mounted the device itself. 29 when the
    // controller's virtual media is busy (nothing ejected); 1 or another
    // non-zero value on failure (the image ejected unless the insert
    // itself failed). mountPoints is emptied first.
    int mount(const QString &imageUrl, QStringList &mountPoints, const QString &mediaType);
    // Unmounts the mount directory when this mounter mounted it, then
    // ejects the image; the eject's result (0 ejected).
    int unmount(const QString &mediaType);

    // false when the host has no USB mount point; otherwise true, with
    // mountPoint the first USB mount point holding a file that matches one
    // of the filters, or empty when none does (the host's one USB mount
    // search, CUsbMountSearch).
    static bool getUsbMountPoints(QString &mountPoint, const QStringList &fileFilters);

    // The mount listing: count set to the number of mount paths found, the
    // paths appended to paths. A listing that cannot be taken counts 0.
    void getMountPoints(int &count, QStringList &paths);

    // The mount paths of a listing of "mount" (lines "source on path type
    // fs (options)"): the third blank-separated field of each line that has
    // one, not empty.
    static QStringList mountPathsOfListing(const QByteArray &listing);

    int driveCountBeforeMount() const { return m_driveCountBeforeMount; }
    int driveCountAfterMount() const { return m_driveCountAfterMount; }
    const QStringList &drivesBeforeMount() const { return m_drivesBeforeMount; }
    const QStringList &drivesAfterMount() const { return m_drivesAfterMount; }
    bool isMounted() const { return m_isMounted; }

private:
    // A mount of the mount directory left by an interrupted run is taken
    // away before the insert, so that only a mount made now can count.
    void removeStaleMount();
    // The package marker under a mount point: "packages", or "swpackages"
    // inside "zr".
    static bool holdsPackages(const QString &mountPoint);
    // Steps after the insert, once no new mount point held packages.
    int mountNewDrive(const QStringList &drivesBeforeInsert, QStringList &mountPoints, const QString &mediaType);

    CNORVAAdapter *m_adapter;
    int m_driveCountBeforeMount;
    int m_driveCountAfterMount;
    QStringList m_drivesBeforeMount;
    QStringList m_drivesAfterMount;
    bool m_isMounted;
};
