#pragma once
#include "commands/commandexecutor.h"

// STATUS outside the queued-update mode: the status report and the inventory of
// the local records.
// Without serversettings it prints the report and answers 0; the
// server-settings lines are not built yet (answers 1).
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
