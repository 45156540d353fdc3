/*
 * Turns settings text into SET parameter records in two stages: the file is checked for size, read
 * and decoded, then its lines are walked with one piece of state, the record waiting for its
 * value. A name line is resolved to a key id through two tables filled at construction, and that
 * id later picks the rule that judges the value line. The output list is cleared when the text is
 * parsed and grows entry by entry, so after a fault it can still hold the entries completed before
 * it.
 */
#include "config/settingsfilereader.h"

#include "logger/logger.h"
#include "platform/global.h"
#include "platform/systempath.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

// The two markers cannot overlap in a line, so the shortest name line is "[<>]", which leaves an
// empty key for parseConfigText to refuse.
const QString kNameOpening = QStringLiteral("[<");
const QString kNameClosing = QStringLiteral(">]");

bool isSkippedLine(const QString &line)
{
    return line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QStringLiteral("//"));
}

bool isNameLine(const QString &line)
{
    return line.startsWith(kNameOpening) && line.endsWith(kNameClosing);
}

HSharedPtr parameterRecord(const QString &key, int keyId)
{
    HSharedPtr record(new CHIntent());
    record->setString(QStringLiteral("parameter_name"), key);
    record->setLongLong(QStringLiteral("parameter_index"), keyId);
    return record;
}

} // namespace

CSettingsFileReader::CSettingsFileReader(const char *logLocation, bool quiet)
    : m_logLocation(logLocation), m_quiet(quiet)
{
    CCommand::buildSetKeyTables(m_settingsKeys, m_internalKeys);
}

void CSettingsFileReader::logFault(int line, const QString &message) const
{
    // The line number comes from the calling place, so an entry points at the check that failed
    // and not at this helper.
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), CLogger::Info, m_logLocation, line, message,
                 CLogger::NoAudit);
}

bool CSettingsFileReader::getKeyId(const QString &key, int &keyId) const
{
    for (const CCommand::SetKeyTable *table : {&m_settingsKeys, &m_internalKeys}) {
        const auto found = table->constFind(key);
        // keyId is left as it was when neither table has the key.
        if (found != table->constEnd()) {
            keyId = found.value();
            return true;
        }
    }
    return false;
}

bool CSettingsFileReader::isValidValue(int keyId, const QString &value) const
{
    QString copy = value;
    return CCommand::validateSetValue(keyId, copy, m_quiet);
}

bool CSettingsFileReader::parseConfigFile(const QString &fileName, HIntentList &parameters) const
{
    const QString path = CSystemPath::resolve(fileName);
    QFile file(path);
    // A device or a pipe named as the file could hand out bytes forever.
    const QFileInfo info(path);
    QByteArray bytes;
    // The tests run from left to right, so a path that is no regular file is not opened at all.
    bool read = info.isFile() && info.size() <= kMaximumFileSize && file.open(QIODevice::ReadOnly);
    if (read) {
        // Asking for one byte more than the limit catches a file that grew after its size was
        // taken: 1048577 bytes returned means too large.
        bytes = file.read(kMaximumFileSize + 1);
        read = file.error() == QFileDevice::NoError && bytes.size() <= kMaximumFileSize;
    }
    if (!read) {
        logFault(__LINE__, QStringLiteral("File read operation failed"));
        return false;
    }
    // Editors on other systems may put a byte-order mark in front.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Decoded whole: the byte-array form would end the text at a NUL and
    // quietly drop every entry behind it.
    return parseConfigText(QString::fromUtf8(bytes.constData(), bytes.size()), parameters);
}

bool CSettingsFileReader::parseConfigText(const QString &text, HIntentList &parameters) const
{
    parameters.clear();
    HSharedPtr pending;
    // Lines end in "\n"; the "\r" of a "\r\n" goes with the trimming.
    for (const QString &rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (isSkippedLine(line))
            continue;
        if (isNameLine(line)) {
            // "[< reboot >]" has 12 characters, so mid(2, 8) gives " reboot ", which becomes
            // "reboot" and then REBOOT.
            const QString key = line.mid(kNameOpening.size(), line.size() - kNameOpening.size() - kNameClosing.size())
                                    .trimmed();
            if (key.isEmpty()) {
                logFault(__LINE__, QStringLiteral("Parameter name is an empty string; config file incorrect"));
                return false;
            }
            const QString upper = key.toUpper();
            int keyId = 0;
            if (!getKeyId(upper, keyId)) {
                logFault(__LINE__, QStringLiteral("Parameter name %1 is invalid").arg(upper));
                return false;
            }
            // A name still waiting for its value is dropped here.
            pending = parameterRecord(upper, keyId);
            continue;
        }
        // Reached by a value before the first name, or by a second value line after an entry is
        // complete.
        if (!pending) {
            logFault(__LINE__, QStringLiteral("Parameter followed by multiple values"));
            return false;
        }
        const int keyId = static_cast<int>(pending->getLongLong(QStringLiteral("parameter_index")));
        if (!isValidValue(keyId, line)) {
            logFault(__LINE__, QStringLiteral("Parameter value %1 for parameter %2 is invalid")
                                   .arg(line, pending->getString(QStringLiteral("parameter_name"))));
            return false;
        }
        pending->setString(QStringLiteral("parameter_value"), line);
        parameters << pending;
        // The list shares this record, so without the reset another value line would overwrite the
        // finished entry instead of being refused.
        pending.reset();
    }
    return true;
}
