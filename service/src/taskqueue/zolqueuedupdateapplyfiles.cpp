// The component configuration of a queued component: the controller's
// base64 text read into a record, and the one file it names written. The
// path comes from the controller and the program runs as root, so what
// lies at that path is removed as itself (a link, never what it points to)
// and the new file is created only where nothing is, never through a link.
#include "taskqueue/zolqueuedupdateexecutor.h"

#include "taskqueue/zolqueuedupdatesupport.h"

#include "platform/systempath.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether text is standard base64 (padding only at the end, white space
// between the groups tolerated, as the controller may wrap it).
bool isBase64Text(const QByteArray &text)
{
    int padding = 0;
    int symbols = 0;
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const bool symbol
            = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!symbol || padding > 0)
            return false;
        ++symbols;
    }
    return padding <= 2 && (symbols + padding) % 4 == 0 && (padding == 0 || symbols % 4 != 0);
}

// Removes what lies at path as the directory entry itself: a link goes,
// its target stays. True when nothing is there afterwards.
bool removeEntryItself(const QByteArray &path)
{
    struct stat entry;
    if (::lstat(path.constData(), &entry) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    if (S_ISDIR(entry.st_mode))
        return false;
    return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

// Creates path anew (never through a link, never over something that
// appeared meanwhile) and writes all of bytes.
bool writeNewFile(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    bool written = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            written = false;
            break;
        }
        data += n;
        left -= n;
    }
    return ::close(fd) == 0 && written;
}

} // namespace

HSharedPtr CZOLQueuedUpdateExecutor::parseComponentConfiguration(const QString &text)
{
    const QByteArray encoded = text.toLatin1();
    if (text.isEmpty() || encoded.size() != text.size() || !isBase64Text(encoded))
        return HSharedPtr();
    QByteArray decoded = QByteArray::fromBase64(encoded);
    const int nul = decoded.indexOf('\0');
    if (nul >= 0)
        decoded.truncate(nul);
    return CHIntent::fromJsonString(QString::fromUtf8(decoded));
}

bool CZOLQueuedUpdateExecutor::writeComponentConfigurationFiles(const HSharedPtr &configuration)
{
    if (!configuration)
        return false;
    const QString fileName = configuration->getStringValue(QStringLiteral("FileName"));
    const QString content = configuration->getStringValue(QStringLiteral("Content"));
    // An absolute name is a path of the host, behind the root prefix; a
    // relative one lies below the working directory.
    const QString path = CSystemPath::isAbsolute(fileName) ? CSystemPath::resolve(QDir::cleanPath(fileName)) : fileName;
    const QFileInfo info(path);
    if (fileName.isEmpty() || info.fileName().isEmpty()) {
        QUEUED_UPDATE_LOG(CLogger::Error,
                          QStringLiteral("Unable to open component configuration file for edit %1.").arg(fileName));
        return false;
    }
    const QByteArray nativePath = QFile::encodeName(path);
    if (!removeEntryItself(nativePath)) {
        QUEUED_UPDATE_LOG(CLogger::Error,
                          QStringLiteral("Unable to open component configuration file for edit %1.").arg(fileName));
        return false;
    }
    QString directory = info.path();
    if (!QFileInfo(directory).isDir() && !CGlobal::makeDirectoryPath(QDir(), directory)) {
        QUEUED_UPDATE_LOG(CLogger::Error,
                          QStringLiteral("Unable to create directory for generating component "
                                         "configuration files %1")
                              .arg(fileName));
        return false;
    }
    if (!writeNewFile(nativePath, content.toUtf8())) {
        QUEUED_UPDATE_LOG(CLogger::Error,
                          QStringLiteral("Unable to open component configuration file for edit %1.").arg(fileName));
        return false;
    }
    return true;
}
