#include "config/importconfigcommandexecutor.h"

CImportConfigCommandExecutor::CImportConfigCommandExecutor(bool isAutoMode, bool isSilent,
                                                           CPEVRAMetadataInterface *metadataInterface,
                                                           const HIntentList &parameters,
                                                           const CCommandExecutorSharedPtr &setExecutor,
                                                           bool importEverything, bool quessaFlag)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_parameters(parameters), m_setExecutor(setExecutor),
      m_importEverything(importEverything), m_quessaFlag(quessaFlag)
{
}

CImportConfigCommandExecutor::~CImportConfigCommandExecutor() = default;

int CImportConfigCommandExecutor::execute()
{
    return 1;
}
