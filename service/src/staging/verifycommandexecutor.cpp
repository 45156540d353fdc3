#include "staging/verifycommandexecutor.h"

CVerifyCommandExecutor::CVerifyCommandExecutor(bool isAutoMode, bool isSilent,
                                               CPEVRAMetadataInterface *metadataInterface,
                                               const CCommandExecutorSharedPtr &deregisterExecutor,
                                               const CZRToolsServiceManagerSharedPtr &serviceManager, bool inChain,
                                               bool force)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_skipRebootDetection(inChain), m_forceflag(force),
      m_metadataCopy(*metadataInterface), m_serviceManager(serviceManager), m_deregisterExecutor(deregisterExecutor)
{
}

// Members go in reverse order: the deregister executor, the service
// manager, then the metadata copy.
CVerifyCommandExecutor::~CVerifyCommandExecutor() = default;

int CVerifyCommandExecutor::execute()
{
    return 1;
}

bool CVerifyCommandExecutor::isCommandAllowed()
{
    return false;
}
