#include "config/configurecommandexecutor.h"

#include "dataservice/norvainterface.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "platform/systempath.h"
#include "shared/isomounter.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

// The configuration floppy's operations of CONFIGURE: find the image the
// manager names, have the controller insert it, find the host's mount of
// it, copy its files into the signature folder, eject it again.

#define FLOPPY_LOG(level, message)                                                                                     \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level),                                       \
                 "service/src/configurecommandexecutor", __LINE__, (message), CLogger::NoAudit)

namespace {

const int kVirtualMediaBusy = 29;

// The URL as a log line may show it.
QString masked(QString url)
{
    CGlobal::maskUriCredentials(url);
    return url;
}

bool isFloppyImageUrl(const QString &url)
{
    return (url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
            url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) &&
           url.endsWith(QLatin1String(".img"), Qt::CaseInsensitive);
}

// The SourceUri of one task record; empty when any level is missing.
QString sourceUriOf(const HSharedPtr &task)
{
    if (!task)
        return QString();
    const HSharedPtr properties = task->getHIntent(QStringLiteral("Properties"));
    if (!properties)
        return QString();
    const HSharedPtr baseline = properties->getHIntent(QStringLiteral("BaselineSettings"));
    if (!baseline)
        return QString();
    bool read = false;
    const QString uri = baseline->getString(QStringLiteral("SourceUri"), &read);
    return read ? uri : QString();
}

} // namespace

QString CConfigureCommandExecutor::getFloppyUri()
{
    HIntentList tasks;
    if (m_dataService) {
        std::optional<QString> etag;
        tasks = m_dataService->getHIntentList(taskSettingsNamespace(), QStringLiteral("TaskSettings"), etag);
    }
    QString uri;
    for (const HSharedPtr &task : tasks) {
        uri = sourceUriOf(task);
        if (!uri.isEmpty())
            break;
    }
    if (uri.isEmpty())
        FLOPPY_LOG(CLogger::Error, QStringLiteral("Floppy URI not found in TaskSettings."));
    else
        FLOPPY_LOG(CLogger::Info, QStringLiteral("Floppy URI found = [%1]").arg(masked(uri)));
    return uri;
}

int CConfigureCommandExecutor::mountFloppyImage()
{
    const QString uri = getFloppyUri();
    if (uri.isEmpty() || !isFloppyImageUrl(uri))
        return 1;
    const QString shown = masked(uri);
    CIsoMounter mounter(m_adapter);
    QStringList mountPoints;
    for (int attempt = 1; attempt <= kFloppyMountAttempts; ++attempt) {
        FLOPPY_LOG(CLogger::Info, QStringLiteral("Floppy URI [%1] mount attempt %2 retry count %3\n")
                                      .arg(shown)
                                      .arg(attempt)
                                      .arg(kFloppyMountAttempts));
        const int result = mounter.mount(uri, mountPoints, QString::fromLatin1(kFloppyMediaType));
        if (result == 0) {
            FLOPPY_LOG(CLogger::Info, QStringLiteral("Successfully mounted the floppy drive."));
            return 0;
        }
        if (result == kVirtualMediaBusy)
            FLOPPY_LOG(CLogger::Info, QStringLiteral("Zol Virtual Media is busy."));
        // The last failure is not the answer: whether the image is there is
        // for the search of the USB mounts to say.
        if (attempt == kFloppyMountAttempts)
            break;
        FLOPPY_LOG(CLogger::Info,
                   QStringLiteral("Mount attempt failed sleeping for %1 seconds before retry %2 out of total %3 retries.")
                       .arg(kFloppyRetryWaitMs / 1000)
                       .arg(attempt + 1)
                       .arg(kFloppyMountAttempts));
        CGlobal::sleepMilliseconds(kFloppyRetryWaitMs);
    }
    return 0;
}

QString CConfigureCommandExecutor::mountFloppyAndGetPath()
{
    QString path;
    if (mountFloppyImage() != 0)
        return path;
    CIsoMounter::getUsbMountPoints(path, floppySignatureFileNames());
    return path;
}

bool CConfigureCommandExecutor::copySignatureFiles(const QString &mountPath)
{
    FLOPPY_LOG(CLogger::Info, QStringLiteral("The Floppy image has been successfully mounted on [%1]").arg(mountPath));
    const QString folder = QString::fromLatin1(kSignatureFolder);
    CGlobal::recreateDirectory(folder);
    // A first staging finds no folder to make anew; the copy needs one.
    if (!QFileInfo(CSystemPath::resolve(folder)).isDir()) {
        QString created = folder;
        CGlobal::makeDirectoryPath(QDir(QStringLiteral("/")), created);
    }
    // Top-level regular files only; the folder's files are run-checked
    // signatures and keys, so each copy gets the owner's execute bit as the
    // signature check expects.
    return CGlobal::copyDirectory(mountPath, folder, QStringList(), false, true, false, QStringList(), 0);
}

int CConfigureCommandExecutor::ejectFloppyImage()
{
    CIsoMounter mounter(m_adapter);
    return mounter.unmount(QString::fromLatin1(kFloppyMediaType));
}

QStringList CConfigureCommandExecutor::floppySignatureFileNames()
{
    return {QStringLiteral("biosActuatorZIP.sig"), QStringLiteral("localStorageActuatorZIP.sig")};
}

QString CConfigureCommandExecutor::taskSettingsNamespace() const
{
    return m_serverSettingsRequested ? QStringLiteral("qntasksettings") : QStringLiteral("tasksettings");
}
