#pragma once
#include "commands/commandexecutor.h"

// ISSELFUPDATE: tells whether the pending update updates the program itself.
// Until its own work is built, execute does nothing and answers 1.
class CIsSelfUpdateCommandExecutor : public CCommandExecutor
{
public:
    CIsSelfUpdateCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface);
    ~CIsSelfUpdateCommandExecutor() override;

    int execute() override;

private:
};
