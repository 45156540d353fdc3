#pragma once
#include "commands/commandexecutor.h"

// HELP (and "?"): the program's copyright line, then the on-demand help text
// shipped in the data directory beside the executable, as it is stored.
class CHelpCommandExecutor : public CCommandExecutor
{
public:
    // The metadata interface is never used by this command.
    CHelpCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface);
    ~CHelpCommandExecutor() override;

    // 0 when the help text was shown, 1 when its file cannot be read.
    int execute() override;
    bool isCommandAllowed() override;
};
