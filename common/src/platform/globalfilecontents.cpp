#include "platform/global.h"

#include "logger/log.h"
#include "platform/directoryconstants.h"
#include "platform/directoryhandle.h"
#include "platform/namefilters.h"
#include "platform/systempath.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct FileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

} // namespace

int CGlobal::readFileContents(const QString &path, char *&buffer, int &length)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(CSystemPath::resolve(path).toLatin1().constData(), "rb"));
    if (!file) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Could not open the file %1").arg(path));
        return 1;
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Failed during fseek to the end of the file"));
        return 1;
    }
    // The length must fit the int the caller gets, with room for the 0.
    const long size = std::ftell(file.get());
    if (size < 1 || size >= INT_MAX) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Failed during ftell while determining the length of the file"));
        return 1;
    }
    char *data = static_cast<char *>(std::malloc(static_cast<size_t>(size) + 1));
    if (!data) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Error in allocating memory"));
        return 1;
    }
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
        std::free(data);
        PEVRA_LOG(CLogger::Error, QStringLiteral("Failed during fseek to the start of the file"));
        return 1;
    }
    const size_t read = std::fread(data, 1, static_cast<size_t>(size), file.get());
    if (read != static_cast<size_t>(size)) {
        std::free(data);
        PEVRA_LOG(CLogger::Info, QStringLiteral("Length of the file read is : %1").arg(static_cast<qulonglong>(read)));
        return 1;
    }
    data[size] = '\0';
    buffer = data;
    length = static_cast<int>(size);
    return 0;
}

QString CGlobal::getLastPathComponent(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

bool CGlobal::stripEnclosingMarkers(QString &text, const QString &opening, const QString &closing)
{
    // Only a pair in order counts as enclosing: with a marker missing, or
    // the closing one before the opening one, the text keeps its characters.
    const int open = text.indexOf(opening);
    const int close = text.lastIndexOf(closing);
    if (open >= 0 && close >= 0 && close >= open + opening.size()) {
        text.remove(close, closing.size());
        text.remove(open, opening.size());
    }
    text = text.trimmed();
    return !text.isEmpty();
}

QString CGlobal::stripEnclosingMarkersCopy(QString text, const QString &opening, const QString &closing)
{
    stripEnclosingMarkers(text, opening, closing);
    return text;
}

int CGlobal::findSingleVmexeFile(const QString &directory, QString &fileName)
{
    const CNameFilters filters(QStringList{VMEXE_FILE_PATTERN, VMEXE_FILE_PATTERN_UPPER});
    CDirectoryHandle handle;
    QStringList found;
    if (handle.open(CSystemPath::resolve(directory), true)) {
        const QList<CDirectoryHandle::Entry> entries = handle.entries();
        for (const CDirectoryHandle::Entry &entry : entries) {
            if (entry.kind == CDirectoryHandle::File && !CDirectoryHandle::isHidden(entry.name) && filters.matches(entry.name))
                found << entry.name;
        }
    }
    if (found.size() == 1) {
        fileName = found.first();
        return 0;
    }
    PEVRA_LOG(CLogger::Error, QStringLiteral("One vmexe file is expected in path %1, but %2 number vmexe files found")
                                  .arg(directory, QString::number(found.size())));
    return 1;
}

bool CGlobal::closeStandardFds()
{
    // Only noted: the standard descriptors stay open for the service's life.
    PEVRA_LOG(CLogger::Info, QStringLiteral("ZRTools: closeStandardFds\n"));
    return true;
}
