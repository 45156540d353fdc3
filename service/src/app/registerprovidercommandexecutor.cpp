#include "app/registerprovidercommandexecutor.h"

CRegisterProviderCommandExecutor::CRegisterProviderCommandExecutor(bool isAutoMode, bool isSilent,
                                                                   CPEVRAMetadataInterface *metadataInterface)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface)
{
}

CRegisterProviderCommandExecutor::~CRegisterProviderCommandExecutor() = default;

int CRegisterProviderCommandExecutor::execute()
{
    return 1;
}
