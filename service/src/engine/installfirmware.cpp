// The firmware packages of CInstall: executables ending in ".vmexe64" or
// ".vmexe" that flash the firmware themselves and log into the component
// update log.
#include "engine/install.h"

#include "constants/packagetools.h"
#include "constants/shellredirection.h"
#include "engine/esxclioutputparser.h"
#include "engine/installconstants.h"
#include "logger/log.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Packages above 100 MiB unpack into the folder they are given rather than
// the host's small temporary file system.
constexpr qint64 LARGE_PACKAGE_BYTES = 104857600;

} // namespace

int CInstall::runFirmwarePackage(const QString &location, const QString &fileName, QStringList parameters,
                                 int &exitStatus, QString &messageId, qint64 componentSizeBytes)
{
    PEVRA_LOG(CLogger::Info, QStringLiteral("Deploying component %1 at location %2 ").arg(fileName, location));
    PEVRA_LOG(CLogger::Info, QStringLiteral("Component bundle identified is %1 at location %2").arg(fileName, location));
    const QString consoleLog = CGlobal::logDirectoryPath() + QLatin1Char('/')
                               + QString(QFileInfo(fileName).fileName()).replace(QLatin1Char('.'), QLatin1Char('_'))
                               + LOG_EXTENSION;

    if (parameters.isEmpty()) {
        parameters = SILENT_FORCE_OPTIONS.split(QLatin1Char(' '));
        PEVRA_LOG(CLogger::Info, QStringLiteral("Setting the default fw component parameters %1").arg(SILENT_FORCE_OPTIONS));
    } else {
        // The switch is esxcli's; a package would take it for its own.
        parameters.removeAll(NO_SIGNATURE_CHECK_OPTION);
        PEVRA_LOG(CLogger::Info, QStringLiteral("Setting the fw component parameters %1").arg(parameters.join(QLatin1Char(' '))));
    }
    // The package runs on this machine, so it gets the folder's real path.
    const QString realLocation = CSystemPath::resolve(location);
    if (componentSizeBytes > LARGE_PACKAGE_BYTES) {
        parameters.prepend(TEMPORARY_FOLDER_OPTION.arg(realLocation));
        PEVRA_LOG(CLogger::Info,
                  QStringLiteral("Setting additional fw component parameters %1").arg(parameters.join(QLatin1Char(' '))));
    }

    if (prepareComponentLog(fileName) != 0) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Unable to configure component log"));
        return NOT_JUDGED;
    }

    QStringList words{CGlobal::shellQuote(realPathInside(location, fileName))};
    for (const QString &parameter : parameters)
        words << CGlobal::shellQuote(parameter);
    words << SHELL_WRITE_OUTPUT << CGlobal::shellQuote(CSystemPath::resolve(consoleLog)) << STDERR_TO_STDOUT;
    const QString command = words.join(QLatin1Char(' '));
    PEVRA_LOG(CLogger::Info, QStringLiteral("Deploying component (%1) using command (%2)").arg(fileName, command));

    const QString previousDirectory = QDir::currentPath();
    QDir::setCurrent(realLocation);
    const int exitCode = CGlobal::executeSystemCommand(command, true);
    m_esxcliOutputParser->reset();
    m_esxcliOutputParser->setResultFromExitCode(exitCode, messageId);
    exitStatus = exitCode;
    QDir::setCurrent(previousDirectory);

    // What the package printed is noise; its own update log is the record
    // of the run.
    QFile log(CSystemPath::resolve(consoleLog));
    if (log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        log.write(readComponentLog(0, false).toUtf8());
        log.flush();
        log.close();
    }
    return exitCode;
}
