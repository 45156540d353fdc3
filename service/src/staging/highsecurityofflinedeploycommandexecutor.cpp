#include "staging/highsecurityofflinedeploycommandexecutor.h"

#include "hintent/hintent.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "platform/systempath.h"
#include "shared/applicationwait.h"
#include "shared/isomounter.h"

#include <QFileInfo>

// Every entry of the offline deploy names this one location.
#define OFFLINE_DEPLOY_LOG_AUDIT(level, message, channel)                                                      \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level),                                \
                 "service/src/highsecurityofflinedeploycommandexecutor", __LINE__, (message), (channel))
#define OFFLINE_DEPLOY_LOG(level, message) OFFLINE_DEPLOY_LOG_AUDIT(level, message, CLogger::NoAudit)

namespace {

const QString kInstallSetFile = QStringLiteral("installset.json");
const QString kBootMedium = QStringLiteral("/mnt/boot");
const QString kStagingDirectory = QStringLiteral("/var/tmp/pevra/stagingdirectory");
const int kCopyTimeoutMs = 7200000;

bool isMeantForThisAgent(const CHIntent &entry)
{
    bool ok = false;
    const QStringList updatableBy = entry.getStringListValue(QStringLiteral("UpdatableBy"), &ok);
    if (!ok || updatableBy.size() != 1 || !CCommandExecutor::sameText(updatableBy.first(), "RuntimeAgent"))
        return false;
    const QString command = entry.getStringValue(QStringLiteral("Command"), &ok);
    return ok && CCommandExecutor::sameText(command, "ApplyUpdate");
}

} // namespace

CHighSecurityOfflineDeployCommandExecutor::CHighSecurityOfflineDeployCommandExecutor(
    bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface, bool offlineMode)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_offlineMode(offlineMode)
{
}

CHighSecurityOfflineDeployCommandExecutor::~CHighSecurityOfflineDeployCommandExecutor() = default;

bool CHighSecurityOfflineDeployCommandExecutor::isCommandAllowed()
{
    if (!m_offlineMode)
        OFFLINE_DEPLOY_LOG(CLogger::Info,
                           QStringLiteral("This command is not supported; it is supported only in offline mode"));
    return m_offlineMode;
}

void CHighSecurityOfflineDeployCommandExecutor::readInstallSet(const QString &path, InstallSetEntryList &entries)
{
    QString text;
    if (!CGlobal::readFileToString(text, path))
        return;
    const HSharedPtr installSet = CHIntent::fromJsonString(text);
    if (!installSet)
        return;
    bool ok = false;
    const HIntentList sequence = installSet->getHIntentListValue(QStringLiteral("Sequence"), &ok);
    if (!ok)
        return;
    for (const HSharedPtr &entry : sequence) {
        if (!entry || !isMeantForThisAgent(*entry))
            continue;
        InstallSetEntry selected;
        bool hasName = false;
        bool hasParameters = false;
        selected.fileName = entry->getStringValue(QStringLiteral("Filename"), &hasName);
        selected.executionParameters = entry->getStringValue(QStringLiteral("ExecutionParameters"), &hasParameters);
        // An empty name names no package (as a copy filter it would take
        // every file of the boot medium's package directory).
        if (!hasName || !hasParameters || selected.fileName.isEmpty())
            continue;
        bool hasWait = false;
        const QString wait = entry->getStringValue(QStringLiteral("WaitTimeSeconds"), &hasWait);
        bool decimal = false;
        const int seconds = hasWait ? wait.toInt(&decimal, 10) : 0;
        selected.waitTimeSeconds = decimal ? seconds : 0;
        entries.append(selected);
    }
}

void CHighSecurityOfflineDeployCommandExecutor::deployComponent(const QString &fileName, const QStringList &parameters)
{
    OFFLINE_DEPLOY_LOG_AUDIT(CLogger::Info,
                             QStringLiteral("Deploying component (%1) with parameters (%2)")
                                 .arg(fileName, parameters.join(QLatin1Char(' '))),
                             CLogger::RunAudit);
}

int CHighSecurityOfflineDeployCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return 1;
    QString mountPoint;
    if (!CIsoMounter::getUsbMountPoints(mountPoint, {kInstallSetFile})) {
        OFFLINE_DEPLOY_LOG(CLogger::Error, QStringLiteral("Unable to detect floppy mount location"));
        return 1;
    }
    if (mountPoint.isEmpty()) {
        OFFLINE_DEPLOY_LOG(CLogger::Error,
                           QStringLiteral("Could not find the %1 file in all available mount paths").arg(kInstallSetFile));
        return 1;
    }
    OFFLINE_DEPLOY_LOG_AUDIT(CLogger::Info, QStringLiteral("Floppy mounted at %1").arg(mountPoint), CLogger::RunAudit);

    const QString path = mountPoint + QLatin1Char('/') + kInstallSetFile;
    InstallSetEntryList entries;
    readInstallSet(path, entries);
    if (entries.isEmpty()) {
        QString text;
        if (!CGlobal::readFileToString(text, path))
            OFFLINE_DEPLOY_LOG(CLogger::Error, QStringLiteral("Could not read the file %1").arg(path));
        else
            OFFLINE_DEPLOY_LOG(CLogger::Error, QStringLiteral("No component found in installset.json or error while "
                                                              "parsing file; file content: %1")
                                                   .arg(text));
        return 1;
    }

    QString source = kBootMedium + QStringLiteral("/packages");
    if (!QFileInfo(CSystemPath::resolve(source)).isDir())
        source = kBootMedium + QStringLiteral("/zr/swpackages");
    QStringList names;
    for (const InstallSetEntry &entry : entries)
        names << entry.fileName;
    // The copy never overwrites: packages left by an earlier run in the same
    // boot make it fail, and then no entry is taken.
    if (!CGlobal::copyDirectory(source, kStagingDirectory, names, false, false, false, QStringList(), kCopyTimeoutMs)) {
        OFFLINE_DEPLOY_LOG(CLogger::Error, QStringLiteral("Unable to copy folder"));
        return 1;
    }

    for (const InstallSetEntry &entry : entries) {
        if (!QFileInfo::exists(CSystemPath::resolve(kStagingDirectory + QLatin1Char('/') + entry.fileName))) {
            OFFLINE_DEPLOY_LOG(CLogger::Error,
                               QStringLiteral("Component %1 do not exist in the staging directory").arg(entry.fileName));
            continue;
        }
        deployComponent(entry.fileName, entry.executionParameters.split(QLatin1Char(' ')));
        // In 64 bits: a day's worth of seconds times 1000 does not fit in 32.
        if (entry.waitTimeSeconds > 0)
            CApplicationWait::msleep(static_cast<qint64>(entry.waitTimeSeconds) * 1000);
    }
    return 1;
}
