#include "platform/global.h"

#include "logger/log.h"
#include "platform/hostconstants.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString MOUNT_PROGRAM = QStringLiteral("mount");
const QString UNMOUNT_PROGRAM = QStringLiteral("umount");
// Bounds the tool's own work; a virtual DVD-ROM behind the controller can
// be slow to answer.
const int MOUNT_TIMEOUT_MS = 300000;

QString commandText(const QString &program, const QStringList &arguments)
{
    QStringList words{program};
    for (const QString &argument : arguments)
        words << CGlobal::shellQuote(argument);
    return words.join(QLatin1Char(' '));
}

// The tool runs from an argument vector, so a device or image path can never
// change what the command does; all its output is discarded. The tool's exit
// status, or 1 when it could not run or overran its time.
int runMountTool(const QString &program, const QStringList &arguments)
{
    QByteArray output;
    QByteArray errors;
    int exitCode = 1;
    if (!CGlobal::runProcessWithExitCode(QString(), program, arguments, output, errors, exitCode, MOUNT_TIMEOUT_MS))
        return 1;
    return exitCode;
}

// A path that a mount tool would take for one of its options is refused.
bool isUsablePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('-'))) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("Invalid device or image path [%1]").arg(path));
        return false;
    }
    return true;
}

bool createMountDirectory(const QString &systemPath)
{
    if (QDir().mkpath(CSystemPath::resolve(systemPath)))
        return true;
    PEVRA_LOG(CLogger::Info, QStringLiteral("Creating path [%1] failed").arg(systemPath));
    return false;
}

// Removes an empty directory, then each parent that this leaves empty, up
// to (never including) the file system root or the root prefix. Only empty
// directories go: a mount still in place or a file inside stops the walk.
bool removeMountDirectory(const QString &systemPath, bool withParents)
{
    const QString real = CSystemPath::resolve(systemPath);
    if (!QDir().rmdir(real) && QFileInfo::exists(real)) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("Removing path [%1] failed").arg(systemPath));
        return false;
    }
    QString parent = QFileInfo(QDir::cleanPath(systemPath)).path();
    while (withParents && parent.startsWith(QLatin1Char('/')) && parent != QStringLiteral("/")
           && QDir().rmdir(CSystemPath::resolve(parent)))
        parent = QFileInfo(parent).path();
    return true;
}

// Runs mount and, when it fails, takes the mount directory away again; 0 or 1.
int mountAt(const QString &logFormat, const QStringList &arguments, const QString &mountDirectory, bool withParents)
{
    PEVRA_LOG(CLogger::Info, logFormat.arg(commandText(MOUNT_PROGRAM, arguments)));
    const int status = runMountTool(MOUNT_PROGRAM, arguments);
    if (status == 0)
        return 0;
    PEVRA_LOG(CLogger::Info, QStringLiteral("Mount command failed with status [%1]").arg(status));
    removeMountDirectory(mountDirectory, withParents);
    return 1;
}

} // namespace

int CGlobal::mountVirtualMedia(const QString &devicePath)
{
    if (!isUsablePath(devicePath) || !createMountDirectory(VIRTUAL_MEDIA_MOUNT_DIRECTORY))
        return 1;
    return mountAt(QStringLiteral("Mounting virtual media using command [%1]"),
                   {CSystemPath::resolve(devicePath), CSystemPath::resolve(VIRTUAL_MEDIA_MOUNT_DIRECTORY)},
                   VIRTUAL_MEDIA_MOUNT_DIRECTORY, true);
}

bool CGlobal::unmountVirtualMedia(const QString &devicePath)
{
    if (!isUsablePath(devicePath))
        return false;
    const QStringList arguments{CSystemPath::resolve(devicePath)};
    PEVRA_LOG(CLogger::Info, QStringLiteral("Unmounting virtual media using command [%1]").arg(commandText(UNMOUNT_PROGRAM, arguments)));
    const int status = runMountTool(UNMOUNT_PROGRAM, arguments);
    PEVRA_LOG(CLogger::Info, QStringLiteral("Unmount command returned %1").arg(status));
    if (status != 0)
        return false;
    return removeMountDirectory(VIRTUAL_MEDIA_MOUNT_DIRECTORY, true);
}

int CGlobal::mountIsoImage(const QString &imagePath, const QString &mountDirectory)
{
    if (!isUsablePath(imagePath) || !isUsablePath(mountDirectory) || !createMountDirectory(mountDirectory))
        return 1;
    // The caller's directory may lie anywhere: a failure removes only it,
    // not its parents.
    return mountAt(QStringLiteral("Mounting ISO using command [%1]"),
                   {QStringLiteral("-o"), QStringLiteral("loop"), CSystemPath::resolve(imagePath),
                    CSystemPath::resolve(mountDirectory)},
                   mountDirectory, false);
}
