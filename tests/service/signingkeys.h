#pragma once
// Real signing keys for the package-check tests: a private gpg key ring and
// a private rpm database (Debian's rpm keeps it in "~/.rpmdb") for the
// object's lifetime, with the gpg-agent that key generation starts stopped
// again at the end. Also a test root whose path holds a blank, so every
// command the checks run must take its paths as single arguments.
#include "../common/logger_testsupport.h"
#include "gpghomeremoval.h"
#include "scopedenvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

namespace signingkeys {

struct Key
{
    QString longId;   // as gpg lists it: 16 upper-case hex digits
    QString signerId; // its last eight, lower case: what rpm and the checks use
    QString created;  // creation time as eight lower-case hex digits
    QString packageName() const { return QStringLiteral("gpg-pubkey-%1-%2").arg(signerId, created); }
    QString keyFileName() const { return signerId + QStringLiteral(".pub"); }
};

struct ToolResult
{
    int exitCode = -1;
    QByteArray output; // standard output and error
};

// Runs a tool of the host in the test's environment (the private HOME and
// GNUPGHOME included).
inline ToolResult runTool(const QString &program, const QStringList &arguments,
                          const QString &workingDirectory = QString())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    ToolResult result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.output = process.readAll();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

inline bool writeBytes(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

class KeyRing
{
public:
    KeyRing()
        : m_home("HOME", m_directory.path().toLocal8Bit().constData())
        , m_gnupgHome("GNUPGHOME", (m_directory.path() + QStringLiteral("/gnupg")).toLocal8Bit().constData())
    {
        QDir().mkpath(gnupgHome());
        QFile::setPermissions(gnupgHome(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ~KeyRing()
    {
        // Still inside the private GNUPGHOME: this stops that agent only.
        runTool(QStringLiteral("gpgconf"), {QStringLiteral("--kill"), QStringLiteral("all")});
        testsupport::removeOnceTheAgentHasGone(m_directory);
    }
    KeyRing(const KeyRing &) = delete;
    KeyRing &operator=(const KeyRing &) = delete;

    QString gnupgHome() const { return m_directory.path() + QStringLiteral("/gnupg"); }

    // RSA 2048 keys without a passphrase, made in one gpg run.
    bool generate(int count)
    {
        QByteArray batch;
        for (int i = 0; i < count; ++i)
            batch += "%no-protection\nKey-Type: RSA\nKey-Length: 2048\nName-Real: Package Key "
                     + QByteArray::number(i + 1) + "\nExpire-Date: 0\n%commit\n";
        const QString batchFile = m_directory.path() + QStringLiteral("/keys.batch");
        if (!writeBytes(batchFile, batch))
            return false;
        if (runTool(QStringLiteral("gpg"), {QStringLiteral("--batch"), QStringLiteral("--gen-key"), batchFile}).exitCode != 0)
            return false;
        const ToolResult listing = runTool(QStringLiteral("gpg"), {QStringLiteral("--batch"), QStringLiteral("--with-colons"), QStringLiteral("--list-keys")});
        m_keys.clear();
        for (const QByteArray &line : listing.output.split('\n')) {
            const QList<QByteArray> fields = line.split(':');
            if (fields.value(0) != "pub" || fields.size() < 6)
                continue;
            Key key;
            key.longId = QString::fromLatin1(fields.at(4));
            key.signerId = key.longId.right(8).toLower();
            key.created = QStringLiteral("%1").arg(fields.at(5).toULongLong(), 8, 16, QLatin1Char('0'));
            m_keys.push_back(key);
        }
        return int(m_keys.size()) == count;
    }

    const Key &key(int index) const { return m_keys.at(static_cast<size_t>(index)); }
    int count() const { return int(m_keys.size()); }

    QByteArray armoured(const Key &key) const
    {
        return runTool(QStringLiteral("gpg"), {QStringLiteral("--batch"), QStringLiteral("--armor"), QStringLiteral("--export"), key.longId}).output;
    }
    bool exportTo(const Key &key, const QString &path) const { return writeBytes(path, armoured(key)); }

    // Imports the key into the private rpm database, as an earlier run would have.
    bool install(const Key &key) const
    {
        const QString file = m_directory.path() + QStringLiteral("/install.pub");
        return exportTo(key, file) && runTool(QStringLiteral("rpm"), {QStringLiteral("--import"), file}).exitCode == 0;
    }

    // The key packages rpm lists, sorted.
    QStringList installedKeyPackages() const
    {
        QStringList packages;
        const ToolResult listing = runTool(QStringLiteral("rpm"), {QStringLiteral("-qa"), QStringLiteral("gpg-pubkey*")});
        for (const QByteArray &line : listing.output.split('\n')) {
            if (line.startsWith("gpg-pubkey-"))
                packages << QString::fromLatin1(line.trimmed());
        }
        packages.sort();
        return packages;
    }

    // A small noarch package from rpmbuild, unsigned; built once.
    QString unsignedPackage()
    {
        const QString package = m_directory.path() + QStringLiteral("/rpmbuild/RPMS/noarch/verified-1-1.noarch.rpm");
        if (QFileInfo::exists(package))
            return package;
        const QString recipe = m_directory.path() + QStringLiteral("/verified.recipe");
        writeBytes(recipe, "Name: verified\nVersion: 1\nRelease: 1\nSummary: package under test\nLicense: none\n"
                         "BuildArch: noarch\n%description\npackage under test\n%files\n");
        runTool(QStringLiteral("rpmbuild"), {QStringLiteral("-bb"), QStringLiteral("--define"),
                                             QStringLiteral("_topdir ") + m_directory.path() + QStringLiteral("/rpmbuild"), recipe});
        return QFileInfo::exists(package) ? package : QString();
    }
    bool unsignedCopy(const QString &path) { return copyOver(unsignedPackage(), path); }
    // Signed by the key. rpmsign is told to use gpg itself: Debian's default
    // names a gpg2 that is not there.
    bool signedCopy(const Key &key, const QString &path)
    {
        const QString signedPackage = m_directory.path() + QStringLiteral("/signed-") + key.signerId + QStringLiteral(".rpm");
        if (!QFileInfo::exists(signedPackage)) {
            if (!copyOver(unsignedPackage(), signedPackage))
                return false;
            const ToolResult signing = runTool(QStringLiteral("rpmsign"), {QStringLiteral("--define"), QStringLiteral("__gpg /usr/bin/gpg"),
                                                                           QStringLiteral("--define"), QStringLiteral("_gpg_name ") + key.longId,
                                                                           QStringLiteral("--addsign"), signedPackage});
            if (signing.exitCode != 0)
                return false;
        }
        return copyOver(signedPackage, path);
    }
    // A signed copy with one byte of its payload changed.
    bool damagedCopy(const Key &key, const QString &path)
    {
        if (!signedCopy(key, path))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return false;
        QByteArray bytes = file.readAll();
        bytes[bytes.size() - 10] = char(bytes.at(bytes.size() - 10) ^ 0xff);
        return file.seek(0) && file.write(bytes) == bytes.size();
    }

private:
    static bool copyOver(const QString &from, const QString &to)
    {
        QFile::remove(to);
        return !from.isEmpty() && QDir().mkpath(QFileInfo(to).absolutePath()) && QFile::copy(from, to);
    }

    QTemporaryDir m_directory;
    testsupport::ScopedEnvironment m_home;
    testsupport::ScopedEnvironment m_gnupgHome;
    std::vector<Key> m_keys;
};

// The three trusted lists naming these keys (four of them, in order), and a
// directory standing in for the built-in files.
class TrustedKeys
{
public:
    TrustedKeys(const std::vector<Key> &keys, const QString &builtInDirectory)
        : TrustedKeys(signerIds(keys), packageNames(keys), keyFileNames(keys), builtInDirectory)
    {
    }
    TrustedKeys(const QStringList &signers, const QStringList &packages, const QStringList &files,
                const QString &builtInDirectory)
    {
        set("PEVRA_TRUSTED_SIGNER_IDS", signers.join(QLatin1Char(',')));
        set("PEVRA_TRUSTED_KEY_PACKAGES", packages.join(QLatin1Char(',')));
        set("PEVRA_TRUSTED_KEY_FILES", files.join(QLatin1Char(',')));
        set("PEVRA_BUILT_IN_FILES", builtInDirectory);
    }

    static QStringList signerIds(const std::vector<Key> &keys)
    {
        QStringList list;
        for (const Key &key : keys)
            list << key.signerId;
        return list;
    }
    static QStringList packageNames(const std::vector<Key> &keys)
    {
        QStringList list;
        for (const Key &key : keys)
            list << key.packageName();
        return list;
    }
    static QStringList keyFileNames(const std::vector<Key> &keys)
    {
        QStringList list;
        for (const Key &key : keys)
            list << key.keyFileName();
        return list;
    }

private:
    void set(const char *name, const QString &value)
    {
        m_settings.push_back(std::make_unique<testsupport::ScopedEnvironment>(
            name, value.isNull() ? nullptr : value.toLocal8Bit().constData()));
    }
    std::vector<std::unique_ptr<testsupport::ScopedEnvironment>> m_settings;
};

// PEVRA_ROOT at a directory whose path holds a blank, with the main log set
// up; the working directory is put back at the end whatever a test did.
class BlankRoot
{
public:
    BlankRoot()
        : m_path(m_base.path() + QStringLiteral("/pevra root"))
        , m_root("PEVRA_ROOT", m_path.toLocal8Bit().constData())
        , m_workingDirectory(QDir::currentPath())
    {
        QDir().mkpath(real(QStringLiteral("/opt/pevra/tmp")));
        QDir().mkpath(real(QStringLiteral("/opt/pevra/vital")));
        CGlobal::initializeLogging(QStringLiteral("pevra"));
        if (CGlobal::globalLogger())
            CGlobal::globalLogger()->setDebug(true);
    }
    ~BlankRoot()
    {
        QDir::setCurrent(m_workingDirectory);
        CGlobal::deleteGlobalLogger();
    }
    BlankRoot(const BlankRoot &) = delete;
    BlankRoot &operator=(const BlankRoot &) = delete;

    QString real(const QString &systemPath) const { return m_path + systemPath; }
    QByteArray mainLog() const { return testsupport::readAll(real(CGlobal::mainLogFilePath())); }

private:
    QTemporaryDir m_base;
    QString m_path;
    testsupport::ScopedEnvironment m_root;
    QString m_workingDirectory;
};

// An entry a test expects, its message with placeholders the test fills.
struct Logged
{
    const char *tag;
    const char *message;
};

struct LogEntry
{
    QString tag; // "INFO", "WARN", "ERROR", "DEBUG"
    QString message;
    bool operator==(const LogEntry &other) const { return tag == other.tag && message == other.message; }
};

// The entries of a main log, each message with its wrapping undone as the
// logger did it (so compare with wrapped()).
inline std::vector<LogEntry> logEntries(const QByteArray &log)
{
    static const QRegularExpression head(QStringLiteral("^\\[(INFO|WARN|ERROR|DEBUG)\\] :: .*? :: \\[[^\\]]*:\\d+\\] :: (.*)$"));
    std::vector<LogEntry> entries;
    bool open = false;
    for (const QString &line : QString::fromUtf8(log).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = head.match(line);
        if (match.hasMatch()) {
            entries.push_back({match.captured(1), match.captured(2)});
            open = true;
        } else if (line.isEmpty()) {
            open = false;
        } else if (open) {
            entries.back().message += QLatin1Char('\n') + line;
        }
    }
    return entries;
}

// A message as it stands in the log: cut into the logger's lines.
inline QString wrapped(const QString &message)
{
    return CLogger::wrapMessage(message).join(QLatin1Char('\n'));
}

inline LogEntry entry(const char *tag, const QString &message)
{
    return {QString::fromLatin1(tag), wrapped(message)};
}

// PATH holding only a directory of this object's, optionally with an "rpm"
// in it that never finishes, for the object's lifetime.
class PrivateToolPath
{
public:
    explicit PrivateToolPath(bool hangingRpm)
        : m_path("PATH", m_tools.path().toLocal8Bit().constData())
    {
        if (!hangingRpm)
            return;
        const QString rpm = m_tools.path() + QStringLiteral("/rpm");
        m_ready = writeBytes(rpm, "#!/bin/sh\nexec /bin/sleep 30\n")
                  && QFile::setPermissions(rpm, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    bool ready() const { return m_ready && m_tools.isValid(); }

private:
    QTemporaryDir m_tools;
    testsupport::ScopedEnvironment m_path;
    bool m_ready = true;
};

// Whether a file of that name stands anywhere below one of the places.
inline ::testing::AssertionResult noFileNamed(const QString &name, const QStringList &places)
{
    for (const QString &place : places) {
        QDirIterator files(place, {name}, QDir::Files, QDirIterator::Subdirectories);
        if (files.hasNext())
            return ::testing::AssertionFailure() << files.next().toStdString() << " exists";
    }
    return ::testing::AssertionSuccess();
}

// An expected entry matches an entry of the same tag with the same message,
// or, when the expected message ends in "*", one that starts with the rest.
inline bool matches(const LogEntry &present, const LogEntry &wanted)
{
    if (present.tag != wanted.tag)
        return false;
    if (wanted.message.endsWith(QLatin1Char('*')))
        return present.message.startsWith(wanted.message.chopped(1));
    return present.message == wanted.message;
}

inline int countOf(const std::vector<LogEntry> &entries, const LogEntry &wanted)
{
    return int(std::count_if(entries.begin(), entries.end(),
                             [&wanted](const LogEntry &present) { return matches(present, wanted); }));
}

// Whether the wanted entries stand in the log in this order (others may
// come between them); names the first one missing.
inline ::testing::AssertionResult inOrder(const std::vector<LogEntry> &entries, const std::vector<LogEntry> &wanted)
{
    size_t next = 0;
    for (const LogEntry &present : entries) {
        if (next < wanted.size() && matches(present, wanted[next]))
            ++next;
    }
    if (next == wanted.size())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "missing, in order: [" << wanted[next].tag.toStdString() << "] "
                                         << wanted[next].message.toStdString();
}

} // namespace signingkeys
