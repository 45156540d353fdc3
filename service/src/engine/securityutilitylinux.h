#pragma once
#include "engine/securityutility.h"
#include "platform/childprocess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>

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

    // The key directory's archives unpacked and its key files imported into
    // rpm and recorded in the GPG key file; the working directory is put
    // back afterwards. 0 when a key was imported or every key was already
    // installed and recorded.
    int importPublicKeysFromArchive(const QString &keyDirectory);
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
    struct ToolRun
    {
        bool started = false;
        bool finished = false;
        int exitCode = -1;
        QString output; // standard output and error, simplified
    };

    // One bounded run of a program, standard error merged; a failed start
    // and a time-out are logged as errors naming the command line.
    ToolRun runBoundedCommand(const QStringList &command) const;
    // One run of a program in the directory, without a time limit; its
    // standard error reaches the agent's own. With input, the input is the
    // program's whole standard input.
    static CChildProcess::Result runInDirectory(const QString &directory, const QStringList &command,
                                                const QByteArray *input = nullptr);
    // Writes a child's output where the agent's own goes.
    static void passOn(FILE *stream, const QByteArray &bytes);
    // "rpm -qa" piped into "grep -e <pattern>", grep's output written to
    // the grep work file of the directory; grep's exit status, -1 when grep
    // did not run. commandLine gets the pipeline as a shell would take it.
    static int queryInstalledPackages(const QString &directory, const QString &pattern, QString &commandLine);
    // The installed-key query of one key file: the key-package text, or
    // false after logging the failed query or openFailure.
    static bool readInstalledKeyPackage(const QString &directory, const QString &keyFileName,
                                        const QString &openFailure, QString &text);
    // The plain files of the directory matching a pattern, hidden ones left
    // out, in name order ignoring letter case.
    static QStringList listFiles(const QString &directory, const QStringList &patterns);
    static void writeWorkFile(const QString &path, const QByteArray &content);

    QString m_stagingDirectory;
    int m_finishTimeoutMs;
};
