// What rpm reports of staged packages (rpm --checksig lines, the signature
// lines of rpm -qpi), read by the package checks: any bytes are taken, and a
// report passes only in the form the checks promise.
#include "engine/verificationoutput.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = CVerificationOutput::textUpToNul(QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)));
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
