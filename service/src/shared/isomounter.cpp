#include "shared/isomounter.h"

#include "logger/logger.h"
#include "platform/global.h"
#include "platform/hostconstants.h"
#include "platform/systempath.h"
#include "platform/usbmountsearch.h"
#include "shared/applicationwait.h"
#include "zol/norvaadapter.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

// Every entry of the image mounter names this one location.
#define ISO_MOUNTER_LOG(level, message)                                                                        \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/isomounter",     \
                 __LINE__, (message), CLogger::NoAudit)

namespace {

const int kVirtualMediaBusy = 29;
const qint64 kDetectWaitMs = 15000;
const qint64 kDeviceMountWaitMs = 5000;
// A virtual DVD-ROM behind the controller can make the listing slow.
const int kListingTimeoutMs = 300000;
const QString kMountProgram = QStringLiteral("mount");
const QLatin1String kFloppyMediaType("Floppy");

// The host's mount listing, run from an argument vector; false when the
// tool did not start or did not finish in time.
bool readMountListing(QByteArray &listing)
{
    QByteArray errors;
    int exitCode = 0;
    return CGlobal::runProcessWithExitCode(QString(), kMountProgram, QStringList(), listing, errors, exitCode,
                                           kListingTimeoutMs);
}

bool isDirectory(const QString &systemPath)
{
    return QFileInfo(CSystemPath::resolve(systemPath)).isDir();
}

} // namespace

CIsoMounter::CIsoMounter(CNORVAAdapter *adapter)
    : m_adapter(adapter), m_driveCountBeforeMount(0), m_driveCountAfterMount(0), m_isMounted(false)
{
}

CIsoMounter::~CIsoMounter() = default;

QStringList CIsoMounter::mountPathsOfListing(const QByteArray &listing)
{
    static const QRegularExpression lineEnds(QStringLiteral("[\r\n]"));
    QStringList paths;
    for (const QString &line : QString::fromUtf8(listing).split(lineEnds, Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() >= 3 && !fields.at(2).isEmpty())
            paths << fields.at(2);
    }
    return paths;
}

void CIsoMounter::getMountPoints(int &count, QStringList &paths)
{
    count = 0;
    QByteArray listing;
    if (!readMountListing(listing)) {
        ISO_MOUNTER_LOG(CLogger::Info, QStringLiteral("Failed to execute mount command"));
        return;
    }
    for (const QString &path : mountPathsOfListing(listing)) {
        ISO_MOUNTER_LOG(CLogger::Info, QStringLiteral("Inserting mountPath=%1").arg(path));
        paths << path;
        ++count;
    }
}

bool CIsoMounter::holdsPackages(const QString &mountPoint)
{
    return isDirectory(mountPoint + QStringLiteral("/packages")) ||
           isDirectory(mountPoint + QStringLiteral("/zr/swpackages"));
}

void CIsoMounter::removeStaleMount()
{
    if (!m_drivesBeforeMount.contains(VIRTUAL_MEDIA_MOUNT_DIRECTORY))
        return;
    ISO_MOUNTER_LOG(CLogger::Info,
                    QStringLiteral("%1 is still mounted from an earlier run; unmounting it").arg(VIRTUAL_MEDIA_MOUNT_DIRECTORY));
    CGlobal::unmountVirtualMedia(VIRTUAL_MEDIA_MOUNT_DIRECTORY);
    m_drivesBeforeMount.clear();
    getMountPoints(m_driveCountBeforeMount, m_drivesBeforeMount);
}

int CIsoMounter::mount(const QString &imageUrl, QStringList &mountPoints, const QString &mediaType)
{
    m_driveCountBeforeMount = 0;
    m_driveCountAfterMount = 0;
    m_drivesBeforeMount.clear();
    m_drivesAfterMount.clear();
    mountPoints.clear();

    getMountPoints(m_driveCountBeforeMount, m_drivesBeforeMount);
    removeStaleMount();
    ISO_MOUNTER_LOG(CLogger::Info, QStringLiteral("driveCountBeforeMount=%1").arg(m_driveCountBeforeMount));
    QStringList drivesBeforeInsert;
    CGlobal::countCdromDevices(drivesBeforeInsert);

    QString response;
    const int inserted = m_adapter->insertVirtualMedia(imageUrl, mediaType, response);
    if (inserted == kVirtualMediaBusy) {
        ISO_MOUNTER_LOG(CLogger::Error, QStringLiteral("Zol Virtual Media is busy\n"));
        return kVirtualMediaBusy;
    }
    if (inserted != 0) {
        ISO_MOUNTER_LOG(CLogger::Info, QStringLiteral("Failed to mount iso\n"));
        return 1;
    }
    ISO_MOUNTER_LOG(CLogger::Info, QStringLiteral("Waiting 15s for the OS to detect the mounted device"));
    CApplicationWait::msleep(kDetectWaitMs);
    ISO_MOUNTER_LOG(CLogger::Info, QStringLiteral("ISO Mounted successfully\n"));

    getMountPoints(m_driveCountAfterMount, m_drivesAfterMount);
    ISO_MOUNTER_LOG(CLogger::Info, QStringLiteral("driveCountAfterMount=%1").arg(m_driveCountAfterMount));
    if (m_driveCountBeforeMount < m_driveCountAfterMount) {
        for (const QString &path : m_drivesAfterMount) {
            ISO_MOUNTER_LOG(CLogger::Info, QStringLiteral("Checking whether %1 is there in drivesBeforeMount").arg(path));
            if (m_drivesBeforeMount.contains(path)) {
                ISO_MOUNTER_LOG(CLogger::Info, QStringLiteral("It was present before mount"));
                continue;
            }
            ISO_MOUNTER_LOG(CLogger::Info, QStringLiteral("Found a new path"));
            mountPoints << path;
        }
        if (mountPoints.isEmpty())
            ISO_MOUNTER_LOG(CLogger::Info, QStringLiteral("Error in getting drive letter\n"));
        for (const QString &path : mountPoints) {
            if (holdsPackages(path))
                return 0;
        }
        // A configuration floppy carries no package directory: the new
        // mount the host made of it is the medium. Going on would find no
        // new DVD-ROM drive and eject the image just inserted.
        if (!mountPoints.isEmpty() && mediaType.compare(kFloppyMediaType, Qt::CaseInsensitive) == 0)
            return 0;
    }
    return mountNewDrive(drivesBeforeInsert, mountPoints, mediaType);
}

int CIsoMounter::mountNewDrive(const QStringList &drivesBeforeInsert, QStringList &mountPoints,
                               const QString &mediaType)
{
    ISO_MOUNTER_LOG(CLogger::Info,
                    QStringLiteral("No new mount points found, checking whether any new Virtual DVD-ROM device is created\n"));
    QStringList newDrives;
    CGlobal::countCdromDevices(newDrives);
    for (const QString &name : drivesBeforeInsert)
        newDrives.removeAll(name);
    if (newDrives.isEmpty()) {
        ISO_MOUNTER_LOG(CLogger::Info, QStringLiteral("No new Virtual DVD-ROM devices are created"));
        m_adapter->ejectVirtualMedia(mediaType);
        return 1;
    }

    int result = 1;
    for (const QString &name : newDrives) {
        QString device = name;
        result = CGlobal::findVirtualMediaDevice(device);
        if (result != 0) {
            ISO_MOUNTER_LOG(CLogger::Info, QStringLiteral("Device %1 is not an Zol virtual device\n").arg(name));
            continue;
        }
        result = CGlobal::mountVirtualMedia(device);
        if (result != 0) {
            m_adapter->ejectVirtualMedia(mediaType);
            return result;
        }
        CApplicationWait::msleep(kDeviceMountWaitMs);
        QStringList listed;
        getMountPoints(m_driveCountAfterMount, listed);
        m_drivesAfterMount << listed;
        // Only a mount made by this call counts: the mount directory must
        // be in this listing and must not have been in the one before the
        // insert (a mount of an earlier run that could not be taken away).
        if (!listed.contains(VIRTUAL_MEDIA_MOUNT_DIRECTORY) ||
            m_drivesBeforeMount.contains(VIRTUAL_MEDIA_MOUNT_DIRECTORY)) {
            ISO_MOUNTER_LOG(CLogger::Info, QStringLiteral("Error while mounting the Zol virtual device %1 at %2\n")
                                               .arg(device, VIRTUAL_MEDIA_MOUNT_DIRECTORY));
            m_adapter->ejectVirtualMedia(mediaType);
            return 1;
        }
        ISO_MOUNTER_LOG(CLogger::Info,
                        QStringLiteral("Mounted %1 at %2 successfully").arg(device, VIRTUAL_MEDIA_MOUNT_DIRECTORY));
        mountPoints << VIRTUAL_MEDIA_MOUNT_DIRECTORY;
        m_isMounted = true;
        return 0;
    }
    // None of the new drives is the controller's: the image is of no use
    // inserted, and a later attempt starts from an empty slot.
    m_adapter->ejectVirtualMedia(mediaType);
    return result;
}

int CIsoMounter::unmount(const QString &mediaType)
{
    if (m_isMounted)
        CGlobal::unmountVirtualMedia(VIRTUAL_MEDIA_MOUNT_DIRECTORY);
    return m_adapter->ejectVirtualMedia(mediaType);
}

bool CIsoMounter::getUsbMountPoints(QString &mountPoint, const QStringList &fileFilters)
{
    return CUsbMountSearch::getUsbMountPoints(mountPoint, fileFilters);
}
