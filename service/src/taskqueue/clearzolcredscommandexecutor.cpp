#include "taskqueue/clearzolcredscommandexecutor.h"

CClearZOLCredsCommandExecutor::CClearZOLCredsCommandExecutor(bool isAutoMode, bool isSilent,
                                                             CPEVRAMetadataInterface *metadataInterface)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface)
{
}

CClearZOLCredsCommandExecutor::~CClearZOLCredsCommandExecutor() = default;

int CClearZOLCredsCommandExecutor::execute()
{
    return 1;
}
