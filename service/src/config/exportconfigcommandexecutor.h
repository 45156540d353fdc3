#pragma once
#include "commands/commandexecutor.h"
#include "hintent/hintent.h"

// EXPORTCONFIG, and the settings backups the program writes itself (backup):
// writes the settings to the file of the FILENAME entry (selfUpdate: the
// internal state keys too).
// Until its own work is built, execute does nothing and answers 1.
class CExportConfigCommandExecutor : public CCommandExecutor
{
public:
    CExportConfigCommandExecutor(bool isAutoMode, bool isSilent, bool backup,
                                 CPEVRAMetadataInterface *metadataInterface, const HIntentList &parameters,
                                 bool selfUpdate);
    ~CExportConfigCommandExecutor() override;

    int execute() override;

    bool backup() const { return m_backup; }
    const HIntentList &parameters() const { return m_parameters; }
    bool selfUpdate() const { return m_selfUpdate; }

private:
    bool m_backup;
    HIntentList m_parameters;
    bool m_selfUpdate;
};
