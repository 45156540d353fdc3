#pragma once
#include "commands/commandexecutor.h"
#include "engine/securityutility.h"

#include <QString>
#include <QStringList>

class CNORVAAdapter;
class CNORVAInterface;
class CZRTRELMAdapter;

// DEPLOY and DEPLOYREBOOT outside the queued-update mode, and the deploy link
// of the scheduled, deploy-finish and recovery chains: stages first when the
// request still waits for it, deploys the staged baseline through the update
// manager, then closes the request by the manager's outcome (pending reboot,
// activated after the verify executor's answer, or failed), reboots
// (rebootAfterDeploy), registers the service for the verification after the
// reboot; or, when the baseline carries a new build of the program itself,
// starts the self-update instead of the manager.
//
// The units: installcommandexecutor.cpp (the precondition and the flow up to
// the manager run, with its failure reports), installcommandexecutorfinish.cpp
// (what follows the run, and the self-update).
//
// The operations that close a run are static and take the acting executor:
// the deploy-finish executor, which waits for a manager run started by an
// earlier process, closes that run with itself as the one that displays and
// records. Main thread only.
class CInstallCommandExecutor : public CCommandExecutor
{
public:
    // quessaFlag: the offline environment (the QUESSA run flag); the state
    // after a deploy is then final without a verify run, and the manager's
    // run may last one hour instead of six.
    CInstallCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                            CNORVAAdapter *adapter, CNORVAInterface *dataService,
                            const CCommandExecutorSharedPtr &stageExecutor,
                            const CCommandExecutorSharedPtr &rebootExecutor,
                            const CCommandExecutorSharedPtr &registerExecutor,
                            const CCommandExecutorSharedPtr &verifyExecutor,
                            const CSecurityUtilitySharedPtr &securityUtility, bool rebootAfterDeploy, bool quessaFlag);
    ~CInstallCommandExecutor() override;

    // The whole command: a MessageCode (0 and 34 are success).
    int execute() override;
    // Operation mode against the environment, the request state, a running
    // manager service, and in the automatic modes the managers' instruction
    // (refusals there rewrite the state with message 82 or 83).
    bool isCommandAllowed() override;

    // ---- the flow up to the manager run (installcommandexecutor.cpp) ----

    // The stage executor's result when the request waits for staging
    // ("Pending", or "Scheduled" with the retry-at-schedule message), else 34.
    int stageIfRequested(const QString &requestStatus, const QStringList &pendingMessageIds);
    // 50 with the running-manager message when a manager service runs (1
    // when that message cannot be written), else 15.
    int reportCommandNotAllowed();
    // The manager's files, and unless DirectDeploy the staged components
    // (the program's own package excused once its self-update completed).
    bool verifyStagedFiles(CZRTRELMAdapter &managerAdapter);
    int reportManagerVersionFailure(int versionCode);
    void removeBaselineDatabaseJournals(const QString &stagingDirectory, CZRTRELMAdapter &managerAdapter);
    // The manager's deploy, then completeDeployment with this executor.
    int runDeploy(CZRTRELMAdapter &managerAdapter);
    // SaveLogs, online, no self-update: the manager's log gathering.
    void gatherDeployLogs(CPEVRAMetadataInterface *metadata, bool newLayout);

    // InstallFailed with 103 (new layout) or 48; class 7 adds message 7 with
    // the failed names, any other class carries the manager's own error
    // code. The code, or the status write's non-zero answer.
    static int reportDeployFailure(CCommandExecutor &acting, bool newLayout, int resultClass,
                                   const QStringList &failedComponents);
    // A manager run that outlasted its limit: InstallFailed as above.
    static int reportDeployTimeout(CCommandExecutor &acting, bool newLayout);

    // ---- after the manager run (installcommandexecutorfinish.cpp) ----

    // Closes a run by the deploy result class of the manager's install
    // details; the command's MessageCode.
    static int completeDeployment(CCommandExecutor &acting, CPEVRAMetadataInterface *metadata,
                                  CNORVAAdapter *adapter, CNORVAInterface *dataService, bool quessaFlag,
                                  bool isAutoMode, bool rebootAfterDeploy,
                                  const CCommandExecutorSharedPtr &registerExecutor,
                                  const CCommandExecutorSharedPtr &rebootExecutor,
                                  const CCommandExecutorSharedPtr &verifyExecutor);
    // The install details into the system inventory (end time, length,
    // results); the deploy result class. message is set when the inventory
    // could not be updated.
    static int recordDeployResults(const QString &stagingDirectory, bool quessaFlag,
                                   CPEVRAMetadataInterface *metadata, QString &message,
                                   QStringList &failedComponents);
    // Offline: results waiting for a reboot count as activated.
    static void recordActivationResults(const QString &stagingDirectory, CPEVRAMetadataInterface *metadata,
                                        QString &message);
    // "/opt/pevra/tmp/logs/pevra_deploy_results.txt" rewritten with the
    // status and inventory report; message the closing hint.
    static void writeDeployResultsFile(CPEVRAMetadataInterface *metadata, QString &message);
    // LastBootUptime: the host's boot time, empty when it cannot be read.
    static void saveLastBootUptime(CPEVRAMetadataInterface *metadata);
    // On demand, Verify "autoVerify" on the controller, the request pending
    // its reboot or activating: the register executor runs, so that the
    // service verifies after the reboot.
    static void registerServiceForAutoVerify(CPEVRAMetadataInterface *metadata, QString &message,
                                             const CCommandExecutorSharedPtr &registerExecutor,
                                             CNORVAInterface *dataService);
    // WaitTimeInSeconds of the controller's Settings, slept on the clock
    // seam, so that a managing client reads the results first.
    static void waitForInventoryReaders(CNORVAInterface *dataService);
    // SelfUpdateStatus "Pending" starts the self-update; any other status
    // means it runs already: 0. 33 when the own package fails its check.
    int handleSelfUpdate(const QString &stagingDirectory);
    int startSelfUpdate(const QString &stagingDirectory);

    CNORVAAdapter *adapter() const { return m_adapter; }
    CNORVAInterface *dataService() const { return m_dataService; }
    const CCommandExecutorSharedPtr &stageExecutor() const { return m_stageExecutor; }
    const CCommandExecutorSharedPtr &rebootExecutor() const { return m_rebootExecutor; }
    const CCommandExecutorSharedPtr &registerExecutor() const { return m_registerExecutor; }
    const CCommandExecutorSharedPtr &verifyExecutor() const { return m_verifyExecutor; }
    const CSecurityUtilitySharedPtr &securityUtility() const { return m_securityUtility; }
    bool rebootAfterDeploy() const { return m_rebootAfterDeploy; }
    bool quessaFlag() const { return m_quessaFlag; }

private:
    // The deploy proper once the request is Installing (steps that build
    // the manager adapter); newLayout is set once it is known.
    int deployStagedBaseline(const QString &stagingDirectory, bool &newLayout);
    // The precondition, staging and the gates before the deploy proper.
    int runCommand(bool &newLayout, bool &gatherLogs);
    void recordDeployStart();

    CNORVAAdapter *m_adapter;
    CNORVAInterface *m_dataService;
    CCommandExecutorSharedPtr m_stageExecutor;
    CCommandExecutorSharedPtr m_rebootExecutor;
    CCommandExecutorSharedPtr m_registerExecutor;
    CCommandExecutorSharedPtr m_verifyExecutor;
    CSecurityUtilitySharedPtr m_securityUtility;
    bool m_rebootAfterDeploy;
    bool m_quessaFlag;
};
