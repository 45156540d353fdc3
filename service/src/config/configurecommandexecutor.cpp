#include "config/configurecommandexecutor.h"

CConfigureCommandExecutor::CConfigureCommandExecutor(bool isAutoMode, bool isSilent, const HIntentList &parameters,
                                                     CPEVRAMetadataInterface *metadataInterface,
                                                     CNORVAInterface *dataService, CNORVAAdapter *adapter,
                                                     bool quessaFlag, bool serverSettingsRequested)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_parameters(parameters), m_dataService(dataService),
      m_adapter(adapter), m_quessaFlag(quessaFlag), m_serverSettingsRequested(serverSettingsRequested)
{
}

CConfigureCommandExecutor::~CConfigureCommandExecutor() = default;

int CConfigureCommandExecutor::execute()
{
    return 1;
}
