#pragma once
#include "commands/commandexecutor.h"

// STATUS outside the queued-update mode: the status report and the inventory of
// the local records.
// Until its own work is built, execute does nothing and answers 1.
class CStatusCommandExecutor : public CCommandExecutor
{
public:
    CStatusCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface, bool quessaFlag,
                           bool serverSettingsRequested);
    ~CStatusCommandExecutor() override;

    int execute() override;

    bool quessaFlag() const { return m_quessaFlag; }
    bool serverSettingsRequested() const { return m_serverSettingsRequested; }

private:
    bool m_quessaFlag;
    bool m_serverSettingsRequested;
};
