// The update manager's files into the staging directory: the room they
// need, and the copies out of the image's manager directory.
#include "staging/stagemanagerfiles.h"

#include "constants/trelminput.h"
#include "engine/verificationconstants.h"
#include "engine/zrtrelmconstants.h"
#include "logger/logger.h"
#include "staging/stagecommandexecutorlog.h"
#include "platform/global.h"
#include "staging/stagecommandexecutor.h"

#include <QDir>

namespace {

// Every copy is measured against the one stage timer, which the whole stage
// shares, not against a time of its own.
const int kStagingTimeLimitMs = CStageCommandExecutor::STAGING_TIME_LIMIT_MS;
const int kNoTimeLimit = 0;
// Twice the manager's files, and room to spare for what the manager writes
// while it runs.
const quint64 kManagerSpareBytes = 1000000000ULL;

// One directory copy, filled by position in brace lists, so the order of the fields is part of the
// contract: the two adjacent flags, recursive and then makeExecutable, would swap without a
// compile error.
struct CopyRow
{
    QString from;
    QString to;
    QStringList nameFilters;
    bool recursive;
    bool makeExecutable;
    int timeLimitMs;
};

bool copyRow(const CopyRow &row)
{
    // The source stays: it is the mounted image.
    return CGlobal::copyDirectory(row.from, row.to, row.nameFilters, row.recursive, row.makeExecutable, false,
                                  QStringList(), row.timeLimitMs);
}

} // namespace

// Cleaning collapses doubled slashes and resolves "." and "..", so "/mnt/" and "x64" give
// "/mnt/x64". An empty directory gives an absolute path: "" and "x64" become "/x64".
QString stagemanagerfiles::joinPath(const QString &directory, const QString &name)
{
    return QDir::cleanPath(directory + QLatin1Char('/') + name);
}

// The flag must describe the same image the files are copied from, because it picks between the
// old and new spellings of four names; the other four entries are the same for both builds.
QStringList stagemanagerfiles::managerFileSet(bool newBuild)
{
    return {GATHER_LOGS_SCRIPT,
            CONFIG_TOOL,
            newBuild ? TRELM_BINARY : TRELM_BINARY_OLD,
            CONFIG_TOOL_LIBRARY,
            newBuild ? TRELM_DROP_TABLE : TRELM_DROP_TABLE_OLD,
            newBuild ? TRELM_MIGRATION : TRELM_MIGRATION_OLD,
            newBuild ? TRELM_SERVICE_PROGRAM : TRELM_SERVICE_PROGRAM_OLD,
            TRELM_BUILD_FILE_PATTERN};
}

QStringList stagemanagerfiles::restToolFileSet(bool newBuild)
{
    if (!newBuild)
        return {};
    return {TRELM_REST_TOOL_LIBRARY, TRELM_REST_TOOL, TRELM_REST_TOOL_CONFIGURATION, TRELM_REDFISH_CONFIGURATION};
}

// These names are counted in the space check before the first copy, but copied only after the
// staged manager has passed its signature and version checks.
QStringList stagemanagerfiles::remainingFileSet()
{
    return {TRELM_TRANSLATION_CN, TRELM_TRANSLATION_EN, TRELM_TRANSLATION_JA, TRELM_MASTER_DEPENDENCY,
            TRELM_PLATFORM_DEPENDENCY};
}

QStringList stagemanagerfiles::signatureFileSet()
{
    return {HASH_FILE, TRELM_HASH_SIGNATURE, AGGREGATE_HASH_FILE, TRELM_AGGREGATE_HASH_SIGNATURE};
}

// Returns false only for a proven shortage, and only then writes requiredBytes, which the caller
// puts into its error details.
bool CStageCommandExecutor::checkSpaceForZRTRELMFiles(const QString &source, const QStringList &nameFilters,
                                                      const QString &target, quint64 &requiredBytes)
{
    quint64 freeBytes = 0;
    // Without an answer from df the copies are tried anyway; they fail on
    // their own when the room is not there.
    if (!CGlobal::getFreeDiskSpace(target, freeBytes))
        return true;
    qint64 size = 0;
    CGlobal::getDirectorySize(source, nameFilters, size);
    // A negative size is raised to 0 before the cast, since it would otherwise wrap to a huge
    // unsigned number. With 300000000 bytes of files the need is 2 * 300000000 + 1000000000 =
    // 1600000000; exactly that much free space is enough.
    const quint64 required = 2 * static_cast<quint64>(qMax<qint64>(size, 0)) + kManagerSpareBytes;
    if (required <= freeBytes)
        return true;
    requiredBytes = required;
    STAGE_LOG(CLogger::Info, QStringLiteral("Available disk space is less than required space to copy TRELM\n"));
    return false;
}

// Any non-zero result sends stageUpdateManager to recordManagerCopyFailure. The signature check
// follows this copy, so the programs and their hash lists must both be in the target by the time
// it returns.
int CStageCommandExecutor::copyZRTRELMFiles(const QString &source, const QString &target, bool newBuild,
                                            const QStringList &managerFiles, const QStringList &restToolFiles)
{
    using stagemanagerfiles::joinPath;
    displayMessage(QStringLiteral("Copying TRELM files to %1...").arg(target), true, true, stagecommand::ShowInformation,
                   CLogger::NoAudit);
    setGranularStatus(CopyingRequiredFiles, QString(), false);

    // Both rows use the same filters and keep the image's layout, top level to top level and
    // program directory to program directory. Neither descends into subdirectories; the REST tool
    // and driver folders have copies of their own.
    const CopyRow programs[] = {
        {source, target, managerFiles, false, true, kStagingTimeLimitMs},
        {joinPath(source, TRELM_PROGRAM_DIRECTORY), joinPath(target, TRELM_PROGRAM_DIRECTORY), managerFiles, false, true,
         kStagingTimeLimitMs},
    };
    for (const CopyRow &row : programs) {
        // No status is set here: the caller reads the stage timer and records either a copy error
        // or a timeout. The first failed row ends the loop, so the second is not tried.
        if (!copyRow(row))
            return 1;
    }
    STAGE_LOG(CLogger::Info, QStringLiteral("Elapsed time = %1").arg(CGlobal::stagingTimerElapsedMs()));

    // The manager's hash lists and their signatures: the check of the staged
    // manager reads them, so a failure here shows there, not here.
    copyRow({joinPath(joinPath(source, TRELM_ASSETS_DIRECTORY), TRELM_SIGNATURE_DIRECTORY), target,
             stagemanagerfiles::signatureFileSet(), false, false, kNoTimeLimit});

    // A failed REST tool copy is kept in result rather than returned at once, so the message
    // registry below is still attempted.
    int result = 0;
    if (newBuild) {
        // A relative path, joined below to both the image root and the staging directory, so the
        // folder has the same place in each tree.
        const QString rest = joinPath(TRELM_PROGRAM_DIRECTORY, TRELM_REST_DIRECTORY);
        if (!copyRow({joinPath(source, rest), joinPath(target, rest), restToolFiles, true, true, kStagingTimeLimitMs})) {
            STAGE_LOG(CLogger::Error, QStringLiteral("Copying zolrest files to staging directory failed"));
            QString state = QStringLiteral("StageFailed");
            result = setStageStatus(state, QStringLiteral("zolrest files could not be copied to staging directory; Staging Failed"),
                                    FileCopyError, false, NO_ADDITIONAL_MESSAGE);
        }
    }

    // The registry leaves its assets folder and lands at the top level of the target. Failure is
    // only logged and does not change the result.
    const QString registry = joinPath(TRELM_ASSETS_DIRECTORY, TRELM_MESSAGE_REGISTRY);
    if (!CGlobal::copyFileWithRetry(joinPath(source, registry), joinPath(target, TRELM_MESSAGE_REGISTRY), false))
        STAGE_LOG(CLogger::Error, QStringLiteral("Copying TRELM message catalogue to staging directory failed"));
    return result;
}

// Runs last, after the staged manager has been verified and its version accepted. Non-zero means
// failure, which the caller handles as it does for the first copy.
int CStageCommandExecutor::copyRemainingZRTRELMFiles(const QString &source, const QString &target, bool newBuild,
                                                     const QStringList &remainingFiles)
{
    using stagemanagerfiles::joinPath;
    STAGE_LOG(CLogger::Info, QStringLiteral("Copying remaining TRELM files to %1\n").arg(target));
    if (!copyRow({source, target, remainingFiles, false, true, kStagingTimeLimitMs}))
        return 1;
    // An older build is complete with the translations and dependency lists; only a newer one goes
    // on to the driver folder.
    if (!newBuild)
        return 0;
    const QString drivers = joinPath(TRELM_PROGRAM_DIRECTORY, TRELM_DRIVER_DIRECTORY);
    if (copyRow({joinPath(source, drivers), joinPath(target, drivers), QStringList(), true, true, kStagingTimeLimitMs}))
        return 0;
    STAGE_LOG(CLogger::Error, QStringLiteral("Copying kivo driver files to staging directory failed"));
    QString state = QStringLiteral("StageFailed");
    return setStageStatus(state, QStringLiteral("kivo drivers could not be copied to staging directory; Staging Failed"),
                          FileCopyError, false, NO_ADDITIONAL_MESSAGE);
}
