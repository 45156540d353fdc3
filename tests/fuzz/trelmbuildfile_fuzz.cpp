// The update manager's build number is read from the names of the files in
// the staging directory, which come from a baseline image. Each input is one
// file name; checks the answer and the collected build numbers agree.
#include "platform/global.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray name(reinterpret_cast<const char *>(data), static_cast<int>(size));
    name.replace('/', '_').replace('\0', '_');
    if (name.isEmpty() || name == "." || name == ".." || name.size() > 200)
        return 0;
    static QTemporaryDir directory;
    if (!directory.isValid())
        return 0;
    QDir(directory.path()).removeRecursively();
    QDir().mkpath(directory.path());
    QFile file(directory.path() + QLatin1Char('/') + QFile::decodeName(name));
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.close();

    QStringList buildNumbers;
    const int result = CGlobal::readTRELMVersion(directory.path(), buildNumbers);
    if (result != 77 && result != 78)
        std::abort();
    if (buildNumbers.size() > 1)
        std::abort();
    const bool above = !buildNumbers.isEmpty() && buildNumbers.first().toInt() > 799;
    if (above != (result == 77))
        std::abort();
    return 0;
}
