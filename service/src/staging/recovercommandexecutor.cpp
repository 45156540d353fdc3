#include "staging/recovercommandexecutor.h"

CRecoverCommandExecutor::CRecoverCommandExecutor(bool isAutoMode, bool isSilent,
                                                 CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter,
                                                 const CCommandExecutorSharedPtr &deployFinishExecutor)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_adapter(adapter),
      m_deployFinishExecutor(deployFinishExecutor)
{
}

CRecoverCommandExecutor::~CRecoverCommandExecutor() = default;

int CRecoverCommandExecutor::execute()
{
    return 1;
}
