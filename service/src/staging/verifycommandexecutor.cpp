#include "staging/verifycommandexecutor.h"

#include "constants/dataservice.h"
#include "dataservice/requeststatelock.h"
#include "engine/zrtrelmadapter.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "platform/systempath.h"
#include "shared/boottime.h"

#include <QFileInfo>

#define VERIFY_LOG_AUDIT(level, message, channel)                                                              \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level),                                \
                 "service/src/verifycommandexecutor", __LINE__, (message), (channel))
#define VERIFY_LOG(level, message) VERIFY_LOG_AUDIT(level, message, CLogger::NoAudit)

namespace {

enum DisplayLevel { ShowInformation = 0 };

const QString kVerify = QStringLiteral("Verify");
const QString kLastBootUptime = QStringLiteral("LastBootUptime");
const QString kRequestStatus = QStringLiteral("RequestStatus");
const QString kActivated = QStringLiteral("Activated");
const QString kVerifying = QStringLiteral("verifying");
const QString kNoVerify = QStringLiteral("noVerify");

// Hands the buffered audit entries over however the run ends.
struct AuditFlush {
    ~AuditFlush()
    {
        if (CLogger *logger = CGlobal::globalLogger())
            CLogger::flushAuditLog(logger);
    }
};

} // namespace

CVerifyCommandExecutor::CVerifyCommandExecutor(bool isAutoMode, bool isSilent,
                                               CPEVRAMetadataInterface *metadataInterface,
                                               const CCommandExecutorSharedPtr &deregisterExecutor,
                                               const CZRToolsServiceManagerSharedPtr &serviceManager, bool inChain,
                                               bool force)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_skipRebootDetection(inChain), m_forceflag(force),
      m_metadataCopy(*metadataInterface), m_serviceManager(serviceManager), m_deregisterExecutor(deregisterExecutor)
{
}

// Members go in reverse order: the deregister executor, the service
// manager, then the metadata copy.
CVerifyCommandExecutor::~CVerifyCommandExecutor() = default;

void CVerifyCommandExecutor::show(const QString &message)
{
    displayMessage(message, true, true, ShowInformation, CLogger::NoAudit);
}

bool CVerifyCommandExecutor::isCommandAllowed()
{
    // The state as it was before the refresh decides, as it did when the
    // run was asked for.
    const QString requestStatus = m_metadataCopy.getString(SETTINGS_NS, kRequestStatus);
    m_metadataCopy.syncFromNORVAToDB(true, true);
    const QString verify = m_metadataCopy.getString(PROVIDER_NAME, kVerify);
    VERIFY_LOG(CLogger::Info, QStringLiteral("auto verify value is : %1 \n").arg(verify));
    if (verify.compare(kNoVerify, Qt::CaseInsensitive) == 0) {
        show(QStringLiteral("Verify command is not allowed as verification is already performed"));
        return false;
    }
    if (verify.compare(kVerifying, Qt::CaseInsensitive) == 0) {
        show(QStringLiteral("Verify command is not allowed when verification is in progress"));
        return false;
    }
    if (sameText(requestStatus, "InstalledPendingReboot") || sameText(requestStatus, "Activating") ||
        sameText(requestStatus, "Activated"))
        return true;
    show(QStringLiteral("Current deploy status is %1. Verify command is not allowed").arg(requestStatus));
    return false;
}

int CVerifyCommandExecutor::execute()
{
    const AuditFlush flush;
    if (!isCommandAllowed())
        return 15;

    const QString stagingDirectory = m_metadataCopy.getString(PROVIDER_NAME, QStringLiteral("StagingDirectory"));
    const QString requestStatus = m_metadataCopy.getString(SETTINGS_NS, kRequestStatus);
    const int daemonStatus = m_serviceManager ? m_serviceManager->getServiceStatus() : 0;
    const QString mode = m_metadataCopy.getString(PROVIDER_NAME, QStringLiteral("Mode"));

    // In on-demand mode the daemon was registered only to run this
    // verification after the reboot; it goes at the first run that finds it.
    int result = Success;
    const bool deregister = mode.contains(QLatin1String("onDemand"), Qt::CaseInsensitive) &&
                            (daemonStatus == CZRToolsServiceManager::Running ||
                             daemonStatus == CZRToolsServiceManager::NotRunning ||
                             daemonStatus == CZRToolsServiceManager::Stopping);
    if (deregister && m_deregisterExecutor) {
        show(QStringLiteral("Stopping and deregistering the service used for autoverification"));
        result = m_deregisterExecutor->execute();
    }
    if (sameText(requestStatus, "Activated"))
        return result;

    const QString previousVerify = m_metadataCopy.getString(PROVIDER_NAME, kVerify);
    if (m_metadataCopy.setString(PROVIDER_NAME, kVerify, kVerifying) == 0)
        VERIFY_LOG(CLogger::Info, QStringLiteral("successfully set verify field to verifying"));
    else
        VERIFY_LOG(CLogger::Info, QStringLiteral("Failed to set verify field to verifying"));

    bool newBuild = false;
    if (m_skipRebootDetection) {
        VERIFY_LOG(CLogger::Info, QStringLiteral("Verifying before moving the state to activated"));
        result = checkAndRecord(stagingDirectory, QDateTime(), newBuild);
    } else if (m_forceflag) {
        result = forceActivated(previousVerify);
    } else {
        result = detectRebootAndCheck(stagingDirectory, previousVerify, newBuild);
    }

    if (m_metadataCopy.getBool(SETTINGS_NS, QStringLiteral("SaveLogs"))) {
        QString archive;
        CZRTRELMAdapter::gatherlogs(QStringLiteral("Verify"), true, true, stagingDirectory, archive, false, newBuild);
    }
    m_metadataCopy.setString(PROVIDER_NAME, QStringLiteral("PEVRACompName"), QString());
    return result;
}

int CVerifyCommandExecutor::detectRebootAndCheck(const QString &stagingDirectory, const QString &previousVerify,
                                                 bool &newBuild)
{
    VERIFY_LOG_AUDIT(CLogger::Info, QStringLiteral("In else case of m_forceflag"), CLogger::RunAudit);
    const QString lastBoot = m_metadataCopy.getString(PROVIDER_NAME, kLastBootUptime);
    VERIFY_LOG(CLogger::Info, QStringLiteral("In verify; last boot uptime detected as %1\n").arg(lastBoot));
    const QDateTime bootTime = CBootTime::currentBoot();
    VERIFY_LOG(CLogger::Info,
               QStringLiteral("In verify; current boot uptime detected as %1\n").arg(CBootTime::toRecord(bootTime)));

    int result = 1;
    switch (CBootTime::compare(CBootTime::fromRecord(lastBoot), bootTime)) {
    case CBootTime::LaterBoot:
        VERIFY_LOG_AUDIT(CLogger::Info, QStringLiteral("Current boot uptime is more than last boot uptime; Reboot detected"),
                         CLogger::RunAudit);
        return checkAndRecord(stagingDirectory, bootTime, newBuild);
    case CBootTime::EarlierBoot: {
        VERIFY_LOG_AUDIT(CLogger::Info,
                         QStringLiteral("Current boot uptime is less than last boot uptime; Reboot detection failed"),
                         CLogger::RunAudit);
        m_metadataCopy.setString(SETTINGS_NS, QStringLiteral("MessageID"), getAuditEventName(RebootDetectionFailed));
        // Nothing was verified: a sync that went through must not read as
        // success.
        const int synced = m_metadataCopy.syncPEVRAToQN(true, false);
        result = synced != 0 ? synced : RebootDetectionFailed;
        break;
    }
    case CBootTime::SameBoot:
        VERIFY_LOG_AUDIT(CLogger::Info, QStringLiteral("Server Reboot didn't happen so not verifying"),
                         CLogger::RunAudit);
        break;
    }

    VERIFY_LOG(CLogger::Info, QStringLiteral("Could not detect reboot\n"));
    show(QStringLiteral("Requires reboot to activate some of the components. Use -activate command to reboot"));
    if (m_metadataCopy.setString(PROVIDER_NAME, kVerify, previousVerify) == 0)
        VERIFY_LOG(CLogger::Info, QStringLiteral("successfully reset the verify field to %1").arg(previousVerify));
    else
        VERIFY_LOG(CLogger::Info, QStringLiteral("Failed to reset the verify field to %1").arg(previousVerify));
    return result;
}

int CVerifyCommandExecutor::checkAndRecord(const QString &stagingDirectory, const QDateTime &bootTime, bool &newBuild)
{
    const int result = checkInstalled(stagingDirectory, newBuild);
    if (m_metadataCopy.setString(PROVIDER_NAME, kVerify, kNoVerify) == 0)
        VERIFY_LOG(CLogger::Info, QStringLiteral("successfully set verify field to noverify\n"));
    m_metadataCopy.setString(PROVIDER_NAME, kLastBootUptime, CBootTime::toRecord(bootTime));
    return result;
}

int CVerifyCommandExecutor::checkInstalled(const QString &stagingDirectory, bool &newBuild)
{
    const bool stagingExists = QFileInfo(CSystemPath::resolve(stagingDirectory)).isDir();
    newBuild = CZRTRELMAdapter::isNewZRTRELMBuild(stagingDirectory);
    CZRTRELMAdapter adapter(stagingDirectory, stagingDirectory, &m_metadataCopy, false, newBuild);

    CZRToolsSystemInventoryNS inventory;
    bool componentsPresent = false;
    if (m_metadataCopy.getSystemInventory(inventory) == 0) {
        QStringList exclusions;
        if (sameText(m_metadataCopy.getString(PROVIDER_NAME, QStringLiteral("SelfUpdateStatus")), "Completed"))
            exclusions << m_metadataCopy.getString(PROVIDER_NAME, QStringLiteral("PEVRACompName"));
        componentsPresent = adapter.compareComponents(inventory, exclusions) == 0;
    }
    setGranularStatus(VerifyStagedFiles, QString(), false);
    // Every check is made, whatever the earlier ones found.
    const bool managerFileMissing = adapter.compareZRTRELMFiles();
    const bool managerUsable = adapter.getZRTRELMVersion() == 0;

    MessageCodeList ids;
    MessageArgumentLists arguments;
    if (!stagingExists || !componentsPresent || managerFileMissing || !managerUsable) {
        VERIFY_LOG(CLogger::Warn, QStringLiteral("Activation failed due to missing TRELM files\n"));
        const int recorded = setStatusFromReturnCode(QStringLiteral("ActivateFailed"),
                                                     ActivationFailedDueToMissingFiles, ids, false, arguments, QString());
        return recorded != 0 ? recorded : ActivationFailedDueToMissingFiles;
    }

    VERIFY_LOG(CLogger::Info, QStringLiteral("Required TRELM files and components are present\n"));
    HIntentList notInEffect;
    if (newBuild) {
        setGranularStatus(LaunchTRELMVerify, QString(), false);
        if (adapter.verify(notInEffect) != 0) {
            QStringList names;
            for (const HSharedPtr &component : notInEffect)
                if (component)
                    names << component->getStringValue(QStringLiteral("filename"));
            VERIFY_LOG(CLogger::Warn,
                       QStringLiteral("Activation failed because some installed component versions have not been effected \n"));
            ids << ActivationFailedDetail;
            arguments << QStringList(names.join(QLatin1Char(',')));
            const int recorded = setStatusFromReturnCode(QStringLiteral("ActivateFailed"), ActivationFailed, ids,
                                                         false, arguments, QString());
            if (recorded != 0)
                return recorded;
            show(QStringLiteral("Verification failed"));
            return ActivationFailed;
        }
    }

    // From here to the recorded outcome Settings say Activated before the
    // manager's mirror does.
    const CRequestStateLock requestState;
    if (requestState.failed()) {
        show(QStringLiteral("Failed to update activation results"));
        return ActivationFailed;
    }
    if (m_metadataCopy.setString(SETTINGS_NS, kRequestStatus, kActivated) == 0)
        VERIFY_LOG_AUDIT(CLogger::Info, QStringLiteral("State successfully set to %1").arg(kActivated),
                         CLogger::RunAudit);
    if (m_metadataCopy.getSystemInventory(inventory) != 0) {
        show(QStringLiteral("Failed to update activation results"));
        VERIFY_LOG(CLogger::Error, QStringLiteral("Failed to read the System Inventory name space\n"));
    } else if (adapter.updateActivationResults(inventory, !newBuild) == 0 &&
               m_metadataCopy.setSystemInventory(CZRToolsSystemInventoryNS(inventory)) != 0) {
        VERIFY_LOG(CLogger::Error, QStringLiteral("Failed to update the System Inventory name space after activation\n"));
    }
    const int recorded = setStatusFromReturnCode(kActivated, Success, ids, false, arguments, QString());
    if (recorded != 0)
        return recorded;
    show(QStringLiteral("Verification successful"));
    return Success;
}

int CVerifyCommandExecutor::forceActivated(const QString &previousVerify)
{
    const CRequestStateLock requestState;
    if (requestState.failed() || m_metadataCopy.setString(SETTINGS_NS, kRequestStatus, kActivated) != 0) {
        // Nothing was activated: the next run may try again.
        m_metadataCopy.setString(PROVIDER_NAME, kVerify, previousVerify);
        return ActivationFailed;
    }
    MessageCodeList ids;
    MessageArgumentLists arguments;
    int result = Success;
    if (setStatusFromReturnCode(kActivated, Success, ids, false, arguments, QString()) == 0) {
        show(QStringLiteral("Force Verification successful"));
    } else {
        show(QStringLiteral("Verification failed"));
        result = ActivationFailed;
    }
    // Left at "verifying", every later run would be refused as in progress.
    if (m_metadataCopy.setString(PROVIDER_NAME, kVerify, kNoVerify) == 0)
        VERIFY_LOG(CLogger::Info, QStringLiteral("successfully set verify field to noverify\n"));
    return result;
}
