#include "app/statuscommandexecutor.h"

CStatusCommandExecutor::CStatusCommandExecutor(bool isAutoMode, bool isSilent,
                                               CPEVRAMetadataInterface *metadataInterface, bool quessaFlag,
                                               bool serverSettingsRequested)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_quessaFlag(quessaFlag),
      m_serverSettingsRequested(serverSettingsRequested)
{
}

CStatusCommandExecutor::~CStatusCommandExecutor() = default;

int CStatusCommandExecutor::execute()
{
    return 1;
}
