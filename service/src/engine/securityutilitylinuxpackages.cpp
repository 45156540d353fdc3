// The checks of staged packages: SCEXE packages by the unsigned-components
// checksum list, RPM packages by their rpm signature and signer key (with the
// checksum list as fallback), and single RPM package files.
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
#include <QFileInfo>

namespace {

// rpm -qpi's signature line and the lines after it that name the signer.
const QByteArray SIGNATURE_WORD("signature");
// Decides whether staged packages may be installed, with 0 for verified and 1 for not. A staging
// run sets the staging directory, puts the checksum list in place, checks the SCEXE files against
// it and then turns to the RPM files. An RPM passes by a good signature whose key package is in
// the accepted record, and those that do not are checked against the same checksum list. Within
// that signature run the installed-package listing and the key lookups are cached in members and
// dropped at its end. Single package files take a separate path through checkPackage, which uses
// none of that state.
constexpr int SIGNER_LINES_AFTER = 3;

// One place builds this name, because verifyComponentList puts the file in the staging directory
// and verifyChecksums later hands the same name to the checksum tool.
QString unsignedComponentsChecksumFile()
{
    return ROVAN_WORD + UNSIGNED_COMPONENTS_NAME + SHA512_EXTENSION;
}

} // namespace

int CSecurityUtilityLinux::verifyComponentList(const QString &stagingDirectory)
{
    const QString directory = absoluteDirectory(stagingDirectory);
    const QStringList scexes = listFiles(directory, {QStringLiteral("*.SCEXE"), QStringLiteral("*.scexe")});
    // Set before the first workFile call below; verifyChecksums and verifyRpmComponents also
    // return 1 at once while this member is empty.
    m_stagingDirectory = directory;

    const QString checksumFile = unsignedComponentsChecksumFile();
    // The && copies the built-in list only when none is there yet. If the copy fails, the working
    // directory stays as it was and the checks below still run and give the result.
    if (!QFileInfo::exists(workFile(checksumFile)) && !copyBuiltInFile(checksumFile, workFile(checksumFile)))
        PEVRA_LOG(CLogger::Error, QStringLiteral("The SHA512 file=[%1] could not be copied to the stagingDirectory=[%2]. Verification will fail.")
                                      .arg(checksumFile, m_stagingDirectory));
    else
        QDir::setCurrent(m_stagingDirectory);

    // Without SCEXE files the checksum run is skipped here, and the RPM check follows directly.
    if (!scexes.isEmpty() && verifyChecksums(scexes) == 1) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("SHA512SUM verification of SCEXEs has failed."));
        return 1;
    }
    PEVRA_LOG(CLogger::Info, QStringLiteral("SHA512SUM verification of SCEXEs has succeeded. Proceeding to RPM verification."));
    if (verifyRpmComponents() == 1) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Checksig verification of RPMs has failed."));
        return 1;
    }
    PEVRA_LOG(CLogger::Info, QStringLiteral("Checksig verification of RPMs has succeeded."));
    return 0;
}

// Takes the list by value because it strikes out each component that passes; what is left at the
// end is what failed.
int CSecurityUtilityLinux::verifyChecksums(QStringList componentList)
{
    if (m_stagingDirectory.isEmpty())
        return 1;
    // The exit status is not used, since it speaks for the whole list. The output line of each
    // requested component decides instead.
    runIntoWorkFile(SHA512_CHECK_COMMAND.split(QLatin1Char(' ')) << unsignedComponentsChecksumFile(),
                    COMMAND_OUTPUT_FILE, true);
    QFile output(workFile(COMMAND_OUTPUT_FILE));
    if (!output.open(QIODevice::ReadOnly | QIODevice::Text)) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("RPM verification failed to run. Staging will not proceed."));
        return 1;
    }
    const QStringList lines = CVerificationOutput::textUpToNul(output.readAll()).split(QLatin1Char('\n'));
    output.close();

    int index = 0;
    // The index moves on only past a component that stays, because a removal shifts the next one
    // into its place. With [a, b, c] where only b fails: a is removed and index stays 0, b moves
    // it to 1, c is removed, and [b] remains, so the result is 1.
    while (index < componentList.size()) {
        const QString name = componentList.at(index);
        switch (CVerificationOutput::checksumStatus(lines, name)) {
        // A component the list does not mention stays in componentList and so counts as
        // unverified, just like one with a wrong checksum.
        case CVerificationOutput::ChecksumNotListed:
            PEVRA_LOG(CLogger::Error, QStringLiteral("The component [%1] was not found in the RPM checksig command output.").arg(name));
            ++index;
            break;
        case CVerificationOutput::ChecksumPassed:
            PEVRA_LOG(CLogger::Info, QStringLiteral("The verification of the component=[%1] succeeded. It has been removed from componentList.").arg(name));
            componentList.removeAll(name);
            break;
        case CVerificationOutput::ChecksumFailed:
            ++index;
            break;
        }
    }
    if (componentList.isEmpty()) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("The verification of the entire component list has succeeded."));
        return 0;
    }
    PEVRA_LOG(CLogger::Error, QStringLiteral("The verification failed. The components not verified are=[%1].")
                                  .arg(componentList.join(QStringLiteral("##"))));
    return 1;
}

// Packages start out in remaining and leave it one by one when both signature and signer hold.
// Whatever is left then has to pass the checksum list as a group, so a single package failing both
// ways makes the result 1.
int CSecurityUtilityLinux::verifyRpmComponents()
{
    if (m_stagingDirectory.isEmpty())
        return 1;
    QStringList remaining = listFiles(m_stagingDirectory, {QStringLiteral("*.RPM"), QStringLiteral("*.rpm")});
    // Package names are resolved and work files written in the staging
    // directory, also when its checksum list was missing and the working
    // directory was left where it was.
    const SavedWorkingDirectory before;
    QDir::setCurrent(m_stagingDirectory);

    QString keysDirectory = KEYS_DIRECTORY_NAME;
    if (CGlobal::makeDirectoryPath(QDir(m_stagingDirectory), keysDirectory))
        PEVRA_LOG(CLogger::Info, QStringLiteral("The Keys path is created. Public Keys will be stored at [%1]").arg(workFile(KEYS_DIRECTORY_NAME)));
    bool knownKeyPresent = false;
    // A failed key import does not end the check. Packages signed with a key that is already
    // accepted can still pass, and the others go on to the checksum fallback.
    if (importKnownKeys(knownKeyPresent) == 1)
        PEVRA_LOG(CLogger::Error, QStringLiteral("The import of the public keys has failed."));
    else
        PEVRA_LOG(CLogger::Info, QStringLiteral("The import of the public keys is successful."));
    // Tested after the key import, so the keys are imported even when no RPM is staged.
    if (remaining.isEmpty())
        return 0;

    // One rpm run over every package.
    QStringList checksig{RPM_COMMAND, RPM_CHECKSIG_OPTION};
    for (const QString &name : remaining)
        checksig << workFile(name);
    // One bad package can fail the whole rpm run, so the exit status is ignored and the report is
    // judged line by line. If the report cannot be opened, remaining stays complete and every
    // package goes to the checksum fallback.
    runIntoWorkFile(checksig, CHECKSIG_OUTPUT_FILE, false);
    QFile output(workFile(CHECKSIG_OUTPUT_FILE));
    if (!output.open(QIODevice::ReadOnly | QIODevice::Text)) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("RPM Checksig verification failed to run. Staging will not proceed."));
    } else {
        const QStringList lines = CVerificationOutput::textUpToNul(output.readAll()).split(QLatin1Char('\n'));
        output.close();
        // rpm's package listing serves every signer of this run, no longer.
        struct ListingForThisRun
        {
            explicit ListingForThisRun(CSecurityUtilityLinux &utility) : owner(utility) { owner.m_inSignatureRun = true; }
            ~ListingForThisRun()
            {
                // Runs on leaving the else block, before the checksum fallback. Without the reset,
                // a later run would judge signers by a listing taken before newer keys were
                // installed.
                owner.m_inSignatureRun = owner.m_listingTaken = false;
                owner.m_listing.clear();
                owner.m_keyQueries.clear();
            }
            CSecurityUtilityLinux &owner;
        } listingForThisRun(*this);
        for (const QString &line : lines) {
            // An empty path means that the line does not report a good signature for a package;
            // such a package simply stays in remaining.
            const QString path = CVerificationOutput::checkedSignaturePackage(line);
            if (path.isEmpty())
                continue;
            // rpm was given full paths, while remaining holds bare file names. "/stage/a.rpm" has
            // to become "a.rpm", or removeAll below would match nothing.
            const QString name = path.split(QLatin1Char('/')).last();
            PEVRA_LOG(CLogger::Info, QStringLiteral("Checksig verification of %1 has been completed successfully. Proceeding to Signer verification.").arg(name));
            if (verifyRpmSigner(name) == 0)
                remaining.removeAll(name);
            else
                PEVRA_LOG(CLogger::Warn, QStringLiteral("Signer could not be verified for %1").arg(name));
        }
    }
    CGlobal::removeFile(workFile(CHECKSIG_OUTPUT_FILE));

    if (remaining.isEmpty())
        return 0;
    PEVRA_LOG(CLogger::Info, QStringLiteral("%1 components could not be verified through signature; verifying them using checksum")
                                 .arg(remaining.size()));
    // With three packages of which two passed by signature, only the third is looked up in the
    // checksum list, and its outcome is the result.
    return verifyChecksums(remaining);
}

// Runs rpm's information query on the package, keeps the signature lines, takes the key id from
// them and leaves the verdict to verifySignerKeyPackage. The result is 0 only if that call returns
// 0.
int CSecurityUtilityLinux::verifyRpmSigner(const QString &packageFileName)
{
    // rpm's query takes a package file name as a pattern, macros included
    // ("%(...)" runs a command), so the package reaches it on its standard
    // input. The signature lines are then picked out as grep would (its exit
    // status the pipeline's) without a shell or a grep of their own; the log
    // names the pipeline as a shell would take it.
    const QString signerQuery = QStringLiteral("%1 %2 %3 < %4 %5 -A %6 > %7")
                                    .arg(RPM_COMMAND, RPM_QUERY_PACKAGE_INFO, STANDARD_INPUT_NAME,
                                         CGlobal::shellQuote(packageFileName), GREP_SIGNATURE,
                                         QString::number(SIGNER_LINES_AFTER), SIGNER_OUTPUT_FILE);
    // A package rpm cannot read leaves no lines, as in a shell's pipe.
    const CChildProcess::Result info = runInDirectory(
        m_stagingDirectory, {RPM_COMMAND, RPM_QUERY_PACKAGE_INFO, STANDARD_INPUT_NAME}, nullptr, workFile(packageFileName));
    QByteArray signatureLines;
    const bool matched =
        CVerificationOutput::linesWithWord(info.standardOutput, SIGNATURE_WORD, SIGNER_LINES_AFTER, signatureLines);
    writeWorkFile(workFile(SIGNER_OUTPUT_FILE), signatureLines);
    // No line with the signature word means there is no signer to look up, be it an unsigned
    // package or one rpm could not read.
    if (!matched) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("The command=[%1] did not run properly. The signer verification for component [%2] might fail.")
                                      .arg(signerQuery, packageFileName));
        return 1;
    }

    int result = 1;
    QFile signer(workFile(SIGNER_OUTPUT_FILE));
    QString keyId;
    if (!signer.open(QIODevice::ReadOnly | QIODevice::Text)) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("RPM verification failed to run. Staging will not proceed."));
    } else if (CVerificationOutput::signerKeyId(CVerificationOutput::textUpToNul(signer.readAll()), keyId)) {
        // signerKeyId can report success and still leave the id empty. An empty id must not go
        // further, since it would make an empty search pattern for the installed packages.
        if (keyId.isEmpty())
            PEVRA_LOG(CLogger::Error, QStringLiteral("Unable to determine Signer Information for component [%1]. Could not parse KEY ID.").arg(packageFileName));
        else
            result = verifySignerKeyPackage(packageFileName, keyId);
    }
    signer.close();
    CGlobal::removeFile(workFile(SIGNER_OUTPUT_FILE));
    return result;
}

// Looks up the installed key package for a key id and accepts the signer if that package's text is
// in the accepted record. A key id of 0011AABBCCDDEEFF is searched for as "ccddeeff".
int CSecurityUtilityLinux::verifySignerKeyPackage(const QString &packageFileName, const QString &keyId)
{
    // rpm names a key package after the last eight digits of the key id, in
    // lower case; the whole id never stands in a package name.
    const QString pattern = keyId.right(8).toLower();
    int result = 1;
    // Taken at the first signer of the run, so a run in which no signature holds never asks rpm
    // for the listing.
    if (m_inSignatureRun && !m_listingTaken) {
        m_listing = installedPackageListing(m_stagingDirectory);
        m_listingTaken = true;
    }
    // Within one signature run a key id is looked up once: the packages it
    // signed share the answer, the failures' log lines included.
    KeyQuery found;
    const auto known = m_keyQueries.find(pattern);
    if (m_inSignatureRun && known != m_keyQueries.end()) {
        found = known->second;
    } else {
        // Outside a signature run no listing has been taken, so a null pointer is passed in its
        // place.
        found.status = queryInstalledPackages(m_stagingDirectory, pattern, found.commandLine,
                                              m_listingTaken ? &m_listing : nullptr);
        QFile matches(workFile(GREP_SIGNATURE_OUTPUT_FILE));
        // The match file is opened only after a query with status 0. Its bytes are copied into the
        // answer because the file is removed at the end of this call, while later packages with
        // the same key still need them.
        found.opened = found.status == 0 && matches.open(QIODevice::ReadOnly | QIODevice::Text);
        if (found.opened)
            found.matches = matches.readAll();
        if (m_inSignatureRun)
            m_keyQueries[pattern] = found;
    }
    if (found.status != 0) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("The command [%1] did not run correctly. The signer verification for component [%2] might fail.")
                                      .arg(found.commandLine, packageFileName));
    } else if (!found.opened) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("RPM Signer verification failed to run. Staging will not proceed."));
    } else {
        const QString keyPackage = CVerificationOutput::keyPackageText(found.matches);
        if (keyPackage.isEmpty()) {
            PEVRA_LOG(CLogger::Error, QStringLiteral("Unable to determine Signer Information for component [%1].").arg(packageFileName));
        } else {
            // Read anew for each package, unlike the cached key query. An empty list accepts no
            // signer.
            const QStringList accepted = getGpgKeyImportedList();
            if (accepted.isEmpty()) {
                // The comparison is of whole strings: a record that merely contains the key
                // package text, or is a part of it, does not match.
                PEVRA_LOG(CLogger::Error, QStringLiteral("GPG key imported list was empty. Verification failed for [%1]").arg(packageFileName));
            } else if (accepted.contains(keyPackage)) {
                PEVRA_LOG(CLogger::Info, QStringLiteral("Signer information for the component=[%1] verified.").arg(packageFileName));
                result = 0;
            } else {
                PEVRA_LOG(CLogger::Error, QStringLiteral("Signer information for the component=[%1] not available in the list of verified ZRV public keys. Verification failed.")
                                              .arg(packageFileName));
            }
        }
    }
    CGlobal::removeFile(workFile(GREP_SIGNATURE_OUTPUT_FILE));
    return result;
}

int CSecurityUtilityLinux::checkRpmSignature(const QString &packagePath)
{
    return checkPackage(packagePath, true);
}

int CSecurityUtilityLinux::checkComponentKey(const QString &packagePath)
{
    return checkPackage(packagePath, false);
}

// The flag chooses between two checks on one file: true runs rpm's signature check, false looks
// for a trusted signer in the package information. Both judge the text that rpm printed.
int CSecurityUtilityLinux::checkPackage(const QString &packagePath, bool signature)
{
    if (!signature)
        PEVRA_LOG(CLogger::Debug, QStringLiteral("Checking the component for known key"));
    // rpm --checksig takes its arguments as they are; its query expands
    // them (macros too), so the package goes to the query as standard input.
    const QString path = CSystemPath::resolve(packagePath);
    const QStringList command = signature ? QStringList{RPM_COMMAND, RPM_CHECKSIG_OPTION, path}
                                          : QStringList{RPM_COMMAND, RPM_QUERY_PACKAGE_INFO, STANDARD_INPUT_NAME};
    // Empty for the signature check, whose command already names the path; for the query this is
    // the file that rpm reads as its standard input.
    const QString input = signature ? QString() : path;
    PEVRA_LOG(CLogger::Debug, QStringLiteral("command : [%1]").arg(commandLineOf(command, input)));
    const ToolRun run = runBoundedCommand(command, input);
    // A command that did not finish leaves at most partial output, which must not be judged, so
    // the package fails.
    if (!run.finished)
        return 1;
    if (signature) {
        PEVRA_LOG(CLogger::Debug, QStringLiteral("rpm query output : [%1]").arg(run.output));
        // A report of digests alone is an unsigned package, never a good one.
        if (CVerificationOutput::checkedSignaturePackage(run.output).isEmpty()) {
            PEVRA_LOG(CLogger::Error, QStringLiteral("RPM Checksig verification failed for rpm : [%1] with output [%2]").arg(path, run.output));
            return 1;
        }
        return 0;
    }
    // The ids compared here come from the settings, not from the GPG key file that
    // verifySignerKeyPackage relies on, so a key recorded by an import does not by itself make a
    // package pass this check.
    if (!CVerificationOutput::hasTrustedSigner(run.output, CVerificationSettings::trustedSignerIds())) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("RPM %1 key is unknown, rpm query output is [%2]").arg(path, run.output));
        return 1;
    }
    return 0;
}
