#include "config/setcommandexecutor.h"

CSetCommandExecutor::CSetCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                                         const HIntentList &parameters,
                                         const CCommandExecutorSharedPtr &registerExecutor,
                                         const CCommandExecutorSharedPtr &deregisterExecutor,
                                         const CCommandExecutorSharedPtr &backupExportExecutor,
                                         const QString &executablePath, bool insideImport)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_parameters(parameters),
      m_registerExecutor(registerExecutor), m_deregisterExecutor(deregisterExecutor),
      m_backupExportExecutor(backupExportExecutor), m_executablePath(executablePath), m_insideImport(insideImport)
{
}

CSetCommandExecutor::~CSetCommandExecutor() = default;

int CSetCommandExecutor::execute()
{
    return 1;
}
