/*
 * Hands the imported entries to the SET executor as its argument, runs it and passes its result
 * back unchanged; 0 selects the success message and other results the failure message, while a
 * null executor ends the call before a message is shown.
 */
#include "config/settingsimport.h"

#include "logger/logger.h"

int applyImportedSettings(CCommandExecutor &importer, const CCommandExecutorSharedPtr &setExecutor,
                          const HIntentList &entries)
{
    enum { DisplayInfo = 0, DisplayError = 1 };
    if (!setExecutor)
        return 1;
    setExecutor->setStringArgument(entries);
    const int result = setExecutor->execute();
    if (result == 0)
        importer.displayMessage(QStringLiteral("Configuration settings imported successfully and will take effect "
                                               "during stage/deploy operation"),
                                true, true, DisplayInfo, CLogger::NoAudit);
    else
        importer.displayMessage(QStringLiteral("Failed to import configuration settings"), true, true, DisplayError,
                                CLogger::NoAudit);
    return result;
}
