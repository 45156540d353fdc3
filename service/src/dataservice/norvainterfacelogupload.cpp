// The update manager's gathered logs left in the controller's BLOB store
// namespace "tmp": a chunk count, then the archive in chunks of at most
// 15280 bytes, each written from a file, since a BLOB write takes a path.
#include "dataservice/norvainterface.h"

#include "constants/controllerops.h"
#include "dataservice/norvainterfacesupport.h"
#include "dataservice/offlineloggathering.h"
#include "platform/systempath.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace {

// Gathers the logs into an archive and stores it in pieces through BLOB commands, with the number
// of pieces under a key of its own. gatherOfflineLogs makes the archive and writes the count, then
// writeLogChunksToBlob writes the pieces under keys numbered from 0. As the count goes in ahead of
// the pieces, a failed write is answered by revertLogChunkCount, which overwrites the count with
// 0. A CountFile holds the number for a write command and must live until that command has run.
constexpr qint64 kChunkSize = 15280;
const QString kCountKey = QStringLiteral("FWU_ZRTRELMDETAILLOG_NCHUNKS");
const QString kChunkKey = QStringLiteral("FWU_ZRTRELMDETAILLOG_CHUNK");
const QString kListCommand = QStringLiteral("--list --namespace tmp");
const QString kChunkFileName = QStringLiteral("temp.txt");
const QString kCountFilePrefix = QStringLiteral("chunknumber");

QString writeCommand(const QString &key, const QString &path)
{
    return QStringLiteral("--write --key %1 --namespace tmp -f %2").arg(key, path);
}

QString deleteCommand(const QString &key)
{
    return QStringLiteral("--delete --key %1 --namespace tmp").arg(key);
}

// One BLOB command through the adapter; its output (a listing) in output.
int runBlobCommand(CNORVAAdapter *adapter, const QString &command, QByteArray *output = nullptr)
{
    if (!adapter)
        return 1;
    QByteArray response;
    QString etag;
    const int result = adapter->performOperation(CONTROLLER_OP_BLOB, command, response, etag, CHIntent());
    // The response is handed out after a failure as well, so a caller has to look at the result
    // before using it.
    if (output)
        *output = response;
    return result;
}

// The command line is cut into words at blanks: a path holding one would
// hand the BLOB store other words ("/a -f /etc/shadow").
bool holdsBlank(const QString &path)
{
    for (const QChar c : path) {
        if (c.isSpace())
            return true;
    }
    return false;
}

bool refusesPaths(const QString &stagingDirectory, const QString &archivePath)
{
    for (const QString &path : {stagingDirectory, archivePath}) {
        if (holdsBlank(path)) {
            NORVA_INTERFACE_LOG(CLogger::Error,
                                QStringLiteral("The path %1 holds a blank and cannot be handed to the blob store. "
                                               "There will not be any logs in the blob.")
                                    .arg(path));
            return true;
        }
    }
    return false;
}

// A count file of our own: a new private file in the log directory (never a
// fixed name in a directory anyone may write to), removed with this object.
class CountFile
{
public:
    CountFile() = default;
    CountFile(const CountFile &) = delete;
    CountFile &operator=(const CountFile &) = delete;
    ~CountFile()
    {
        if (!m_realPath.isEmpty())
            ::unlink(QFile::encodeName(m_realPath).constData());
    }

    // The path a failure names: the directory and the name's pattern.
    static QString pattern() { return CGlobal::logDirectoryPath() + QLatin1Char('/') + kCountFilePrefix + QStringLiteral("XXXXXX"); }

    // Makes the file and writes the count as decimal text without a newline. Call it once per
    // object: a second call would overwrite m_realPath, and the first file would no longer be
    // removed.
    bool create(qint64 count)
    {
        // mkstemp replaces the six X in place, so the path is held in a writable byte array and
        // the chosen name read back from it.
        QByteArray name = QFile::encodeName(CSystemPath::resolve(pattern()));
        const int descriptor = ::mkstemp(name.data());
        if (descriptor < 0)
            return false;
        // Set before the write, so that the destructor also removes a file whose write failed.
        m_realPath = QFile::decodeName(name);
        // The command gets the log directory as the program names it plus the name mkstemp chose,
        // while unlink needs the resolved path; the two can differ.
        m_systemPath = CGlobal::logDirectoryPath() + QLatin1Char('/') + QFileInfo(m_realPath).fileName();
        const QByteArray text = QByteArray::number(count);
        const bool written = ::write(descriptor, text.constData(), static_cast<size_t>(text.size())) == text.size();
        // close stands first in the condition, so the descriptor is released even when the write
        // fell short.
        return ::close(descriptor) == 0 && written;
    }

    // The path as the program names it, as the BLOB command carries it.
    QString systemPath() const { return m_systemPath; }

private:
    QString m_realPath;
    QString m_systemPath;
};

// Compares whole lines of the listing, ignoring case, so the key of chunk 1 is not mistaken for
// that of chunk 10.
bool containsKey(const QStringList &keys, const QString &key)
{
    return keys.contains(key, Qt::CaseInsensitive);
}

} // namespace

// Returns 0 when the count and the chunks are stored, 61 for a missing or empty archive, 62 when
// the count file cannot be made, 63 when the chunks cannot be written and 1 for the other
// failures.
int CNORVAInterface::gatherOfflineLogs(const QString &stagingDirectory, const QString &label)
{
    NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Started Generation of Gatherlogs for Offline : gatherOfflineLogs()\n"));
    QString archive;
    if (!gatherOfflineLogArchive(label, stagingDirectory, archive)) {
        NORVA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Unable to gatherlogs"));
        return 1;
    }
    const qint64 size = archive.isEmpty() ? 0 : QFileInfo(CSystemPath::resolve(archive)).size();
    if (size <= 0) {
        NORVA_INTERFACE_LOG(CLogger::Error, QStringLiteral("The gatherlogs were not correctly zipped. There will not be "
                                                           "any logs in the blob."));
        return 61;
    }
    if (refusesPaths(stagingDirectory, archive))
        return 1;
    // Whole chunks plus one for the rest: 40000 bytes give 40000 / 15280 = 2, plus 1, so chunks of
    // 15280, 15280 and 9440 bytes. An exact multiple ends in a chunk without bytes: 30560 also
    // gives 3.
    const qint64 count = size / kChunkSize + 1;
    // writeLogChunksToBlob takes an int, so a larger count is refused before the cast could change
    // its value.
    if (count > INT_MAX) {
        NORVA_INTERFACE_LOG(CLogger::Error, QStringLiteral("The gathered logs of %1 bytes are too large for the blob.")
                                                .arg(size));
        return 1;
    }
    NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("The Number of chunks to be written is %1").arg(count));

    // Lives to the end of the method, so the file still exists when the write command reads it.
    CountFile countFile;
    if (!countFile.create(count)) {
        NORVA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Unable to create %1 file. There will not be any logs in the "
                                                           "blob.")
                                                .arg(CountFile::pattern()));
        return 62;
    }
    QStringList keys;
    QByteArray listing;
    // A listing that fails leaves keys empty; nothing is deleted then, and the writes go ahead all
    // the same.
    if (runBlobCommand(m_adapter, kListCommand, &listing) == 0) {
        // The text ends at the first zero byte, so that bytes behind it do not become part of the
        // last key.
        const int end = listing.indexOf('\0');
        keys = QString::fromUtf8(end < 0 ? listing : listing.left(end)).split(QLatin1Char('\n'), Qt::KeepEmptyParts);
        if (containsKey(keys, kCountKey)) {
            const int deleted = runBlobCommand(m_adapter, deleteCommand(kCountKey));
            NORVA_INTERFACE_LOG(CLogger::Info,
                                QStringLiteral("Deleted FWU_ZRTRELMDETAILLOG_NCHUNKS, return code=%1").arg(deleted));
        }
    }
    if (runBlobCommand(m_adapter, writeCommand(kCountKey, countFile.systemPath())) != 0) {
        revertLogChunkCount();
        return 1;
    }
    NORVA_INTERFACE_LOG(CLogger::Info,
                        QStringLiteral("Written the number of chunks %1 to FWU_ZRTRELMDETAILLOG_NCHUNKS").arg(count));
    if (writeLogChunksToBlob(static_cast<int>(count), stagingDirectory, archive, keys) != 0) {
        NORVA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Writing of gatherlogs to Blob failed. Gatherlogs will not "
                                                           "have correct details."));
        return 63;
    }
    NORVA_INTERFACE_LOG(CLogger::Info,
                        QStringLiteral("The Logs have been correctly written onto the blob. Gatherlogs successful."));
    return 0;
}

// Writes the chunks in order and stops at the first failure, with the count set back to 0. The
// refusals at the top return before any command is sent and leave the count alone. keys is the
// listing taken earlier and tells which old chunks to delete first.
int CNORVAInterface::writeLogChunksToBlob(int count, const QString &stagingDirectory, const QString &archivePath,
                                          const QStringList &keys)
{
    if (count <= 0) {
        NORVA_INTERFACE_LOG(CLogger::Error,
                            QStringLiteral("Number of chunks is Zero. Gatherlogs will not be written onto the blob"));
        return 1;
    }
    if (refusesPaths(stagingDirectory, archivePath))
        return 1;
    // With the count worked out by gatherOfflineLogs, one chunk means an archive shorter than
    // 15280 bytes, so no copy in the staging directory is needed.
    if (count == 1) {
        // The archive itself is the one chunk.
        const int result = runBlobCommand(m_adapter, writeCommand(kChunkKey + QLatin1Char('0'), archivePath));
        if (result != 0) {
            NORVA_INTERFACE_LOG(CLogger::Error, QStringLiteral("The write operation has failed. Reverting changes, "
                                                               "Gatherlogs operation failed"));
            revertLogChunkCount();
        }
        return result;
    }
    // Gives the failures below one ending: log, revert the count, return 1. It does not touch the
    // chunk file.
    const auto fail = [this](const QString &message) {
        NORVA_INTERFACE_LOG(CLogger::Error, message);
        revertLogChunkCount();
        return 1;
    };
    QFile archive(CSystemPath::resolve(archivePath));
    if (!archive.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Unable to open %1. Reverting changes, Gatherlogs operation failed").arg(archivePath));
    const QString chunkPath = stagingDirectory + QLatin1Char('/') + kChunkFileName;
    QByteArray buffer(static_cast<int>(kChunkSize), Qt::Uninitialized);
    for (int index = 0; index < count; ++index) {
        QFile chunk(CSystemPath::resolve(chunkPath));
        if (chunk.exists())
            chunk.remove();
        if (!chunk.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(QStringLiteral("Unable to create %1 for the chunk numbered %2. Reverting changes, Gatherlogs "
                                       "operation failed")
                            .arg(chunkPath)
                            .arg(index));
        // The position is set from the index in each round, in 64 bits because kChunkSize is a
        // qint64: chunk 2 starts at 30560. A failed seek becomes -1 and is handled like a failed
        // read.
        const qint64 read = archive.seek(index * kChunkSize) ? archive.read(buffer.data(), kChunkSize) : -1;
        if (read < 0) {
            chunk.close();
            chunk.remove();
            return fail(QStringLiteral("Reading the chunk numbered %1 from %2 failed. Reverting changes, Gatherlogs "
                                       "operation failed")
                            .arg(index)
                            .arg(archivePath));
        }
        // Zero bytes means the end of the archive was reached. The empty file is still stored, so
        // the number of chunks agrees with the count already written.
        if (read == 0) {
            NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Reading from original file failed"));
        } else {
            NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Read %1 bytes from original file").arg(read));
            // Just the bytes read are written, since after a short read the buffer still holds the
            // previous chunk behind them.
            if (chunk.write(buffer.constData(), read) != read) {
                chunk.close();
                chunk.remove();
                return fail(QStringLiteral("Writing %1 for the chunk numbered %2 failed. Reverting changes, "
                                           "Gatherlogs operation failed")
                                .arg(chunkPath)
                                .arg(index));
            }
        }
        // QFile buffers its writes, so the file is closed before the store reads it by path;
        // otherwise the end of the chunk could be missing.
        chunk.close();
        const QString key = kChunkKey + QString::number(index);
        if (containsKey(keys, key)) {
            const int deleted = runBlobCommand(m_adapter, deleteCommand(key));
            NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Deleted %1, return code=%2").arg(key).arg(deleted));
        }
        if (runBlobCommand(m_adapter, writeCommand(key, chunkPath)) != 0)
            return fail(QStringLiteral("The write operation numbered %1 has failed. Reverting changes, Gatherlogs "
                                       "operation failed")
                            .arg(index));
        NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("The Write operation numbered %1 is successful to blob").arg(index));
        chunk.remove();
    }
    return 0;
}

// Stores 0 in place of the count; chunks already written are not deleted. A failure here is only
// logged, as the callers are already returning an error of their own.
void CNORVAInterface::revertLogChunkCount()
{
    // Has a unique name of its own, so it does not collide with the count file gatherOfflineLogs
    // still holds.
    CountFile countFile;
    if (!countFile.create(0)) {
        NORVA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Blob Write Error : Unable to revert changes back. Blob has "
                                                           "stale/incorrect data"));
        return;
    }
    NORVA_INTERFACE_LOG(CLogger::Info,
                        QStringLiteral("The absolute file path for the chunk size file is %1").arg(countFile.systemPath()));
    if (runBlobCommand(m_adapter, writeCommand(kCountKey, countFile.systemPath())) != 0)
        NORVA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Blob Write Error : Unable to revert changes back. Blob has "
                                                           "stale/incorrect data"));
    else
        NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Successfully reverted the content from Blob data."));
}

// With enabled false not even the adapter is built. The result of the gathering is not passed on,
// so a failure shows in the log alone.
void gatherLogsIntoZolBlobStore(const QString &applicationPath, bool enabled, bool adapterFlag, bool interfaceFlag)
{
    if (!enabled)
        return;
    // A pair of its own, destroyed interface first.
    CNORVAAdapter adapter(applicationPath, true, adapterFlag);
    CNORVAInterface dataService(&adapter, true, interfaceFlag);
    // The staging directory lies under the log directory, so a blank in that path ends the run at
    // refusesPaths.
    dataService.gatherOfflineLogs(CGlobal::logDirectoryPath() + QStringLiteral("/stagingdirectory"),
                                  QStringLiteral("Error"));
}
