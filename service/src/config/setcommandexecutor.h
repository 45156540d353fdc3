#pragma once
#include "commands/commandexecutor.h"
#include "hintent/hintent.h"

#include <QString>

// SET, and the settings step of the imports (insideImport): writes the given
// keys, registering or deregistering the daemon when the mode asks for it, after
// a settings backup.
// Until its own work is built, execute does nothing and answers 1.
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

    const HIntentList &parameters() const { return m_parameters; }
    const CCommandExecutorSharedPtr &registerExecutor() const { return m_registerExecutor; }
    const CCommandExecutorSharedPtr &deregisterExecutor() const { return m_deregisterExecutor; }
    const CCommandExecutorSharedPtr &backupExportExecutor() const { return m_backupExportExecutor; }
    const QString &executablePath() const { return m_executablePath; }
    bool insideImport() const { return m_insideImport; }

private:
    HIntentList m_parameters;
    CCommandExecutorSharedPtr m_registerExecutor;
    CCommandExecutorSharedPtr m_deregisterExecutor;
    CCommandExecutorSharedPtr m_backupExportExecutor;
    QString m_executablePath;
    bool m_insideImport;
};
