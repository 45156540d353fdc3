#include "staging/clearstagingdirectorycommandexecutor.h"

#include "constants/core.h"
#include "constants/dataservice.h"
#include "dataservice/stagerunlock.h"
#include "dataservice/stagingdirectorycheck.h"
#include "logger/logger.h"
#include "logger/loggingconstants.h"
#include "platform/directoryconstants.h"
#include "platform/global.h"
#include "platform/systempath.h"

#include <QFileInfo>

// Every entry of the clear-staging command names this one location.
#define CLEAR_STAGING_LOG(level, message)                                                                      \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level),                                \
                 "service/src/clearstagingdirectorycommandexecutor", __LINE__, (message), CLogger::NoAudit)

namespace {

const QString kRequestStatus = QStringLiteral("RequestStatus");
const QString kStagingDirectory = QStringLiteral("StagingDirectory");
const int kShowInformation = 0;
const int kShowError = 1;

} // namespace

CClearStagingDirectoryCommandExecutor::CClearStagingDirectoryCommandExecutor(bool isAutoMode, bool isSilent,
                                                                             CPEVRAMetadataInterface *metadataInterface,
                                                                             bool allowWhenStaged, bool allowInAnyState)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_metadataCopy(*metadataInterface),
      m_allowWhenStaged(allowWhenStaged), m_allowInAnyState(allowInAnyState)
{
}

CClearStagingDirectoryCommandExecutor::~CClearStagingDirectoryCommandExecutor() = default;

bool CClearStagingDirectoryCommandExecutor::isCommandAllowed()
{
    const QString state = m_metadataCopy.getString(SETTINGS_NS, kRequestStatus);
    bool allowed = true;
    if (sameText(state, "Staging") || sameText(state, "Installing") || sameText(state, "InstalledPendingReboot"))
        allowed = m_allowInAnyState;
    else if (sameText(state, "Staged"))
        allowed = m_allowWhenStaged || m_allowInAnyState;
    if (!allowed)
        displayMessage(
            QStringLiteral("Current deploy status is %1. Staging directory cannot be cleared in this state").arg(state),
            true, true, kShowInformation, CLogger::NoAudit);
    return allowed;
}

QString CClearStagingDirectoryCommandExecutor::stagingDirectory()
{
    QString directory = m_metadataCopy.getString(PROVIDER_NAME, kStagingDirectory);
    CLEAR_STAGING_LOG(CLogger::Info, QStringLiteral("Clearing staging directory %1").arg(directory));
    // Whole text only: the same path with a trailing "/" is left as it is.
    if (directory.compare(formerStagingDirectory(), Qt::CaseInsensitive) != 0)
        return directory;
    CLEAR_STAGING_LOG(CLogger::Info, QStringLiteral("Updating branded staging directory to debranded one"));
    directory = LOG_DIRECTORY_PATH + QLatin1Char('/') + STAGING_DIRECTORY_NAME;
    CLEAR_STAGING_LOG(CLogger::Info, QStringLiteral("The new staging directory is: %1").arg(directory));
    // The old directory stays as it is; the clearing goes on with the new
    // one even when the setting could not be stored.
    if (m_metadataCopy.setString(PROVIDER_NAME, kStagingDirectory, directory) != 0)
        CLEAR_STAGING_LOG(CLogger::Info, QStringLiteral("Failed to update the new staging directory in NORVA"));
    return directory;
}

int CClearStagingDirectoryCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return 1;
    // Not while another run of the program stages or installs out of the
    // directory (a clear inside this process's own run shares its lock).
    const CStageRunLock stageLock;
    if (!stageLock.isHeld()) {
        displayMessage(stageLock.isUnavailable()
                           ? QStringLiteral("Staging directory cannot be cleared: %1").arg(stageLock.refusal())
                           : QStringLiteral("Another staging operation is in progress"),
                       true, true, kShowError, CLogger::NoAudit);
        displayMessage(QStringLiteral("Failed to clear staging directory"), true, true, kShowError, CLogger::NoAudit);
        return 1;
    }
    const QString directory = stagingDirectory();
    // An empty setting names no directory: nothing to clear, as for a
    // directory that does not exist. A directory the agent did not make for
    // staging, or a system tree, is left as it is and the user told why.
    const QString refusal = directory.isEmpty() ? QString() : stagingDirectoryRefusal(directory);
    if (!refusal.isEmpty()) {
        CLEAR_STAGING_LOG(CLogger::Error,
                          QStringLiteral("Refusing to clear staging directory %1: %2").arg(directory, refusal));
        displayMessage(stagingDirectoryRefusalAdvice(directory, refusal), true, true, kShowError, CLogger::NoAudit);
        displayMessage(QStringLiteral("Failed to clear staging directory"), true, true, kShowError, CLogger::NoAudit);
        return 1;
    }
    if (directory.isEmpty() || !QFileInfo(CSystemPath::resolve(directory)).isDir()) {
        displayMessage(QStringLiteral("Clear staging: Staging directory %1 does not exist").arg(directory), true, true,
                       kShowError, CLogger::NoAudit);
        return 0;
    }
    if (!clearStagingDirectory(directory)) {
        displayMessage(QStringLiteral("Failed to clear staging directory"), true, true, kShowError, CLogger::NoAudit);
        return 1;
    }
    displayMessage(QStringLiteral("Cleared Staging directory"), true, true, kShowInformation, CLogger::NoAudit);
    return 0;
}
