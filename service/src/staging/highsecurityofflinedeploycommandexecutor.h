#pragma once
#include "commands/commandexecutor.h"

// DEPLOY offlinehighsecurity: the deploy from a local image without the
// controller's data service.
// Until its own work is built, execute does nothing and answers 1.
class CHighSecurityOfflineDeployCommandExecutor : public CCommandExecutor
{
public:
    CHighSecurityOfflineDeployCommandExecutor(bool isAutoMode, bool isSilent,
                                              CPEVRAMetadataInterface *metadataInterface, bool quessaFlag);
    ~CHighSecurityOfflineDeployCommandExecutor() override;

    int execute() override;

    bool quessaFlag() const { return m_quessaFlag; }

private:
    bool m_quessaFlag;
};
