// The install engine's payload search on component archives as the
// controller hands them over: a zip that may hold zips, unpacked level by
// level, with a small esxcli of the target's own that accepts as a bundle
// any zip whose name holds "bundle".
//
// Input starting with 'N' describes nested archives instead, written with
// minizip's writer: after 'N' one byte whose bit 0 sets the single-VMware-
// zip choice, then entries of the form
//   flags (bit 0: the content is itself an entry list, written as a zip),
//   name length, name, content length (two bytes, little end first), content.
// Any other input is the archive's bytes.
//
// Whatever the input: nothing is written outside the staging directory but
// the validation logs (nothing in the working directory either), nothing
// beside the archive's unpack folder, the process keeps its working
// directory, and a payload that is found is a file at most three folders
// below the staging directory.
#include "fuzzsupport.h"

#include "engine/install.h"
#include "platform/global.h"
#include "platform/systempath.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <minizip/zip.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using fuzzsupport::Check;
using fuzzsupport::Utf8;

namespace {

const QString kStaging = QStringLiteral("/stage");
const QByteArray kSentinel = "left alone\n";

const char kEsxcli[] = "#!/bin/sh\n"
                       "case \"$1 $2 $3 $4\" in\n"
                       "'system version get') printf '   Product: VMware ESXi\\n   Version: 7.0.3\\n   Build: 1\\n'; exit 0;;\n"
                       "'software sources component list') case \"$6\" in *bundle*) exit 0;; esac;;\n"
                       "esac\n"
                       "exit 1\n";

QString rootPath()
{
    return QString::fromStdString(fuzzsupport::TemporaryRoot());
}

void writeRealFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(), "write", Utf8(path));
    file.close();
    file.setPermissions(permissions);
}

void setUpOnce()
{
    static const bool done = [] {
        fuzzsupport::QuietStandardOutput();
        const QString root = rootPath();
        writeRealFile(root + QStringLiteral("/bin/esxcli"), kEsxcli,
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeRealFile(root + QStringLiteral("/outside/sentinel"), kSentinel, QFile::ReadOwner | QFile::WriteOwner);
        setenv("PATH", (root + QStringLiteral("/bin:/usr/bin:/bin")).toLocal8Bit().constData(), 1);
        // A working directory of its own, so that a name taken for a path
        // relative to it shows.
        QDir().mkpath(root + QStringLiteral("/cwd"));
        Check(QDir::setCurrent(root + QStringLiteral("/cwd")), "working directory");
        return true;
    }();
    (void)done;
}

struct Reader
{
    const QByteArray &bytes;
    int at;
    bool take(int count, QByteArray &out)
    {
        if (count < 0 || at + count > bytes.size())
            return false;
        out = bytes.mid(at, count);
        at += count;
        return true;
    }
};

// Writes the entry list in bytes as a zip at path; false when the list
// does not make one.
bool writeNested(const QByteArray &bytes, const QString &path, int depth)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    Reader reader{bytes, 0};
    QByteArray flags;
    QByteArray nameLength;
    while (reader.take(1, flags) && reader.take(1, nameLength)) {
        QByteArray name;
        QByteArray contentLength;
        QByteArray content;
        if (!reader.take(static_cast<uchar>(nameLength.at(0)), name) || !reader.take(2, contentLength))
            break;
        const int length = static_cast<uchar>(contentLength.at(0)) | (static_cast<uchar>(contentLength.at(1)) << 8);
        if (!reader.take(length, content))
            break;
        if ((flags.at(0) & 1) && depth < 5) {
            const QString inner = path + QStringLiteral(".inner");
            if (writeNested(content, inner, depth + 1)) {
                QFile file(inner);
                content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            }
            QFile::remove(inner);
        }
        // What the writer's C interface sees: the name up to any NUL.
        const QByteArray entryName(name.constData());
        zip_fileinfo info = {};
        if (zipOpenNewFileInZip(zip, entryName.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK)
            continue;
        zipWriteInFileInZip(zip, content.constData(), static_cast<unsigned>(content.size()));
        zipCloseFileInZip(zip);
    }
    return zipClose(zip, nullptr) == ZIP_OK;
}

QStringList entriesOf(const QString &realDirectory)
{
    return QDir(realDirectory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void checkNothingOutsideTheStagingDirectory(const QString &root)
{
    for (const QString &name : entriesOf(root)) {
        Check(name == QLatin1String("bin") || name == QLatin1String("outside") || name == QLatin1String("stage")
                  || name == QLatin1String("opt") || name == QLatin1String("tmp") || name == QLatin1String("cwd"),
              "written outside the staging directory", Utf8(name));
    }
    Check(entriesOf(root + QStringLiteral("/cwd")).isEmpty(), "written in the working directory");
    // The host-version query's private work folders come and go there.
    Check(entriesOf(root + QStringLiteral("/tmp")).isEmpty(), "left in /tmp");
    QFile sentinel(root + QStringLiteral("/outside/sentinel"));
    Check(sentinel.open(QIODevice::ReadOnly) && sentinel.readAll() == kSentinel, "sentinel changed");
    Check(entriesOf(root + QStringLiteral("/outside")) == QStringList{QStringLiteral("sentinel")}, "beside the sentinel");
    Check(entriesOf(root + QStringLiteral("/bin")) == QStringList{QStringLiteral("esxcli")}, "beside esxcli");
    Check(entriesOf(root + QStringLiteral("/opt")) == QStringList{QStringLiteral("pevra")}, "in /opt");
    Check(entriesOf(root + QStringLiteral("/opt/pevra")) == QStringList{QStringLiteral("tmp")}, "in /opt/pevra");
    for (const QString &name : entriesOf(root + QStringLiteral("/opt/pevra/tmp")))
        Check(name.endsWith(QLatin1String("_validate.log")) && !QFileInfo(root + QStringLiteral("/opt/pevra/tmp/") + name).isDir(),
              "not a validation log", Utf8(name));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUpOnce();
    const QString root = rootPath();
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size));
    QDir(root + kStaging).removeRecursively();
    QDir(root + QStringLiteral("/opt")).removeRecursively();
    QDir().mkpath(root + kStaging);
    QDir().mkpath(root + QStringLiteral("/opt/pevra/tmp"));
    CGlobal::setLogDirectory();

    const QString archive = root + kStaging + QStringLiteral("/a.zip");
    if (input.startsWith('N')) {
        CGlobal::setVmwComponentZipEnabled(input.size() < 2 || (input.at(1) & 1));
        if (!writeNested(input.mid(2), archive, 0))
            return 0;
    } else {
        CGlobal::setVmwComponentZipEnabled(true);
        writeRealFile(archive, input, QFile::ReadOwner | QFile::WriteOwner);
    }

    const QString workingDirectory = QDir::currentPath();
    CInstall install;
    QString fileName = QStringLiteral("a.zip");
    QString location = kStaging;
    const bool found = install.validateBundleZip(fileName, location);

    Check(QDir::currentPath() == workingDirectory, "working directory changed");
    checkNothingOutsideTheStagingDirectory(root);
    for (const QString &name : entriesOf(root + kStaging))
        Check(name == QLatin1String("a.zip") || name == QLatin1String("a"), "beside the unpack folder", Utf8(name));
    if (found) {
        Check(CInstall::isPlainFileName(fileName), "payload name", Utf8(fileName));
        const QString below = QDir(kStaging + QStringLiteral("/a")).relativeFilePath(location);
        Check(location == kStaging + QStringLiteral("/a") || (!below.startsWith(QLatin1String("..")) && below.count(QLatin1Char('/')) < 2),
              "payload deeper than three folders or outside the unpack folder", Utf8(location));
        Check(QFileInfo(CSystemPath::resolve(location + QLatin1Char('/') + fileName)).isFile(), "payload is no file",
              Utf8(location + QLatin1Char('/') + fileName));
    } else {
        Check(fileName == QLatin1String("a.zip") && location == kStaging, "caller's names changed",
              Utf8(fileName + QLatin1Char(' ') + location));
    }
    // The deploy flow's clean-up, so the next input starts from an empty
    // staging directory.
    if (QFileInfo::exists(root + kStaging + QStringLiteral("/a")))
        Check(CGlobal::removeDirectoryRecursively(kStaging + QStringLiteral("/a")), "unpack folder not removable");
    return 0;
}
