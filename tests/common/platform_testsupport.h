#pragma once
// A temporary root with the main log set up, and small helpers to build
// trees under it, for the tests of the platform utilities.
#include "logger_testsupport.h"

#include "db/dbconnectionpool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

// Permission bits of the path itself (a link's own), 0 when missing.
inline mode_t modeOf(const QString &realPath)
{
    struct stat info;
    return ::lstat(QFile::encodeName(realPath).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class PlatformRoot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.makeDirectory(QStringLiteral("/opt/pevra/tmp"));
        root.makeDirectory(QStringLiteral("/opt/pevra/vital"));
        CGlobal::initializeLogging(QStringLiteral("pevra"));
        ASSERT_EQ(CGlobal::mainLogFilePath(), QStringLiteral("/opt/pevra/tmp/pevra_1.log"));
    }

    QByteArray mainLog() const { return readAll(root.real(CGlobal::mainLogFilePath())); }
    int logCount(const QByteArray &text) const { return mainLog().count(text); }
    // The log with the wrapping of long entries undone (and every other line
    // break gone), for entries longer than a line.
    QByteArray unwrappedLog() const { return mainLog().replace('\n', QByteArray()); }
    // How often an entry with exactly this message is in the log, wrapped
    // as the logger wraps it (blanks at a cut are dropped there).
    int entryCount(const QString &message) const
    {
        return logCount((QStringLiteral(":: ") + CLogger::wrapMessage(message).join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }

    // A file (and its missing directories) at a system path.
    void writeFile(const QString &systemPath, const QByteArray &content = "x") const
    {
        const QString real = root.real(systemPath);
        QDir().mkpath(QFileInfo(real).absolutePath());
        QFile file(real);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << real.toStdString();
        file.write(content);
    }
    void makeLink(const QString &target, const QString &linkSystemPath) const
    {
        const QString real = root.real(linkSystemPath);
        QDir().mkpath(QFileInfo(real).absolutePath());
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(real).constData()), 0);
    }
    bool exists(const QString &systemPath) const
    {
        struct stat info;
        return ::lstat(QFile::encodeName(root.real(systemPath)).constData(), &info) == 0;
    }
    bool isDirectory(const QString &systemPath) const
    {
        struct stat info;
        return ::lstat(QFile::encodeName(root.real(systemPath)).constData(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    // Every entry below a system path, hidden ones included, as sorted
    // relative paths; directories end in "/", links in "@".
    QStringList tree(const QString &systemPath) const
    {
        QStringList result;
        collect(root.real(systemPath), QString(), result);
        result.sort();
        return result;
    }
    QByteArray content(const QString &systemPath) const { return readAll(root.real(systemPath)); }

    TempRoot root;
    SyslogRecorder syslog;

private:
    static void collect(const QString &real, const QString &prefix, QStringList &result)
    {
        const QFileInfoList entries = QDir(real).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &info : entries) {
            const QString name = prefix + info.fileName();
            if (info.isSymLink()) {
                result << name + QLatin1Char('@');
            } else if (info.isDir()) {
                result << name + QLatin1Char('/');
                collect(info.absoluteFilePath(), name + QLatin1Char('/'), result);
            } else {
                result << name;
            }
        }
    }
};

// The executable's directory is taken to be /opt/pevra/bin of the
// temporary root, so the installation root is its /opt/pevra; the pool
// points at nothing before and after.
class InstallationRoot : public PlatformRoot
{
protected:
    void SetUp() override
    {
        PlatformRoot::SetUp();
        root.makeDirectory(QStringLiteral("/opt/pevra/bin"));
        CGlobal::setApplicationDirectoryPath(root.real(QStringLiteral("/opt/pevra/bin")));
        CDBConnectionPool::instance().reset();
    }
    void TearDown() override
    {
        CDBConnectionPool::instance().reset();
        CGlobal::setApplicationDirectoryPath(QString());
    }
};

} // namespace testsupport
