#include "commands/helpcommandexecutor.h"
#include "commands/versioncommandexecutor.h"

#include "constants/helpfile.h"
#include "logger/logger.h"
#include "platform/global.h"

namespace {

// Display levels: informational, and printed without being logged (the
// help text would only bloat the log).
const int kInformational = 0;
const int kConsoleOnly = 3;

} // namespace

CHelpCommandExecutor::CHelpCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface)
{
}

CHelpCommandExecutor::~CHelpCommandExecutor() = default;

bool CHelpCommandExecutor::isCommandAllowed()
{
    return true;
}

int CHelpCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return 0;
    displayMessage(CVersionCommandExecutor::copyrightLine(), true, true, kInformational, CLogger::NoAudit);
    // Found through the executable's directory, whatever the working
    // directory; the data directory is shipped, not behind the root prefix.
    const QString path = CGlobal::applicationDirectoryPath() + QLatin1Char('/') + HELP_FILE;
    QString text;
    if (!CGlobal::readShippedFileToString(text, path)) {
        displayMessage(QStringLiteral("Failed to read the %1 content").arg(HELP_FILE), true, true, kInformational,
                       CLogger::NoAudit);
        return 1;
    }
    displayMessage(text, false, true, kConsoleOnly, CLogger::NoAudit);
    return 0;
}
