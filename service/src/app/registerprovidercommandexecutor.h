#pragma once
#include "commands/commandexecutor.h"

// Registers the program as a provider of the controller's data service; no
// command word names it, it runs inside the deploy-finish chains.
// Until its own work is built, execute does nothing and answers 1.
class CRegisterProviderCommandExecutor : public CCommandExecutor
{
public:
    CRegisterProviderCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface);
    ~CRegisterProviderCommandExecutor() override;

    int execute() override;

private:
};
