#include "engine/install.h"

#include "constants/packagetools.h"
#include "constants/shellredirection.h"
#include "engine/esxclioutputparser.h"
#include "engine/installconstants.h"
#include "logger/log.h"
#include "platform/systempath.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

namespace {

constexpr int COMPONENT_COMMANDS_MAJOR_VERSION = 7;

// The component's name as esxcli knows it: a firmware component archive
// "Foo_VMw.zip" is the component "Pakto-Component-Foo" (the VIB "Foo"
// before major version 7).
QString installedNameOfComponent(const QString &componentName, int esxiMajorVersion)
{
    if (!componentName.endsWith(VMW_COMPONENT_SUFFIX, Qt::CaseInsensitive))
        return componentName;
    QString name = componentName;
    name.remove(VMW_COMPONENT_SUFFIX, Qt::CaseSensitive);
    if (esxiMajorVersion >= COMPONENT_COMMANDS_MAJOR_VERSION)
        name.prepend(VMW_COMPONENT_PREFIX);
    return name;
}

// The per-component log's name: the archive name up to its first ".zip".
QString componentLogStem(const QString &archiveName)
{
    const int zip = archiveName.indexOf(ZIP_EXTENSION, 0, Qt::CaseSensitive);
    return zip < 0 ? archiveName : archiveName.left(zip);
}

} // namespace

bool CInstall::isPlainFileName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0))
           && name != QLatin1String(".") && name != QLatin1String("..");
}

CInstall::CInstall() : m_esxcliOutputParser(std::make_unique<CEsxcliOutputParser>())
{
}

CInstall::~CInstall() = default;

void CInstall::toComponentInstallResult(int exitStatus, int &result)
{
    result = exitStatus >= 0 && exitStatus <= 2 ? exitStatus : -1;
}

void CInstall::uninstallComponent(const QString &componentName, const QString &logPath, int esxiMajorVersion)
{
    const QString stem = esxiMajorVersion < COMPONENT_COMMANDS_MAJOR_VERSION ? ESXCLI_VIB_REMOVE : ESXCLI_COMPONENT_REMOVE;
    // The name and the path are one shell word each, whatever they hold.
    const QString command = QStringList{stem, CGlobal::shellQuote(installedNameOfComponent(componentName, esxiMajorVersion)),
                                        SHELL_APPEND_OUTPUT, CGlobal::shellQuote(CSystemPath::resolve(logPath)), STDERR_TO_STDOUT}
                                .join(QLatin1Char(' '));
    PEVRA_LOG(CLogger::Info, QStringLiteral("Uninstalling component (%1) using command (%2)").arg(componentName, command));
    const int status = CGlobal::executeSystemCommand(command, true);
    if (status != 0)
        PEVRA_LOG(CLogger::Error, QStringLiteral("Uninstalling component (%1) failed with return code %2 ")
                                      .arg(componentName, QString::number(status)));
}

int CInstall::prepareComponentLog(const QString &sourceName)
{
    if (!QFileInfo(CSystemPath::resolve(VENDOR_LOG_DIR)).isDir()) {
        QString directory = VENDOR_LOG_DIR;
        if (!CGlobal::makeDirectoryPath(QDir(QStringLiteral("/")), directory)) {
            PEVRA_LOG(CLogger::Error, QStringLiteral("Unable to create directory path %1.").arg(VENDOR_LOG_DIR));
            return 1;
        }
        PEVRA_LOG(CLogger::Info, QStringLiteral("Directory %1 created successfully.").arg(VENDOR_LOG_DIR));
    }
    QFile log(CSystemPath::resolve(COMPONENT_LOG_FILE));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Unable to open/create file %1.").arg(COMPONENT_LOG_FILE));
        return 1;
    }
    QString header = INSTALL_LOG_BANNER;
    if (sourceName.endsWith(RPM_EXTENSION, Qt::CaseInsensitive))
        header += RPM_SOURCE_LINES.arg(sourceName, QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    log.write(header.toUtf8());
    log.flush();
    log.close();
    return 0;
}

QString CInstall::readComponentLog(int returnCode, bool appendReturnCode)
{
    QString text = INSTALL_LOG_MISSING;
    // Read as bytes: a text-mode read would drop the carriage returns that
    // the log keeps.
    QFile log(CSystemPath::resolve(COMPONENT_LOG_FILE));
    if (log.open(QIODevice::ReadOnly)) {
        // With its size: a NUL inside must not end the text.
        const QByteArray bytes = log.readAll();
        QString content = QString::fromUtf8(bytes.constData(), bytes.size());
        if (appendReturnCode)
            content += RETURN_CODE_LINE.arg(returnCode);
        const int lastHeader = content.lastIndexOf(INSTALL_LOG_BANNER);
        if (lastHeader >= 0)
            content = content.mid(lastHeader + INSTALL_LOG_BANNER.size());
        text = INSTALL_LOG_BANNER + content;
    }
    text.remove(QRegularExpression(QStringLiteral("[\\x00-\\x07\\x0c\\x0e-\\x1f\\x7f]")));
    return text;
}

int CInstall::openComponentLog(const QString &fileName, const QString &text)
{
    const QString logDirectoryPath = CGlobal::logDirectoryPath();
    const QString stem = componentLogStem(fileName);
    // The archive name comes with the controller's task: a name that would
    // put the log outside its folder, or name no file, is refused.
    const bool acceptedName = !fileName.contains(QLatin1Char('/')) && isPlainFileName(stem);
    QString directory = logDirectoryPath + QLatin1Char('/') + COMPONENT_LOG_SUBDIRECTORY;
    QString made = directory;
    if (acceptedName
        && (!CGlobal::makeDirectoryPath(QDir(QStringLiteral("/")), made)
            || !QFileInfo(CSystemPath::resolve(directory)).isExecutable()))
        directory = logDirectoryPath;

    const QString path = directory + QLatin1Char('/') + stem + LOG_EXTENSION;
    QFile log(CSystemPath::resolve(path));
    const QByteArray bytes = text.toUtf8();
    if (!acceptedName || !log.open(QIODevice::WriteOnly | QIODevice::Truncate) || log.write(bytes) != bytes.size()
        || !log.flush()) {
        PEVRA_LOG(CLogger::Warn, QStringLiteral("Not able to open component log file [%1] to write the log").arg(path));
        return 1;
    }
    log.close();
    return 0;
}
