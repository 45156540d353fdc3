#pragma once
#include "commands/commandexecutor.h"

#include <QString>

// STATUS outside the queued-update mode. Without serversettings it prints
// the status report and the inventory of the local records and answers 0.
// With it, it prints the few lines an offline update run needs: in the
// production security state the manager's request and task states (1 when
// no task is pending), in any other state the short block of the USB
// installation set.
class CStatusCommandExecutor : public CCommandExecutor
{
public:
    CStatusCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface, bool quessaFlag,
                           bool serverSettingsRequested);
    ~CStatusCommandExecutor() override;

    int execute() override;
    bool isCommandAllowed() override { return true; }

    bool quessaFlag() const { return m_quessaFlag; }
    bool serverSettingsRequested() const { return m_serverSettingsRequested; }

    // "label: value", the label dot-filled and the value blank-filled to 40
    // characters, never cut; on standard output whatever the console flags
    // say, and never logged.
    static void printStatusLine(const QString &label, const QString &value);

private:
    void printShortServerSettingsStatus();
    int printServerSettingsStatus();

    bool m_quessaFlag;
    bool m_serverSettingsRequested;
};
