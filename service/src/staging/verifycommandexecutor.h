#pragma once
#include "app/zrtoolsservicemanager.h"
#include "commands/commandexecutor.h"
#include "dataservice/pevrametadatainterface.h"

#include <QDateTime>

// VERIFY, and the verification after a deploy's reboot inside the chains
// (inChain): makes sure the host rebooted, has the update manager check
// what the deploy installed, and ends the request Activated or
// ActivateFailed.
class CVerifyCommandExecutor : public CCommandExecutor
{
public:
    // Takes a copy of the metadata interface with its namespace records as
    // they are now; every read and write of a run goes through that copy.
    // inChain: a deploy chain verifies right after installing, so no reboot
    // is looked for. force: the checks are skipped and the request ends
    // Activated.
    CVerifyCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                           const CCommandExecutorSharedPtr &deregisterExecutor,
                           const CZRToolsServiceManagerSharedPtr &serviceManager, bool inChain, bool force);
    ~CVerifyCommandExecutor() override;

    // 34 after a successful verification, 74 or 76 after a failed one, 15
    // when the precondition refused the run, 81 when the host's boot time
    // went backwards, 1 when no reboot was found.
    int execute() override;
    bool isCommandAllowed() override;

    const CCommandExecutorSharedPtr &deregisterExecutor() const { return m_deregisterExecutor; }
    const CZRToolsServiceManagerSharedPtr &serviceManager() const { return m_serviceManager; }
    bool inChain() const { return m_skipRebootDetection; }
    bool force() const { return m_forceflag; }
    const CPEVRAMetadataInterface &metadataCopy() const { return m_metadataCopy; }

private:
    // The steps of a run; each returns the run's result code. newBuild
    // comes back set when the checks found the new manager layout.
    int detectRebootAndCheck(const QString &stagingDirectory, const QString &previousVerify, bool &newBuild);
    // The checks, then Verify "noVerify" and bootTime as LastBootUptime
    // (empty when no reboot detection ran).
    int checkAndRecord(const QString &stagingDirectory, const QDateTime &bootTime, bool &newBuild);
    int checkInstalled(const QString &stagingDirectory, bool &newBuild);
    int forceActivated(const QString &previousVerify);
    // Information, a line of its own.
    void show(const QString &message);

    bool m_skipRebootDetection;
    bool m_forceflag;
    CPEVRAMetadataInterface m_metadataCopy;
    CZRToolsServiceManagerSharedPtr m_serviceManager;
    CCommandExecutorSharedPtr m_deregisterExecutor;
};
