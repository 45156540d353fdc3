#include "dataservice/stagingdirectorycheck.h"

#include "constants/core.h"
#include "logger/logger.h"
#include "platform/directoryconstants.h"
#include "platform/directoryhandle.h"
#include "platform/global.h"
#include "platform/systempath.h"
#include "platform/versionconstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#define STAGING_CHECK_LOG(level, message)                                                                      \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level),                                \
                 "service/src/stagingdirectorycheck", __LINE__, (message), CLogger::NoAudit)

namespace {

const char kMarkerName[] = ".pevra-staging";
const char kMarkerText[] = "pevra made this directory for staging and empties it before each stage.\n";
const char kAdoptionStamp[] = "/opt/pevra/vital/stagingdirectory.adopted";

// The cleaned path is the directory or lies on the way to it.
bool isOnTheWayTo(const QString &cleaned, const QString &directory)
{
    const QString target = QDir::cleanPath(directory);
    return cleaned == QLatin1String("/") || cleaned == target || target.startsWith(cleaned + QLatin1Char('/'));
}

// The cleaned path lies on the way to the install directory's own
// directories or is one of them: "/", "/opt", "/opt/pevra" or
// "/opt/pevra/<name>"; or it is the package directory "/opt/zr/zrpevra" or
// on the way to it (the former staging directory below it stays usable).
bool isOnTheWayToInstallDirectory(const QString &cleaned)
{
    const QString install = QDir::cleanPath(PRODUCT_DIR);
    if (isOnTheWayTo(cleaned, install))
        return true;
    if (isOnTheWayTo(cleaned, INSTALL_DIRECTORY_BASE + QLatin1Char('/') + INSTALL_DIRECTORY_NAME))
        return true;
    const QString below = install + QLatin1Char('/');
    return cleaned.startsWith(below) && !cleaned.mid(below.size()).contains(QLatin1Char('/'));
}

// The agent's records and keys, and the settings its installer leaves, are
// trees of their own: a clear below them would delete them, and a stage
// would put downloaded files among the keys.
QString ownTreeReason(const QString &cleaned)
{
    const QString install = QDir::cleanPath(PRODUCT_DIR);
    static const struct
    {
        const char *name;
        const char *what;
    } trees[] = {{"vital", "pevra's records and keys"}, {"config", "the settings pevra's installer leaves"}};
    for (const auto &tree : trees) {
        const QString top = install + QLatin1Char('/') + QLatin1String(tree.name);
        if (cleaned == top || cleaned.startsWith(top + QLatin1Char('/')))
            return QStringLiteral("it lies in %1, the directory of %2").arg(top, QLatin1String(tree.what));
    }
    return QString();
}

// Top directories whose whole tree belongs to the system.
bool isSystemTop(const QString &name)
{
    static const QStringList tops{QStringLiteral("bin"),  QStringLiteral("boot"), QStringLiteral("dev"),
                                  QStringLiteral("etc"),  QStringLiteral("home"), QStringLiteral("proc"),
                                  QStringLiteral("root"), QStringLiteral("sbin"), QStringLiteral("sys"),
                                  QStringLiteral("usr"),  QStringLiteral("var")};
    return tops.contains(name) || name.startsWith(QLatin1String("lib"));
}

// Why the cleaned system path is a system directory, or empty.
QString systemTreeReason(const QString &cleaned)
{
    const QStringList parts = cleaned.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QStringLiteral("it is the root directory");
    const QString top = QLatin1Char('/') + parts.first();
    // "/tmp" and "/var/tmp" hold anyone's files: a directory below them may
    // be the agent's, the shared directory itself never is (a clear would
    // take everyone's files and make it again without its sticky mode).
    const bool varTmp = parts.first() == QLatin1String("var") && parts.size() >= 2 && parts.at(1) == QLatin1String("tmp");
    if ((parts.size() == 1 && parts.first() == QLatin1String("tmp")) || (varTmp && parts.size() == 2))
        return QStringLiteral("it is the shared temporary directory %1").arg(cleaned);
    if (isSystemTop(parts.first())) {
        if (varTmp)
            return QString();
        return parts.size() == 1 ? QStringLiteral("it is the system directory %1").arg(top)
                                 : QStringLiteral("it lies in the system tree %1").arg(top);
    }
    if (parts.first() == QLatin1String("vmfs") && parts.size() <= 3) {
        if (parts.size() == 3 && parts.at(1) == QLatin1String("volumes"))
            return QStringLiteral("it is the top directory of the datastore %1").arg(parts.at(2));
        if (parts.size() <= 2)
            return QStringLiteral("it is %1 or lies on the way to the datastores").arg(cleaned);
    }
    if (isOnTheWayTo(cleaned, INSTALL_DIRECTORY_BASE))
        return QStringLiteral("it is %1 or lies on the way to it").arg(INSTALL_DIRECTORY_BASE);
    if (isOnTheWayToInstallDirectory(cleaned))
        return QStringLiteral("it is pevra's installation directory, one of its own directories or lies on the "
                              "way to them");
    return ownTreeReason(cleaned);
}

// Where the path leads once every link is followed, as a system path. A
// path that does not exist (yet) leads where its nearest existing ancestor
// leads, with the missing names below it: that is where a directory made
// for it would appear ("/data/link/new" with "/data/link" -> "/etc" leads to
// "/etc/new").
QString canonicalSystemPath(const QString &path)
{
    QString existing = CSystemPath::resolve(QDir::cleanPath(path));
    QStringList missing;
    QString canonical = QFileInfo(existing).canonicalFilePath();
    while (canonical.isEmpty()) {
        const int cut = existing.lastIndexOf(QLatin1Char('/'));
        if (cut < 0)
            return QString();
        missing.prepend(existing.mid(cut + 1));
        existing = cut == 0 ? QStringLiteral("/") : existing.left(cut);
        canonical = QFileInfo(existing).canonicalFilePath();
        if (canonical.isEmpty() && existing == QLatin1String("/"))
            return QString();
    }
    const QString root = CSystemPath::root();
    const QString canonicalRoot = root.isEmpty() ? QString() : QFileInfo(root).canonicalFilePath();
    // A link leading out of the prefixed tree is judged by its own target.
    if (!canonicalRoot.isEmpty())
        canonical = CSystemPath::systemPathOf(canonical, canonicalRoot);
    if (missing.isEmpty())
        return canonical;
    return QDir::cleanPath(canonical + QLatin1Char('/') + missing.join(QLatin1Char('/')));
}

QString markerPath(const QString &path)
{
    return CSystemPath::resolve(QDir::cleanPath(path)) + QLatin1Char('/') + QLatin1String(kMarkerName);
}

// The marker counts only as a plain file: a link of that name could be
// anyone's.
bool holdsMarker(const QString &path)
{
    return CDirectoryHandle::kindOfPath(markerPath(path)) == CDirectoryHandle::File;
}

// The directory's entries, hidden ones included.
QStringList entriesOf(const QString &path)
{
    return QDir(CSystemPath::resolve(QDir::cleanPath(path)))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool holdsOnlyTheMarker(const QString &path)
{
    const QStringList entries = entriesOf(path);
    return entries.isEmpty() || (entries == QStringList{QLatin1String(kMarkerName)} && holdsMarker(path));
}

bool isDirectory(const QString &path)
{
    return CDirectoryHandle::kindOfPath(CSystemPath::resolve(QDir::cleanPath(path))) == CDirectoryHandle::Directory;
}

// One of the relative entries is there as a file or a directory of its own
// (a link of that name could lead anywhere).
bool holdsAnyOf(const QString &path, const QStringList &entries)
{
    const QString base = CSystemPath::resolve(QDir::cleanPath(path)) + QLatin1Char('/');
    for (const QString &entry : entries) {
        const CDirectoryHandle::Kind kind = CDirectoryHandle::kindOfPath(base + entry);
        if (!entry.isEmpty() && (kind == CDirectoryHandle::File || kind == CDirectoryHandle::Directory))
            return true;
    }
    return false;
}

} // namespace

QString stagingDirectoryPathRefusal(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return QStringLiteral("it is not an absolute path");
    if (path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QStringLiteral("the path holds \"..\"");
    const QString reason = systemTreeReason(QDir::cleanPath(path));
    if (!reason.isEmpty())
        return reason;
    const QString canonical = canonicalSystemPath(path);
    if (canonical.isEmpty())
        return QString();
    const QString real = systemTreeReason(canonical);
    if (real.isEmpty())
        return QString();
    return QStringLiteral("it leads to %1 and %2").arg(canonical, real);
}

bool isSafeStagingDirectory(const QString &path)
{
    return stagingDirectoryPathRefusal(path).isEmpty();
}

QString stagingDirectoryRefusal(const QString &path)
{
    const QString reason = stagingDirectoryPathRefusal(path);
    if (!reason.isEmpty())
        return reason;
    if (!QFileInfo(CSystemPath::resolve(QDir::cleanPath(path))).isDir() || holdsMarker(path) ||
        entriesOf(path).isEmpty())
        return QString();
    return QStringLiteral("it holds files that pevra did not put there (it has no %1 entry and is not empty)")
        .arg(QLatin1String(kMarkerName));
}

QString stagingDirectoryRefusalAdvice(const QString &path, const QString &reason)
{
    return QStringLiteral("Staging directory %1 is left as it is: %2. Set STAGINGDIRECTORY to a new or empty "
                          "directory, or move the files that are not pevra's out of it")
        .arg(path, reason);
}

QString stagingDirectoryMarkerName()
{
    return QLatin1String(kMarkerName);
}

bool markStagingDirectory(const QString &path)
{
    if (!isSafeStagingDirectory(path) || !isDirectory(path))
        return false;
    if (holdsMarker(path))
        return true;
    // No link is followed and nothing of anyone else's is overwritten: a
    // marker that is not a plain file already makes the directory foreign.
    const QByteArray name = QFile::encodeName(markerPath(path));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        STAGING_CHECK_LOG(CLogger::Warn, QStringLiteral("Could not mark staging directory %1").arg(path));
        return false;
    }
    const qsizetype length = sizeof(kMarkerText) - 1;
    const bool written = ::write(fd, kMarkerText, length) == length;
    return ::close(fd) == 0 && written;
}

bool markStagingDirectoryIfEmpty(const QString &path)
{
    return isDirectory(path) && holdsOnlyTheMarker(path) && markStagingDirectory(path);
}

bool clearStagingDirectory(const QString &path)
{
    const QString reason = stagingDirectoryRefusal(path);
    if (!reason.isEmpty()) {
        STAGING_CHECK_LOG(CLogger::Error, QStringLiteral("Refusing to clear staging directory %1: %2").arg(path, reason));
        return false;
    }
    const bool cleared = CGlobal::recreateDirectory(path);
    if (cleared)
        markStagingDirectory(path);
    return cleared;
}

bool removeStagingDirectory(const QString &path, QString &reason)
{
    reason = stagingDirectoryRefusal(path);
    if (!reason.isEmpty()) {
        STAGING_CHECK_LOG(CLogger::Error,
                          QStringLiteral("Refusing to remove previous staging directory %1: %2").arg(path, reason));
        return false;
    }
    if (CGlobal::removeDirectoryTree(path))
        return true;
    // The tree removal leaves hidden entries, the marker among them; once it
    // is the last one, the directory is ours alone and goes with it.
    if (!isDirectory(path) || !holdsOnlyTheMarker(path))
        return false;
    const QString real = CSystemPath::resolve(QDir::cleanPath(path));
    QFile::remove(markerPath(path));
    return QDir().rmdir(real);
}

void adoptStagingDirectory(const QString &storedPath, const QStringList &stagedEntries)
{
    const QString stamp = CSystemPath::resolve(QString::fromLatin1(kAdoptionStamp));
    if (QFileInfo::exists(stamp))
        return;
    const QString reason = stagingDirectoryPathRefusal(storedPath);
    if (storedPath.isEmpty() || !isDirectory(storedPath)) {
        // Nothing an earlier version staged into: the directory is made and
        // marked when it is first used.
    } else if (!reason.isEmpty()) {
        STAGING_CHECK_LOG(CLogger::Error, QStringLiteral("The stored staging directory %1 is not taken on: %2")
                                              .arg(storedPath, reason));
    } else if (!holdsAnyOf(storedPath, stagedEntries)) {
        // The stored value may name a directory no stage ever used (one the
        // controller's record carried over from elsewhere): it stays the
        // user's; an empty one needs no marker to be cleared.
        if (!entriesOf(storedPath).isEmpty())
            STAGING_CHECK_LOG(CLogger::Warn,
                              QStringLiteral("The stored staging directory %1 is not taken on: it holds no files "
                                             "of an earlier stage")
                                  .arg(storedPath));
    } else if (markStagingDirectory(storedPath)) {
        STAGING_CHECK_LOG(CLogger::Info,
                          QStringLiteral("The stored staging directory %1 is taken on as pevra's own").arg(storedPath));
    }
    QDir().mkpath(QFileInfo(stamp).path());
    QFile file(stamp);
    if (file.open(QIODevice::WriteOnly))
        file.write(QStringLiteral("%1\n%2\n").arg(PROGRAM_VERSION_FULL, storedPath).toUtf8());
}

QString formerStagingDirectory()
{
    return INSTALL_DIRECTORY_BASE + QLatin1Char('/') + INSTALL_DIRECTORY_NAME + QLatin1Char('/') +
           STAGING_DIRECTORY_NAME;
}
