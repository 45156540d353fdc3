#pragma once
#include "hintent/hintent.h"

#include <QHash>
#include <QString>
#include <QStringList>

class CPEVRAMetadataInterface;

// The number that names a command everywhere: parser, command object,
// validation, executor factory and application object. The internal
// commands (recovery, the scheduled stage and deploy, the controller's
// queued update) have no command word; 0 and 24 name no command.
enum CommandIndex : int {
    NoCommandIndex = 0,
    HelpCommandIndex = 1,
    StatusCommandIndex = 2,
    StageCommandIndex = 3,
    DeployCommandIndex = 4,
    DeployRebootCommandIndex = 5,
    SetCommandIndex = 6,
    ImportConfigCommandIndex = 7,
    ExportConfigCommandIndex = 8,
    RegisterCommandIndex = 9,
    DeregisterCommandIndex = 10,
    ClearStagingCommandIndex = 11,
    ActivateCommandIndex = 12,
    StopCommandIndex = 13,
    StartCommandIndex = 14,
    VersionCommandIndex = 15,
    DeployFinishCommandIndex = 16,
    VerifyCommandIndex = 17,
    RecoveryCommandIndex = 18,
    IsSelfUpdateCommandIndex = 19,
    ConfigureCommandIndex = 20,
    ScheduledStageDeployCommandIndex = 21,
    ImportKeysCommandIndex = 22,
    ImportConfigFromRovanCommandIndex = 23,
    ZolQueuedUpdateCommandIndex = 25,
    ClearZolCredsCommandIndex = 26,
    AddCertificateCommandIndex = 27,
    ClearCertificateCommandIndex = 28,
    AppAccountDeleteCommandIndex = 29,
    AppAccountCreateCommandIndex = 30,
    LastCommandIndex = 30,
};

// The fixed numbering of the SET keys. The ids are not in the order of the
// key words, and the SET executor, the import executors and the stored
// command records all pick a setting by its id, so the numbers never change.
enum SetKeyId : int {
    SetKeyPollingIntervalInMinutes = 1,
    SetKeyMode = 2,
    SetKeyStagingDirectory = 3,
    SetKeyForce = 4,
    SetKeyIgnoreWarnings = 5,
    SetKeyOptionalComponents = 6,
    SetKeyAction = 7,
    SetKeyRebootMessage = 8,
    SetKeyRebootDelay = 9,
    SetKeyBaselineUri = 10,
    SetKeySaveLogs = 11,
    SetKeyStageRetryCount = 12,
    SetKeyTpmBypassFlag = 13,
    SetKeyOperationRequestor = 14,
    SetKeyIsSelfUpdate = 15,
    SetKeySelfUpdateStatus = 16,
    SetKeyPevraCompName = 17,
    SetKeyZrtrelmPid = 18,
    SetKeyRequestStatus = 19,
    SetKeyBaselineVersion = 20,
    SetKeyInstallStageOccurredMode = 21,
    SetKeyVerify = 22,
    SetKeyRebootAllowed = 23,
    SetKeyEnableZolQueuedUpdates = 24,
    SetKeyZolUserName = 25,
    SetKeyZolPassword = 26,
    SetKeyDirectDeploy = 27,
    SetKeyZolCertificate = 28,
    SetKeyUpdateSubOperationAllowed = 29,
    SetKeyLastBootUpTime = 30,
};

// One command of a run: its index, word and parameter text, the parameters
// read from that text and the command record the rest of the system reads.
//
// The command record ("command": command_name, command_index, parameters)
// is filled only when a reader accepts the whole text, so a record without
// command_name means the command was refused. Readers add parameters word by
// word: a refused text may leave entries in the parameter record that never
// reach the command record.
//
// Words are the parameter text split at each single blank, empty words
// kept. A word's key is the text before its first "=", upper-cased with the
// full Unicode rules; its value is everything after that "=" (so a second
// "=" inside a password or a URI stays part of the value).
//
// The SET vocabulary lives here as static operations that need no command
// object, because the SET reader, the import executors and the namespace
// checks all test values with the same rules (commandsetkeys.cpp).
class CCommand
{
public:
    // Upper-cased key word to SetKeyId.
    typedef QHash<QString, int> SetKeyTable;

    CCommand(int commandIndex, const QString &commandWord, const QString &parameterText,
             CPEVRAMetadataInterface *metadataInterface);
    ~CCommand();
    CCommand(const CCommand &) = delete;
    CCommand &operator=(const CCommand &) = delete;

    // Describes a new command: fresh, empty parameter and command records
    // (a record handed out earlier stays with its holder), current key id -1,
    // and for SET the key tables filled.
    void initialize(int commandIndex, const QString &commandWord, const QString &parameterText);

    // Fills the command record from the word, the index and a copy of the
    // parameter record as it is now.
    void toJson();
    // One entry {parameter_name, parameter_value, parameter_index} with the
    // current key id as its index.
    void addParameter(const QString &name, const QString &value);

    // ---- validation by command index --------------------------------------

    // Picks the rule of the command index; false for an index that names no
    // command a user may give (0, 18, 21, 24 and anything outside 0-30), and
    // for REGISTER, START and STOP on an ESXi 7.0.0 host.
    bool validate();
    // Accepts only an empty parameter text; adds nothing.
    bool validateNoParameters();
    bool validateStatusParameters();
    bool validateStageParameters();
    bool validateDeployParameters();
    bool validateDeployRebootParameters();
    bool validateActivateParameters();
    bool validateClearStagingParameters();
    bool validateServiceControlParameters();
    bool validateVerifyParameters();
    // Refuses an empty text: the account needs its -u and -p.
    bool validateAppAccountCreateParameters();
    // OPTIONS=<value holding BIOS or LOCALSTORAGE>, SERVERSETTINGS, STAGE.
    bool validateConfigureParameters();
    // dir=<existing path> words, at least one.
    bool validateImportKeysParameters();
    // The empty text, or only pevrareturncode=<value> words.
    bool validateParametersInstallFinishCommand();
    bool validateParametersZolQueuedUpdateCommand();

    // ---- readers -----------------------------------------------------------

    // Every word's key must be one of allowedKeys (any case). In the
    // credential form (the text holds "-u" and "-p", lower case) only words
    // holding -u or -p (any case) are read, each whole as its key; other
    // words are skipped. A word without "=" takes the next word as its value.
    bool validateAllowedParameters(const QStringList &allowedKeys);
    // key=value words of the settable SET keys, each value checked and
    // normalised by validateSetValue.
    bool validateSetParameters();
    // FILENAME: the trimmed text, naming an existing file or directory.
    bool validateFileNameParameter();
    // FILENAME: the trimmed text (empty allowed); its directory is created
    // when missing.
    bool validateExportFileNameParameter();
    // Nothing, or "short" in any case (the parameter is named as typed).
    bool validateVersionParameters();

    // Whether a file or directory is at the path. Relative paths are taken
    // against the working directory, absolute ones behind the root prefix.
    bool fileExists(const QString &path) const;
    // Whether the directory part of the path (before its last "/"; "/" when
    // that is the first character; the working directory without a "/") is
    // a directory.
    bool directoryExists(const QString &path) const;

    // ---- the object's state ------------------------------------------------

    int commandIndex() const { return m_commandIndex; }
    // The SetKeyId of the SET word read last; -1 otherwise.
    int currentKeyId() const { return m_currentKeyId; }
    QString commandWord() const { return m_commandWord; }
    QString parameterText() const { return m_parameterText; }
    // Shared with the caller: it stays valid after the object is destroyed
    // or re-initialised.
    HSharedPtr commandRecord() const { return m_commandRecord; }
    HSharedPtr parameterRecord() const { return m_parameterRecord; }
    const SetKeyTable &settableKeys() const { return m_settableKeys; }
    const SetKeyTable &internalKeys() const { return m_internalKeys; }
    CPEVRAMetadataInterface *metadataInterface() const { return m_metadataInterface; }

    // The text as a log entry may show it: every password value becomes
    // "<********>" (the value of a ZOLPASSWORD=... word, the word after -p
    // and after a bare ZOLPASSWORD, since the readers take that word as the
    // value) and the credentials of a URL are masked. Blanks stay as they
    // were, so the entry still shows the words as typed.
    static QString maskForLog(const QString &text);

    // ---- SET keys and value checks (commandsetkeys.cpp) --------------------

    // Empties the settable table and fills it with the 20 keys SET accepts
    // on the command line; adds the 10 internal state keys, which only an
    // import of saved settings carries, to the internal table as it is.
    static void buildSetKeyTables(SetKeyTable &settableKeys, SetKeyTable &internalKeys);

    // Whether value is acceptable for the key. FORCE with ALL among its
    // words becomes "ALL", REBOOTALLOWED yes/no become "True"/"False"; a
    // refused value is left as it was given. Ids without a rule accept
    // everything. A refusal's message goes through reportInvalid (all but
    // INSTALLSTAGEOCCURREDMODE, which refuses silently).
    static bool validateSetValue(int keyId, QString &value, bool quiet);
    // "None", or an http:// or https:// address of an ".iso" file (any case).
    static bool isBaselineUri(const QString &value);
    // Comma-separated lists, every piece one of the words (any case); an
    // empty piece is refused.
    static bool validateOptionalComponents(const QString &value);
    static bool validateForceOptions(QString &value);
    // allow for the internal state keys that an import may carry while a
    // self-update runs (14 to 20 and 22), false for every other id.
    static bool isInternalKey(int keyId, const QString &value, bool allow, bool quiet);

    // The message on the console unless quiet, and at INFO in the log. Every
    // refused SET value is shown through it.
    static void reportInvalid(const QString &message, bool quiet);

private:
    // The rule of most allowed-key commands: an empty text, or only the
    // allowed keys.
    bool validateNothingOrAllowedParameters(const QStringList &allowedKeys);
    // The return-code rule shared by DEPLOYFINISH and the controller's
    // queued update; only the first log line names the caller.
    bool validateReturnCodeParameters(const QString &validatorName);

    int m_commandIndex = NoCommandIndex;
    int m_currentKeyId = -1;
    CPEVRAMetadataInterface *m_metadataInterface = nullptr;
    QString m_commandWord;
    QString m_parameterText;
    SetKeyTable m_settableKeys;
    SetKeyTable m_internalKeys;
    HSharedPtr m_parameterRecord;
    HSharedPtr m_commandRecord;
};
