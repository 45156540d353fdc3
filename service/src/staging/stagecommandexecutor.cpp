#include "staging/stagecommandexecutor.h"

CStageCommandExecutor::CStageCommandExecutor(bool isAutoMode, bool isSilent, CNORVAAdapter *adapter,
                                             CPEVRAMetadataInterface *metadataInterface,
                                             const CCommandExecutorSharedPtr &clearStagingExecutor,
                                             const CSecurityUtilitySharedPtr &securityUtility, bool quessaFlag,
                                             bool queuedUpdate)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_adapter(adapter),
      m_clearStagingExecutor(clearStagingExecutor), m_securityUtility(securityUtility), m_quessaFlag(quessaFlag),
      m_queuedUpdate(queuedUpdate)
{
}

CStageCommandExecutor::~CStageCommandExecutor() = default;

int CStageCommandExecutor::execute()
{
    return 1;
}
