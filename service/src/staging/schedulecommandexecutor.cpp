#include "staging/schedulecommandexecutor.h"

CScheduleCommandExecutor::CScheduleCommandExecutor(bool isAutoMode, bool isSilent,
                                                   CPEVRAMetadataInterface *metadataInterface,
                                                   const CCommandExecutorSharedPtr &stageExecutor,
                                                   const CCommandExecutorSharedPtr &installExecutor, bool quessaFlag)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_stageExecutor(stageExecutor),
      m_installExecutor(installExecutor), m_quessaFlag(quessaFlag)
{
}

CScheduleCommandExecutor::~CScheduleCommandExecutor() = default;

int CScheduleCommandExecutor::execute()
{
    return 1;
}
