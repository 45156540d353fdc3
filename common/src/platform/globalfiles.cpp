#include "platform/global.h"

#include "logger/log.h"
#include "platform/childprocess.h"
#include "platform/lockwait.h"
#include "platform/platformconstants.h"
#include "platform/systempath.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int SHELL_FINISH_TIMEOUT_MS = 30000;
constexpr int COPY_ATTEMPTS = 3;
constexpr int COPY_RETRY_PAUSE_MS = 2000;

// The temporary file a replacement is written to: hidden, beside the
// target, named after it with the six characters mkostemp fills in.
const QString TEMPORARY_SUFFIX_PATTERN = QStringLiteral(".XXXXXX");

bool isNullDevice(const QString &path)
{
    return path.endsWith(QStringLiteral("/dev/null"));
}

std::atomic<CGlobal::WriteStepHook> writeStepHook{nullptr};

void atWriteStep(CGlobal::WriteStep step, const QByteArray &temporary, const QString &target)
{
    if (const CGlobal::WriteStepHook hook = writeStepHook.load())
        hook(step, temporary, target);
}

std::atomic<quint64> &replacedFiles()
{
    static std::atomic<quint64> count{0};
    return count;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    size_t left = static_cast<size_t>(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// A directory opened to be locked and synced.
int openDirectory(const QByteArray &directory)
{
    return ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The clean-up waits this long at most for writers that are making their
// temporary files (each holds the directory for a few system calls); a
// directory still busy then keeps its leftovers until the next start.
constexpr int CLEAN_UP_LOCK_ATTEMPTS = 20;
constexpr int CLEAN_UP_LOCK_PAUSE_MS = 10;

bool lockDirectoryForCleanUp(int directoryFd)
{
    for (int attempt = 1;; ++attempt) {
        if (CGlobal::flockUninterrupted(directoryFd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK || attempt == CLEAN_UP_LOCK_ATTEMPTS)
            return false;
        CGlobal::sleepMilliseconds(CLEAN_UP_LOCK_PAUSE_MS);
    }
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QTextStream &utf8(QTextStream &stream)
{
    stream.setCodec("UTF-8");
    stream.setAutoDetectUnicode(true);
    return stream;
}

// A whole text file's text, opened read-only in text mode.
QString readText(QIODevice &device)
{
    QTextStream stream(&device);
    return utf8(stream).readAll();
}

} // namespace

bool CGlobal::runShellCommand(const QString &commandLine, QByteArray &output)
{
    PEVRA_LOG(CLogger::Debug, QStringLiteral("exec command: %1").arg(commandLine));
    CChildProcess::Options options;
    options.program = SHELL_PROGRAM;
    options.arguments = QStringList{SHELL_COMMAND_OPTION, commandLine};
    options.finishTimeoutMs = SHELL_FINISH_TIMEOUT_MS;
    const CChildProcess::Result result = CChildProcess::run(options);
    if (!result.started || !result.finished)
        return false;
    output = CChildProcess::trimmed(result.standardOutput);
    if (result.exitCode != 0 || output.isEmpty()) {
        // One arg() call: a "%1" inside the command line must stay text.
        PEVRA_LOG(CLogger::Error, QStringLiteral("The command %1 failed with return code (%2)")
                                      .arg(commandLine, QString::number(result.exitCode)));
        return false;
    }
    return true;
}

bool CGlobal::runCommandToFile(QString &commandLine, QByteArray &output,
                               const QString &outputFilePath, bool removeOutputFile)
{
    const bool nullDevice = isNullDevice(outputFilePath);
    const QString target = nullDevice ? outputFilePath : CSystemPath::resolve(outputFilePath);
    const bool removable = removeOutputFile && !nullDevice;
    // removeFile looks at the path itself (lstat), so a link planted there,
    // dangling or not, goes too and the redirection never writes through it.
    if (removable)
        removeFile(target);

    // The path is one shell word whatever characters it holds.
    commandLine += QStringLiteral(" > %1").arg(shellQuote(target));
    (void)std::system(commandLine.toUtf8().constData());

    QFile file(target);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Could not open the file : ") + outputFilePath);
        return false;
    }
    output = file.readAll();
    file.close();
    if (removable)
        removeFile(target);
    return true;
}

bool CGlobal::copyFileWithRetry(const QString &sourcePath, const QString &targetPath, bool overwrite)
{
    const QString source = CSystemPath::resolve(sourcePath);
    const QString target = CSystemPath::resolve(targetPath);
    if (!QFileInfo::exists(source))
        return false;
    if (overwrite)
        removeFile(target);
    for (int attempt = 1; attempt <= COPY_ATTEMPTS; ++attempt) {
        if (QFile::copy(source, target))
            return true;
        if (attempt < COPY_ATTEMPTS)
            sleepMilliseconds(COPY_RETRY_PAUSE_MS);
    }
    return false;
}

quint64 CGlobal::fileReplacements()
{
    return replacedFiles().load();
}

bool CGlobal::removeFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(CSystemPath::resolve(path));
    struct stat info;
    if (::lstat(name.constData(), &info) != 0 && errno == ENOENT)
        return true;
    // The mode is left alone: unlinking depends on the directory, and a
    // failed unlink must not leave the file writable for everyone.
    const bool removed = ::unlink(name.constData()) == 0;
    // Counted once the name is gone, as a replacement is once renamed: a
    // read on another thread that took the count before reads the file
    // again, and one that takes it after finds no file.
    ++replacedFiles();
    return removed;
}

namespace {

// writeStringToFile, and where the clean-up sweeps (swept) with the
// directory held while the temporary file is made.
bool replaceFile(const QString &text, const QString &path, uint mode, bool swept)
{
    if (path.isEmpty())
        return false;
    const QString target = CSystemPath::resolve(path);
    const int nul = text.indexOf(QChar(0));
    const QByteArray bytes = (nul < 0 ? text : text.left(nul)).toUtf8();

    // A reader sees the old file or the new one, never a part: the text goes
    // into a temporary file beside the target, which then replaces it.
    const QFileInfo info(target);
    const QByteArray directory = QFile::encodeName(info.absolutePath());
    QByteArray temporary =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + TEMPORARY_SUFFIX_PATTERN);
    // Where the start-up clean-up of another run sweeps, it takes a
    // temporary file that no writer holds locked for a leftover of a killed
    // write. The file is locked from before the clean-up can see it until
    // after its rename: it is made and locked while the directory is held
    // shared, which the clean-up holds exclusively while it judges the
    // directory's files. Only there: any user who can read a directory can
    // lock it, and a write into the pid file's directory or an export target
    // must not wait on them. A swept directory that cannot be locked (a file
    // system that keeps no such locks) cannot be locked by the clean-up
    // either, which then removes nothing there.
    const int directoryFd = openDirectory(directory);
    bool directoryHeld = false;
    if (swept && directoryFd >= 0) {
        const CLockWait::Outcome held = CLockWait::lock(directoryFd, LOCK_SH, CSystemPath::systemPathOf(info.absolutePath()));
        if (held == CLockWait::GaveUp || held == CLockWait::Stopped) {
            ::close(directoryFd);
            PEVRA_LOG(CLogger::Error, QStringLiteral("Could not create the file : ") + path);
            return false;
        }
        directoryHeld = held == CLockWait::Locked;
    }
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        if (directoryFd >= 0)
            ::close(directoryFd);
        PEVRA_LOG(CLogger::Error, QStringLiteral("Could not create the file : ") + path);
        return false;
    }
    atWriteStep(CGlobal::TemporaryFileMade, temporary, path);
    // Nothing of ours holds a file this process has just made (the clean-up
    // looks at files only while it holds the directory), and no other user
    // can open it (mkostemp makes it 0600): the lock is had at once, and a
    // file someone holds regardless is not waited for.
    bool ok = !swept || CGlobal::flockUninterrupted(fd, LOCK_EX | LOCK_NB) == 0;
    if (directoryHeld)
        CGlobal::flockUninterrupted(directoryFd, LOCK_UN);
    ok = ok && writeAll(fd, bytes) && ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && ::fsync(fd) == 0;
    if (ok)
        atWriteStep(CGlobal::TemporaryFileWritten, temporary, path);
    ok = ok && ::rename(temporary.constData(), QFile::encodeName(target).constData()) == 0;
    if (!ok)
        ::unlink(temporary.constData());
    else
        ++replacedFiles();
    // Makes the rename itself durable; a failure here leaves the new
    // content in place, so it is not reported.
    if (ok && directoryFd >= 0)
        ::fsync(directoryFd);
    // The lock goes with the descriptor, only now that the name is gone.
    ::close(fd);
    if (directoryFd >= 0)
        ::close(directoryFd);
    if (!ok) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Could not write the file : ") + path);
        return false;
    }
    return true;
}

} // namespace

bool CGlobal::writeStringToFile(const QString &text, const QString &path, uint mode)
{
    return replaceFile(text, path, mode, false);
}

bool CGlobal::writeStringToSweptFile(const QString &text, const QString &path, uint mode)
{
    return replaceFile(text, path, mode, true);
}

void CGlobal::setWriteStepHookForTests(WriteStepHook hook)
{
    writeStepHook.store(hook);
}

int CGlobal::removeInterruptedWrites(const QString &directory, const QString &fileNameSuffix)
{
    if (directory.isEmpty())
        return 0;
    // Exactly what writeStringToFile leaves when it is cut short: "." + a
    // target name ending in the suffix + "." + six letters or digits.
    const QRegularExpression leftover(QStringLiteral("^\\..+%1\\.[A-Za-z0-9]{6}$")
                                          .arg(QRegularExpression::escape(fileNameSuffix)));
    const QDir folder(CSystemPath::resolve(directory));
    // Held exclusively while the files are judged: no writer is then
    // between making its temporary file and locking it (writeStringToFile).
    const int directoryFd = openDirectory(QFile::encodeName(folder.path()));
    if (directoryFd < 0)
        return 0;
    if (!lockDirectoryForCleanUp(directoryFd)) {
        ::close(directoryFd);
        return 0;
    }
    int removed = 0;
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!leftover.match(name).hasMatch())
            continue;
        const QByteArray real = QFile::encodeName(folder.filePath(name));
        // A plain file only, never a link, opened without following one.
        struct stat status;
        if (::lstat(real.constData(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        const int fd = ::open(real.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A writer still at work holds its lock on the file until its name
        // is gone; the name must still be the file that was locked.
        struct stat held;
        const bool abandoned = flockUninterrupted(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
                               ::lstat(real.constData(), &status) == 0 && sameFile(held, status);
        if (abandoned && ::unlink(real.constData()) == 0) {
            ++removed;
            PEVRA_LOG(CLogger::Info,
                      QStringLiteral("Removed %1/%2, left by an interrupted write").arg(QDir::cleanPath(directory), name));
        }
        ::close(fd);
    }
    ::close(directoryFd);
    return removed;
}

bool CGlobal::readFileToString(QString &text, const QString &path)
{
    return readShippedFileToString(text, CSystemPath::resolve(path));
}

bool CGlobal::readShippedFileToString(QString &text, const QString &realPath)
{
    QFile file(realPath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    text = readText(file);
    return true;
}

QString CGlobal::textOfFileBytes(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    return readText(buffer);
}

int CGlobal::readFileLines(const QString &path, QStringList &lines)
{
    QFile file(CSystemPath::resolve(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("Failed to open file [%1] in read only mode").arg(path));
        return 1;
    }
    QTextStream stream(&file);
    utf8(stream);
    QString line;
    while (stream.readLineInto(&line)) {
        line = line.simplified();
        if (!line.isEmpty())
            lines << line;
    }
    file.close();
    if (!lines.isEmpty())
        return 0;
    PEVRA_LOG(CLogger::Info, QStringLiteral("Failed to read file [%1] or file is empty").arg(path));
    return 1;
}

bool CGlobal::writeLinuxServicePidToFile()
{
    PEVRA_LOG(CLogger::Info, QStringLiteral("ZRTools: writeLinuxServicePidToFile\n"));
    return writeStringToFile(QString::number(static_cast<qlonglong>(::getpid())), SERVICE_PID_FILE);
}

void CGlobal::deleteLinuxServicePidFile()
{
    PEVRA_LOG(CLogger::Info, QStringLiteral("ZRTools: deleteLinuxServicePidFile\n"));
    // Only this process's own: a file naming another is another service's
    // (or a dead one's, which the next service replaces), and without it the
    // daemon control would take a running service for stopped.
    int processId = 0;
    if (!readLinuxServicePidFromFile(processId))
        return;
    if (processId != static_cast<int>(::getpid())) {
        PEVRA_LOG(CLogger::Warn, QStringLiteral("The pid file %1 names process %2, not this one (%3); it is kept")
                                     .arg(SERVICE_PID_FILE)
                                     .arg(processId)
                                     .arg(static_cast<qlonglong>(::getpid())));
        return;
    }
    removeFile(SERVICE_PID_FILE);
}

bool CGlobal::readLinuxServicePidFromFile(int &processId)
{
    QFile file(CSystemPath::resolve(SERVICE_PID_FILE));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    processId = QString::fromUtf8(file.readLine()).trimmed().toInt();
    return true;
}
