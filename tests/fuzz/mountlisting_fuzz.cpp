// The host's mount listing, read into mount paths: each path is one field
// of one line (no blank, no line end, not empty), there are no more paths
// than lines, and they are the third fields of the lines that have one, in
// the same order.
#include "fuzzsupport.h"

#include "shared/isomounter.h"

#include <QByteArray>
#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray listing(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QStringList all = CIsoMounter::mountPathsOfListing(listing);

    const QStringList lines =
        QString::fromUtf8(listing).split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    fuzzsupport::Check(all.size() <= lines.size(), "more paths than lines");
    for (const QString &path : all)
        fuzzsupport::Check(!path.isEmpty() && !path.contains(QLatin1Char(' ')) && !path.contains(QLatin1Char('\n')) &&
                               !path.contains(QLatin1Char('\r')),
                           "a path that is not one field", fuzzsupport::Utf8(path));
    QStringList expected;
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() >= 3 && !fields.at(2).isEmpty())
            expected << fields.at(2);
    }
    fuzzsupport::Check(all == expected, "the paths are not the third fields of the lines");
    return 0;
}
