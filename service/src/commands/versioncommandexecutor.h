#pragma once
#include "commands/commandexecutor.h"

#include <QString>

// VERSION: the copyright line and "Pevra version 6.9.0.0", or only
// "6.9.0.0" in the short form.
class CVersionCommandExecutor : public CCommandExecutor
{
public:
    CVersionCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                            bool shortForm);
    ~CVersionCommandExecutor() override;

    // Always 0.
    int execute() override;
    bool isCommandAllowed() override;

    // The one fixed line HELP and VERSION begin with.
    static QString copyrightLine();

private:
    bool m_shortForm;
};
