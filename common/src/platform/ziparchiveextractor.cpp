#include "platform/ziparchiveextractor.h"

#include "logger/log.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <minizip/unzip.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int NAME_BUFFER_SIZE = CZipArchiveExtractor::MaximumNameLength + 1;
constexpr unsigned READ_CHUNK_SIZE = 64 * 1024;
constexpr int TEMPORARY_NAME_ATTEMPTS = 16;

struct ArchiveCloser
{
    void operator()(void *archive) const { unzClose(archive); }
};
using Archive = std::unique_ptr<void, ArchiveCloser>;

struct Entry
{
    QByteArray name;      // at most MaximumNameLength bytes
    qulonglong nameLength; // as the archive gives it
    qulonglong size;
};

bool readEntryInformation(unzFile archive, Entry &entry)
{
    unz_file_info64 information;
    char name[NAME_BUFFER_SIZE] = {};
    if (unzGetCurrentFileInfo64(archive, &information, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    entry.nameLength = information.size_filename;
    entry.name = QByteArray(name, static_cast<int>(qMin<qulonglong>(information.size_filename, CZipArchiveExtractor::MaximumNameLength)));
    entry.size = information.uncompressed_size;
    return true;
}

QString nameText(const QByteArray &name)
{
    return QString::fromUtf8(name);
}

QString refusalReason(CZipArchiveExtractor::NameCheck check)
{
    switch (check) {
    case CZipArchiveExtractor::NameEmpty:
        return QStringLiteral("it has no name");
    case CZipArchiveExtractor::NameTooLong:
        return QStringLiteral("its name is longer than %1 bytes").arg(CZipArchiveExtractor::MaximumNameLength);
    case CZipArchiveExtractor::NameHoldsNul:
        return QStringLiteral("its name holds a NUL byte");
    case CZipArchiveExtractor::NameAbsolute:
    case CZipArchiveExtractor::NameLeavesDestination:
        return QStringLiteral("its name leads outside the destination");
    case CZipArchiveExtractor::NameAccepted:
        break;
    }
    return QString();
}

// Every name is looked at before the first byte is written, so a hostile
// archive leaves no trace at all.
bool allNamesAccepted(unzFile archive, const QString &archivePath)
{
    int status = unzGoToFirstFile(archive);
    while (status == UNZ_OK) {
        Entry entry;
        if (!readEntryInformation(archive, entry))
            break;
        const CZipArchiveExtractor::NameCheck check = entry.nameLength > CZipArchiveExtractor::MaximumNameLength
                                                          ? CZipArchiveExtractor::NameTooLong
                                                          : CZipArchiveExtractor::checkEntryName(entry.name);
        if (check != CZipArchiveExtractor::NameAccepted) {
            PEVRA_LOG(CLogger::Error, QStringLiteral("Refusing the zip file %1: its entry [%2] is not extracted, %3")
                                          .arg(archivePath, nameText(entry.name), refusalReason(check)));
            return false;
        }
        status = unzGoToNextFile(archive);
    }
    if (status == UNZ_END_OF_LIST_OF_FILE)
        return true;
    PEVRA_LOG(CLogger::Error, QStringLiteral("Unable to read the entries of the zip file %1").arg(archivePath));
    return false;
}

// An open descriptor, closed with the object.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

constexpr int DIRECTORY_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The directory parts of an entry name, without empty and "." parts. Names
// stay the archive's bytes, so every entry lands on a file name of its own.
QList<QByteArray> directoryParts(const QByteArray &name, bool withLastPart)
{
    QList<QByteArray> parts;
    const QList<QByteArray> pieces = name.split('/');
    const int count = withLastPart ? pieces.size() : pieces.size() - 1;
    for (int i = 0; i < count; ++i) {
        if (!pieces.at(i).isEmpty() && pieces.at(i) != ".")
            parts << pieces.at(i);
    }
    return parts;
}

// Opens the directory the parts name below top, creating what is missing;
// a part that exists as anything but a directory (a link included) fails.
bool enterDirectories(int top, const QList<QByteArray> &parts, Descriptor &result)
{
    result.reset(::openat(top, ".", DIRECTORY_FLAGS));
    for (const QByteArray &part : parts) {
        if (!result.isOpen())
            return false;
        struct stat information;
        if (::fstatat(result.get(), part.constData(), &information, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            ::mkdirat(result.get(), part.constData(), 0777);
        result.reset(::openat(result.get(), part.constData(), DIRECTORY_FLAGS | O_NOFOLLOW));
    }
    return result.isOpen();
}

// A file of the process's own in the directory: created exclusively, so an
// existing file or link under the same name is never opened.
int createTemporaryFile(int directory, QByteArray &name)
{
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        name = ".pevra-unzip-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        const int fd = ::openat(directory, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool writeAll(int fd, const char *data, int length, qint64 &written)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
        data += n;
        length -= static_cast<int>(n);
    }
    return true;
}

// One extraction: the open archive, the destination held open, and the
// entry being worked on.
class Extraction
{
public:
    Extraction(unzFile archive, const QString &archivePath, const QString &destination, int top)
        : m_archive(archive), m_archivePath(archivePath), m_destination(destination), m_top(top),
          m_buffer(READ_CHUNK_SIZE)
    {
    }

    bool extractCurrentEntry();

private:
    bool extractDirectory();
    bool extractFile();
    // Reads the rest of the entry, handing each piece to sink;
    // false when the sink refused a piece.
    template <typename Sink>
    bool readEntry(Sink sink);
    bool readCompletely() const;
    bool closeEntry();
    void discardTemporary();

    unzFile m_archive;
    const QString &m_archivePath;
    const QString &m_destination;
    int m_top;
    std::vector<char> m_buffer;
    Entry m_entry;
    bool m_entryOpen = false;
    qint64 m_read = 0;
    QByteArray m_temporaryName;
};

bool Extraction::extractCurrentEntry()
{
    m_read = 0;
    if (unzOpenCurrentFile(m_archive) != UNZ_OK || !readEntryInformation(m_archive, m_entry)) {
        unzCloseCurrentFile(m_archive);
        PEVRA_LOG(CLogger::Error, QStringLiteral("Unable to read an entry of the zip file %1").arg(m_archivePath));
        return false;
    }
    m_entryOpen = true;
    bool ok = true;
    if (m_entry.size > static_cast<qulonglong>(INT_MAX)) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Memory allocation failure"));
        ok = false;
    }
    if (ok)
        ok = m_entry.name.endsWith('/') ? extractDirectory() : extractFile();
    if (m_entryOpen)
        unzCloseCurrentFile(m_archive);
    m_entryOpen = false;
    return ok;
}

template <typename Sink>
bool Extraction::readEntry(Sink sink)
{
    for (;;) {
        const int n = unzReadCurrentFile(m_archive, m_buffer.data(), READ_CHUNK_SIZE);
        if (n <= 0)
            return true; // the end, or damage the byte count shows
        m_read += n;
        if (!sink(m_buffer.data(), n))
            return false;
    }
}

bool Extraction::readCompletely() const
{
    if (static_cast<qulonglong>(m_read) == m_entry.size)
        return true;
    PEVRA_LOG(CLogger::Error, QStringLiteral("Only %1 bytes are read from %2 whereas actual file size is %3")
                                  .arg(QString::number(m_read), nameText(m_entry.name), QString::number(m_entry.size)));
    return false;
}

// The checksum is known once every byte went through.
bool Extraction::closeEntry()
{
    m_entryOpen = false;
    if (unzCloseCurrentFile(m_archive) == UNZ_OK)
        return true;
    PEVRA_LOG(CLogger::Error, QStringLiteral("The zip entry %1 does not match its checksum").arg(nameText(m_entry.name)));
    return false;
}

bool Extraction::extractDirectory()
{
    if (!readEntry([](const char *, int) { return true; }) || !readCompletely() || !closeEntry())
        return false;
    const QString name = nameText(m_entry.name.left(m_entry.name.size() - 1));
    Descriptor directory;
    if (enterDirectories(m_top, directoryParts(m_entry.name, true), directory))
        return true;
    PEVRA_LOG(CLogger::Error, QStringLiteral("Failed to create sub directory [%1] inside %2").arg(name, m_destination));
    return false;
}

bool Extraction::extractFile()
{
    const QString path = m_destination + QLatin1Char('/') + nameText(m_entry.name);
    const int fd = createTemporaryFile(m_top, m_temporaryName);
    if (fd < 0) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Failed to open %1 for writing").arg(path));
        return false;
    }
    qint64 written = 0;
    const bool wrote = readEntry([fd, &written](const char *data, int length) { return writeAll(fd, data, length, written); });
    const bool closed = ::close(fd) == 0;
    if (!wrote || !closed) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Only %1 bytes are written to %2 whereas actual file size is %3")
                                      .arg(QString::number(written), nameText(m_entry.name), QString::number(m_read)));
        discardTemporary();
        return false;
    }
    if (!readCompletely() || !closeEntry()) {
        discardTemporary();
        return false;
    }

    const QList<QByteArray> parents = directoryParts(m_entry.name, false);
    Descriptor parent;
    if (!enterDirectories(m_top, parents, parent)) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Failed to create directory with absolute path %1")
                                      .arg(m_destination + QLatin1Char('/') + nameText(QByteArray(parents.join('/')))));
        PEVRA_LOG(CLogger::Error, QStringLiteral("Failed to open %1 for writing").arg(path));
        discardTemporary();
        return false;
    }
    // rename replaces a file or a link of that name; a directory stays.
    const QByteArray leaf = m_entry.name.mid(m_entry.name.lastIndexOf('/') + 1);
    if (::renameat(m_top, m_temporaryName.constData(), parent.get(), leaf.constData()) != 0) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Failed to open %1 for writing").arg(path));
        discardTemporary();
        return false;
    }
    return true;
}

void Extraction::discardTemporary()
{
    ::unlinkat(m_top, m_temporaryName.constData(), 0);
}

} // namespace

CZipArchiveExtractor::NameCheck CZipArchiveExtractor::checkEntryName(const QByteArray &name)
{
    if (name.isEmpty())
        return NameEmpty;
    if (name.size() > MaximumNameLength)
        return NameTooLong;
    if (name.contains('\0'))
        return NameHoldsNul;
    if (name.startsWith('/'))
        return NameAbsolute;
    for (const QByteArray &part : name.split('/')) {
        if (part == "..")
            return NameLeavesDestination;
    }
    return NameAccepted;
}

int CZipArchiveExtractor::extract(const QString &archivePath, const QString &destination)
{
    const Archive archive(unzOpen64(CSystemPath::resolve(archivePath).toUtf8().constData()));
    if (!archive) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Unable to open the zip file %1").arg(archivePath));
        return 1;
    }
    // An archive without entries has nothing to extract and gives 1, as
    // the failure to open its first entry always did.
    unz_global_info64 global;
    if (unzGetGlobalInfo64(archive.get(), &global) != UNZ_OK || global.number_entry == 0)
        return 1;
    if (!allNamesAccepted(archive.get(), archivePath))
        return 1;

    const QString real = CSystemPath::resolve(destination);
    QDir().mkpath(real);
    const Descriptor top(::open(QFile::encodeName(real).constData(), DIRECTORY_FLAGS));
    if (!top.isOpen()) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Failed to create directory with absolute path %1").arg(destination));
        return 1;
    }
    Extraction extraction(archive.get(), archivePath, destination, top.get());
    int status = unzGoToFirstFile(archive.get());
    while (status == UNZ_OK) {
        if (!extraction.extractCurrentEntry())
            return 1;
        status = unzGoToNextFile(archive.get());
    }
    if (status == UNZ_END_OF_LIST_OF_FILE)
        return 0;
    PEVRA_LOG(CLogger::Error, QStringLiteral("Unable to read the entries of the zip file %1").arg(archivePath));
    return 1;
}
