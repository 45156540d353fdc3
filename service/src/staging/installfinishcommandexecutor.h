#pragma once
#include "commands/commandexecutor.h"

#include <QString>

class CNORVAAdapter;
class CNORVAInterface;
class CHIntent;
class CZRToolsSystemInventoryNS;

// DEPLOYFINISH: completes a deploy run of the update manager on behalf of a
// process of the program that did not see its end, above all the program's
// own update. The freshly installed program initialises itself (provider
// registration, the settings the installer left, the recovery marker),
// waits for the manager process recorded under ZRTRELMPID, hands the rest
// to the deploy's completion, and records the result of its own package in
// the system inventory.
//
// The application runs it while the recovery marker exists (auto-run flag
// set, no parameters); the recovery holds an instance of its own with the
// initialisation switched off. Main thread only; the executor keeps no
// state between runs.
class CInstallFinishCommandExecutor : public CCommandExecutor
{
public:
    // returnCode: the self-update's result, "1" for an installation that
    // succeeded. finishCommand: run the initialisation first; secondFlag:
    // reboot after the deploy when it needs one; thirdFlag: offline (the
    // booted service-pack image), one hour for the manager instead of six.
    CInstallFinishCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                                  CNORVAAdapter *adapter, CNORVAInterface *dataService,
                                  const CCommandExecutorSharedPtr &rebootExecutor,
                                  const CCommandExecutorSharedPtr &registerExecutor,
                                  const CCommandExecutorSharedPtr &verifyExecutor,
                                  const CCommandExecutorSharedPtr &registerProviderExecutor,
                                  const CCommandExecutorSharedPtr &installExecutor, const QString &returnCode,
                                  bool finishCommand, bool secondFlag, bool thirdFlag);
    ~CInstallFinishCommandExecutor() override;

    // 1 when the initialisation is incomplete or a self-update of a staged
    // request was closed; the deploy completion's MessageCode, or its
    // time-out's, for an Installing request; the queued-update executor's
    // result in update mode 88; 0 for any other request state.
    int execute() override;
    bool isCommandAllowed() override;

    // true only when the recovery marker was removed: both settings files
    // imported (or absent) and the marker there.
    bool initializeAfterInstallation();
    // Waits for the manager process, then completes the deploy; clears
    // IsSelfUpdate and ZRTRELMPID whatever the outcome.
    int waitForDeployCompletion();
    // "chattr -R -i" on the former staging directory, when it is there.
    void removeStagingDirectoryLock();
    // The program's own package: its inventory entry, the self-update
    // markers, and its package file in the staging directory.
    void updateSelfUpdateResults();
    // Every ComponentInventory entry whose file name holds PEVRACompName.
    void updatePEVRAStatus(CZRToolsSystemInventoryNS &inventory, bool success);
    // The entry update itself, on a record whose ComponentInventory came
    // from the controller: every entry whose ComponentFileName holds
    // ownPackage (case-sensitive; an empty name holds in none) is marked
    // installed from VersionInBaseline, or failed; the others, and the
    // order, stay. false when the record has no entries.
    static bool markOwnPackageEntries(CHIntent &inventory, const QString &ownPackage, bool success);
    // The self-update's return code: "1" (base 10) is success, anything
    // else, text that is no number too, a failure.
    static bool isInstallationSuccess(const QString &returnCode);

    CNORVAAdapter *adapter() const { return m_adapter; }
    CNORVAInterface *dataService() const { return m_dataService; }
    const CCommandExecutorSharedPtr &rebootExecutor() const { return m_rebootExecutor; }
    const CCommandExecutorSharedPtr &registerExecutor() const { return m_registerExecutor; }
    const CCommandExecutorSharedPtr &verifyExecutor() const { return m_verifyExecutor; }
    const CCommandExecutorSharedPtr &registerProviderExecutor() const { return m_registerProviderExecutor; }
    const CCommandExecutorSharedPtr &installExecutor() const { return m_installExecutor; }
    const QString &returnCode() const { return m_returnCode; }
    bool finishCommand() const { return m_finishCommand; }
    bool secondFlag() const { return m_secondFlag; }
    bool thirdFlag() const { return m_thirdFlag; }

private:
    // execute without the audit flush.
    int finish();
    // A settings file the installer left, imported when it is there: the
    // import's result, 0 when there is none.
    int importSettingsFile(const QString &path, const QString &logLine);

    CNORVAAdapter *m_adapter;
    CNORVAInterface *m_dataService;
    CCommandExecutorSharedPtr m_rebootExecutor;
    CCommandExecutorSharedPtr m_registerExecutor;
    CCommandExecutorSharedPtr m_verifyExecutor;
    CCommandExecutorSharedPtr m_registerProviderExecutor;
    CCommandExecutorSharedPtr m_installExecutor;
    QString m_returnCode;
    bool m_finishCommand;
    bool m_secondFlag;
    bool m_thirdFlag;
};
