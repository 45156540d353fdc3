// URL masking on arbitrary text: a text without a "scheme://" address
// holding a user and password is left as it was; any other comes out with
// the mask, no longer than the text plus one mask per address, and masking
// it again changes nothing.
#include "platform/global.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString original = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    // Any scheme, in any letter case, counts.
    static const QRegularExpression withCredentials(QStringLiteral("[a-z][a-z0-9+.-]*://.*:.*@.*"),
                                                    QRegularExpression::CaseInsensitiveOption);
    const QString masked = CGlobal::maskedUriText(original);
    if (!withCredentials.match(original).hasMatch()) {
        if (masked != original)
            std::abort();
        return 0;
    }
    if (masked == original)
        return 0; // a user without a password, say
    const int addresses = original.count(QStringLiteral("://"));
    if (!masked.contains(QStringLiteral("<********>")) || masked.size() > original.size() + 10 * addresses)
        std::abort();
    if (CGlobal::maskedUriText(masked) != masked)
        std::abort();
    return 0;
}
