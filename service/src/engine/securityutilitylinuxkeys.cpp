// The public key archive import and the GPG key file, the record of the rpm
// key packages whose signatures the signer check accepts.
#include "engine/securityutilitylinux.h"

#include "constants/core.h"
#include "constants/signaturechecks.h"
#include "engine/verificationconstants.h"
#include "engine/verificationoutput.h"
#include "engine/verificationsettings.h"
#include "logger/log.h"
#include "platform/global.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFile>


namespace {

// Unpacks key archives in a directory, imports the public keys found there into rpm, and keeps a
// text file of the key packages that count as accepted. An import reads that record first to leave
// out keys it already holds, then runs rpm for each key that is left and appends the package text
// of each imported key. The signer check of staged packages reads the same record through
// getGpgKeyImportedList, so what is written here decides which signers pass later.
QString gpgKeyFilePath()
{
    return CSystemPath::resolve(PRODUCT_DIR + GPG_IMPORT_KEYS_DIR);
}

} // namespace

// Merges the records of the key file with the configured trusted names. With records [A] and
// trusted names [A, B], B is appended to the file and [A, B] is returned. An unreadable file ends
// the method before the merge, so the result is then empty even if trusted names are configured.
QStringList CSecurityUtilityLinux::getGpgKeyImportedList()
{
    QString text;
    if (!CGlobal::readFileToString(text, gpgKeyFilePath())) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("Reading Contents from GPG file:%1 failed").arg(GPG_IMPORT_KEYS_DIR));
        return QStringList();
    }
    QStringList records = CVerificationOutput::gpgKeyRecords(text);
    for (const QString &trusted : CVerificationSettings::trustedKeyPackageNames()) {
        if (!records.contains(trusted)) {
            records << trusted;
            writeKeyToGpgKeyFile(trusted);
        }
    }
    return records;
}

bool CSecurityUtilityLinux::writeKeyToGpgKeyFile(QString keyPackageText)
{
    // Unbuffered: the record reaches the file in one write, so records of
    // two writers never interleave.
    QFile file(gpgKeyFilePath());
    // Append mode creates the file when it is absent and keeps the earlier records. The separator
    // written after each record lets the next append start a new one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    file.write((keyPackageText + GPG_KEY_RECORD_SEPARATOR).toLatin1());
    file.close();
    return true;
}

int CSecurityUtilityLinux::importPublicKeysFromArchive(const QString &keyDirectory)
{
    // Has to be constructed before setCurrent, while the caller's directory is still the current
    // one.
    const SavedWorkingDirectory before;
    const QString directory = absoluteDirectory(keyDirectory);
    QDir::setCurrent(directory);
    return importPublicKeysFromLocation(directory);
}

int CSecurityUtilityLinux::importPublicKeysFromLocation(const QString &keyDirectory)
{
    const QString directory = absoluteDirectory(keyDirectory);
    QDir::setCurrent(directory);

    const QStringList archives = listFiles(directory, {QStringLiteral("*.gz"), QStringLiteral("*.GZ")});
    if (archives.isEmpty())
        PEVRA_LOG(CLogger::Info, QStringLiteral("No collection of public keys found. Trying to update all individual keys available in the location."));
    for (const QString &archive : archives) {
        // tar keeps its refusal of absolute and ".." member names: the keys
        // of an archive land in the key directory and nowhere else.
        const CChildProcess::Result unpacked = runInDirectory(
            directory, {TAR_COMMAND, TAR_EXTRACT_OPTIONS, directory + QLatin1Char('/') + archive, TOUCH_OPTION});
        writeWorkFile(directory + QLatin1Char('/') + COMMAND_OUTPUT_FILE, unpacked.standardOutput);
        if (unpacked.started && unpacked.exitCode == 0)
            PEVRA_LOG(CLogger::Info, QStringLiteral("Successfully unzipped the %1 file").arg(archive));
        else
            PEVRA_LOG(CLogger::Error, QStringLiteral("Failed to open the TAR file to access the public keys. Verification of components might fail."));
    }

    // Listed after the unpacking, so that keys from an archive are found along with loose ones. An
    // archive that failed to unpack does not end the import.
    QStringList keyFiles = listFiles(directory, {QStringLiteral("*.PUB"), QStringLiteral("*.pub")});
    if (keyFiles.isEmpty()) {
        PEVRA_LOG(CLogger::Warn, QStringLiteral("No Keys to import. Verification of components might have a problem."));
        return 1;
    }

    const QStringList recorded = getGpgKeyImportedList();
    if (!recorded.isEmpty()) {
        QStringList toImport;
        for (const QString &keyFile : keyFiles) {
            QString text;
            // A key is left out only if its package text could be read, is not empty and is on
            // record; in doubt it is imported again. With a.pub on record and b.pub not, toImport
            // becomes [b.pub].
            if (readInstalledKeyPackage(directory, keyFile, QStringLiteral("RPM QA command didnt produce any output."), text)
                && !text.isEmpty() && recorded.contains(text)) {
                PEVRA_LOG(CLogger::Info, QStringLiteral("Removed the key=[%1] from the list").arg(keyFile));
                continue;
            }
            toImport << keyFile;
        }
        keyFiles = toImport;
    }
    // Having nothing new to import counts as success (0), while a directory without any key file
    // gave 1 above.
    if (keyFiles.isEmpty()) {
        PEVRA_LOG(CLogger::Warn, QStringLiteral("Found no new keys to import from the input set of public keys"));
        return 0;
    }

    QDir::setCurrent(directory);
    // One successful import is enough for 0, and later failures do not set it back: if the second
    // of three keys alone succeeds, the result is still 0.
    int result = 1;
    for (const QString &keyFile : keyFiles) {
        // Named from the key directory ("./"), so a file name that reads like
        // an option ("--eval=%(...)" runs a command) is still a file to rpm.
        const CChildProcess::Result imported =
            runInDirectory(directory, {RPM_COMMAND, RPM_IMPORT_OPTION, QStringLiteral("./") + keyFile});
        passOn(stdout, imported.standardOutput);
        if (!imported.started || imported.exitCode != 0) {
            PEVRA_LOG(CLogger::Warn, QStringLiteral("Failed to import the public key=[%1]. Verification of components might have a problem.").arg(keyFile));
            continue;
        }
        PEVRA_LOG(CLogger::Info, QStringLiteral("Import of public key=[%1] has succeeded. Can proceed onto RPM verification using updated public keys.").arg(keyFile));
        result = 0;

        QString text;
        // The text can be read only after the import, since it describes the installed key
        // package. A key without text stays imported but unrecorded, and the result remains 0.
        if (!readInstalledKeyPackage(directory, keyFile, QStringLiteral("RPM Signer verification failed to run. Staging will not proceed."), text)
            || text.isEmpty())
            continue;
        if (writeKeyToGpgKeyFile(text))
            PEVRA_LOG(CLogger::Info, QStringLiteral("Successfully written key=[%1] into GPG key file").arg(text));
        else
            PEVRA_LOG(CLogger::Warn, QStringLiteral("Failed to write the key=[%1] into GPG key file").arg(text));
    }
    return result;
}
