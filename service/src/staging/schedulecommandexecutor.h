#pragma once
#include "commands/commandexecutor.h"

// The scheduled stage and deploy (internal): stages, then deploys through the
// install executor, which holds the same stage executor.
// Until its own work is built, execute does nothing and answers 1.
class CScheduleCommandExecutor : public CCommandExecutor
{
public:
    CScheduleCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                             const CCommandExecutorSharedPtr &stageExecutor,
                             const CCommandExecutorSharedPtr &installExecutor, bool quessaFlag);
    ~CScheduleCommandExecutor() override;

    int execute() override;

    const CCommandExecutorSharedPtr &stageExecutor() const { return m_stageExecutor; }
    const CCommandExecutorSharedPtr &installExecutor() const { return m_installExecutor; }
    bool quessaFlag() const { return m_quessaFlag; }

private:
    CCommandExecutorSharedPtr m_stageExecutor;
    CCommandExecutorSharedPtr m_installExecutor;
    bool m_quessaFlag;
};
