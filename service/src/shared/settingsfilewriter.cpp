#include "shared/settingsfilewriter.h"

#include "platform/global.h"

void CSettingsFileWriter::addText(const QString &key, const QString &value)
{
    m_text += QStringLiteral("[<") + key + QStringLiteral(">]\n") + valueText(value) + QLatin1Char('\n');
}

void CSettingsFileWriter::addBool(const QString &key, bool value)
{
    addText(key, boolText(value));
}

void CSettingsFileWriter::addNumber(const QString &key, qint64 value)
{
    addText(key, numberText(value));
}

QString CSettingsFileWriter::valueText(const QString &value)
{
    QString line = value;
    for (QChar &c : line) {
        if (c == QLatin1Char('\n') || c == QChar(0))
            c = QLatin1Char(' ');
    }
    return line;
}

QString CSettingsFileWriter::boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString CSettingsFileWriter::numberText(qint64 value)
{
    return QString::number(value);
}

bool CSettingsFileWriter::writeTo(const QString &path) const
{
    return CGlobal::writeStringToFile(m_text, path);
}
