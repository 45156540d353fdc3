#include "config/exportconfigcommandexecutor.h"

CExportConfigCommandExecutor::CExportConfigCommandExecutor(bool isAutoMode, bool isSilent, bool backup,
                                                           CPEVRAMetadataInterface *metadataInterface,
                                                           const HIntentList &parameters, bool selfUpdate)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_backup(backup), m_parameters(parameters),
      m_selfUpdate(selfUpdate)
{
}

CExportConfigCommandExecutor::~CExportConfigCommandExecutor() = default;

int CExportConfigCommandExecutor::execute()
{
    return 1;
}
