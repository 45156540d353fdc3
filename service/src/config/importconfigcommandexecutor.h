#pragma once
#include "commands/commandexecutor.h"
#include "config/settingsfilereader.h"
#include "hintent/hintent.h"

class CZRToolsSystemInventoryNS;

// IMPORTCONFIG, and the program's own imports of its settings backups:
// reads the settings file of the FILENAME entry and hands its entries to the
// SET executor it holds, whose result is the import's. A file that does not
// read applies nothing.
//
// importEverything (a full restore, the installing backup), or a self-update
// in progress, also brings the SystemInventory namespace back from the copy
// the full backup left in the staging directory; that restore follows every
// path past the precondition and never changes the result.
//
// The import runs in the idle and finished update states, in the staged ones
// during a self-update, and in any state while the settings are kept offline
// (OperationMode "Offline" without the QUESSA run flag).
class CImportConfigCommandExecutor : public CCommandExecutor
{
public:
    CImportConfigCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                                 const HIntentList &parameters, const CCommandExecutorSharedPtr &setExecutor,
                                 bool importEverything, bool quessaFlag);
    ~CImportConfigCommandExecutor() override;

    int execute() override;
    bool isCommandAllowed() override;

    // The settings-file reader's operations, with this executor's console
    // flag for the value rules.
    bool parseConfigFile(const QString &fileName, HIntentList &parameters) const;
    bool getKeyId(const QString &key, int &keyId) const;
    bool isValidValue(int keyId, const QString &value) const;
    // 0 with ns the exported inventory less its type and address members; 1
    // (logged) when the file is missing, unreadable or no JSON object.
    int loadSystemInventory(CZRToolsSystemInventoryNS &ns);

    const HIntentList &parameters() const { return m_parameters; }
    const CCommandExecutorSharedPtr &setExecutor() const { return m_setExecutor; }
    bool importEverything() const { return m_importEverything; }
    bool quessaFlag() const { return m_quessaFlag; }

private:
    QString chosenFileName() const;
    int applyFile(const QString &fileName);
    void restoreSystemInventory();

    HIntentList m_parameters;
    CCommandExecutorSharedPtr m_setExecutor;
    bool m_importEverything;
    bool m_quessaFlag;
    CSettingsFileReader m_reader;
};
