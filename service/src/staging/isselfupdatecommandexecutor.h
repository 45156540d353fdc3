#pragma once
#include "commands/commandexecutor.h"

// ISSELFUPDATE: tells whether the update under way updates the program
// itself ("yes" or "no" from IsSelfUpdate of the program's namespace). The
// printed word is the answer: the result is 1 either way, and nothing is
// written.
class CIsSelfUpdateCommandExecutor : public CCommandExecutor
{
public:
    CIsSelfUpdateCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface);
    ~CIsSelfUpdateCommandExecutor() override;

    int execute() override;
    bool isCommandAllowed() override;
};
