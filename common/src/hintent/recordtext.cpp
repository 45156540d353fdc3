#include "hintent/recordtext.h"

QString escapeJsonString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

QString formatRecordDouble(double value)
{
    return QString::number(value, 'g', 6);
}

bool parseRecordBool(const QString &text)
{
    bool isNumber = false;
    const qint64 number = text.toLongLong(&isNumber, 10);
    if (isNumber)
        return number > 0;
    return text.toLower() == QLatin1String("true");
}
