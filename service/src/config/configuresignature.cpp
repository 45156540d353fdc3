// The signature check of a configure script: its detached signature from
// the configuration floppy, verified by gpg against the floppy's public
// keys only. Each check runs gpg on a keyring of its own, made for it and
// removed after it, so no key from an earlier check or from the agent
// user's own keyring can vouch for a script.
#include "config/configurecommandexecutor.h"

#include "config/configureexecutorlog.h"
#include "platform/privateworkdirectory.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

using namespace configureexecutor;

namespace {

const QString kGpg = QStringLiteral("gpg");
constexpr int kGpgTimeoutMs = 120000;

// gpg with the options every run of a check shares; 0 exit status is
// success, a run that does not start or end counts as a failure.
int runGpg(const QString &home, const QStringList &arguments)
{
    const QStringList all = QStringList{QStringLiteral("--homedir"), home, QStringLiteral("--batch"),
                                        QStringLiteral("--no-tty"), QStringLiteral("--no-autostart")} +
                            arguments;
    QByteArray standardOutput;
    QByteArray standardError;
    int exitCode = -1;
    if (!CGlobal::runProcessWithExitCode(home, kGpg, all, standardOutput, standardError, exitCode, kGpgTimeoutMs))
        return -1;
    CONFIGURE_LOG(CLogger::Info, QStringLiteral("The operation return code is : (%1)").arg(exitCode));
    return exitCode;
}

// A keyring that lives for one check; whatever agent gpg started for it is
// ended before the directory goes.
class CheckKeyring
{
public:
    CheckKeyring() : m_home(m_directory.isValid() ? CSystemPath::resolve(m_directory.path()) : QString()) {}
    ~CheckKeyring()
    {
        if (m_home.isEmpty())
            return;
        QByteArray unused;
        QByteArray unusedError;
        int exitCode = -1;
        CGlobal::runProcessWithExitCode(m_home, QStringLiteral("gpgconf"),
                                        {QStringLiteral("--homedir"), m_home, QStringLiteral("--kill"),
                                         QStringLiteral("all")},
                                        unused, unusedError, exitCode, kGpgTimeoutMs);
    }
    CheckKeyring(const CheckKeyring &) = delete;
    CheckKeyring &operator=(const CheckKeyring &) = delete;

    bool isValid() const { return !m_home.isEmpty(); }
    const QString &home() const { return m_home; }

private:
    CPrivateWorkDirectory m_directory;
    QString m_home;
};

// The public keys of the signature folder ("*.pub"), as real paths, in
// name order.
QStringList publicKeyFiles()
{
    const QString folder = CSystemPath::resolve(QString::fromLatin1(CConfigureCommandExecutor::kSignatureFolder));
    QStringList keys;
    for (const QFileInfo &entry : QDir(folder).entryInfoList({QStringLiteral("*.pub")}, QDir::Files, QDir::Name))
        keys << entry.absoluteFilePath();
    return keys;
}

} // namespace

int CConfigureCommandExecutor::verifyScriptSignature(const QString &stagingFolder, const QString &fileName)
{
    const QString script = CSystemPath::resolve(stagingFolder + fileName);
    if (!QFileInfo(script).isFile()) {
        CONFIGURE_LOG(CLogger::Error,
                      QStringLiteral("The location does not have any public key files or unable to read the location"));
        return 1;
    }
    const QString signature = CSystemPath::resolve(QString::fromLatin1(kSignatureFolder) + fileName + QStringLiteral(".sig"));

    const QStringList keys = publicKeyFiles();
    std::unique_ptr<CheckKeyring> keyring(keys.isEmpty() ? nullptr : new CheckKeyring());
    if (!keyring || !keyring->isValid() ||
        runGpg(keyring->home(), QStringList{QStringLiteral("--import")} + keys) != 0) {
        CONFIGURE_LOG(CLogger::Error,
                      QStringLiteral("Unable to import any public key files or unable to read the location"));
        return 1;
    }
    // A signature dated after the host clock (or the key) still counts: a
    // host clock is often wrong before its first configuration.
    if (runGpg(keyring->home(), {QStringLiteral("--verify"), QStringLiteral("--ignore-time-conflict"), signature,
                                script}) != 0) {
        CONFIGURE_LOG(CLogger::Error, QStringLiteral("The GPG verification of the file %1 failed").arg(fileName));
        return 1;
    }
    CONFIGURE_LOG(CLogger::Info,
                  QStringLiteral("Verification of the file %1 completed successfully. Proceeding to configure the "
                                 "device.")
                      .arg(fileName));
    return 0;
}
