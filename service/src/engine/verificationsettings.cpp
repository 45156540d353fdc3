#include "engine/verificationsettings.h"

#include "engine/verificationconstants.h"
#include "logger/log.h"
#include "platform/systempath.h"

#include <QRegularExpression>

namespace {

// The entries become parts of regular expressions, grep patterns and file
// names, so only the forms the keys really have are taken.
QStringList readList(const QString &setting, const QString &builtIn, const QString &entryPattern)
{
    const QString configured = QString::fromLocal8Bit(qgetenv(setting.toLatin1().constData())).trimmed();
    if (configured.isEmpty())
        return builtIn.split(QLatin1Char(','));
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    const QStringList entries = configured.split(separators, Qt::SkipEmptyParts);
    const QRegularExpression entry(QStringLiteral("^(?:%1)$").arg(entryPattern));
    bool wellFormed = entries.size() == TRUSTED_KEY_COUNT;
    for (const QString &value : entries)
        wellFormed = wellFormed && entry.match(value).hasMatch();
    if (wellFormed)
        return entries;
    PEVRA_LOG(CLogger::Warn, QStringLiteral("The setting %1 does not hold %2 valid entries; the built-in list is used.")
                                 .arg(setting)
                                 .arg(TRUSTED_KEY_COUNT));
    return builtIn.split(QLatin1Char(','));
}

const QString HEX8 = QStringLiteral("[0-9A-Fa-f]{8}");

} // namespace

QStringList CVerificationSettings::trustedSignerIds()
{
    return readList(TRUSTED_SIGNER_IDS_SETTING, DEFAULT_TRUSTED_SIGNER_IDS, HEX8);
}

QStringList CVerificationSettings::trustedKeyPackageNames()
{
    return readList(TRUSTED_KEY_PACKAGES_SETTING, DEFAULT_TRUSTED_KEY_PACKAGES,
                    QStringLiteral("gpg-pubkey-%1-%1").arg(HEX8));
}

QStringList CVerificationSettings::trustedKeyFileNames()
{
    return readList(TRUSTED_KEY_FILES_SETTING, DEFAULT_TRUSTED_KEY_FILES,
                    HEX8 + QRegularExpression::escape(KEY_FILE_EXTENSION));
}

QString CVerificationSettings::builtInFilePath(const QString &fileName)
{
    const QString directory = QString::fromLocal8Bit(qgetenv(BUILT_IN_FILES_SETTING.toLatin1().constData()));
    if (directory.isEmpty())
        return RESOURCE_PREFIX + fileName;
    return CSystemPath::resolve(directory) + QLatin1Char('/') + fileName;
}
