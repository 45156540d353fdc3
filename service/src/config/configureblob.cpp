// The configure scripts' way from the controller's BLOB store into the
// configure staging folder: one copy per listed key, and the join of a
// chunked script into one file.
#include "config/configurecommandexecutor.h"

#include "config/configureexecutorlog.h"
#include "platform/systempath.h"
#include "zol/norvaadapter.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

using namespace configureexecutor;

namespace {

const QString kBlobOperation = QStringLiteral("zrgooey");
constexpr qint64 kCopyBlockBytes = 1 << 20;

// Appends the whole file at realPath to target; false when it cannot be
// read or written.
bool appendFile(const QString &realPath, QSaveFile &target)
{
    QFile chunk(realPath);
    if (!chunk.open(QIODevice::ReadOnly))
        return false;
    while (!chunk.atEnd()) {
        const QByteArray block = chunk.read(kCopyBlockBytes);
        if (block.isEmpty() && chunk.error() != QFileDevice::NoError)
            return false;
        if (target.write(block) != block.size())
            return false;
    }
    return chunk.error() == QFileDevice::NoError;
}

} // namespace

bool CConfigureCommandExecutor::isSafeBlobNamespace(const QString &nameSpace)
{
    static const QRegularExpression word(QStringLiteral("\\A[A-Za-z0-9_.-]+\\z"));
    return word.match(nameSpace).hasMatch();
}

int CConfigureCommandExecutor::runBlobCommand(const QString &arguments, QByteArray &response)
{
    if (!m_adapter)
        return 1;
    QString etag;
    return m_adapter->performOperation(kBlobOperation, arguments, response, etag, CHIntent());
}

QString CConfigureCommandExecutor::getConfigureStagingPath() const
{
    return CGlobal::tempDirectoryPath() + QStringLiteral("/stagingdirectory");
}

QString CConfigureCommandExecutor::copyFileFromBlob(const QString &key, const QString &stagingFolder)
{
    if (key.isEmpty()) {
        CONFIGURE_LOG(CLogger::Error, QStringLiteral("Copying of file %1 from Blob failed").arg(key));
        return QString();
    }
    // A failed read shows later, as a missing chunk or script.
    QByteArray unused;
    runBlobCommand(QStringLiteral("--read --key ") + key + QStringLiteral(" --namespace tmp -f ") + stagingFolder + key,
                   unused);
    return stagingFolder + key;
}

int CConfigureCommandExecutor::aggregateChunkFiles(const QString &type, const QString &stagingFolder,
                                                   const QStringList &files)
{
    const QString target = sameText(type, "STORAGE") ? QStringLiteral("localStorageActuatorZIP")
                                                     : QStringLiteral("biosActuatorZIP");
    if (files.isEmpty()) {
        CONFIGURE_LOG(CLogger::Error, QStringLiteral("Copy from Blob failed. No matching file found in staging path"));
        return 1;
    }
    if (files.size() == 1) {
        CONFIGURE_LOG(CLogger::Info, QStringLiteral("Aggregation of files not needed. Only a single file present"));
        return 0;
    }
    // Textual order: chunk 10 comes before chunk 2, as the chunks were cut.
    QStringList sorted = files;
    std::sort(sorted.begin(), sorted.end());
    const QString targetPath = stagingFolder + target;
    // The join is written under a temporary name and renamed over the
    // target only when whole, so an unnumbered chunk named like the target
    // is read before it is replaced.
    QSaveFile joined(CSystemPath::resolve(targetPath));
    bool ok = joined.open(QIODevice::WriteOnly);
    for (const QString &chunk : sorted) {
        if (!ok)
            break;
        ok = appendFile(CSystemPath::resolve(chunk), joined);
    }
    ok = ok && joined.commit();
    if (!ok) {
        joined.cancelWriting();
        CONFIGURE_LOG(CLogger::Error,
                      QStringLiteral("Aggregation of chunks failed for %1. Command used is %2. Configure operation will "
                                     "fail")
                          .arg(target, QStringLiteral("cat  %1 > %2").arg(sorted.join(QLatin1Char(' ')), targetPath)));
        return 1;
    }
    CONFIGURE_LOG(CLogger::Info, QStringLiteral("Aggregation of files done. File created in staging directory"));
    return 0;
}
