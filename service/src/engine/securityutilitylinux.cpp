#include "engine/securityutilitylinux.h"

#include "constants/signaturechecks.h"
#include "engine/verificationconstants.h"
#include "engine/verificationoutput.h"
#include "engine/verificationsettings.h"
#include "logger/log.h"
#include "platform/childprocess.h"
#include "platform/global.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// A child is started synchronously (its exec is reported before the run goes
// on), so the 30-second start limit cannot run out; only the finish is watched.
const int BOUNDED_FINISH_TIMEOUT_MS = 300000;

} // namespace

CSecurityUtilityLinux::CSecurityUtilityLinux()
    : m_finishTimeoutMs(BOUNDED_FINISH_TIMEOUT_MS)
{
}

CSecurityUtilityLinux::~CSecurityUtilityLinux() = default;

void CSecurityUtilityLinux::setFinishTimeout(int milliseconds)
{
    m_finishTimeoutMs = milliseconds;
}

CSecurityUtilityLinux::SavedWorkingDirectory::SavedWorkingDirectory()
    : m_path(QDir::currentPath())
{
}

CSecurityUtilityLinux::SavedWorkingDirectory::~SavedWorkingDirectory()
{
    QDir::setCurrent(m_path);
}

CSecurityUtilityLinux::ToolRun CSecurityUtilityLinux::runBoundedCommand(const QStringList &command,
                                                                        const QString &inputFile) const
{
    const QString commandLine = commandLineOf(command, inputFile);
    CChildProcess::Options options;
    options.program = command.value(0);
    options.arguments = command.mid(1);
    options.inputFile = inputFile;
    options.mergeChannels = true;
    options.finishTimeoutMs = m_finishTimeoutMs;
    const CChildProcess::Result result = CChildProcess::run(options);

    ToolRun run;
    run.started = result.started;
    run.finished = result.finished;
    if (!result.started) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Process start failed with command : %1").arg(commandLine));
        return run;
    }
    if (!result.finished) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("RPM query [%1] timed out").arg(commandLine));
        return run;
    }
    run.exitCode = result.exitCode;
    run.output = CVerificationOutput::simplifiedText(result.standardOutput);
    return run;
}

CChildProcess::Result CSecurityUtilityLinux::runInDirectory(const QString &directory, const QStringList &command,
                                                            const QByteArray *input, const QString &inputFile,
                                                            bool mergeErrors)
{
    CChildProcess::Options options;
    options.workingDirectory = directory;
    options.program = command.value(0);
    options.arguments = command.mid(1);
    options.mergeChannels = mergeErrors;
    options.inputFile = inputFile;
    // A tool that reads its standard input (sha512sum -c for a list line
    // naming "-") finds its end: with no time limit, an input held open
    // would hold the check for good.
    options.endInput = true;
    if (input)
        options.input = *input;
    const CChildProcess::Result result = CChildProcess::run(options);
    passOn(stderr, result.standardError);
    return result;
}

int CSecurityUtilityLinux::runIntoWorkFile(const QStringList &command, const QString &outputFile, bool mergeErrors)
{
    const CChildProcess::Result result = runInDirectory(m_stagingDirectory, command, nullptr, QString(), mergeErrors);
    writeWorkFile(workFile(outputFile), result.standardOutput);
    return result.started ? result.exitCode : -1;
}

void CSecurityUtilityLinux::passOn(FILE *stream, const QByteArray &bytes)
{
    if (!bytes.isEmpty()) {
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
        std::fflush(stream);
    }
}

QString CSecurityUtilityLinux::commandLineOf(const QStringList &command, const QString &inputFile)
{
    const QString words = command.join(QLatin1Char(' '));
    return inputFile.isEmpty() ? words : words + QStringLiteral(" < ") + inputFile;
}

QByteArray CSecurityUtilityLinux::installedPackageListing(const QString &directory)
{
    // A listing that never came is an empty one, as in a shell's pipe.
    return runInDirectory(directory, {RPM_COMMAND, RPM_QUERY_ALL}).standardOutput;
}

int CSecurityUtilityLinux::queryInstalledPackages(const QString &directory, const QString &pattern,
                                                  QString &commandLine, const QByteArray *listing)
{
    commandLine = QStringLiteral("%1 %2 | %3 %4 %5")
                      .arg(RPM_COMMAND, RPM_QUERY_ALL, GREP_COMMAND, GREP_PATTERN_OPTION, CGlobal::shellQuote(pattern));
    const QByteArray packages = listing ? *listing : installedPackageListing(directory);
    // The pattern follows -e, so one starting with "-" is still a pattern.
    const CChildProcess::Result matches =
        runInDirectory(directory, {GREP_COMMAND, GREP_PATTERN_OPTION, pattern}, &packages);
    writeWorkFile(directory + QLatin1Char('/') + GREP_SIGNATURE_OUTPUT_FILE, matches.standardOutput);
    return matches.started ? matches.exitCode : -1;
}

bool CSecurityUtilityLinux::readInstalledKeyPackage(const QString &directory, const QString &keyFileName,
                                                    const QString &openFailure, QString &text)
{
    QString commandLine;
    if (queryInstalledPackages(directory, CVerificationOutput::keyFileBaseName(keyFileName), commandLine) != 0) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("The command [%1] did not run correctly.").arg(commandLine));
        return false;
    }
    QFile file(directory + QLatin1Char('/') + GREP_SIGNATURE_OUTPUT_FILE);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        PEVRA_LOG(CLogger::Error, openFailure);
        return false;
    }
    text = CVerificationOutput::keyPackageText(file.readAll());
    return true;
}

QStringList CSecurityUtilityLinux::listFiles(const QString &directory, const QStringList &patterns)
{
    return QDir(directory).entryList(patterns, QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

void CSecurityUtilityLinux::writeWorkFile(const QString &path, const QByteArray &content)
{
    // A new file each time: whatever stood there before (a link included)
    // is never written through.
    CGlobal::removeFile(path);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

QString CSecurityUtilityLinux::absoluteDirectory(const QString &directory)
{
    return QDir::cleanPath(QDir(CSystemPath::resolve(directory)).absolutePath());
}

bool CSecurityUtilityLinux::copyBuiltInFile(const QString &fileName, const QString &destination)
{
    return QFile::copy(CVerificationSettings::builtInFilePath(fileName), destination);
}

QString CSecurityUtilityLinux::workFile(const QString &name) const
{
    return m_stagingDirectory + QLatin1Char('/') + name;
}

int CSecurityUtilityLinux::importKnownKeys(bool &known_key_present)
{
    PEVRA_LOG(CLogger::Debug, QStringLiteral("Import the known keys"));
    const QStringList keyPackages = CVerificationSettings::trustedKeyPackageNames();
    const QStringList keyFiles = CVerificationSettings::trustedKeyFileNames();
    const QStringList query{RPM_COMMAND, RPM_QUERY_OPTION, GPG_PUBKEY_PACKAGE};
    const QString queryLine = commandLineOf(query);

    PEVRA_LOG(CLogger::Debug, QStringLiteral("command : [%1]").arg(queryLine));
    const ToolRun listing = runBoundedCommand(query);
    if (!listing.finished)
        return 1;
    PEVRA_LOG(CLogger::Debug, QStringLiteral("command : [%1] output : [%2]").arg(queryLine, listing.output));

    known_key_present = false;
    QStringList missing;
    const int count = qMin(keyPackages.size(), keyFiles.size());
    for (int i = 0; i < count; ++i) {
        if (CVerificationOutput::hasInstalledKey(listing.output, keyPackages.at(i)))
            known_key_present = true;
        else
            missing << keyFiles.at(i);
    }
    if (missing.isEmpty()) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("All needed Keys are installed on the system, import not required."));
        return 0;
    }
    PEVRA_LOG(CLogger::Info, QStringLiteral("Keys [%1] are not installed on the system, will be imported.")
                                 .arg(missing.join(QStringLiteral(", "))));

    // No temporary directory yet (logging not set up) means no place to copy to.
    const QString temporaryDirectory = CGlobal::tempDirectoryPath();
    QStringList copied;
    for (const QString &keyFile : missing) {
        const QString source = CVerificationSettings::builtInFilePath(keyFile);
        const QString destination = CSystemPath::resolve(temporaryDirectory) + QLatin1Char('/') + keyFile;
        if (temporaryDirectory.isEmpty() || !copyBuiltInFile(keyFile, destination)) {
            PEVRA_LOG(CLogger::Error, QStringLiteral("Unable to copy source file [%1] to destnation [%2]").arg(source, destination));
            break;
        }
        copied << destination;
        PEVRA_LOG(CLogger::Debug, QStringLiteral("Copied source file [%1] to destnation [%2]").arg(source, destination));
    }

    int result = 1;
    if (copied.size() == missing.size()) {
        // One argument per copy, so a temporary directory holding a blank
        // names the same files; the logged line keeps the joined form.
        const QStringList import = QStringList{RPM_COMMAND, RPM_IMPORT_OPTION} + copied;
        const QString importLine = commandLineOf(import);
        PEVRA_LOG(CLogger::Debug, QStringLiteral("command : [%1]").arg(importLine));
        const ToolRun imported = runBoundedCommand(import);
        if (imported.finished && imported.exitCode == 0) {
            result = 0;
        } else if (imported.finished) {
            PEVRA_LOG(CLogger::Error, QStringLiteral("command : [%1] failed with output : [%2]").arg(importLine, imported.output));
            if (!known_key_present) {
                PEVRA_LOG(CLogger::Info, QStringLiteral("command : [%1]").arg(queryLine));
                const ToolRun again = runBoundedCommand(query);
                if (again.finished) {
                    PEVRA_LOG(CLogger::Info, QStringLiteral("command : [%1] output : [%2]").arg(queryLine, again.output));
                    for (int i = 0; i < count; ++i) {
                        if (CVerificationOutput::hasInstalledKey(again.output, keyPackages.at(i))) {
                            known_key_present = true;
                            PEVRA_LOG(CLogger::Info, QStringLiteral("known_key_present : [%1]").arg(int(known_key_present)));
                        }
                    }
                }
            }
        }
    }
    for (const QString &copy : copied)
        CGlobal::removeFile(copy);
    return result;
}
