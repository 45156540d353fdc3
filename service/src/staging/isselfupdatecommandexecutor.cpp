#include "staging/isselfupdatecommandexecutor.h"

CIsSelfUpdateCommandExecutor::CIsSelfUpdateCommandExecutor(bool isAutoMode, bool isSilent,
                                                           CPEVRAMetadataInterface *metadataInterface)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface)
{
}

CIsSelfUpdateCommandExecutor::~CIsSelfUpdateCommandExecutor() = default;

int CIsSelfUpdateCommandExecutor::execute()
{
    return 1;
}
