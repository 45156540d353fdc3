#include "app/deregistercommandexecutor.h"

CDeregisterCommandExecutor::CDeregisterCommandExecutor(bool isAutoMode, bool isSilent,
                                                       const CZRToolsServiceManagerSharedPtr &serviceManager,
                                                       const CCommandExecutorSharedPtr &stopExecutor,
                                                       CNORVAAdapter *adapter,
                                                       CPEVRAMetadataInterface *metadataInterface, bool removeProvider,
                                                       bool removeLockFiles)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_serviceManager(serviceManager),
      m_stopExecutor(stopExecutor), m_adapter(adapter), m_removeProvider(removeProvider),
      m_removeLockFiles(removeLockFiles)
{
    CZRToolsServiceManager::requireServiceManager(m_serviceManager);
}

CDeregisterCommandExecutor::~CDeregisterCommandExecutor() = default;

int CDeregisterCommandExecutor::execute()
{
    return 1;
}
