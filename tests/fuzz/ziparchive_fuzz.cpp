// The zip reader on arbitrary archives, in a directory of its own per run.
//
// Input starting with 'R' is a list of entries instead ("name\ncontent\0"
// repeated), written as a real archive with minizip's writer: a round trip.
// Whatever the input, nothing may appear beside the archive and the
// destination, and an archive naming any unsafe entry must leave no
// destination at all. When the round trip succeeds, every file holds what
// its last entry of that name held.
#include "platform/global.h"
#include "platform/ziparchiveextractor.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

#include <minizip/zip.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString makeWorkDirectory()
{
    QByteArray pattern = QDir::tempPath().toUtf8() + "/ziparchive-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    return QString::fromUtf8(pattern);
}

// The place a name lands on: without empty and "." parts, so "a/./b" and
// "a//b" are one file.
QByteArray placeOf(const QByteArray &name)
{
    QList<QByteArray> parts;
    for (const QByteArray &part : name.split('/')) {
        if (!part.isEmpty() && part != ".")
            parts << part;
    }
    return parts.join('/');
}

QByteArray readFile(const QByteArray &path)
{
    QByteArray content;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "(missing)";
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<int>(n));
    ::close(fd);
    return content;
}

bool writeArchiveFrom(const QByteArray &entries, const QString &path, QMap<QByteArray, QByteArray> &files,
                      bool &anyRefused)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    int at = 0;
    while (at < entries.size()) {
        const int nameEnd = entries.indexOf('\n', at);
        if (nameEnd < 0)
            break;
        const int contentEnd = entries.indexOf('\0', nameEnd + 1);
        // What the writer's C interface sees: the name up to any NUL.
        const QByteArray name(entries.mid(at, nameEnd - at).constData());
        const QByteArray content = entries.mid(nameEnd + 1, contentEnd < 0 ? -1 : contentEnd - nameEnd - 1);
        at = contentEnd < 0 ? entries.size() : contentEnd + 1;
        zip_fileinfo info = {};
        if (zipOpenNewFileInZip(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK)
            continue;
        zipWriteInFileInZip(zip, content.constData(), static_cast<unsigned>(content.size()));
        zipCloseFileInZip(zip);
        anyRefused = anyRefused || CZipArchiveExtractor::checkEntryName(name) != CZipArchiveExtractor::NameAccepted;
        if (!name.endsWith('/'))
            files.insert(placeOf(name), content);
    }
    return zipClose(zip, nullptr) == ZIP_OK;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString work = makeWorkDirectory();
    const QString archive = work + QStringLiteral("/archive.zip");
    const QString destination = work + QStringLiteral("/out");

    const bool roundTrip = input.startsWith('R');
    QMap<QByteArray, QByteArray> files;
    bool anyRefused = false;
    if (roundTrip) {
        if (!writeArchiveFrom(input.mid(1), archive, files, anyRefused)) {
            QDir(work).removeRecursively();
            return 0;
        }
    } else {
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size())
            std::abort();
    }

    const int result = CGlobal::extractZipArchive(archive, destination);

    const QStringList beside = QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : beside) {
        if (name != QStringLiteral("archive.zip") && name != QStringLiteral("out"))
            std::abort();
    }
    if (anyRefused && (result != 1 || QFileInfo::exists(destination)))
        std::abort();
    if (roundTrip && result == 0) {
        // Names are bytes on disk as in the archive.
        const QByteArray out = QFile::encodeName(destination) + '/';
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (readFile(out + it.key()) != it.value())
                std::abort();
        }
    }
    QDir(work).removeRecursively();
    return 0;
}
