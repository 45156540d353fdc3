// URL masking on arbitrary settings text: a text with credentials comes out
// with the mask and never longer than the text plus the mask; any other
// text is left as it was.
#include "platform/global.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString original = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    // Schemes in any letter case count.
    static const QRegularExpression withCredentials(QStringLiteral("htt[ps]+://.*:.*@.*"),
                                                    QRegularExpression::CaseInsensitiveOption);
    QString url = original;
    CGlobal::maskUriCredentials(url);
    if (!withCredentials.match(original).hasMatch()) {
        if (url != original)
            std::abort();
        return 0;
    }
    if (!url.contains(QStringLiteral("<********>")) || url.size() > original.size() + 10)
        std::abort();
    return 0;
}
