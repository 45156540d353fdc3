#include "taskqueue/zolqueuedupdateexecutor.h"

CZOLQueuedUpdateExecutor::CZOLQueuedUpdateExecutor(bool isAutoMode, bool isSilent,
                                                   CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter,
                                                   const CCommandExecutorSharedPtr &clearStagingExecutor,
                                                   const CCommandExecutorSharedPtr &rebootExecutor,
                                                   const CSecurityUtilitySharedPtr &securityUtility, bool rebootAllowed,
                                                   bool quessaFlag, const QString &returnCode)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_adapter(adapter),
      m_clearStagingExecutor(clearStagingExecutor), m_rebootExecutor(rebootExecutor),
      m_securityUtility(securityUtility), m_rebootAllowed(rebootAllowed), m_quessaFlag(quessaFlag),
      m_returnCode(returnCode)
{
}

CZOLQueuedUpdateExecutor::~CZOLQueuedUpdateExecutor() = default;

int CZOLQueuedUpdateExecutor::execute()
{
    return 1;
}

bool CZOLQueuedUpdateExecutor::performActivation()
{
    return false;
}
