#pragma once
#include "commands/commandexecutor.h"

// Registers the program as a provider of the controller's data service,
// again even when this process registered it already; no command word
// names it, it runs inside the deploy-finish chains.
class CRegisterProviderCommandExecutor : public CCommandExecutor
{
public:
    CRegisterProviderCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface);
    ~CRegisterProviderCommandExecutor() override;

    // The registration's answer, 0 for success.
    int execute() override;
    // Always true.
    bool isCommandAllowed() override;
};
