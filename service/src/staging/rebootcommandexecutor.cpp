#include "staging/rebootcommandexecutor.h"

CRebootCommandExecutor::CRebootCommandExecutor(bool isAutoMode, bool isSilent,
                                               CPEVRAMetadataInterface *metadataInterface, bool confirmReboot,
                                               bool taskQueueMode)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_confirmReboot(confirmReboot),
      m_taskQueueMode(taskQueueMode)
{
    // Called on this class's own override: the object is not derived yet.
    CRebootCommandExecutor::setIntArgument(true);
}

CRebootCommandExecutor::~CRebootCommandExecutor() = default;

int CRebootCommandExecutor::execute()
{
    return 1;
}

int CRebootCommandExecutor::preExecute(bool)
{
    return 1;
}

void CRebootCommandExecutor::applyRequestOverrides(bool resetServerRequest)
{
    m_resetServerRequest = resetServerRequest;
}

void CRebootCommandExecutor::setIntArgument(bool flag)
{
    m_activationAllowed = flag;
}

bool CRebootCommandExecutor::isCommandAllowed()
{
    return false;
}

bool CRebootCommandExecutor::performReboot(const QString &message)
{
    return rebootSystem(message, kDelaySeconds);
}

bool CRebootCommandExecutor::performShutdown(const QString &message)
{
    return shutdownSystem(message, kDelaySeconds);
}

bool CRebootCommandExecutor::rebootSystem(const QString &, int)
{
    return false;
}

bool CRebootCommandExecutor::shutdownSystem(const QString &, int)
{
    return false;
}
