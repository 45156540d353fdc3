#include "config/importconfigfromrovancommandexecutor.h"

CImportConfigFromROVANCommandExecutor::CImportConfigFromROVANCommandExecutor(
    bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter,
    CNORVAInterface *dataService, const HIntentList &parameters, const CCommandExecutorSharedPtr &setExecutor)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_adapter(adapter), m_dataService(dataService),
      m_parameters(parameters), m_setExecutor(setExecutor), m_metadataCopy(*metadataInterface)
{
}

CImportConfigFromROVANCommandExecutor::~CImportConfigFromROVANCommandExecutor() = default;

int CImportConfigFromROVANCommandExecutor::execute()
{
    return 1;
}
