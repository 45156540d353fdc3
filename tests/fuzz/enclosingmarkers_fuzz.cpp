// Imported settings values are written between "[<" and ">]". Checks that
// stripping never fails, keeps every character it does not remove, and that
// the in-place and copying forms agree.
#include "platform/global.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString opening = QStringLiteral("[<");
    const QString closing = QStringLiteral(">]");
    QString text = input;
    const bool remains = CGlobal::stripEnclosingMarkers(text, opening, closing);
    if (remains == text.isEmpty())
        std::abort();
    if (CGlobal::stripEnclosingMarkersCopy(input, opening, closing) != text)
        std::abort();
    if (text.size() > input.size() || text != text.trimmed())
        std::abort();
    // Without both markers in order nothing but white space is removed.
    const int open = input.indexOf(opening);
    const int close = input.lastIndexOf(closing);
    if ((open < 0 || close < open + opening.size()) && text != input.trimmed())
        std::abort();
    return 0;
}
