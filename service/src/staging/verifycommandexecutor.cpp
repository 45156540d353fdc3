#include "staging/verifycommandexecutor.h"

CVerifyCommandExecutor::CVerifyCommandExecutor(bool isAutoMode, bool isSilent,
                                               CPEVRAMetadataInterface *metadataInterface,
                                               const CCommandExecutorSharedPtr &deregisterExecutor,
                                               const CZRToolsServiceManagerSharedPtr &serviceManager, bool inChain,
                                               bool force)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_deregisterExecutor(deregisterExecutor),
      m_serviceManager(serviceManager), m_inChain(inChain), m_force(force), m_metadataCopy(*metadataInterface)
{
}

CVerifyCommandExecutor::~CVerifyCommandExecutor() = default;

int CVerifyCommandExecutor::execute()
{
    return 1;
}
