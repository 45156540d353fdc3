// The BLOB store's listing of namespace "tmp", as the controller answers
// "--list", driving a whole log upload of an archive of two full chunks
// (named by a log-gathering script of this target's own, beside the
// executable):
// whatever the listing holds, only keys it lists are deleted, and only the
// upload's own; the count "3" is written before the chunks, the chunks in
// order hold the archive byte for byte, and neither the count file nor the
// chunk file is left behind.
#include "fuzzsupport.h"

#include "dataservice/norvainterface.h"
#include "platform/global.h"
#include "platform/clock.h"
#include "platform/systempath.h"
#include "zol/norvaadapter.h"
#include "zol/redfishlib.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

const QString kStaging = QStringLiteral("/opt/pevra/tmp/stagingdirectory");
const QString kApplication = QStringLiteral("/opt/pevra/bin");
// The archive under the name the gathering gives it: the script names
// "TRELM_PEVRA_Logs_f_1.tar.gz", which is not there, so the rename fails
// and the path names this file, on every input alike.
const QString kArchive = QStringLiteral("/opt/pevra/bin/Stage_TRELM_PEVRA_Logs_f_1.tar.gz");
const QByteArray kScript = "#!/bin/sh\necho \"Logs are collected at $PWD/TRELM_PEVRA_Logs_f_1.tar.gz\"\n";
const QString kCountKey = QStringLiteral("FWU_ZRTRELMDETAILLOG_NCHUNKS");
const QString kChunkKey = QStringLiteral("FWU_ZRTRELMDETAILLOG_CHUNK");
constexpr int kChunks = 3;

// A BLOB command as sent, with the content of the file a write named at
// the time it was sent.
struct Command
{
    QString line;
    QByteArray content;
};

struct Store
{
    QByteArray listing;
    std::vector<Command> commands;
};

QByteArray fileContent(const QString &path)
{
    QFile file(CSystemPath::resolve(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The controller client: every BLOB command succeeds, "--list" answers the
// listing; the type is one that needs no session.
class BlobClient : public CRedfishLib
{
public:
    explicit BlobClient(Store &store)
        : CRedfishLib(QString(), QString(), true, QString(), QString(), QString(), Start::MaterialOnly), m_store(store)
    {
    }
    bool isZolTypeDetected() override { return true; }
    bool isZolSevenOrLater() override { return false; }
    int executeRedfishCall(const QString &operation, const QString &link, const QString &, QByteArray &output,
                           QString &, int) override
    {
        if (operation != QLatin1String("zrgooey"))
            return 1;
        Command command{link, QByteArray()};
        const int file = link.indexOf(QLatin1String(" -f "));
        if (file >= 0)
            command.content = fileContent(link.mid(file + 4));
        m_store.commands.push_back(command);
        if (link.startsWith(QLatin1String("--list")))
            output = m_store.listing;
        return 0;
    }

private:
    Store &m_store;
};

class BlobAdapter : public CNORVAAdapter
{
public:
    explicit BlobAdapter(Store &store) : CNORVAAdapter(QStringLiteral("/opt/pevra/bin"), false, false), m_store(store) {}

protected:
    std::unique_ptr<CRedfishLib> newRedfishLib(const QString &, const QString &, bool, const QString &, const QString &,
                                               const QString &) override
    {
        return std::unique_ptr<CRedfishLib>(new BlobClient(m_store));
    }

private:
    Store &m_store;
};

QByteArray archiveBytes()
{
    QByteArray bytes(kChunks * 15280 - 15280, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) % 256);
    return bytes;
}

// The keys as the upload reads the listing: up to the first NUL, one a line.
QStringList listedKeys(const QByteArray &listing)
{
    const int end = listing.indexOf('\0');
    return QString::fromUtf8(end < 0 ? listing : listing.left(end)).split(QLatin1Char('\n'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::TemporaryRoot();
    CClock::setFunctions(CClock::NowFunction(), [](qint64) {});
    static const QByteArray archive = [] {
        fuzzsupport::Check(QDir().mkpath(CSystemPath::resolve(kStaging)), "the staging directory");
        fuzzsupport::Check(QDir().mkpath(CSystemPath::resolve(kApplication)), "the application directory");
        QFile script(CSystemPath::resolve(kApplication + QStringLiteral("/gatherlogs.sh")));
        fuzzsupport::Check(script.open(QIODevice::WriteOnly) && script.write(kScript) == kScript.size()
                               && script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner),
                           "the script");
        QFile file(CSystemPath::resolve(kArchive));
        const QByteArray bytes = archiveBytes();
        fuzzsupport::Check(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(), "the archive");
        return bytes;
    }();
    CGlobal::setApplicationDirectoryPath(CSystemPath::resolve(kApplication));
    Store store;
    store.listing = QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size));
    int result = 1;
    {
        BlobAdapter adapter(store);
        CNORVAInterface dataService(&adapter, true, false);
        result = dataService.gatherOfflineLogs(kStaging, QStringLiteral("Stage"));
    }
    const std::string detail = fuzzsupport::Bytes(data, size);
    fuzzsupport::Check(result == 0, "every command succeeds, so does the upload", detail);

    const QStringList listed = listedKeys(store.listing);
    QStringList ours{kCountKey};
    for (int i = 0; i < kChunks; ++i)
        ours << kChunkKey + QString::number(i);
    QByteArray uploaded;
    int countWrites = 0;
    int nextChunk = 0;
    for (const Command &command : store.commands) {
        const QStringList words = command.line.split(QLatin1Char(' '));
        const QString key = words.value(2);
        if (command.line.startsWith(QLatin1String("--delete"))) {
            fuzzsupport::Check(listed.contains(key, Qt::CaseInsensitive), "only a listed key is deleted", detail);
            fuzzsupport::Check(ours.contains(key), "only the upload's own keys are deleted", detail);
        } else if (command.line.startsWith(QLatin1String("--write"))) {
            fuzzsupport::Check(words.size() == 7, "a write is one key and one path", fuzzsupport::Utf8(command.line));
            if (key == kCountKey) {
                fuzzsupport::Check(nextChunk == 0 && ++countWrites == 1, "the count once, before the chunks");
                fuzzsupport::Check(command.content == QByteArray::number(kChunks), "the count file holds the count");
            } else {
                fuzzsupport::Check(countWrites == 1 && key == kChunkKey + QString::number(nextChunk++),
                                   "the chunks in order after the count", fuzzsupport::Utf8(command.line));
                uploaded += command.content;
            }
        }
    }
    fuzzsupport::Check(nextChunk == kChunks, "every chunk is written");
    fuzzsupport::Check(uploaded == archive, "the chunks hold the archive");
    fuzzsupport::Check(QDir(CSystemPath::resolve(QStringLiteral("/opt/pevra/tmp")))
                           .entryList({QStringLiteral("chunknumber*")}, QDir::Files)
                           .isEmpty(),
                       "no count file is left");
    fuzzsupport::Check(!QFile::exists(CSystemPath::resolve(kStaging + QStringLiteral("/temp.txt"))),
                       "no chunk file is left");
    return 0;
}
