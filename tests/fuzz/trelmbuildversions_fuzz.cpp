// The update manager's build file names from a baseline image, turned into
// the versions whose checksum lists are looked for: each input line is one
// name. A version never holds the "_" that ends it, and no name gives more
// than one.
#include "engine/verificationoutput.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = CVerificationOutput::textUpToNul(QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)));
    const QStringList names = text.split(QLatin1Char('\n'));
    const QStringList versions = CVerificationOutput::managerVersions(names);
    if (versions.size() > names.size())
        std::abort();
    for (const QString &version : versions) {
        if (version.contains(QLatin1Char('_')) || version.contains(QLatin1String("trelm")) || version.contains(QLatin1Char('\n')))
            std::abort();
    }
    return 0;
}
