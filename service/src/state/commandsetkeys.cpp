#include "state/command.h"

#include "logger/log.h"
#include "platform/global.h"

#include <QStringList>

namespace {

enum KeyTable { Settable, Internal };

struct SetKey
{
    int id;
    const char *word;
    KeyTable table;
};

// Every SET key with the table it belongs to; the words are stored upper
// case, so callers look up the upper-cased key of a word.
constexpr SetKey kSetKeys[] = {
    {SetKeyPollingIntervalInMinutes, "POLLINGINTERVALINMINUTES", Settable},
    {SetKeyMode, "MODE", Settable},
    {SetKeyStagingDirectory, "STAGINGDIRECTORY", Settable},
    {SetKeyForce, "FORCE", Settable},
    {SetKeyIgnoreWarnings, "IGNOREWARNINGS", Settable},
    {SetKeyOptionalComponents, "OPTIONALCOMPONENTS", Settable},
    {SetKeyAction, "ACTION", Settable},
    {SetKeyRebootMessage, "REBOOTMESSAGE", Settable},
    {SetKeyRebootDelay, "REBOOTDELAY", Settable},
    {SetKeyBaselineUri, "BASELINEURI", Settable},
    {SetKeySaveLogs, "SAVELOGS", Settable},
    {SetKeyStageRetryCount, "STAGERETRYCOUNT", Settable},
    {SetKeyTpmBypassFlag, "TPMBYPASSFLAG", Settable},
    {SetKeyOperationRequestor, "OPERATIONREQUESTOR", Internal},
    {SetKeyIsSelfUpdate, "ISSELFUPDATE", Internal},
    {SetKeySelfUpdateStatus, "SELFUPDATESTATUS", Internal},
    {SetKeyPevraCompName, "PEVRACOMPNAME", Internal},
    {SetKeyZrtrelmPid, "ZRTRELMPID", Internal},
    {SetKeyRequestStatus, "REQUESTSTATUS", Internal},
    {SetKeyBaselineVersion, "BASELINEVERSION", Internal},
    {SetKeyInstallStageOccurredMode, "INSTALLSTAGEOCCURREDMODE", Settable},
    {SetKeyVerify, "VERIFY", Internal},
    {SetKeyRebootAllowed, "REBOOTALLOWED", Settable},
    {SetKeyEnableZolQueuedUpdates, "ENABLEZOLQUEUEDUPDATES", Settable},
    {SetKeyZolUserName, "ZOLUSERNAME", Settable},
    {SetKeyZolPassword, "ZOLPASSWORD", Settable},
    {SetKeyDirectDeploy, "DIRECTDEPLOY", Internal},
    {SetKeyZolCertificate, "ZOLCERTIFICATE", Settable},
    {SetKeyUpdateSubOperationAllowed, "UPDATESUBOPERATIONALLOWED", Internal},
    {SetKeyLastBootUpTime, "LASTBOOTUPTIME", Settable},
};

constexpr int REBOOT_MESSAGE_MAX_LENGTH = 256;

const QStringList &modeWords()
{
    static const QStringList words = {QStringLiteral("AUTOSTAGE"), QStringLiteral("AUTODEPLOY"),
                                      QStringLiteral("AUTODEPLOYREBOOT"), QStringLiteral("ONDEMAND")};
    return words;
}

const QStringList &booleanWords()
{
    static const QStringList words = {QStringLiteral("TRUE"), QStringLiteral("FALSE")};
    return words;
}

const QStringList &rebootActionWords()
{
    static const QStringList words = {QStringLiteral("yes"), QStringLiteral("no"), QStringLiteral("IFNEEDED"),
                                      QStringLiteral("ALWAYS"), QStringLiteral("NEVER")};
    return words;
}

const QStringList &forceWords()
{
    static const QStringList words = {QStringLiteral("DOWNGRADE"), QStringLiteral("REWRITE"),
                                      QStringLiteral("FIRMWARE"),  QStringLiteral("SOFTWARE"),
                                      QStringLiteral("ALL"),       QStringLiteral("None")};
    return words;
}

const QStringList &optionalComponentWords()
{
    static const QStringList words = {QStringLiteral("SNMP"), QStringLiteral("YLQ"), QStringLiteral("WBEM"),
                                      QStringLiteral("None")};
    return words;
}

// The stage-occurrence words; an empty value is accepted beside them.
const QStringList &stageOccurrenceWords()
{
    static const QStringList words = {
        QStringLiteral("DeployedInAutoMode"),
        QStringLiteral("DeployedInOnDemandMode"),
        QStringLiteral("StagedInAutoMode"),
        QStringLiteral("StagedInOnDemandMode"),
        QStringLiteral("StagedInOnDemandZolQueuedMode"),
        QStringLiteral("StagedInAutoZolQueuedMode"),
        QStringLiteral("DeployedInOnDemandZolQueuedMode"),
        QStringLiteral("DeployedInAutoZolQueuedMode"),
        QStringLiteral("None"),
    };
    return words;
}

bool isOneOf(const QString &value, const QStringList &words)
{
    return words.contains(value, Qt::CaseInsensitive);
}

// Every comma-separated piece (empty ones kept) is one of the words.
bool isListOf(const QString &value, const QStringList &words)
{
    const QStringList pieces = value.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString &piece : pieces) {
        if (!isOneOf(piece, words))
            return false;
    }
    return true;
}

bool refuse(const QString &message, bool quiet)
{
    CCommand::reportInvalid(message, quiet);
    return false;
}

// Read as QString::toInt reads without a success flag: anything that is not
// a decimal number in the 32-bit range counts as 0.
bool checkRange(const QString &value, int low, int high, bool quiet)
{
    const int number = value.toInt(nullptr, 10);
    if (number >= low && number <= high)
        return true;
    return refuse(QStringLiteral("Invalid options: Value given is out of range (%1-%2)").arg(low).arg(high), quiet);
}

bool checkWord(const QString &value, const QStringList &words, const QString &message, bool quiet)
{
    return isOneOf(value, words) || refuse(message, quiet);
}


const QString &trueFalseMessage()
{
    static const QString message = QStringLiteral("Invalid options: Supported values are true or false");
    return message;
}

} // namespace

void CCommand::buildSetKeyTables(SetKeyTable &settableKeys, SetKeyTable &internalKeys)
{
    settableKeys.clear();
    for (const SetKey &key : kSetKeys)
        (key.table == Settable ? settableKeys : internalKeys).insert(QString::fromLatin1(key.word), key.id);
}

bool CCommand::validateSetValue(int keyId, QString &value, bool quiet)
{
    switch (keyId) {
    case SetKeyPollingIntervalInMinutes:
        return checkRange(value, 2, 1440, quiet);
    case SetKeyMode:
        return checkWord(value, modeWords(),
                         QStringLiteral("Invalid options: Supported values are OnDemand, AutoStage, AutoDeploy or "
                                        "AutoDeployReboot"),
                         quiet);
    case SetKeyStagingDirectory:
        return !value.isEmpty() || refuse(QStringLiteral("Invalid options: Staging directory path cannot be empty"), quiet);
    case SetKeyForce: {
        if (validateForceOptions(value))
            return true;
        const QStringList &w = forceWords();
        return refuse(QStringLiteral("Invalid options: Supported values are %1, %2, %3, %4, %5 or %6")
                          .arg(w.at(0), w.at(1), w.at(2), w.at(3), w.at(4), w.at(5)),
                      quiet);
    }
    case SetKeyIgnoreWarnings:
    case SetKeySaveLogs:
    case SetKeyTpmBypassFlag:
    case SetKeyEnableZolQueuedUpdates:
        return checkWord(value, booleanWords(), trueFalseMessage(), quiet);
    case SetKeyOptionalComponents: {
        if (validateOptionalComponents(value))
            return true;
        const QStringList &w = optionalComponentWords();
        return refuse(QStringLiteral("Invalid options: Supported values are %1, %2, %3, or %4")
                          .arg(w.at(0), w.at(1), w.at(2), w.at(3)),
                      quiet);
    }
    case SetKeyAction:
        return checkWord(value, rebootActionWords(),
                         QStringLiteral("Invalid options: Supported values for rebootaction are Always, Never or IfNeeded"),
                         quiet);
    case SetKeyRebootMessage:
        if (value.length() <= REBOOT_MESSAGE_MAX_LENGTH)
            return true;
        return refuse(QStringLiteral("Invalid options: Maximum allowed length for rebootmessage is %1 characters")
                          .arg(REBOOT_MESSAGE_MAX_LENGTH),
                      quiet);
    case SetKeyRebootDelay:
        return checkRange(value, 60, 3600, quiet);
    case SetKeyBaselineUri:
        return isBaselineUri(value)
               || refuse(QStringLiteral("Invalid options: Baselineuri value must start with http/https and end with .iso"),
                         quiet);
    case SetKeyStageRetryCount:
        return checkRange(value, 0, 10, quiet);
    case SetKeyInstallStageOccurredMode:
        // Written by the agent itself, never typed by an operator: refused
        // without a word.
        return value.isEmpty() || isOneOf(value, stageOccurrenceWords());
    case SetKeyRebootAllowed:
        if (value.compare(QStringLiteral("YES"), Qt::CaseInsensitive) == 0) {
            value = QStringLiteral("True");
            return true;
        }
        if (value.compare(QStringLiteral("NO"), Qt::CaseInsensitive) == 0) {
            value = QStringLiteral("False");
            return true;
        }
        return checkWord(value, booleanWords(), trueFalseMessage(), quiet);
    default:
        return true;
    }
}

bool CCommand::isBaselineUri(const QString &value)
{
    if (value.compare(QStringLiteral("None"), Qt::CaseInsensitive) == 0)
        return true;
    const bool web = value.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive)
                     || value.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
    return web && value.endsWith(QStringLiteral(".iso"), Qt::CaseInsensitive);
}

bool CCommand::validateOptionalComponents(const QString &value)
{
    return isListOf(value, optionalComponentWords());
}

bool CCommand::validateForceOptions(QString &value)
{
    if (!isListOf(value, forceWords()))
        return false;
    if (value.split(QLatin1Char(','), Qt::KeepEmptyParts).contains(QStringLiteral("ALL"), Qt::CaseInsensitive))
        value = QStringLiteral("ALL");
    return true;
}

bool CCommand::isInternalKey(int keyId, const QString &, bool allow, bool)
{
    switch (keyId) {
    case SetKeyOperationRequestor:
    case SetKeyIsSelfUpdate:
    case SetKeySelfUpdateStatus:
    case SetKeyPevraCompName:
    case SetKeyZrtrelmPid:
    case SetKeyRequestStatus:
    case SetKeyBaselineVersion:
    case SetKeyVerify:
        return allow;
    default:
        return false;
    }
}

void CCommand::reportInvalid(const QString &message, bool quiet)
{
    if (!quiet)
        CGlobal::printToConsole(message, true);
    PEVRA_LOG(CLogger::Info, message);
}
