#include "platform/global.h"

#include "logger/log.h"
#include "platform/directoryhandle.h"
#include "platform/hostqueryconstants.h"
#include "platform/hostreportparser.h"
#include "platform/namefilters.h"
#include "platform/systempath.h"
#include "platform/ziparchiveextractor.h"

#include <atomic>

namespace {

// Constant-initialised: set before anything of the process runs.
std::atomic<bool> vmwComponentZipFlag{true};

constexpr int FIRST_BUNDLE_LEVEL = 1;
constexpr int VMEXE64_FROM_MAJOR_VERSION = 7;

// The plain files of the directory that can be packages, in the order of
// a directory listing. A name that does not decode to a text leading back
// to its file (bytes outside the locale's encoding, as an archive may
// carry) is no candidate: the package is handed on by its name.
QStringList packageCandidates(const QString &directory)
{
    const CNameFilters filters(QStringList{ZIP_PATTERN, VMEXE64_PATTERN, VMEXE_PATTERN});
    QStringList names;
    CDirectoryHandle handle;
    if (!handle.open(CSystemPath::resolve(directory), true))
        return names;
    const QList<CDirectoryHandle::Entry> entries = handle.entries();
    for (const CDirectoryHandle::Entry &entry : entries) {
        if (entry.kind != CDirectoryHandle::File || CDirectoryHandle::isHidden(entry.name) || !filters.matches(entry.name)
            || entry.name == BUNDLE_METADATA_NAME)
            continue;
        if (!entry.nameReachesEntry()) {
            PEVRA_LOG(CLogger::Warn,
                      QStringLiteral("File [%1] in %2 is passed over: its name is not in the system's encoding")
                          .arg(entry.name, directory));
            continue;
        }
        names << entry.name;
    }
    return names;
}

QString firstMatching(const QStringList &names, const QString &pattern)
{
    const CNameFilters filter(QStringList{pattern});
    for (const QString &name : names) {
        if (filter.matches(name))
            return name;
    }
    return QString();
}

int noPackageFound()
{
    PEVRA_LOG(CLogger::Error, QStringLiteral("No Firmware or Software component found"));
    return 1;
}

} // namespace

int CGlobal::extractZipArchive(const QString &archivePath, const QString &destination)
{
    return CZipArchiveExtractor::extract(archivePath, destination);
}

int CGlobal::findComponentPackages(const QString &directory, QString &packageName, int level)
{
    QString osName;
    QString osVersion;
    getOSVersion(osName, osVersion);
    const int majorVersion = CHostReportParser::hostMajorVersion(osVersion);

    const QStringList names = packageCandidates(directory);
    const CNameFilters zipFilter(QStringList{ZIP_PATTERN});
    QStringList zips;
    for (const QString &name : names) {
        if (zipFilter.matches(name))
            zips << name;
    }

    if (level != FIRST_BUNDLE_LEVEL) {
        if (zips.size() != 1)
            return noPackageFound();
        packageName = zips.first();
        return 0;
    }

    bool singleZipPassedOver = false;
    if (zips.size() == 1 && CNameFilters(QStringList{VMWARE_BUNDLE_PATTERN}).matches(zips.first())) {
        if (isVmwComponentZipEnabled()) {
            packageName = zips.first();
            return 0;
        }
        singleZipPassedOver = true;
    }
    const QString executable = firstMatching(names, majorVersion >= VMEXE64_FROM_MAJOR_VERSION ? VMEXE64_PATTERN : VMEXE_PATTERN);
    if (!executable.isEmpty()) {
        packageName = executable;
        return 0;
    }
    if (zips.size() == 1 && !singleZipPassedOver) {
        packageName = zips.first();
        return 0;
    }
    return noPackageFound();
}

bool CGlobal::isVmwComponentZipEnabled()
{
    return vmwComponentZipFlag;
}

void CGlobal::setVmwComponentZipEnabled(bool on)
{
    vmwComponentZipFlag = on;
}

void CGlobal::countCdromDevices(QStringList &driveNames)
{
    QStringList lines;
    if (readFileLines(CDROM_INFO_FILE, lines) != 0)
        return;
    PEVRA_LOG(CLogger::Info, QStringLiteral("Searching file [%1] contents").arg(CDROM_INFO_FILE));
    for (const QString &line : lines) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("Line %1").arg(line));
        if (CHostReportParser::driveNamesFromInfoLine(line, driveNames))
            break;
    }
    PEVRA_LOG(CLogger::Info, QStringLiteral("Found [%1] number of CDROm devices").arg(driveNames.size()));
}

int CGlobal::findVirtualMediaDevice(QString &driveName)
{
    QStringList vendor;
    QStringList model;
    const int vendorRead = readFileLines(BLOCK_DEVICE_VENDOR_FILE.arg(driveName), vendor);
    const int modelRead = readFileLines(BLOCK_DEVICE_MODEL_FILE.arg(driveName), model);
    if (vendorRead != 0 || modelRead != 0)
        return 1;
    const QString description = QStringLiteral("CDROM device %1 vendor %2 model %3")
                                    .arg(driveName, vendor.join(QLatin1Char(' ')), model.join(QLatin1Char(' ')));
    PEVRA_LOG(CLogger::Info, description);
    if (CHostReportParser::isVirtualDvdRom(vendor.first(), model.first())) {
        driveName = QStringLiteral("%1%2%3").arg(DEVICE_DIRECTORY, QStringLiteral("/"), driveName);
        PEVRA_LOG(CLogger::Info, QStringLiteral("Found Zol virtual media created device at %1").arg(driveName));
        return 0;
    }
    PEVRA_LOG(CLogger::Error, QStringLiteral("Mounted devices does not match Zol virtual media"));
    PEVRA_LOG(CLogger::Error, description);
    return 1;
}
