#include "staging/installfinishcommandexecutor.h"

CInstallFinishCommandExecutor::CInstallFinishCommandExecutor(
    bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter,
    CNORVAInterface *dataService, const CCommandExecutorSharedPtr &rebootExecutor,
    const CCommandExecutorSharedPtr &registerExecutor, const CCommandExecutorSharedPtr &verifyExecutor,
    const CCommandExecutorSharedPtr &registerProviderExecutor, const CCommandExecutorSharedPtr &installExecutor,
    const QString &returnCode, bool finishCommand, bool secondFlag, bool thirdFlag)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_adapter(adapter), m_dataService(dataService),
      m_rebootExecutor(rebootExecutor), m_registerExecutor(registerExecutor), m_verifyExecutor(verifyExecutor),
      m_registerProviderExecutor(registerProviderExecutor), m_installExecutor(installExecutor),
      m_returnCode(returnCode), m_finishCommand(finishCommand), m_secondFlag(secondFlag), m_thirdFlag(thirdFlag)
{
}

CInstallFinishCommandExecutor::~CInstallFinishCommandExecutor() = default;

int CInstallFinishCommandExecutor::execute()
{
    return 1;
}
