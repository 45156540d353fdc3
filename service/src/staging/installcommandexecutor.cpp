#include "staging/installcommandexecutor.h"

CInstallCommandExecutor::CInstallCommandExecutor(
    bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter,
    CNORVAInterface *dataService, const CCommandExecutorSharedPtr &stageExecutor,
    const CCommandExecutorSharedPtr &rebootExecutor, const CCommandExecutorSharedPtr &registerExecutor,
    const CCommandExecutorSharedPtr &verifyExecutor, const CSecurityUtilitySharedPtr &securityUtility,
    bool rebootAfterDeploy, bool quessaFlag)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_adapter(adapter), m_dataService(dataService),
      m_stageExecutor(stageExecutor), m_rebootExecutor(rebootExecutor), m_registerExecutor(registerExecutor),
      m_verifyExecutor(verifyExecutor), m_securityUtility(securityUtility), m_rebootAfterDeploy(rebootAfterDeploy),
      m_quessaFlag(quessaFlag)
{
}

CInstallCommandExecutor::~CInstallCommandExecutor() = default;

int CInstallCommandExecutor::execute()
{
    return 1;
}
