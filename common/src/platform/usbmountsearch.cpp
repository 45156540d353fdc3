#include "platform/usbmountsearch.h"

#include "logger/logger.h"
#include "platform/global.h"
#include "platform/systempath.h"

#include <QByteArray>
#include <QDir>

// The search is the image mounter's own, and its entries name the mounter.
#define USB_SEARCH_LOG(level, message)                                                                                 \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/isomounter", __LINE__,     \
                 (message), CLogger::NoAudit)

namespace
{

// A virtual DVD-ROM behind the controller can make the listing slow.
const int kListingLimitMs = 300000;

} // namespace

QString CUsbMountSearch::floppyDeviceLocation()
{
    USB_SEARCH_LOG(CLogger::Info, QStringLiteral("Determining the mounted floppy device location"));
    // The listing is filtered here rather than through a shell pipeline, so
    // nothing is left behind in the working directory.
    QByteArray output;
    QByteArray errors;
    int exitCode = 1;
    if (!CGlobal::runProcessWithExitCode(QString(), QStringLiteral("mount"), QStringList(), output, errors, exitCode,
                                         kListingLimitMs)) {
        USB_SEARCH_LOG(CLogger::Error, QStringLiteral("Mount Command error, the floppy device path could not be "
                                                      "found. Configure Staging will fail."));
        return QString();
    }
    if (exitCode != 0)
        return QString();
    return usbMountPointsFromListing(QString::fromLocal8Bit(output)).join(QLatin1Char(' '));
}

QStringList CUsbMountSearch::usbMountPointsFromListing(const QString &listing)
{
    QStringList points;
    for (const QString &line : listing.split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1String("usb")))
            continue;
        if (!line.contains(QLatin1Char(' '))) {
            points << line;
            continue;
        }
        points << line.split(QLatin1Char(' ')).value(2);
    }
    return points;
}

QString CUsbMountSearch::findPathWithMatchingFiles(const QStringList &paths, const QStringList &fileNameFilters)
{
    for (const QString &path : paths) {
        // A path that is not absolute names no mount point (and an empty one
        // would stand for the working directory).
        if (!path.startsWith(QLatin1Char('/')))
            continue;
        QDir directory(CSystemPath::resolve(path));
        directory.setNameFilters(fileNameFilters);
        if (!directory.entryList(QDir::Files).isEmpty())
            return path;
    }
    return QString();
}

bool CUsbMountSearch::getUsbMountPoints(QString &mountPoint, const QStringList &fileNameFilters)
{
    const QString found = floppyDeviceLocation().trimmed();
    mountPoint = found;
    if (found.isEmpty()) {
        USB_SEARCH_LOG(CLogger::Info, QStringLiteral("No mount points available for usb"));
        return false;
    }
    USB_SEARCH_LOG(CLogger::Info, QStringLiteral("Available mount points for usb are %1").arg(found));
    mountPoint = findPathWithMatchingFiles(found.split(QLatin1Char(' ')), fileNameFilters);
    return true;
}
