#include "app/registercommandexecutor.h"

CRegisterCommandExecutor::CRegisterCommandExecutor(bool isAutoMode, bool isSilent,
                                                   const CZRToolsServiceManagerSharedPtr &serviceManager,
                                                   const CCommandExecutorSharedPtr &startExecutor,
                                                   const QString &executablePath,
                                                   CPEVRAMetadataInterface *metadataInterface, bool ignoreMode,
                                                   bool skipStart)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_serviceManager(serviceManager),
      m_startExecutor(startExecutor), m_executablePath(executablePath), m_ignoreMode(ignoreMode), m_skipStart(skipStart)
{
    CZRToolsServiceManager::requireServiceManager(m_serviceManager);
}

CRegisterCommandExecutor::~CRegisterCommandExecutor() = default;

int CRegisterCommandExecutor::execute()
{
    return 1;
}
