#pragma once
#include <QHash>
#include <QString>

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

// One command of a run: its index, word and parameters, read and checked
// from the command line.
//
// The SET vocabulary lives here as static operations that need no command
// object, because the SET reader, the import executors and the namespace
// checks all test values with the same rules (commandsetkeys.cpp).
class CCommand
{
public:
    // Upper-cased key word to SetKeyId.
    typedef QHash<QString, int> SetKeyTable;

    // The command object itself (its index, word, parameter text, key tables
    // and records, its readers and validators) goes here, built in
    // command.cpp.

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
};
