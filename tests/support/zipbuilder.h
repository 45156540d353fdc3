#pragma once
// Zip archives built in a test, entry by entry, with minizip's writer:
// ordinary entries (deflated), directory entries (names ending in "/"),
// and stored entries whose recorded size and checksum the test chooses, so
// a damaged archive needs no binary file in the tree.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <minizip/zip.h>
#include <zlib.h>

#include <vector>

namespace testsupport {

class ZipBuilder
{
public:
    ZipBuilder &file(const QByteArray &name, const QByteArray &content)
    {
        m_entries.push_back({name, content, false, 0, 0});
        return *this;
    }
    ZipBuilder &directory(const QByteArray &name)
    {
        m_entries.push_back({name.endsWith('/') ? name : name + '/', QByteArray(), false, 0, 0});
        return *this;
    }
    // Stored as it is, recorded with this uncompressed size and checksum.
    ZipBuilder &rawFile(const QByteArray &name, const QByteArray &content, qulonglong recordedSize, quint32 recordedCrc)
    {
        m_entries.push_back({name, content, true, recordedSize, recordedCrc});
        return *this;
    }
    static quint32 crcOf(const QByteArray &content)
    {
        return static_cast<quint32>(::crc32(0L, reinterpret_cast<const Bytef *>(content.constData()),
                                            static_cast<uInt>(content.size())));
    }

    // A real path; an archive with no entry is a valid empty zip.
    bool write(const QString &path) const
    {
        zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
        if (!zip)
            return false;
        bool ok = true;
        for (const Entry &entry : m_entries)
            ok = addEntry(zip, entry) && ok;
        return zipClose(zip, nullptr) == ZIP_OK && ok;
    }

private:
    struct Entry
    {
        QByteArray name;
        QByteArray content;
        bool raw;
        qulonglong recordedSize;
        quint32 recordedCrc;
    };

    static bool addEntry(zipFile zip, const Entry &entry)
    {
        zip_fileinfo info = {};
        const int method = entry.raw ? 0 : Z_DEFLATED;
        const int level = entry.raw ? 0 : Z_DEFAULT_COMPRESSION;
        if (zipOpenNewFileInZip2_64(zip, entry.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, method, level,
                                    entry.raw ? 1 : 0, 0) != ZIP_OK)
            return false;
        bool ok = entry.content.isEmpty()
                  || zipWriteInFileInZip(zip, entry.content.constData(), static_cast<unsigned>(entry.content.size())) == ZIP_OK;
        if (entry.raw)
            ok = zipCloseFileInZipRaw64(zip, entry.recordedSize, entry.recordedCrc) == ZIP_OK && ok;
        else
            ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
        return ok;
    }

    std::vector<Entry> m_entries;
};

} // namespace testsupport
