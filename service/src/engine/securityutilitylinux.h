#pragma once
#include "engine/securityutility.h"
#include "platform/childprocess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <map>

// The package checks on this host's tools (rpm, gpg, grep, sha512sum, tar).
// The checks change the process's working directory and use fixed work-file
// names, so they run one at a time, on the caller's thread.
class CSecurityUtilityLinux : public CSecurityUtility
{
public:
    CSecurityUtilityLinux();
    ~CSecurityUtilityLinux() override;

    int verifyComponentList(const QString &stagingDirectory) override;
    int checkRpmSignature(const QString &packagePath) override;
    int verifyZRTRELMFiles(const QString &directory) override;
    int importKnownKeys(bool &known_key_present) override;
    int checkComponentKey(const QString &packagePath) override;

    // The steps of verifyComponentList, on the staging directory it stored:
    // the RPM packages by one signature run and their signers, falling back
    // to the checksum list; the named files by the unsigned-components
    // checksum list; one package's signer against the GPG key file.
    int verifyRpmComponents();
    int verifyChecksums(QStringList componentList);
    int verifyRpmSigner(const QString &packageFileName);

    // The steps of verifyZRTRELMFiles. Files of the hash-file layouts are
    // not verified (always 1); otherwise the manager files of the versions
    // the build files name, by the version's checksum list, until one passes.
    int verifyZRTRELMAggregateHashFile(const QString &directory);
    int verifyZRTRELMHashFile(const QString &directory);
    QStringList getZRTRELMVersions(const QStringList &buildFileNames);
    int verifyAnyZRTRELMVersion(const QStringList &versions);
    int verifyZRTRELMVersion(const QString &version);

    // The key directory's archives unpacked and its key files imported into
    // rpm and recorded in the GPG key file; the working directory is put
    // back afterwards. 0 when a key was imported or every key was already
    // installed and recorded.
    int importPublicKeysFromArchive(const QString &keyDirectory) override;
    int importPublicKeysFromLocation(const QString &keyDirectory);
    // The records of the GPG key file with the trusted key-package names
    // added (to the file as well); empty when the file cannot be read.
    QStringList getGpgKeyImportedList();
    // Appends "<text>;" to the GPG key file; false when it cannot be opened.
    bool writeKeyToGpgKeyFile(QString keyPackageText);

    // How long one of the bounded rpm runs may take (300000 ms); tests
    // shorten it.
    void setFinishTimeout(int milliseconds);

private:
    // Puts the process's working directory back as it was when made.
    class SavedWorkingDirectory
    {
    public:
        SavedWorkingDirectory();
        ~SavedWorkingDirectory();
        SavedWorkingDirectory(const SavedWorkingDirectory &) = delete;
        SavedWorkingDirectory &operator=(const SavedWorkingDirectory &) = delete;

    private:
        QString m_path;
    };

    struct ToolRun
    {
        bool started = false;
        bool finished = false;
        int exitCode = -1;
        QString output; // standard output and error, simplified
    };

    // One bounded run of a program, standard error merged; a failed start
    // and a time-out are logged as errors naming the command line.
    // With an input file, the program reads it as its standard input and
    // the logged line shows the redirection.
    ToolRun runBoundedCommand(const QStringList &command, const QString &inputFile = QString()) const;
    // The command as the log shows it: its words joined by blanks.
    static QString commandLineOf(const QStringList &command, const QString &inputFile = QString());
    // One run of a program in the directory, without a time limit; its
    // standard error reaches the agent's own, or joins its output when
    // merged. With input, the input is the program's whole standard input;
    // with an input file, the program reads that file as its standard input
    // (and is not started when it cannot be opened); with neither, its
    // standard input is empty and ended.
    static CChildProcess::Result runInDirectory(const QString &directory, const QStringList &command,
                                                const QByteArray *input = nullptr,
                                                const QString &inputFile = QString(), bool mergeErrors = false);
    // "command > file" (with mergeErrors "command > file 2>&1") in the
    // staging directory, without a shell: the program's output becomes the
    // work file, an empty one when the program did not run. Its exit status;
    // -1 when it did not run.
    int runIntoWorkFile(const QStringList &command, const QString &outputFile, bool mergeErrors);
    // Writes a child's output where the agent's own goes.
    static void passOn(FILE *stream, const QByteArray &bytes);
    // "rpm -qa" piped into "grep -e <pattern>", grep's output written to
    // the grep work file of the directory; grep's exit status, -1 when grep
    // did not run. commandLine gets the pipeline as a shell would take it.
    // With a listing, that is rpm's answer (taken once for many queries).
    static int queryInstalledPackages(const QString &directory, const QString &pattern, QString &commandLine,
                                      const QByteArray *listing = nullptr);
    static QByteArray installedPackageListing(const QString &directory);
    // The installed-key query of one key file: the key-package text, or
    // false after logging the failed query or openFailure.
    static bool readInstalledKeyPackage(const QString &directory, const QString &keyFileName,
                                        const QString &openFailure, QString &text);
    // The plain files of the directory matching a pattern, hidden ones left
    // out, in name order ignoring letter case.
    static QStringList listFiles(const QString &directory, const QStringList &patterns);
    static void writeWorkFile(const QString &path, const QByteArray &content);
    // A directory as an absolute path behind the root prefix, taken before
    // the working directory changes, so a relative name means the same
    // place throughout.
    static QString absoluteDirectory(const QString &directory);
    // Copies a built-in file; never over an existing destination.
    static bool copyBuiltInFile(const QString &fileName, const QString &destination);
    // The staging directory's work file of that name.
    QString workFile(const QString &name) const;
    // The signer's key package (found by the key id) against the GPG key
    // file: 0 when the file accepts it.
    int verifySignerKeyPackage(const QString &packageFileName, const QString &keyId);
    // The shared procedure of checkRpmSignature and checkComponentKey.
    int checkPackage(const QString &packagePath, bool signature);

    QString m_stagingDirectory;
    int m_finishTimeoutMs;
    // While the signers of one signature run are checked: rpm's package
    // listing, taken at the first signer query. Nothing installs a package
    // in between, and the listing is the slow part of each query.
    bool m_inSignatureRun = false;
    bool m_listingTaken = false;
    QByteArray m_listing;
    // The key-package query of each key id asked in this signature run.
    struct KeyQuery
    {
        int status = -1;
        QString commandLine;
        bool opened = false;
        QByteArray matches;
    };
    std::map<QString, KeyQuery> m_keyQueries;
};
