// What rpm and grep print about installed key packages, and the GPG key
// file, read by the trusted-key import: any bytes are taken, the readers'
// promises hold, and the key records read back as they were written.
#include "engine/verificationoutput.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString text = CVerificationOutput::textUpToNul(bytes);
    if (text.contains(QChar(0)))
        std::abort();

    const QString listing = CVerificationOutput::simplifiedText(bytes);
    if (listing.contains(QStringLiteral("  ")) || listing != listing.trimmed() || listing.contains(QLatin1Char('\n')))
        std::abort();
    static const QStringList trusted = {QStringLiteral("gpg-pubkey-0a1b2c3d-5f000000"), QStringLiteral("gpg-pubkey-DEADBEEF-00000000")};
    for (const QString &name : trusted) {
        const QString prefix = name.left(19) + QLatin1Char('-');
        if (CVerificationOutput::hasInstalledKey(listing, name) && !listing.contains(prefix))
            std::abort();
    }

    const QString packages = CVerificationOutput::keyPackageText(bytes);
    if (packages.contains(QLatin1Char('\n')) || packages != packages.trimmed())
        std::abort();

    if (CVerificationOutput::gpgKeyRecords(text).join(QLatin1Char(';')) != text)
        std::abort();

    const QString base = CVerificationOutput::keyFileBaseName(text);
    if (base != base.toLower())
        std::abort();
    return 0;
}
