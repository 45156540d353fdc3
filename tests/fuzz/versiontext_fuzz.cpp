// Version texts come from staged packages and from the controller. Checks
// that reading one never fails and that "same" and "newer" never both hold.
#include "platform/global.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const bool newer = CGlobal::isVersionNewerThanCurrent(text);
    const bool same = CGlobal::isVersionSameAsCurrent(text);
    if (newer && same)
        std::abort();
    // A build or release suffix after the third field never changes the answer.
    if (!text.contains(QLatin1Char('-')) && text.count(QLatin1Char('.')) == 2) {
        const QString suffixed = text + QStringLiteral("-1");
        if (CGlobal::isVersionNewerThanCurrent(suffixed) != newer || CGlobal::isVersionSameAsCurrent(suffixed) != same)
            std::abort();
    }
    return 0;
}
