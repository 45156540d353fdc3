// What rpm reports of staged packages (rpm --checksig lines, the signature
// lines of rpm -qpi and their picking out of its whole output), read by the
// package checks: any bytes are taken, and a report passes only in the form
// the checks promise.
#include "engine/verificationoutput.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The picked lines are whole lines of the output, in its order, each group
// parted by "--"; nothing of binary output, nothing without a match.
void checkSignatureLines(const QByteArray &output)
{
    QByteArray lines;
    const bool matched = CVerificationOutput::linesWithWord(output, "signature", 3, lines);
    if ((!matched || output.contains('\0')) && !lines.isEmpty())
        std::abort();
    if (lines.isEmpty())
        return;
    if (!lines.endsWith('\n') || lines.startsWith("--\n"))
        std::abort();
    QList<QByteArray> source = output.split('\n');
    if (output.endsWith('\n'))
        source.removeLast();
    int from = 0;
    QList<QByteArray> picked = lines.split('\n');
    picked.removeLast();
    for (const QByteArray &line : picked) {
        if (line == "--" && from < source.size() && source.at(from) != "--") {
            ++from; // a gap of at least one line
            continue;
        }
        while (from < source.size() && source.at(from) != line)
            ++from;
        if (from == source.size())
            std::abort();
        ++from;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    checkSignatureLines(bytes);
    const QString text = CVerificationOutput::textUpToNul(bytes);
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString package = CVerificationOutput::checkedSignaturePackage(line);
        if (package.isEmpty())
            continue;
        const QString verdict = line.mid(package.size() + 1);
        if (!line.startsWith(package + QLatin1Char(':')) || !package.endsWith(QLatin1String(".rpm"))
            || !line.endsWith(QLatin1String("OK")) || verdict.contains(QLatin1String("NOT OK")))
            std::abort();
    }

    QString keyId;
    if (CVerificationOutput::signerKeyId(text, keyId)) {
        if (keyId.size() > 16 || (!keyId.isEmpty() && keyId.at(0).isSpace()) || !text.contains(QLatin1String("key ID"), Qt::CaseInsensitive))
            std::abort();
    }
    static const QStringList trusted = {QStringLiteral("310b5c51"), QStringLiteral("0000000b")};
    if (CVerificationOutput::hasTrustedSigner(text, trusted) && !text.contains(QLatin1String("Key ID ")))
        std::abort();
    return 0;
}
