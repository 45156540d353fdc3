#include "taskqueue/deleteappaccountcommandexecutor.h"

CDeleteAppAccountCommandExecutor::CDeleteAppAccountCommandExecutor(bool isAutoMode, bool isSilent,
                                                                   CPEVRAMetadataInterface *metadataInterface)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_metadataCopy(*metadataInterface)
{
}

CDeleteAppAccountCommandExecutor::~CDeleteAppAccountCommandExecutor() = default;

int CDeleteAppAccountCommandExecutor::execute()
{
    return 1;
}
