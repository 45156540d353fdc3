#pragma once
#include "commands/commandexecutor.h"

// CLEARZOLCREDS: forgets the stored controller credentials.
// Until its own work is built, execute does nothing and answers 1.
class CClearZOLCredsCommandExecutor : public CCommandExecutor
{
public:
    CClearZOLCredsCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface);
    ~CClearZOLCredsCommandExecutor() override;

    int execute() override;

private:
};
