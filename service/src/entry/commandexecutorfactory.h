#pragma once
#include "app/zrtoolsservicemanager.h"
#include "commands/commandexecutor.h"
#include "commands/commandexecutorbuilder.h"
#include "engine/securityutility.h"
#include "hintent/hintent.h"

#include <QSharedPointer>
#include <QString>

class CNORVAAdapter;
class CNORVAInterface;
class CPEVRAMetadataInterface;

// Turns a command index and its parameter entries into the executor that
// carries the command out, or the executor holding the executors it runs.
// It is the one place that decides which class serves which command, which
// sub-executors and shared objects a composite command receives and which
// run flags every executor gets.
//
// Every call builds a fresh product: within one product one service manager
// serves the start, stop, register, deregister and verify executors, one
// security utility the stage, install and queued-update executors. The
// factory keeps nothing of what it built. Besides building it writes Verify
// of the program's namespace for DEPLOY, DEPLOYREBOOT and the scheduled
// deploy, and reads OperationRequestor (ACTIVATE) and Mode (scheduled
// deploy). Main thread only.
class CCommandExecutorFactory : public CCommandExecutorBuilder
{
public:
    // The three interfaces are borrowed from the application object, which
    // outlives every factory and product. isAutoMode and isSilent become the
    // two base flags of every executor; quessaFlag is handed to the
    // executors that take it; isQueuedUpdateMode selects the products of the
    // controller's update task queue.
    CCommandExecutorFactory(CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter,
                            CNORVAInterface *dataService, bool isAutoMode, bool quessaFlag, bool isSilent,
                            bool isQueuedUpdateMode);
    ~CCommandExecutorFactory() override;

    // true with the product stored in product; false, product untouched and
    // nothing built, for the internal queued update (25) outside the
    // queued-update mode and for appaccount create (30) without a "-p"
    // entry. installer (the command line came from the installer) matters to
    // DEREGISTER only. Throws std::runtime_error ("Failed to initialize
    // command execution object; unsupported command") for an index that
    // names no command, before anything is built or written.
    bool createCommandExecutor(int commandIndex, HIntentList parameters, CCommandExecutorSharedPtr &product,
                               bool installer) override;

    // The absolute path of the running executable, as the register and SET
    // executors are given it.
    static QString executablePath();

private:
    CCommandExecutorSharedPtr buildProduct(int commandIndex, const HIntentList &parameters, bool installer);

    // The two DEPLOY products.
    CCommandExecutorSharedPtr createTaskQueueDeployExecutor();
    CCommandExecutorSharedPtr createDeployChainExecutor();
    CCommandExecutorSharedPtr buildDeployReboot(const HIntentList &parameters);
    CCommandExecutorSharedPtr buildDeployFinish(const HIntentList &parameters);
    CCommandExecutorSharedPtr buildRecovery();
    CCommandExecutorSharedPtr buildScheduledDeploy(const HIntentList &parameters);
    CCommandExecutorSharedPtr buildActivate(const HIntentList &parameters);

    // noAutoVerify and offlineHighSecurity: the caller clears them first.
    static void parseDeployParameters(const HIntentList &parameters, bool &noAutoVerify, bool &offlineHighSecurity);
    // true when a "-p" entry came; a later entry of a name overrides an
    // earlier one.
    static bool parseAppAccountParameters(const HIntentList &parameters, QString &userName, QString &password);
    // Verify of the program's namespace through the metadata interface, as
    // DEPLOYREBOOT and the scheduled deploy write it.
    void writeVerifyLocally(bool noAutoVerify, bool newline);

    // ---- building blocks; each call builds new objects ----
    CZRToolsServiceManagerSharedPtr newServiceManager() const;
    CCommandExecutorSharedPtr newStartExecutor(const CZRToolsServiceManagerSharedPtr &serviceManager) const;
    CCommandExecutorSharedPtr newStopExecutor(const CZRToolsServiceManagerSharedPtr &serviceManager) const;
    CCommandExecutorSharedPtr newRegisterExecutor(const CZRToolsServiceManagerSharedPtr &serviceManager,
                                                  bool ignoreMode, bool skipStart) const;
    CCommandExecutorSharedPtr newDeregisterExecutor(const CZRToolsServiceManagerSharedPtr &serviceManager,
                                                    bool removeProvider, bool removeLockFiles) const;
    CCommandExecutorSharedPtr newVerifyExecutor(const CZRToolsServiceManagerSharedPtr &serviceManager, bool inChain,
                                                bool force) const;
    CSecurityUtilitySharedPtr newSecurityUtility() const;
    CCommandExecutorSharedPtr newClearStagingExecutor(bool firstLink) const;
    CCommandExecutorSharedPtr newStageExecutor(const CSecurityUtilitySharedPtr &securityUtility, bool quessaFlag,
                                               bool queuedUpdate) const;
    CCommandExecutorSharedPtr newRebootExecutor(bool confirmReboot, bool taskQueueMode) const;
    CCommandExecutorSharedPtr newQueuedUpdateExecutor(const CCommandExecutorSharedPtr &reboot, bool rebootAllowed,
                                                      bool quessaFlag, const QString &returnCode) const;
    // An install executor with the stage, reboot, register and verify
    // executors it runs over, on one service manager and one security
    // utility. chainFlags: the register executor's two flags and the verify
    // executor's in-chain flag.
    struct InstallChain;
    InstallChain newInstallChain(bool stageQuessa, bool confirmReboot, bool rebootTaskQueue, bool chainFlags,
                                 bool rebootAfterDeploy, bool installQuessa) const;
    // The deploy-finish executor over an install chain of its own.
    CCommandExecutorSharedPtr newDeployFinishExecutor(const QString &returnCode, bool chainFlags,
                                                      bool finishCommand) const;
    CCommandExecutorSharedPtr newSetExecutor(const HIntentList &parameters, bool insideImport) const;

    CNORVAAdapter *m_adapter;
    CNORVAInterface *m_interface;
    CPEVRAMetadataInterface *m_metadataInterface;
    bool m_isAutoMode;
    bool m_quessaFlag;
    bool m_isSilent;
    bool m_isQueuedUpdateMode;
};
