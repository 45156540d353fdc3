// The check of the update manager's own files in the staging directory, by
// the checksum list of the manager version that its build files name.
#include "engine/securityutilitylinux.h"

#include "constants/signaturechecks.h"
#include "engine/verificationconstants.h"
#include "engine/verificationoutput.h"
#include "logger/log.h"
#include "platform/global.h"

#include <QFile>
#include <QFileInfo>

// Proves the manager's files by running the checksum tool over a list whose name is built from a
// version found in the build file names. A layout with a hash file is refused before any version
// is looked for. Otherwise the versions are tried in order until one verifies, and each try puts
// its built-in checksum list in place before the tool runs. The staging directory is kept in a
// member because the later steps do not receive it as an argument. Results are 0 for verified and
// 1 for everything else.
int CSecurityUtilityLinux::verifyZRTRELMFiles(const QString &directory)
{
    const QString path = absoluteDirectory(directory);
    if (QFileInfo::exists(path + QLatin1Char('/') + AGGREGATE_HASH_FILE))
        return verifyZRTRELMAggregateHashFile(path);
    if (QFileInfo::exists(path + QLatin1Char('/') + HASH_FILE))
        return verifyZRTRELMHashFile(path);

    const QStringList buildFiles = listFiles(path, {BUILD_FILE_PATTERN});
    m_stagingDirectory = path;
    const QStringList versions = getZRTRELMVersions(buildFiles);
    if (versions.isEmpty()) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("The ZRTRELM version cannot be determined at stagingDirectory=[%1]. Staging will fail.").arg(m_stagingDirectory));
        return 1;
    }
    return verifyAnyZRTRELMVersion(versions);
}

// How the hash files would prove the manager's files is not known here, so
// a layout that carries them is never taken as verified.
int CSecurityUtilityLinux::verifyZRTRELMAggregateHashFile(const QString &)
{
    return 1;
}

int CSecurityUtilityLinux::verifyZRTRELMHashFile(const QString &)
{
    return 1;
}

QStringList CSecurityUtilityLinux::getZRTRELMVersions(const QStringList &buildFileNames)
{
    return CVerificationOutput::managerVersions(buildFileNames);
}

int CSecurityUtilityLinux::verifyAnyZRTRELMVersion(const QStringList &versions)
{
    // With versions [A, B] where A fails and B passes, both are checked and the result is 0; if A
    // passes, B is never tried. An empty list falls through to 1.
    for (const QString &version : versions) {
        if (verifyZRTRELMVersion(version) == 0) {
            PEVRA_LOG(CLogger::Info, QStringLiteral("The verification of TRELM Files for version=[%1] has succeeded.").arg(version));
            return 0;
        }
    }
    return 1;
}

int CSecurityUtilityLinux::verifyZRTRELMVersion(const QString &version)
{
    if (version.isEmpty()) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("The version string is empty. verification will fail."));
        return 1;
    }
    const QString checksumFile = TRELM_WORD + version + SHA512_EXTENSION;
    if (!copyBuiltInFile(checksumFile, workFile(checksumFile)))
        PEVRA_LOG(CLogger::Error, QStringLiteral("The SHA512 file=[%1] could not be copied").arg(checksumFile));
    // The presence of the list decides whether the check goes on; a failed copy by itself is only
    // logged.
    if (!QFileInfo::exists(workFile(checksumFile))) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("The SHA512 file=[%1] could not be located in stagingDirectory=[%2]. verification will fail.")
                                      .arg(checksumFile, workFile(checksumFile)));
        return 1;
    }

    // The command constant is cut at single spaces into program and arguments, and the list name
    // becomes the last argument. Two spaces in a row in the constant would produce an empty
    // argument, because split keeps empty parts.
    const int status = runIntoWorkFile(SHA512_CHECK_COMMAND.split(QLatin1Char(' ')) << checksumFile, COMMAND_OUTPUT_FILE, false);
    if (status == 0) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("The SHA512 verification of version=[%1] has succeeded. Running verified TRELM.").arg(version));
        return 0;
    }
    // From here the version has already failed. The output is read for the log alone, so both ways
    // out return 1.
    QFile output(workFile(COMMAND_OUTPUT_FILE));
    if (!output.open(QIODevice::ReadOnly | QIODevice::Text)) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Reading of the SHA512SUM command output failed. verification failed for TRELM version =[%1].").arg(version));
        return 1;
    }
    const QString text = CVerificationOutput::textUpToNul(output.readAll());
    PEVRA_LOG(CLogger::Error, QStringLiteral("The SHA512 verification of version=[%1] has failed. TRELM not verified.").arg(version));
    PEVRA_LOG(CLogger::Error, QStringLiteral("The Output of the TRELM verification command is [%1].").arg(text));
    return 1;
}
