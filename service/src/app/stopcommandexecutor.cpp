#include "app/stopcommandexecutor.h"

CStopCommandExecutor::CStopCommandExecutor(bool isAutoMode, bool isSilent,
                                           const CZRToolsServiceManagerSharedPtr &serviceManager,
                                           CNORVAAdapter *adapter, CPEVRAMetadataInterface *metadataInterface)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_serviceManager(serviceManager), m_adapter(adapter)
{
    CZRToolsServiceManager::requireServiceManager(m_serviceManager);
}

CStopCommandExecutor::~CStopCommandExecutor() = default;

int CStopCommandExecutor::execute()
{
    return 1;
}
