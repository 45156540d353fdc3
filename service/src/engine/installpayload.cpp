// The payload search of CInstall: a downloaded component archive is
// unpacked level by level (a zip may hold the bundle zip, which may hold
// it in turn) until a firmware package or a zip that esxcli accepts as a
// bundle is found.
#include "engine/install.h"

#include "constants/packagetools.h"
#include "constants/shellredirection.h"
#include "engine/installconstants.h"
#include "logger/log.h"
#include "platform/directoryhandle.h"
#include "platform/systempath.h"

#include <QDir>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr int FIRST_UNPACK_LEVEL = 1;
constexpr int DEEPEST_UNPACK_LEVEL = 3;
// Owner only, read and write included: a package that is a script must be
// readable by the shell that runs it, whoever the agent runs as.
constexpr mode_t PAYLOAD_MODE = 0700;

// Makes what was unpacked runnable by its owner alone. The folder itself
// and its parent keep their modes; links are left alone rather than
// followed to whatever they name.
void makeUnpackedEntriesRunnable(const QString &unpackFolder)
{
    CDirectoryHandle folder;
    if (!folder.open(CSystemPath::resolve(unpackFolder), false))
        return;
    for (const CDirectoryHandle::Entry &entry : folder.entries()) {
        if (CDirectoryHandle::isHidden(entry.name)
            || (entry.kind != CDirectoryHandle::File && entry.kind != CDirectoryHandle::Directory))
            continue;
        ::fchmodat(folder.descriptor(), entry.encodedName.constData(), PAYLOAD_MODE, 0);
    }
}

} // namespace

QString CInstall::pathInside(const QString &directory, const QString &name)
{
    return QDir::cleanPath(directory + QLatin1Char('/') + name);
}

bool CInstall::validateBundleZip(QString &fileName, QString &location)
{
    QString baseDirectory = location;
    QString archiveName = fileName;
    for (int level = FIRST_UNPACK_LEVEL; level <= DEEPEST_UNPACK_LEVEL; ++level) {
        const QString subFolder = QString(archiveName).remove(ZIP_EXTENSION, Qt::CaseSensitive);
        // Both names become paths: neither may leave the base directory or
        // name the base directory itself.
        if (!isPlainFileName(archiveName) || !isPlainFileName(subFolder)) {
            PEVRA_LOG(CLogger::Error, QStringLiteral("Component file name [%1] does not name a file inside %2")
                                          .arg(archiveName, baseDirectory));
            return false;
        }
        const QString unpackFolder = pathInside(baseDirectory, subFolder);
        const QString archivePath = pathInside(baseDirectory, archiveName);

        QString made = subFolder;
        if (!CGlobal::makeDirectoryPath(QDir(baseDirectory), made)) {
            const QString base = QDir(baseDirectory).absolutePath();
            PEVRA_LOG(CLogger::Error,
                      QStringLiteral("Failed to create a sub directory %1 inside %2 directory %2").arg(subFolder, base));
            return false;
        }
        if (CGlobal::extractZipArchive(archivePath, unpackFolder) != 0) {
            PEVRA_LOG(CLogger::Error,
                      QStringLiteral("Failed to unzip the component %1 to directory %2").arg(archivePath, unpackFolder));
            return false;
        }
        QString found;
        if (CGlobal::findComponentPackages(unpackFolder, found, level) != 0) {
            PEVRA_LOG(CLogger::Error, QStringLiteral("Unable find bundle zip file at location[%1]").arg(unpackFolder));
            return false;
        }

        // Only a lower-case "zip" ending is taken for a zip to validate.
        if (!found.endsWith(ZIP_WORD, Qt::CaseSensitive)) {
            fileName = found;
            location = unpackFolder;
            makeUnpackedEntriesRunnable(unpackFolder);
            return true;
        }

        const QString foundPath = realPathInside(unpackFolder, found);
        const QString validateLog = CGlobal::logDirectoryPath() + QLatin1Char('/')
                                    + QString(found).remove(ZIP_EXTENSION, Qt::CaseSensitive) + VALIDATE_LOG_SUFFIX;
        const QString command = QStringList{ESXCLI_COMPONENT_LIST, CGlobal::shellQuote(foundPath), SHELL_WRITE_OUTPUT,
                                            CGlobal::shellQuote(CSystemPath::resolve(validateLog)), STDERR_TO_STDOUT}
                                    .join(QLatin1Char(' '));
        PEVRA_LOG(CLogger::Info, QStringLiteral("Running command [%1] to validate the bundle file").arg(command));
        if (CGlobal::executeSystemCommand(command, true) == 0) {
            fileName = found;
            location = unpackFolder;
            return true;
        }
        PEVRA_LOG(CLogger::Info, QStringLiteral("Zip file [%1] is not a bundle zip file").arg(foundPath));
        baseDirectory = unpackFolder;
        archiveName = found;
    }
    PEVRA_LOG(CLogger::Error,
              QStringLiteral("Component %1 at location %2 has %3 number zip nesting levels, expected zip nesting level is %4")
                  .arg(fileName, location, QString::number(DEEPEST_UNPACK_LEVEL + 1),
                       QString::number(DEEPEST_UNPACK_LEVEL)));
    return false;
}
