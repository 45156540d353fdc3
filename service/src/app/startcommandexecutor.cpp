#include "app/startcommandexecutor.h"

CStartCommandExecutor::CStartCommandExecutor(bool isAutoMode, bool isSilent,
                                             const CZRToolsServiceManagerSharedPtr &serviceManager,
                                             CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter,
                                             bool queueSync)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_serviceManager(serviceManager), m_adapter(adapter),
      m_queueSync(queueSync)
{
    CZRToolsServiceManager::requireServiceManager(m_serviceManager);
}

CStartCommandExecutor::~CStartCommandExecutor() = default;

int CStartCommandExecutor::execute()
{
    return 1;
}
