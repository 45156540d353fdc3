// What sha512sum -c reports of the files of a staging directory, read by the
// checksum checks: the first line of the input is the file asked about, the
// rest the report. A file passes only on its own line, and always on a line
// of its own that says OK.
#include "engine/verificationoutput.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = CVerificationOutput::textUpToNul(QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)));
    const int end = text.indexOf(QLatin1Char('\n'));
    if (end <= 0)
        return 0;
    const QString name = text.left(end);
    QStringList lines = text.mid(end + 1).split(QLatin1Char('\n'));

    if (CVerificationOutput::checksumStatus(lines, name) == CVerificationOutput::ChecksumPassed) {
        bool own = false;
        for (const QString &line : lines)
            own = own || line.startsWith(name + QLatin1Char(':')) || line.startsWith(QStringLiteral("./") + name + QLatin1Char(':'));
        if (!own)
            std::abort();
    }
    lines << name + QStringLiteral(": OK");
    if (CVerificationOutput::checksumStatus(lines, name) != CVerificationOutput::ChecksumPassed)
        std::abort();
    return 0;
}
