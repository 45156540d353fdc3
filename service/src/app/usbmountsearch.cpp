#include "app/usbmountsearch.h"

#include "logger/logger.h"
#include "platform/global.h"
#include "staging/isomounter.h"

#include <QByteArray>

#define USB_SEARCH_LOG(level, message)                                                                                 \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/isomounter", __LINE__,     \
                 (message), CLogger::NoAudit)

namespace
{

const int kListingLimitMs = 300000;

// The listing's USB mount points as one text, blank-separated.
QString floppyDeviceLocation()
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
    return CUsbMountSearch::usbMountPointsFromListing(QString::fromLocal8Bit(output)).join(QLatin1Char(' '));
}

} // namespace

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
    // The listing names mount points as the system does; the mounter's search
    // looks at them through the root prefix.
    return CIsoMounter::findPathWithMatchingFiles(paths, fileNameFilters);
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
