#include "taskqueue/createappaccountcommandexecutor.h"

CCreateAppAccountCommandExecutor::CCreateAppAccountCommandExecutor(bool isAutoMode, bool isSilent,
                                                                   CPEVRAMetadataInterface *metadataInterface,
                                                                   const QString &userName, const QString &password)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_userName(userName), m_password(password),
      m_metadataCopy(*metadataInterface)
{
}

CCreateAppAccountCommandExecutor::~CCreateAppAccountCommandExecutor() = default;

int CCreateAppAccountCommandExecutor::execute()
{
    return 1;
}
