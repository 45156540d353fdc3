#pragma once
#include "app/zrtoolsservicemanager.h"
#include "commands/commandexecutor.h"

#include <QString>

// REGISTER: makes sure the daemon is registered with the host and running
// (through the start executor), and creates the staging directory. In a mode
// without "auto" the daemon is left alone unless ignoreMode; the deploy
// chains build it with ignoreMode and skipStart set. Refused (15) while an
// update operation runs, except a self-update's install.
class CRegisterCommandExecutor : public CCommandExecutor
{
public:
    // Throws std::runtime_error when serviceManager is null.
    CRegisterCommandExecutor(bool isAutoMode, bool isSilent, const CZRToolsServiceManagerSharedPtr &serviceManager,
                             const CCommandExecutorSharedPtr &startExecutor, const QString &executablePath,
                             CPEVRAMetadataInterface *metadataInterface, bool ignoreMode, bool skipStart);
    ~CRegisterCommandExecutor() override;

    int execute() override;
    // Reads nothing until execute has found the controller at the minimum
    // firmware.
    bool isCommandAllowed() override;
    // The service manager's install hook, then 5 s for the host to take it.
    int installService();

    const CZRToolsServiceManagerSharedPtr &serviceManager() const { return m_serviceManager; }
    const CCommandExecutorSharedPtr &startExecutor() const { return m_startExecutor; }
    const QString &executablePath() const { return m_executablePath; }
    bool ignoreMode() const { return m_ignoreMode; }
    bool skipStart() const { return m_skipStart; }

private:
    // The daemon steps: registered or installed, then started unless
    // skipStart; their result.
    int registerDaemon();
    int runStartExecutor();
    void makeStagingDirectory();

    CZRToolsServiceManagerSharedPtr m_serviceManager;
    CCommandExecutorSharedPtr m_startExecutor;
    QString m_executablePath;
    bool m_ignoreMode;
    bool m_skipStart;
    bool m_minimumFirmwareMet = false;
};
