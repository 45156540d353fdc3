// The installed-version check of CInstall: which version of a payload's
// component the host has, and how two versions compare field by field.
#include "engine/install.h"

#include "constants/packagetools.h"
#include "constants/shellredirection.h"
#include "engine/esxclioutputparser.h"
#include "engine/installconstants.h"
#include "logger/log.h"
#include "platform/systempath.h"

#include <QRegularExpression>

namespace {

const char *const FIELD_NAMES[CInstall::VERSION_FIELD_COUNT] = {"Major", "Minor", "SubMinor", "SubSubMinor",
                                                                "subSubSubMinor"};

// The text before the first occurrence of the separator (all of it when
// there is none).
QString upTo(const QString &text, QChar separator)
{
    const int at = text.indexOf(separator);
    return at < 0 ? text : text.left(at);
}

int compareNumbers(int first, int second)
{
    return first < second ? -1 : (first > second ? 1 : 0);
}

} // namespace

bool CInstall::isDowngrade(const QString &payloadFileName, QString &installedName)
{
    installedName.clear();
    const QString displayVersion = getInstalledComponentVersion(payloadFileName, installedName);
    if (displayVersion.isEmpty() || installedName.isEmpty()) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("Component %1 is not installed on the server. Skipping uninstallation.")
                                     .arg(payloadFileName));
        return false;
    }
    const QString installedVersion = upTo(displayVersion, QLatin1Char('-'));
    PEVRA_LOG(CLogger::Info, QStringLiteral("Component installed version is %1").arg(installedVersion));

    const int underscore = payloadFileName.indexOf(QLatin1Char('_'));
    const QString payloadVersion = underscore < 0 ? QString() : upTo(payloadFileName.mid(underscore + 1), QLatin1Char('-'));
    PEVRA_LOG(CLogger::Info, QStringLiteral("Component %1 to be installed has version %2").arg(payloadFileName, payloadVersion));

    clearAlphanumericFlags();
    if (!parseVersion(installedVersion, InstalledVersionSlot))
        return false;
    parseVersion(payloadVersion, PayloadVersionSlot);
    return compareVersions() == 1;
}

QString CInstall::getInstalledComponentVersion(const QString &payloadFileName, QString &componentName)
{
    const QString name = upTo(payloadFileName, QLatin1Char('_'));
    const QString detailsFileName = QString(payloadFileName).remove(ZIP_EXTENSION, Qt::CaseSensitive) + COMPONENT_DETAILS_SUFFIX;
    const QString detailsFile = CGlobal::logDirectoryPath() + QLatin1Char('/') + detailsFileName;

    // The name and the path are one shell word each; standard error goes
    // into the file too, written the way every POSIX shell understands.
    const QString command = QStringList{ESXCLI_COMPONENT_GET, CGlobal::shellQuote(name), SHELL_WRITE_OUTPUT,
                                        CGlobal::shellQuote(CSystemPath::resolve(detailsFile)), STDERR_TO_STDOUT}
                                .join(QLatin1Char(' '));
    PEVRA_LOG(CLogger::Info, QStringLiteral("Running command [%1] to validate version of the bundle file").arg(command));
    CGlobal::executeSystemCommand(command, true);

    QString version;
    QString details;
    if (!CGlobal::readFileToString(details, detailsFile))
        PEVRA_LOG(CLogger::Info, QStringLiteral("Read from file [%1] failed").arg(detailsFileName));
    else
        version = m_esxcliOutputParser->getComponentNameAndVersion(details, componentName);

    if (!CGlobal::removeFile(detailsFile))
        PEVRA_LOG(CLogger::Info, QStringLiteral("Failed to remove  %1 file").arg(detailsFileName));
    return version;
}

bool CInstall::parseVersion(const QString &version, int slot)
{
    if (slot < 0 || slot >= VERSION_SLOT_COUNT)
        return false;
    for (int field = 0; field < VERSION_FIELD_COUNT; ++field) {
        m_versionFieldTexts[field][slot].clear();
        m_versionFieldNumbers[field][slot] = 0;
    }
    if (version.isEmpty())
        return true;
    const QString head = upTo(version, QLatin1Char(' '));
    if (head.isEmpty())
        return false;

    static const QRegularExpression alphanumeric(ALPHANUMERIC_VERSION_FIELD_PATTERN);
    const QStringList parts = head.split(QLatin1Char('.'));
    for (int field = 0; field < VERSION_FIELD_COUNT; ++field) {
        const QString part = parts.value(field);
        if (part.isEmpty())
            return true;
        bool isNumber = false;
        const int number = part.toInt(&isNumber, 10);
        m_versionFieldNumbers[field][slot] = isNumber ? number : 0;
        if (isNumber)
            continue;
        if (alphanumeric.match(part).hasMatch()) {
            m_versionFieldTexts[field][slot] = part;
            m_versionFieldAlphanumeric[field][slot] = true;
            continue;
        }
        // An invalid field ends the version: what follows it stays 0.
        m_versionFieldNumbers[field][slot] = -1;
        PEVRA_LOG(CLogger::Error, QStringLiteral("%1 field value in version is set to -1").arg(QLatin1String(FIELD_NAMES[field])));
        return true;
    }
    return true;
}

int CInstall::compareVersions() const
{
    for (int field = 0; field < VERSION_FIELD_COUNT; ++field) {
        const bool installedAlphanumeric = m_versionFieldAlphanumeric[field][InstalledVersionSlot];
        const bool payloadAlphanumeric = m_versionFieldAlphanumeric[field][PayloadVersionSlot];
        const int result =
            !installedAlphanumeric && !payloadAlphanumeric
                ? compareNumbers(m_versionFieldNumbers[field][InstalledVersionSlot], m_versionFieldNumbers[field][PayloadVersionSlot])
                : compareVersionField(m_versionFieldTexts[field][InstalledVersionSlot],
                                      m_versionFieldNumbers[field][InstalledVersionSlot], installedAlphanumeric,
                                      m_versionFieldTexts[field][PayloadVersionSlot],
                                      m_versionFieldNumbers[field][PayloadVersionSlot], payloadAlphanumeric);
        if (result != 0)
            return result;
    }
    return 0;
}

int CInstall::compareVersionField(const QString &firstText, int firstNumber, bool firstAlphanumeric,
                                  const QString &secondText, int secondNumber, bool secondAlphanumeric) const
{
    const auto leadingNumber = [this](const QString &text) {
        bool isNumber = false;
        const int number = splitVersionField(text).value(0).toInt(&isNumber, 10);
        return isNumber ? number : -1;
    };
    if (firstAlphanumeric)
        firstNumber = leadingNumber(firstText);
    if (secondAlphanumeric)
        secondNumber = leadingNumber(secondText);
    if (firstNumber != secondNumber)
        return compareNumbers(firstNumber, secondNumber);
    // Two plain numbers that are equal are simply equal.
    if (!firstAlphanumeric && !secondAlphanumeric)
        return 0;
    // With the same digits, "10" is below "10a".
    if (!firstAlphanumeric)
        return -1;
    if (!secondAlphanumeric)
        return 1;
    const int order = splitVersionField(firstText).value(1).compare(splitVersionField(secondText).value(1), Qt::CaseSensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

QStringList CInstall::splitVersionField(const QString &text) const
{
    static const QRegularExpression parts(VERSION_FIELD_PARTS_PATTERN);
    const QRegularExpressionMatch match =
        parts.match(text, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption);
    if (!match.hasMatch())
        return {QString(), QString()};
    return {match.captured(1), match.captured(2)};
}

namespace {

bool isVersionField(int slot, int field)
{
    return slot >= 0 && slot < CInstall::VERSION_SLOT_COUNT && field >= 0 && field < CInstall::VERSION_FIELD_COUNT;
}

} // namespace

int CInstall::versionFieldNumber(int slot, int field) const
{
    return isVersionField(slot, field) ? m_versionFieldNumbers[field][slot] : 0;
}

QString CInstall::versionFieldText(int slot, int field) const
{
    return isVersionField(slot, field) ? m_versionFieldTexts[field][slot] : QString();
}

bool CInstall::isVersionFieldAlphanumeric(int slot, int field) const
{
    return isVersionField(slot, field) && m_versionFieldAlphanumeric[field][slot];
}

void CInstall::clearAlphanumericFlags()
{
    for (int field = 0; field < VERSION_FIELD_COUNT; ++field) {
        for (int slot = 0; slot < VERSION_SLOT_COUNT; ++slot)
            m_versionFieldAlphanumeric[field][slot] = false;
    }
}
