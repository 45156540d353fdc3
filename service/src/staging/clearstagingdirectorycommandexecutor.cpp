#include "staging/clearstagingdirectorycommandexecutor.h"

CClearStagingDirectoryCommandExecutor::CClearStagingDirectoryCommandExecutor(bool isAutoMode, bool isSilent,
                                                                             CPEVRAMetadataInterface *metadataInterface,
                                                                             bool firstLink, bool queuedUpdate)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_firstLink(firstLink), m_queuedUpdate(queuedUpdate),
      m_metadataCopy(*metadataInterface)
{
}

CClearStagingDirectoryCommandExecutor::~CClearStagingDirectoryCommandExecutor() = default;

int CClearStagingDirectoryCommandExecutor::execute()
{
    return 1;
}
