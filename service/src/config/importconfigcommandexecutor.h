#pragma once
#include "commands/commandexecutor.h"
#include "hintent/hintent.h"

// IMPORTCONFIG: reads a settings file and applies it with the SET rules
// (importEverything: the internal state keys too).
// Until its own work is built, execute does nothing and answers 1.
class CImportConfigCommandExecutor : public CCommandExecutor
{
public:
    CImportConfigCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                                 const HIntentList &parameters, const CCommandExecutorSharedPtr &setExecutor,
                                 bool importEverything, bool quessaFlag);
    ~CImportConfigCommandExecutor() override;

    int execute() override;

    const HIntentList &parameters() const { return m_parameters; }
    const CCommandExecutorSharedPtr &setExecutor() const { return m_setExecutor; }
    bool importEverything() const { return m_importEverything; }
    bool quessaFlag() const { return m_quessaFlag; }

private:
    HIntentList m_parameters;
    CCommandExecutorSharedPtr m_setExecutor;
    bool m_importEverything;
    bool m_quessaFlag;
};
