#pragma once
#include "commands/commandexecutor.h"
#include "hintent/hintent.h"

#include <QString>

class CZRToolsNS;
class CZRToolsSettingsNS;

// SET, and the settings step of the imports (insideImport): applies each
// parameter record (parameter_index, the key id, and parameter_value) that
// the state rules let through to copies of the root and Settings
// namespaces, writes the changed namespaces whole (Settings first), then
// does what the changes ask for: the previous staging directory removed,
// the daemon registered or deregistered, the request marked pending, and
// last the settings backup rewritten.
//
// Result: 0 when everything asked was written (a refused or invalid record
// followed by a namespace write still ends in 0), 15 when a state rule
// refused a record and nothing was written, 16 for a baseline URI that is no
// baseline URI, else the code of the failed namespace write or of the
// REGISTER or DEREGISTER executor. A setter that fails shows its line and
// changes no code.
//
// The rules and the setters read what they compare against from the stored
// records, never from the run's copies: a change made earlier in the same
// run does not open or close a later one.
class CSetCommandExecutor : public CCommandExecutor
{
public:
    CSetCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                        const HIntentList &parameters, const CCommandExecutorSharedPtr &registerExecutor,
                        const CCommandExecutorSharedPtr &deregisterExecutor,
                        const CCommandExecutorSharedPtr &backupExportExecutor, const QString &executablePath,
                        bool insideImport);
    ~CSetCommandExecutor() override;

    int execute() override;
    // The imports hand over the records they read from a settings file: the
    // list replaces the parameters of this executor.
    void setStringArgument(const HIntentList &parameters) override;

    const HIntentList &parameters() const { return m_parameters; }
    const CCommandExecutorSharedPtr &registerExecutor() const { return m_registerExecutor; }
    const CCommandExecutorSharedPtr &deregisterExecutor() const { return m_deregisterExecutor; }
    const CCommandExecutorSharedPtr &backupExportExecutor() const { return m_backupExportExecutor; }
    const QString &executablePath() const { return m_executablePath; }
    bool insideImport() const { return m_insideImport; }
    // Set once the walk met ISSELFUPDATE=true; it opens the internal keys for
    // that record and every one after it, and is never cleared.
    bool selfUpdateRequested() const { return m_selfUpdateRequested; }

    // ---- state rules (setcommandexecutorrules.cpp) ----
    // Whether the key may be applied now; a refusal shows its own message
    // where it has one.
    bool isSettingAllowed(int keyId, const QString &value);
    // The mode transitions by the stored Mode and RequestStatus.
    bool isModeChangeAllowed(const QString &requestedMode);

private:
    struct Run;

    // The steps of execute.
    void applyParameter(int keyId, const QString &value, Run &run);
    void applySettingsKey(int keyId, const QString &value, Run &run);
    void applyProgramKey(int keyId, const QString &value, Run &run);
    void applyMode(QString value, Run &run);
    void applyEnableZolQueuedUpdates(const QString &value, Run &run);
    int writeNamespaces(Run &run);
    void afterProgramWrite(Run &run);
    void removePreviousStagingDirectory(const Run &run);
    void setRequestorToAdministrator();

    // ---- setters (setcommandexecutorsetters.cpp) ----
    bool setPollingInterval(int minutes, CZRToolsNS &ns, QString &messages);
    bool setMode(const QString &value, CZRToolsNS &ns, QString &messages, bool &registerService,
                 bool &deregisterService);
    // refused: the staging-directory rule refused the value (the command
    // then fails with 16, as for an invalid value).
    bool setStagingDirectory(const QString &previous, const QString &value, CZRToolsNS &ns, QString &messages,
                             bool &removePrevious, bool &refused);
    bool setForceOptions(const QString &value, CZRToolsSettingsNS &ns, QString &messages);
    bool setOptionalComponents(const QString &value, CZRToolsSettingsNS &ns, QString &messages);
    bool setRebootOptions(const QString &action, const QString &message, int delay, CZRToolsSettingsNS &ns,
                          QString &messages);
    bool setBaselineUri(const QString &value, bool queuedUpdatesForm, CZRToolsSettingsNS &ns, QString &messages,
                        bool &requestPending);
    bool setSaveLogs(const QString &value, CZRToolsSettingsNS &ns, QString &messages);
    bool setTpmByPassFlag(const QString &value, CZRToolsSettingsNS &ns, QString &messages);
    bool setIgnoreWarnings(const QString &value, CZRToolsSettingsNS &ns, QString &messages);
    bool setStageRetryCount(int count, CZRToolsSettingsNS &ns, QString &messages);
    bool setRebootAllowed(const QString &value, CZRToolsSettingsNS &ns, QString &messages);
    bool setEnableZolQueuedUpdates(const QString &value, CZRToolsSettingsNS &ns, QString &messages);
    bool setLastBootUptime(const QString &value, CZRToolsNS &ns, QString &messages);
    bool setOperationRequestor(const QString &value, CZRToolsNS &ns);
    bool setIsSelfUpdate(const QString &value, CZRToolsNS &ns);
    bool setSelfUpdateStatus(const QString &value, CZRToolsNS &ns);
    bool setPEVRACompName(const QString &value, CZRToolsNS &ns);
    bool setTrelmPid(const QString &value, CZRToolsNS &ns);
    bool setVerify(const QString &value, CZRToolsNS &ns);
    bool setRequestStatus(const QString &value, CZRToolsSettingsNS &ns);
    bool setBaselineVersion(const QString &value, CZRToolsSettingsNS &ns);
    bool setInstallOrStageOccurredViaMode(const QString &value, CZRToolsSettingsNS &ns);
    bool setDirectDeploy(const QString &value, CZRToolsSettingsNS &ns);
    bool setUpdateSubOperationAllowed(const QString &value, CZRToolsSettingsNS &ns);

    // The words shared by the options setters: FORCE and OPTIONALCOMPONENTS.
    struct OptionWord;
    bool setOptionFlags(const QString &value, const char *recordName, const OptionWord *words, int wordCount,
                        const char *failure, const char *staged, const char *pending, const char *otherwise,
                        CZRToolsSettingsNS &ns, QString &messages);
    // SAVELOGS, TPMBYPASSFLAG and IGNOREWARNINGS: "true" or "false" only.
    static bool setTrueFalseFlag(const QString &value, const char *member, CZRToolsSettingsNS &ns,
                                 QString &messages);

    // Whether the controller is reached through the Redfish address set.
    bool usesRedfish() const;
    QString storedText(const QString &source, const char *member) const;

    HIntentList m_parameters;
    CCommandExecutorSharedPtr m_registerExecutor;
    CCommandExecutorSharedPtr m_deregisterExecutor;
    CCommandExecutorSharedPtr m_backupExportExecutor;
    QString m_executablePath;
    bool m_insideImport;
    bool m_selfUpdateRequested = false;
};
