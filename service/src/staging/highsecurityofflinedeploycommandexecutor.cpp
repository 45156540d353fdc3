#include "staging/highsecurityofflinedeploycommandexecutor.h"

CHighSecurityOfflineDeployCommandExecutor::CHighSecurityOfflineDeployCommandExecutor(
    bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface, bool quessaFlag)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_quessaFlag(quessaFlag)
{
}

CHighSecurityOfflineDeployCommandExecutor::~CHighSecurityOfflineDeployCommandExecutor() = default;

int CHighSecurityOfflineDeployCommandExecutor::execute()
{
    return 1;
}
