#include "config/importkeyscommandexecutor.h"

CImportKeysCommandExecutor::CImportKeysCommandExecutor(bool isAutoMode, bool isSilent,
                                                       CPEVRAMetadataInterface *metadataInterface,
                                                       CNORVAInterface *dataService,
                                                       const CSecurityUtilitySharedPtr &securityUtility,
                                                       const HIntentList &parameters)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_dataService(dataService),
      m_securityUtility(securityUtility), m_parameters(parameters)
{
}

CImportKeysCommandExecutor::~CImportKeysCommandExecutor() = default;

int CImportKeysCommandExecutor::execute()
{
    return 1;
}
