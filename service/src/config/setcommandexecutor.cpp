#include "config/setcommandexecutor.h"
#include "config/setcommandexecutorlog.h"

#include "constants/dataservice.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "dataservice/stagerunlock.h"
#include "dataservice/stagingdirectorycheck.h"
#include "platform/systempath.h"
#include "state/command.h"
#include "state/zrtoolsns.h"
#include "state/zrtoolssettingsns.h"
#include "zol/norvaadapter.h"

#include <QDir>
#include <QFileInfo>

using namespace setexecutor;

namespace {

const QString kParameterIndex = QStringLiteral("parameter_index");
const QString kParameterValue = QStringLiteral("parameter_value");
const QString kUpdateSubOperationAllowed = QStringLiteral("UpdateSubOperationAllowed");
const QString kIgnore = QStringLiteral("Ignore");
// What a full backup writes in place of a baseline URI's credentials.
const QString kCredentialMask = QStringLiteral("<********>");

QString realCanonicalOrClean(const QString &path)
{
    const QString real = CSystemPath::resolve(QDir::cleanPath(path));
    const QString canonical = QFileInfo(real).canonicalFilePath();
    return canonical.isEmpty() ? real : canonical;
}

} // namespace

bool setexecutor::isSameOrInside(const QString &inner, const QString &outer)
{
    const QString innerPath = realCanonicalOrClean(inner);
    const QString outerPath = realCanonicalOrClean(outer);
    return innerPath == outerPath || innerPath.startsWith(outerPath + QLatin1Char('/')) || outerPath == QLatin1String("/");
}

// The working state of one run: the namespace copies the setters change,
// the two message texts and the setters' out-flags.
struct CSetCommandExecutor::Run
{
    CZRToolsNS program;
    CZRToolsSettingsNS settings;
    // The namespaces as read at the start: the writes carry only what the
    // setters changed from them, so what another run wrote meanwhile stays.
    CZRToolsNS programRead;
    CZRToolsSettingsNS settingsRead;
    QString settingsMessages;
    QString programMessages;
    bool settingsChanged = false;
    bool programChanged = false;
    bool modeGiven = false;
    bool registerService = false;
    bool deregisterService = false;
    bool removePreviousStagingDirectory = false;
    QString previousStagingDirectory;
    QString newStagingDirectory;
    bool requestPending = false;
    int result = 0;
};

CSetCommandExecutor::CSetCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                                         const HIntentList &parameters,
                                         const CCommandExecutorSharedPtr &registerExecutor,
                                         const CCommandExecutorSharedPtr &deregisterExecutor,
                                         const CCommandExecutorSharedPtr &backupExportExecutor,
                                         const QString &executablePath, bool insideImport)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_parameters(parameters),
      m_registerExecutor(registerExecutor), m_deregisterExecutor(deregisterExecutor),
      m_backupExportExecutor(backupExportExecutor), m_executablePath(executablePath), m_insideImport(insideImport)
{
}

CSetCommandExecutor::~CSetCommandExecutor() = default;

void CSetCommandExecutor::setStringArgument(const HIntentList &parameters)
{
    m_parameters = parameters;
}

bool CSetCommandExecutor::usesRedfish() const
{
    CNORVAInterface *dataService = metadataInterface->getNORVAInterface();
    CNORVAAdapter *adapter = dataService ? dataService->getAdapter() : nullptr;
    return adapter && adapter->isRedfish();
}

QString CSetCommandExecutor::storedText(const QString &source, const char *member) const
{
    return metadataInterface->getString(source, QLatin1String(member));
}

int CSetCommandExecutor::execute()
{
    Run run;
    run.programRead.assign(metadataInterface->getPEVRANamespace());
    run.settingsRead.assign(metadataInterface->getSettingsNamespace());
    run.program.assign(run.programRead);
    run.settings.assign(run.settingsRead);

    for (const HSharedPtr &record : m_parameters) {
        if (!record)
            continue;
        bool indexRead = false;
        const int keyId = record->getInt(kParameterIndex, &indexRead);
        if (!indexRead)
            continue;
        bool valueRead = false;
        const QString value = record->getString(kParameterValue, &valueRead);
        // Before every check: the record opens the internal keys for itself
        // and those after it.
        if (keyId == SetKeyIsSelfUpdate && same(value, "true"))
            m_selfUpdateRequested = true;
        if (!valueRead)
            continue;
        applyParameter(keyId, value, run);
    }

    if (!run.settingsMessages.isEmpty())
        displayMessage(run.settingsMessages, false, true, Information, CLogger::NoAudit);
    if (!run.programMessages.isEmpty())
        displayMessage(run.programMessages, false, true, Information, CLogger::NoAudit);

    if (writeNamespaces(run) != 0)
        return run.result;
    if (run.requestPending)
        setRequestorToAdministrator();
    // Every successful run leaves a backup of what it set; its own outcome
    // does not change the command's.
    if (run.result == 0 && m_backupExportExecutor)
        m_backupExportExecutor->execute();
    return run.result;
}

void CSetCommandExecutor::applyParameter(int keyId, const QString &value, Run &run)
{
    // A full backup keeps the baseline URI with its credentials masked;
    // taking that text back would lose the credentials of the stored one.
    if (keyId == SetKeyBaselineUri && value.contains(kCredentialMask)) {
        SET_EXECUTOR_LOG(CLogger::Info,
                         QStringLiteral("Baseline URI %1 holds masked credentials; the stored baseline URI is kept")
                             .arg(value));
        return;
    }
    if (!isSettingAllowed(keyId, value)) {
        run.result = 15;
        return;
    }
    if (keyId == SetKeyBaselineUri && !CCommand::isBaselineUri(value)) {
        displayMessage(QStringLiteral("Argument value provided is invalid %1").arg(keyId), true, true, Failure,
                       CLogger::NoAudit);
        run.result = 16;
        return;
    }
    applySettingsKey(keyId, value, run);
    applyProgramKey(keyId, value, run);
}

void CSetCommandExecutor::applySettingsKey(int keyId, const QString &value, Run &run)
{
    CZRToolsSettingsNS &ns = run.settings;
    QString &messages = run.settingsMessages;
    bool changed = false;
    switch (keyId) {
    case SetKeyForce:
        changed = setForceOptions(value, ns, messages);
        break;
    case SetKeyIgnoreWarnings:
        changed = setIgnoreWarnings(value, ns, messages);
        break;
    case SetKeyOptionalComponents:
        changed = setOptionalComponents(value, ns, messages);
        break;
    case SetKeyAction:
        changed = setRebootOptions(value, QString(), -1, ns, messages);
        break;
    case SetKeyRebootMessage:
        changed = setRebootOptions(QString(), value, -1, ns, messages);
        break;
    case SetKeyRebootDelay:
        changed = setRebootOptions(QString(), QString(), value.toInt(nullptr, 10), ns, messages);
        break;
    case SetKeyBaselineUri:
        changed = setBaselineUri(value, false, ns, messages, run.requestPending);
        ns.setString(kUpdateSubOperationAllowed, kIgnore);
        break;
    case SetKeySaveLogs:
        changed = setSaveLogs(value, ns, messages);
        break;
    case SetKeyStageRetryCount:
        // Its lines join the root namespace's text, though the member is
        // one of Settings.
        changed = setStageRetryCount(value.toInt(nullptr, 10), ns, run.programMessages);
        break;
    case SetKeyTpmBypassFlag:
        changed = setTpmByPassFlag(value, ns, messages);
        break;
    case SetKeyRequestStatus:
        changed = setRequestStatus(value, ns);
        break;
    case SetKeyBaselineVersion:
        changed = setBaselineVersion(value, ns);
        break;
    case SetKeyInstallStageOccurredMode:
        changed = setInstallOrStageOccurredViaMode(value, ns);
        break;
    case SetKeyRebootAllowed:
        changed = setRebootAllowed(value, ns, messages);
        break;
    case SetKeyEnableZolQueuedUpdates:
        changed = setEnableZolQueuedUpdates(value, ns, messages);
        break;
    case SetKeyDirectDeploy:
        changed = setDirectDeploy(value, ns);
        break;
    case SetKeyUpdateSubOperationAllowed:
        changed = setUpdateSubOperationAllowed(value, ns);
        break;
    default:
        return;
    }
    run.settingsChanged = run.settingsChanged || changed;
    if (keyId == SetKeyEnableZolQueuedUpdates)
        applyEnableZolQueuedUpdates(value, run);
}

void CSetCommandExecutor::applyProgramKey(int keyId, const QString &value, Run &run)
{
    CZRToolsNS &ns = run.program;
    bool changed = false;
    switch (keyId) {
    case SetKeyPollingIntervalInMinutes:
        changed = setPollingInterval(value.toInt(nullptr, 10), ns, run.programMessages);
        break;
    case SetKeyMode:
        applyMode(value, run);
        return;
    case SetKeyStagingDirectory: {
        bool read = false;
        const QString previous = ns.getString(QStringLiteral("StagingDirectory"), &read);
        if (!read)
            return;
        bool refused = false;
        changed = setStagingDirectory(previous, value, ns, run.programMessages, run.removePreviousStagingDirectory,
                                      refused);
        if (refused)
            run.result = 16;
        run.previousStagingDirectory = previous;
        run.newStagingDirectory = value;
        break;
    }
    case SetKeyOperationRequestor:
        changed = setOperationRequestor(value, ns);
        if (same(value, "OS Administrator")) {
            run.settings.setString(kUpdateSubOperationAllowed, kIgnore);
            run.settingsChanged = true;
        }
        break;
    case SetKeyIsSelfUpdate:
        changed = setIsSelfUpdate(value, ns);
        break;
    case SetKeySelfUpdateStatus:
        changed = setSelfUpdateStatus(value, ns);
        break;
    case SetKeyPevraCompName:
        changed = setPEVRACompName(value, ns);
        break;
    case SetKeyZrtrelmPid:
        changed = setTrelmPid(value, ns);
        break;
    case SetKeyVerify:
        changed = setVerify(value, ns);
        break;
    case SetKeyLastBootUpTime:
        changed = setLastBootUptime(value, ns, run.programMessages);
        break;
    default:
        return;
    }
    run.programChanged = run.programChanged || changed;
}

void CSetCommandExecutor::applyMode(QString value, Run &run)
{
    // A backup taken right after an on-demand deploy through the
    // controller's queue says "ondemand"; the self-update that restores it
    // keeps the service staging.
    if (usesRedfish()) {
        bool read = false;
        const QString occurred = run.settings.getString(QStringLiteral("InstallOrStageOccurredViaMode"), &read);
        if (read && m_selfUpdateRequested && m_insideImport &&
            (same(occurred, "DeployedInOnDemandZolQueuedMode") || same(occurred, "DeployedInOnDemandMode"))) {
            SET_EXECUTOR_LOG(CLogger::Info, QStringLiteral("Mode value in backup config is %1").arg(value));
            if (same(value, "ondemand"))
                value = QStringLiteral("autostage");
        }
    }
    if (setMode(value, run.program, run.programMessages, run.registerService, run.deregisterService))
        run.programChanged = true;
    run.modeGiven = true;
}

void CSetCommandExecutor::applyEnableZolQueuedUpdates(const QString &value, Run &run)
{
    // The controller's queue and a baseline URI exclude each other: turning
    // the queue on drops the baseline.
    if (!run.settingsChanged || m_insideImport || !same(value, "true"))
        return;
    run.requestPending = false;
    run.settingsMessages += QLatin1Char('\n');
    setBaselineUri(QStringLiteral("None"), true, run.settings, run.settingsMessages, run.requestPending);
    run.settings.setString(kUpdateSubOperationAllowed, kIgnore);
}

// Settings first, then the root namespace; a failed write ends the run with
// its code, after the requestor step when a new request was started.
int CSetCommandExecutor::writeNamespaces(Run &run)
{
    if (run.settingsChanged) {
        run.result = metadataInterface->setSettingsNamespace(CZRToolsSettingsNS(run.settings), &run.settingsRead);
        if (run.result != 0) {
            displayMessage(QStringLiteral("Failed to write into PEVRA settings namespace"), true, true, Failure,
                           CLogger::NoAudit);
            if (run.requestPending)
                setRequestorToAdministrator();
            return run.result;
        }
        if (run.requestPending) {
            if (metadataInterface->setString(SETTINGS_NS, QStringLiteral("RequestStatus"), QStringLiteral("Pending")) ==
                0)
                SET_EXECUTOR_LOG_AUDIT(CLogger::Info, QStringLiteral("Install state set to pending"), CLogger::RunAudit);
            else
                SET_EXECUTOR_LOG(CLogger::Error, QStringLiteral("Failed to set deploy state to pending"));
        }
    }
    if (run.programChanged) {
        run.result = metadataInterface->setPEVRANamespace(CZRToolsNS(run.program), &run.programRead);
        if (run.result != 0) {
            displayMessage(QStringLiteral("Failed to write into PEVRA namespace"), true, true, Failure,
                           CLogger::NoAudit);
            if (run.requestPending)
                setRequestorToAdministrator();
            return run.result;
        }
        afterProgramWrite(run);
    }
    return 0;
}

void CSetCommandExecutor::afterProgramWrite(Run &run)
{
    if (run.removePreviousStagingDirectory &&
        QFileInfo::exists(CSystemPath::resolve(run.previousStagingDirectory)))
        removePreviousStagingDirectory(run);
    if (run.modeGiven && CGlobal::isESXi700Host())
        metadataInterface->setString(PROVIDER_NAME, QStringLiteral("ServiceState"),
                                     CGlobal::isServiceMode() ? QStringLiteral("Running") : QStringLiteral("Disabled"));
    if (run.registerService && m_registerExecutor)
        run.result = m_registerExecutor->execute();
    else if (run.deregisterService && m_deregisterExecutor)
        run.result = m_deregisterExecutor->execute();
}

void CSetCommandExecutor::removePreviousStagingDirectory(const Run &run)
{
    const QString &previous = run.previousStagingDirectory;
    bool removed = false;
    // An import does not ask for an empty new directory, so the stored
    // value may name any populated directory: only a directory the staging
    // rule lets go, and that does not hold the new one, is removed.
    const QString stored = storedText(PROVIDER_NAME, "StagingDirectory");
    // The write answers 0 also when only the controller's copy took it; the
    // staged files are removed only once the record names their new place.
    if (stored.compare(previous, Qt::CaseInsensitive) == 0)
        SET_EXECUTOR_LOG(CLogger::Error,
                         QStringLiteral("The stored staging directory is still %1; it is kept").arg(previous));
    else if (isSameOrInside(run.newStagingDirectory, previous))
        SET_EXECUTOR_LOG(CLogger::Error, QStringLiteral("Previous staging directory %1 holds the new staging directory "
                                                        "%2; it is kept")
                                             .arg(previous, run.newStagingDirectory));
    else {
        // Only a directory pevra made for staging, or an empty one, goes;
        // an imported setting may have named anyone's directory.
        QString refusal;
        // A run of the program that stages or installs out of it keeps it.
        const CStageRunLock stageLock;
        if (!stageLock.isHeld())
            refusal = stageLock.refusal();
        else
            removed = removeStagingDirectory(previous, refusal);
        if (!refusal.isEmpty())
            displayMessage(QStringLiteral("Previous staging directory %1 is kept: %2").arg(previous, refusal), true,
                           true, Failure, CLogger::NoAudit);
    }
    if (removed)
        displayMessage(QStringLiteral("Previous staging directory %1 deleted").arg(previous), true, true, Information,
                       CLogger::NoAudit);
    else
        displayMessage(QStringLiteral("Failed to remove previous staging directory %1").arg(previous), true, true,
                       Failure, CLogger::NoAudit);
}

void CSetCommandExecutor::setRequestorToAdministrator()
{
    if (metadataInterface->setString(PROVIDER_NAME, QStringLiteral("OperationRequestor"),
                                     QStringLiteral("OS Administrator")) != 0) {
        SET_EXECUTOR_LOG(CLogger::Error, QStringLiteral("Unable to set operation requestor to OS Administrator"));
        return;
    }
    SET_EXECUTOR_LOG(CLogger::Info, QStringLiteral("Set operation requestor to OS Administrator"));
    metadataInterface->setBool(SETTINGS_NS, QStringLiteral("DirectDeploy"), false);
}
