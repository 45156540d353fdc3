#pragma once
#include "app/zrtoolsservicemanager.h"
#include "commands/commandexecutor.h"

#include <QString>

// REGISTER: registers the daemon with the host and starts it (through the start
// executor), and creates the staging directory. The deploy chains build it with
// ignoreMode and skipStart set.
// Until its own work is built, execute does nothing and answers 1.
class CRegisterCommandExecutor : public CCommandExecutor
{
public:
    // Throws std::runtime_error when serviceManager is null.
    CRegisterCommandExecutor(bool isAutoMode, bool isSilent, const CZRToolsServiceManagerSharedPtr &serviceManager,
                             const CCommandExecutorSharedPtr &startExecutor, const QString &executablePath,
                             CPEVRAMetadataInterface *metadataInterface, bool ignoreMode, bool skipStart);
    ~CRegisterCommandExecutor() override;

    int execute() override;

    const CZRToolsServiceManagerSharedPtr &serviceManager() const { return m_serviceManager; }
    const CCommandExecutorSharedPtr &startExecutor() const { return m_startExecutor; }
    const QString &executablePath() const { return m_executablePath; }
    bool ignoreMode() const { return m_ignoreMode; }
    bool skipStart() const { return m_skipStart; }

private:
    CZRToolsServiceManagerSharedPtr m_serviceManager;
    CCommandExecutorSharedPtr m_startExecutor;
    QString m_executablePath;
    bool m_ignoreMode;
    bool m_skipStart;
};
