// The installer's version file names the version being replaced, and the
// version directories come from the installation. Each input is the file's
// text, then after a NUL the directory names one a line. Checks that the
// choice is always one of the names (or none), that a named candidate wins,
// and that the version checks never contradict themselves.
#include "migration/migrationsequence.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const int split = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
    const QStringList names =
        split < 0 ? QStringList{QStringLiteral("6_5_0_0"), QStringLiteral("6_8_0_0")}
                  : QString::fromUtf8(bytes.mid(split + 1)).split(QLatin1Char('\n'));

    const QString chosen = CMigrationSequence::choosePreviousVersionDirectory(text, names);
    if (!chosen.isEmpty() && !names.contains(chosen))
        std::abort();
    const QString named = QString(text).replace(QLatin1Char('.'), QLatin1Char('_'));
    if (!text.isEmpty() && names.contains(named) && chosen != named)
        std::abort();
    if (text.isEmpty() && CMigrationSequence::selectHighestVersionDirectory(names) != chosen)
        std::abort();

    const QString current = QStringLiteral("6.9.0.0");
    if (CMigrationSequence::isVersionGreater(text, current) && CMigrationSequence::isVersionGreater(current, text))
        std::abort();
    if (CMigrationSequence::isVersionGreater(text, text))
        std::abort();
    // Below 2.7 is below 2.7.0 in the full comparison too.
    if (CMigrationSequence::isVersionBelow270(text) && !CMigrationSequence::isVersionGreater(QStringLiteral("2.7.0"), text))
        std::abort();
    return 0;
}
