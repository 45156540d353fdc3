#pragma once
#include "commands/commandexecutor.h"

class CNORVAAdapter;

// The internal recovery (no command word selects it): settles an update
// request that an earlier run of the program left in Staging or Installing
// when it died. A Staging request ends StageFailed (or goes back to
// Scheduled, or ScheduleFailed, as its schedule says) and its image is
// ejected; an Installing request ends InstallFailed, unless it is the
// program's own update, which the deploy-finish executor it holds finishes
// when the update manager left its install details.
//
// Result: 28 nothing settled (no such request, another run of the program
// or the update manager still at work, or the deploy-finish took over), 57
// a Staging request ended, 58 an Installing request ended, or the status
// writer's failure code (1 when the state could not be written). Callers take 28, 57 and 58 as a finished recovery.
//
// A live run is never ended: with the auto-run flag set (the service asks)
// any command process of the program counts as one; with it clear (a
// command asks, and is itself one command process) a service process or a
// second command process does.
class CRecoverCommandExecutor : public CCommandExecutor
{
public:
    CRecoverCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                            CNORVAAdapter *adapter, const CCommandExecutorSharedPtr &deployFinishExecutor);
    ~CRecoverCommandExecutor() override;

    int execute() override;
    bool isCommandAllowed() override;

    CNORVAAdapter *adapter() const { return m_adapter; }
    const CCommandExecutorSharedPtr &deployFinishExecutor() const { return m_deployFinishExecutor; }

private:
    // execute without the audit flush.
    int settle();
    bool isCompetingRunAlive() const;
    int recoverStaging();
    int recoverInstalling(bool isSelfUpdate, const QString &stagingDirectory);
    void ejectImage();
    // setStatusFromReturnCode without arguments: 0 recorded, else a failure
    // code other than code.
    int recordOutcome(const QString &state, int code, MessageCodeList &additional);

    CNORVAAdapter *m_adapter;
    CCommandExecutorSharedPtr m_deployFinishExecutor;
};
