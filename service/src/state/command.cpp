#include "state/command.h"

#include "constants/core.h"
#include "hintent/hintent.h"
#include "logger/log.h"
#include "platform/global.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFileInfo>

#include <initializer_list>

namespace {

// A parameter word taken apart at its first "=".
struct ParameterWord
{
    // As typed, and upper-cased.
    QString typedKey;
    QString key;
    // Everything after the first "="; empty without one.
    QString value;
    bool hasValue = false;
};

ParameterWord splitWord(const QString &word)
{
    ParameterWord parts;
    const int equals = word.indexOf(QLatin1Char('='));
    parts.hasValue = equals >= 0;
    parts.typedKey = parts.hasValue ? word.left(equals) : word;
    parts.key = parts.typedKey.toUpper();
    if (parts.hasValue)
        parts.value = word.mid(equals + 1);
    return parts;
}

// Empty words are kept: two blanks in a row give an empty word between
// them, and an empty text gives one empty word.
QStringList splitWords(const QString &text)
{
    return text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
}

bool sameKey(const QString &key, const QString &name)
{
    return key.compare(name, Qt::CaseInsensitive) == 0;
}

// A path holding a NUL character names no file; the file system calls
// would see only the text before it, and Qt turns such a path relative.
bool holdsNul(const QString &path)
{
    return path.contains(QChar(0));
}

QStringList keyList(std::initializer_list<const char *> keys)
{
    QStringList list;
    for (const char *key : keys)
        list << QString::fromLatin1(key);
    return list;
}

// The readers take a password from a ZOLPASSWORD word and from the -p
// switch (given as "-p=..." in the plain form, the allowed-key reader splits
// it like any other word). Keys are matched both upper-cased and without
// regard to case, so every spelling a reader could accept is masked, and a
// ZOLPASSWORD key also behind switch characters ("--zolpassword=..."),
// which the readers refuse but an operator may well type.
bool namesPassword(const QString &key)
{
    if (sameKey(key, QStringLiteral("-p")))
        return true;
    int start = 0;
    while (start < key.size() && (key.at(start) == QLatin1Char('-') || key.at(start) == QLatin1Char('/')))
        ++start;
    return sameKey(key.mid(start), QStringLiteral("ZOLPASSWORD"));
}

// White space around the key counts for nothing: the parser trims it off
// the ends of the parameter text, so the first word of a line's parameters
// may still carry it.
bool isPasswordKey(const ParameterWord &parts)
{
    return namesPassword(parts.key.trimmed()) || namesPassword(parts.typedKey.trimmed());
}

// A word without "=" whose key names a password: the readers take the next
// word as its value (the -p switch, and a bare ZOLPASSWORD in the
// allowed-key reader).
bool announcesPassword(const ParameterWord &parts)
{
    return !parts.hasValue && isPasswordKey(parts);
}

// Why the directory of an export file could not be made, as a user reads
// it: the nearest part of the path that exists is a file, or it is a
// directory the program may not write in.
QString whyNoDirectory(const QString &location)
{
    QString existing = QDir::cleanPath(location);
    while (existing != QLatin1String("/") && !QFileInfo::exists(CSystemPath::resolve(existing)))
        existing = QFileInfo(existing).path();
    const QFileInfo found(CSystemPath::resolve(existing));
    if (found.exists() && !found.isDir())
        return QStringLiteral("%1 is not a directory").arg(existing);
    if (found.isDir() && !found.isWritable())
        return QStringLiteral("%1 cannot be written in").arg(existing);
    return QStringLiteral("it could not be made");
}

} // namespace

CCommand::CCommand(int commandIndex, const QString &commandWord, const QString &parameterText,
                   CPEVRAMetadataInterface *metadataInterface)
    : m_metadataInterface(metadataInterface)
{
    initialize(commandIndex, commandWord, parameterText);
}

CCommand::~CCommand() = default;

void CCommand::initialize(int commandIndex, const QString &commandWord, const QString &parameterText)
{
    m_commandIndex = commandIndex;
    m_currentKeyId = -1;
    m_commandWord = commandWord;
    m_parameterText = parameterText;
    m_parameterRecord = HSharedPtr(new CHIntent());
    m_commandRecord = HSharedPtr(new CHIntent());
    if (commandIndex == SetCommandIndex)
        buildSetKeyTables(m_settableKeys, m_internalKeys);
}

void CCommand::toJson()
{
    m_commandRecord->setString(QStringLiteral("command_name"), m_commandWord);
    m_commandRecord->setInt(QStringLiteral("command_index"), m_commandIndex);
    m_commandRecord->setHIntent(QStringLiteral("parameters"), m_parameterRecord, true);
    m_commandRecord->setClassName(QStringLiteral("command"));
}

void CCommand::addParameter(const QString &name, const QString &value)
{
    const QString list = QStringLiteral("parameter");
    if (m_parameterRecord->getHIntentList(list).isEmpty())
        m_parameterRecord->setHIntentList(list, HIntentList(), true);
    HSharedPtr entry(new CHIntent());
    entry->setString(QStringLiteral("parameter_name"), name);
    entry->setString(QStringLiteral("parameter_value"), value);
    entry->setInt(QStringLiteral("parameter_index"), m_currentKeyId);
    m_parameterRecord->appendToHIntentList(list, entry, true);
}

// ---- validation by command index -------------------------------------------

bool CCommand::validate()
{
    switch (m_commandIndex) {
    case HelpCommandIndex:
    case DeregisterCommandIndex:
    case IsSelfUpdateCommandIndex:
    case ImportConfigFromRovanCommandIndex:
    case ClearZolCredsCommandIndex:
    case ClearCertificateCommandIndex:
    case AppAccountDeleteCommandIndex:
        return validateNoParameters();
    case StatusCommandIndex:
        PEVRA_LOG(CLogger::Info, QStringLiteral("Inside the validate parameter check for status"));
        return validateStatusParameters();
    case StageCommandIndex:
        return validateStageParameters();
    case DeployCommandIndex:
        return validateDeployParameters();
    case DeployRebootCommandIndex:
        return validateDeployRebootParameters();
    case SetCommandIndex:
        return validateSetParameters();
    case ImportConfigCommandIndex:
    case AddCertificateCommandIndex:
        return validateFileNameParameter();
    case ExportConfigCommandIndex:
        return validateExportFileNameParameter();
    case RegisterCommandIndex:
        return !CGlobal::isESXi700Host() && validateNoParameters();
    case ClearStagingCommandIndex:
        return validateClearStagingParameters();
    case ActivateCommandIndex:
        return validateActivateParameters();
    case StopCommandIndex:
    case StartCommandIndex:
        return !CGlobal::isESXi700Host() && validateServiceControlParameters();
    case VersionCommandIndex:
        return validateVersionParameters();
    case DeployFinishCommandIndex:
        return validateParametersInstallFinishCommand();
    case VerifyCommandIndex:
        return validateVerifyParameters();
    case ConfigureCommandIndex:
        return validateConfigureParameters();
    case ImportKeysCommandIndex:
        return validateImportKeysParameters();
    case ZolQueuedUpdateCommandIndex:
        return validateParametersZolQueuedUpdateCommand();
    case AppAccountCreateCommandIndex:
        return validateAppAccountCreateParameters();
    default:
        // 0 and 24 name no command; the recovery and the scheduled stage and
        // deploy are built without validation; anything else is no index.
        return false;
    }
}

bool CCommand::validateNoParameters()
{
    if (!m_parameterText.isEmpty())
        return false;
    toJson();
    return true;
}

bool CCommand::validateNothingOrAllowedParameters(const QStringList &allowedKeys)
{
    return validateNoParameters() || validateAllowedParameters(allowedKeys);
}

bool CCommand::validateStatusParameters()
{
    return validateNothingOrAllowedParameters(
        keyList({"serversettings", "ZOLUSERNAME", "ZOLPASSWORD", "ZOLCERTIFICATE"}));
}

bool CCommand::validateStageParameters()
{
    return validateNothingOrAllowedParameters(
        keyList({"simulate", "ZOLUSERNAME", "ZOLPASSWORD", "ZOLCERTIFICATE"}));
}

bool CCommand::validateDeployParameters()
{
    return validateNothingOrAllowedParameters(keyList(
        {"simulate", "noautoverify", "ZOLUSERNAME", "ZOLPASSWORD", "offlinehighsecurity", "ZOLCERTIFICATE"}));
}

bool CCommand::validateDeployRebootParameters()
{
    return validateNothingOrAllowedParameters(
        keyList({"noautoverify", "ZOLUSERNAME", "ZOLPASSWORD", "ZOLCERTIFICATE"}));
}

bool CCommand::validateActivateParameters()
{
    return validateNothingOrAllowedParameters(keyList({"force", "ZOLUSERNAME", "ZOLPASSWORD", "ZOLCERTIFICATE"}));
}

bool CCommand::validateClearStagingParameters()
{
    return validateNothingOrAllowedParameters(keyList({"ZOLUSERNAME", "ZOLPASSWORD"}));
}

bool CCommand::validateServiceControlParameters()
{
    return validateNothingOrAllowedParameters(keyList({"ZOLUSERNAME", "ZOLPASSWORD", "ZOLCERTIFICATE"}));
}

bool CCommand::validateVerifyParameters()
{
    return validateNothingOrAllowedParameters(keyList({"force", "ZOLUSERNAME", "ZOLPASSWORD", "ZOLCERTIFICATE"}));
}

bool CCommand::validateAppAccountCreateParameters()
{
    return validateAllowedParameters(keyList({"-u", "-p"}));
}

bool CCommand::validateConfigureParameters()
{
    for (const QString &word : splitWords(m_parameterText)) {
        const ParameterWord parts = splitWord(word);
        if (sameKey(parts.key, QStringLiteral("OPTIONS"))) {
            if (!parts.hasValue)
                return false;
            if (!parts.value.contains(QStringLiteral("BIOS"), Qt::CaseInsensitive)
                && !parts.value.contains(QStringLiteral("LOCALSTORAGE"), Qt::CaseInsensitive))
                return false;
            addParameter(QStringLiteral("OPTIONS"), parts.value.trimmed());
        } else if (sameKey(parts.key, QStringLiteral("SERVERSETTINGS"))) {
            addParameter(QStringLiteral("SERVERSETTINGS"), QString());
        } else if (sameKey(parts.key, QStringLiteral("STAGE"))) {
            addParameter(QStringLiteral("STAGE"), QString());
        } else {
            return false;
        }
    }
    toJson();
    return true;
}

bool CCommand::validateImportKeysParameters()
{
    for (const QString &word : splitWords(m_parameterText)) {
        const ParameterWord parts = splitWord(word);
        if (!parts.hasValue || !sameKey(parts.typedKey, QStringLiteral("dir")) || !fileExists(parts.value))
            return false;
        addParameter(QStringLiteral("IMPORTKEYS"), parts.value);
    }
    toJson();
    return true;
}

bool CCommand::validateParametersInstallFinishCommand()
{
    return validateReturnCodeParameters(QStringLiteral("validateParametersInstallFinishCommand"));
}

bool CCommand::validateParametersZolQueuedUpdateCommand()
{
    return validateReturnCodeParameters(QStringLiteral("validateParametersZolQueuedUpdateCommand"));
}

bool CCommand::validateReturnCodeParameters(const QString &validatorName)
{
    PEVRA_LOG(CLogger::Info,
              QStringLiteral("Inside %1 rest of the command %2").arg(validatorName, maskForLog(m_parameterText)));
    for (const QString &word : splitWords(m_parameterText)) {
        const ParameterWord parts = splitWord(word);
        PEVRA_LOG(CLogger::Info, QStringLiteral("Parameter name %1").arg(parts.key));
        if (sameKey(parts.key, QStringLiteral("PEVRARETURNCODE"))) {
            if (!parts.hasValue)
                return false;
            PEVRA_LOG(CLogger::Info, QStringLiteral("Parameter value %1").arg(parts.value));
            addParameter(QStringLiteral("PEVRARETURNCODE"), parts.value.trimmed());
        } else {
            // Only the one empty word of an empty text gets past here.
            if (!m_parameterText.isEmpty())
                return false;
            return validateNoParameters();
        }
    }
    toJson();
    return true;
}

// ---- readers -------------------------------------------------------------

bool CCommand::validateAllowedParameters(const QStringList &allowedKeys)
{
    const QStringList words = splitWords(m_parameterText);
    const bool credentialForm = m_parameterText.contains(QStringLiteral("-u"), Qt::CaseSensitive)
                                && m_parameterText.contains(QStringLiteral("-p"), Qt::CaseSensitive);
    bool accepted = true;
    for (int i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        QString key;
        QString value;
        bool hasValue = false;
        if (credentialForm) {
            if (!word.contains(QStringLiteral("-u"), Qt::CaseInsensitive)
                && !word.contains(QStringLiteral("-p"), Qt::CaseInsensitive))
                continue;
            key = word.toUpper();
        } else {
            const ParameterWord parts = splitWord(word);
            key = parts.key;
            value = parts.value;
            hasValue = parts.hasValue;
        }
        // The next word is still read as a word of its own in its turn,
        // except in the credential form: there it is the value of "-u" or
        // "-p", and a user name or password holding "-u" or "-p" ("my-pass")
        // is no parameter name.
        if (!hasValue && i + 1 < words.size()) {
            value = words.at(i + 1);
            if (credentialForm)
                ++i;
        }
        if (allowedKeys.contains(key, Qt::CaseInsensitive))
            addParameter(key, value);
        else
            accepted = false;
    }
    if (accepted)
        toJson();
    return accepted;
}

bool CCommand::validateSetParameters()
{
    bool accepted = true;
    for (const QString &word : splitWords(m_parameterText)) {
        const ParameterWord parts = splitWord(word);
        const auto found = m_settableKeys.constFind(parts.key);
        if (found == m_settableKeys.constEnd()) {
            accepted = false;
            continue;
        }
        if (!parts.hasValue)
            return false;
        m_currentKeyId = found.value();
        QString value = parts.value;
        if (!validateSetValue(m_currentKeyId, value, false))
            return false;
        addParameter(parts.key, value.trimmed());
    }
    if (accepted)
        toJson();
    return accepted;
}

bool CCommand::validateFileNameParameter()
{
    const QString path = m_parameterText.trimmed();
    if (path.isEmpty() || !fileExists(path))
        return false;
    addParameter(QStringLiteral("FILENAME"), path);
    toJson();
    return true;
}

bool CCommand::validateExportFileNameParameter()
{
    const QString path = m_parameterText.trimmed();
    bool accepted = true;
    if (!path.isEmpty() && !directoryExists(path)) {
        // No place is made for a path holding a NUL, and it is not written
        // into the log either.
        if (!holdsNul(path)) {
            // Only a leading "/" makes a host path absolute; any other lies
            // below the working directory. Qt would take a name beginning
            // with ":" for one of its resource paths and make that directory
            // wherever the process stands.
            const QString absolute =
                CSystemPath::isAbsolute(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
            QString location = QFileInfo(absolute).absolutePath();
            PEVRA_LOG(CLogger::Info, QStringLiteral("Absolute path of the file is %1").arg(location));
            const QString wanted = location;
            accepted = CGlobal::makeDirectoryPath(QDir(location), location);
            // The refusal that follows names no path: this line says which
            // and why.
            if (!accepted) {
                const QString why =
                    QStringLiteral("Cannot export the settings to %1: the directory %2 cannot be made: %3")
                        .arg(path, wanted, whyNoDirectory(wanted));
                PEVRA_LOG(CLogger::Error, why);
                CGlobal::printToConsole(why, true);
            }
        } else {
            accepted = false;
        }
        PEVRA_LOG(CLogger::Info, accepted ? QStringLiteral("Successfully created the location provided")
                                          : QStringLiteral("Could not create the provided location"));
    }
    addParameter(QStringLiteral("FILENAME"), path);
    if (accepted)
        toJson();
    return accepted;
}

bool CCommand::validateVersionParameters()
{
    if (!m_parameterText.isEmpty()) {
        if (m_parameterText.compare(QStringLiteral("short"), Qt::CaseInsensitive) != 0)
            return false;
        addParameter(m_parameterText, QString());
    }
    toJson();
    return true;
}

bool CCommand::fileExists(const QString &path) const
{
    return !path.isEmpty() && !holdsNul(path) && QFileInfo::exists(CSystemPath::resolve(path));
}

bool CCommand::directoryExists(const QString &path) const
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString directory = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
    return !holdsNul(directory) && QFileInfo(CSystemPath::resolve(directory)).isDir();
}

// ---- masking -----------------------------------------------------------

QString CCommand::maskForLog(const QString &text)
{
    QStringList words = splitWords(text);
    bool maskNext = false;
    for (QString &word : words) {
        const ParameterWord parts = splitWord(word);
        const bool announces = announcesPassword(parts);
        // A doubled blank leaves an empty word between the switch and the
        // secret the operator typed after it: the secret is still masked.
        if (maskNext && !word.isEmpty()) {
            word = LOG_MASK;
            maskNext = false;
        } else if (parts.hasValue && isPasswordKey(parts)) {
            word = parts.typedKey + QLatin1Char('=') + LOG_MASK;
        } else {
            CGlobal::maskUriCredentials(word);
        }
        if (announces)
            maskNext = true;
    }
    return words.join(QLatin1Char(' '));
}
