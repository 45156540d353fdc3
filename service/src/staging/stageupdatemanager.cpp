// Phase B of the stage: the update manager out of the image into the
// staging directory, its files checked and its version one the program can
// drive.
#include "staging/stagecommandexecutor.h"

#include "constants/core.h"
#include "constants/dataservice.h"
#include "constants/trelminput.h"
#include "dataservice/pevrametadatainterface.h"
#include "engine/zrtrelmadapter.h"
#include "engine/zrtrelmconstants.h"
#include "logger/logger.h"
#include "staging/stagecommandexecutorlog.h"
#include "platform/directoryhandle.h"
#include "platform/global.h"
#include "platform/systempath.h"
#include "staging/stagemanagerfiles.h"
#include "dataservice/stagingdirectorycheck.h"

#include <QDir>
#include <QFileInfo>

namespace {

const qint64 kMillisecondsPerMinute = 60000;
const QString kStagingDirectoryMember = QStringLiteral("StagingDirectory");

bool isDirectory(const QString &systemPath)
{
    return QFileInfo(CSystemPath::resolve(systemPath)).isDir();
}

bool isFile(const QString &systemPath)
{
    return QFileInfo(CSystemPath::resolve(systemPath)).isFile();
}

// Any entry of that name, also one that is no plain file.
bool hasEntry(const QString &systemPath)
{
    return CDirectoryHandle::kindOfPath(CSystemPath::resolve(systemPath)) != CDirectoryHandle::Missing;
}

} // namespace

int CStageCommandExecutor::stageUpdateManager(CStageRunContext &context)
{
    using stagemanagerfiles::joinPath;
    const bool offline = m_quessaFlag;
    const QString &imageRoot = context.imageRoot;

    context.stagingDirectory = m_metadataInterface->getString(PROVIDER_NAME, kStagingDirectoryMember);
    const QString &staging = context.stagingDirectory;
    context.x64Directory = joinPath(imageRoot, TRELM_PROGRAM_DIRECTORY);
    context.databaseDirectory = joinPath(imageRoot, TRELM_BASELINE_DATABASE_DIRECTORY);
    context.newManagerBuild = CZRTRELMAdapter::isNewZRTRELMBuild(imageRoot);
    const bool newBuild = context.newManagerBuild;

    // Offline the manager reads the booted image's database where it lies.
    if (!newBuild && !offline && isDirectory(context.databaseDirectory))
        readSelfDiscoveryComponents(context);

    context.selectiveCopy = context.selfDiscovery || newBuild;
    context.repositoryPath = (context.selfDiscovery || newBuild || offline) ? imageRoot : staging;
    context.managerAdapter.reset(
        new CZRTRELMAdapter(staging, context.repositoryPath, m_metadataInterface, offline, newBuild));
    STAGE_LOG(CLogger::Info, QStringLiteral("zrtrelmPath=%1").arg(imageRoot));

    QString state = QStringLiteral("StageFailed");
    if (context.managerAdapter->isBundleXmlPresent(imageRoot) != 0)
        return setStageStatus(state, QStringLiteral("Mounted ISO is not an ROVAN image\nStaging Failed"),
                              BaselineUriIsNotAnROVAN, false, BaselineUriIsNotAnROVANDetail,
                              QStringList{context.maskedBaselineUri});
    if (!hasEntry(joinPath(context.x64Directory, newBuild ? TRELM_BINARY : TRELM_BINARY_OLD)))
        return setStageStatus(state, QStringLiteral("Mounted ROVAN does not contain TRELM; Staging Failed"),
                              ZRTRELMExecutionError, false, NO_ADDITIONAL_MESSAGE);
    QString created = staging;
    if (!isDirectory(staging) && !CGlobal::makeDirectoryPath(QDir(), created))
        return setStageStatus(state, QStringLiteral("Staging directory creation failed; stage failed"),
                              StagingDirectoryCreationFailed, false, StagingDirectoryCreationFailedDetail,
                              QStringList{staging});
    // The clear before the run left the directory empty (and marked) or
    // there was none: what is in it now is the stage's own, so the next clear
    // may take it. The setting is read again here; should it name another
    // directory by now, one that holds files, that one is not the stage's.
    markStagingDirectoryIfEmpty(staging);

    const QString registry = joinPath(joinPath(imageRoot, TRELM_ASSETS_DIRECTORY), TRELM_MESSAGE_REGISTRY);
    if (isFile(registry) && !CGlobal::copyFileWithRetry(registry, joinPath(staging, TRELM_MESSAGE_REGISTRY), false))
        STAGE_LOG(CLogger::Info, QStringLiteral("Failed to copy TRELMRegistryEN.json to staging directory"));

    const QStringList managerFiles = stagemanagerfiles::managerFileSet(newBuild);
    const QStringList remainingFiles = stagemanagerfiles::remainingFileSet();
    quint64 requiredBytes = 0;
    if (!checkSpaceForZRTRELMFiles(imageRoot, managerFiles + remainingFiles, staging, requiredBytes))
        return setStageStatus(state, QStringLiteral("Insufficient available disk space to copy TRELM files; Staging Failed"),
                              InsufficientDiskSpace, false, InsufficientDiskSpaceDetail,
                              QStringList{staging, QString::number(requiredBytes)});
    context.managerStaged = true;

    if (copyZRTRELMFiles(imageRoot, staging, newBuild, managerFiles, stagemanagerfiles::restToolFileSet(newBuild)) != 0)
        return recordManagerCopyFailure(context);

    const int verified = m_securityUtility ? m_securityUtility->verifyZRTRELMFiles(staging) : 1;
    if (verified != 0) {
        context.managerStaged = false;
        const int recorded = setStageStatus(state, QStringLiteral("Signature verification of TRELM files failed; Staging Failed"),
                                            TRELMSecurityVerficationFailed, false, NO_ADDITIONAL_MESSAGE);
        if (recorded != TRELMSecurityVerficationFailed)
            return recorded;
        // Files that failed their check must not stay where the manager
        // would be run from.
        if (clearStagingDirectory() == 0)
            STAGE_LOG(CLogger::Info, QStringLiteral("Successfully cleared staging directory after TRELM signature verify failure\n"));
        else
            STAGE_LOG(CLogger::Info, QStringLiteral("Could not clear the staging directory after stage failure\n"));
        return recorded;
    }

    const int version = context.managerAdapter->getZRTRELMVersion();
    if (version != 0) {
        context.managerStaged = false;
        switch (version) {
        case ZRTRELMVersionMismatch:
            return setStageStatus(state, QStringLiteral("Version of TRELM in the baseline ISO is lower than 7.4; Staging Failed"),
                                  ZRTRELMVersionMismatch, false, NO_ADDITIONAL_MESSAGE);
        case TRELMVersionMismatchInHighSecurityMode:
            return setStageStatus(state,
                                  QStringLiteral("Version of TRELM in the baseline ISO is lower than 8.1.0; in higher security modes, "
                                                 "the minimum required version of TRELM is 8.1.0; Staging Failed"),
                                  TRELMVersionMismatchInHighSecurityMode, false, NO_ADDITIONAL_MESSAGE);
        default:
            // 46 for an older build, 101 for a newer one: the manager did
            // not run.
            return setStageStatus(state, QStringLiteral("Unable to execute TRELM to verify TRELM version; Staging Failed"),
                                  version, false, NO_ADDITIONAL_MESSAGE);
        }
    }

    if (copyRemainingZRTRELMFiles(imageRoot, staging, newBuild, remainingFiles) != 0)
        return recordManagerCopyFailure(context);
    return 0;
}

// The manager's baseline database, copied beside the manager; the
// components it selects are the only ones the stage copies later.
void CStageCommandExecutor::readSelfDiscoveryComponents(CStageRunContext &context)
{
    using stagemanagerfiles::joinPath;
    const QString target = joinPath(context.stagingDirectory, TRELM_BASELINE_DATABASE_DIRECTORY);
    // The staging directory is made only further on, and a first stage
    // finds none: the copy makes only its last level.
    QString made = target;
    CGlobal::makeDirectoryPath(QDir(), made);
    if (!CGlobal::copyDirectory(context.databaseDirectory, target, QStringList{TRELM_BASELINE_DATABASE}, false, true,
                                false, QStringList(), STAGING_TIME_LIMIT_MS))
        STAGE_LOG(CLogger::Error, QStringLiteral("Copying BaselineDB.pdb file to staging directory failed."));
    const QString copy = joinPath(target, TRELM_BASELINE_DATABASE);
    if (!isFile(copy))
        return;
    if (queryBaselineComponents(context.selfDiscoveryComponents, copy, context.imageRoot) == 0)
        context.selfDiscovery = true;
    else
        STAGE_LOG(CLogger::Info, QStringLiteral("Unable to read self discovery components from BaselineDB.pdb, all "
                                                        "components will be downloaded."));
}

// A failed copy of the manager's files: a failure within the time the stage
// has, or one the time limit caused.
int CStageCommandExecutor::recordManagerCopyFailure(CStageRunContext &context)
{
    context.managerStaged = false;
    const qint64 elapsed = CGlobal::stagingTimerElapsedMs();
    QString state = QStringLiteral("StageFailed");
    if (elapsed <= STAGING_TIME_LIMIT_MS)
        return setStageStatus(state, QStringLiteral("TRELM could not be copied to staging directory; Staging Failed"),
                              FileCopyError, false, NO_ADDITIONAL_MESSAGE);
    STAGE_LOG(CLogger::Error,
                      QStringLiteral("TimeOut occured; total time elapsed = %1 minutes, staging allowed time = 120 minutes")
                          .arg(elapsed / kMillisecondsPerMinute));
    return setStageStatus(state,
                          QStringLiteral("TRELM could not be copied to staging directory in the alloted time for Staging; "
                                         "Staging Failed"),
                          StagingTimeOutOccurred, false, NO_ADDITIONAL_MESSAGE);
}
