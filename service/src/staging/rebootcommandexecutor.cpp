#include "staging/rebootcommandexecutor.h"

CRebootCommandExecutor::CRebootCommandExecutor(bool isAutoMode, bool isSilent,
                                               CPEVRAMetadataInterface *metadataInterface, bool confirmReboot,
                                               bool taskQueueMode)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_confirmReboot(confirmReboot),
      m_taskQueueMode(taskQueueMode)
{
    // Called on this class's own override: the object is not derived yet.
    setIntArgument(true);
}

CRebootCommandExecutor::~CRebootCommandExecutor() = default;

int CRebootCommandExecutor::execute()
{
    return 1;
}

void CRebootCommandExecutor::setIntArgument(bool flag)
{
    m_activationAllowed = flag;
}
