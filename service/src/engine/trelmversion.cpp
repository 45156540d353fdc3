#include "engine/trelmversion.h"

#include "constants/trelminput.h"

#include <QStringList>

namespace {

// The oldest usable manager is 7.4; from 8 on every minor is.
const int OLDEST_USABLE_MAJOR = 7;
const int OLDEST_USABLE_MINOR = 4;
const int ANY_MINOR_MAJOR = 8;

} // namespace

CTrelmVersion CTrelmVersion::fromOutput(const QByteArray &output)
{
    CTrelmVersion version;
    // "Trelm 8.1.0": what follows the product name. When the name is
    // missing the whole text stands in for it and loses as many characters.
    const int nul = output.indexOf('\0');
    QString text = QString::fromLatin1(nul < 0 ? output : output.left(nul)).trimmed();
    const int at = text.indexOf(TRELM_PRODUCT_NAME, 0, Qt::CaseInsensitive);
    if (at >= 0)
        text = text.mid(at);
    version.text = text.trimmed().mid(TRELM_PRODUCT_NAME.size()).trimmed();

    const QStringList parts = version.text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const int major = parts.at(0).toInt();
    const bool hasMinor = parts.size() >= 2;
    if (hasMinor)
        version.majorMinor = parts.at(0) + QLatin1Char('.') + parts.at(1);
    version.usable = major >= ANY_MINOR_MAJOR
                     || (major == OLDEST_USABLE_MAJOR && hasMinor && parts.at(1).toInt() >= OLDEST_USABLE_MINOR);
    return version;
}
