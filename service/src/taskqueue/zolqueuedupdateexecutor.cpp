#include "taskqueue/zolqueuedupdateexecutor.h"

#include "constants/messagecode.h"
#include "dataservice/pevrametadatainterface.h"
#include "dataservice/zoltaskqueueaccessor.h"
#include "platform/systempath.h"
#include "dataservice/stagerunlock.h"
#include "dataservice/stagingdirectorycheck.h"
#include "state/zoltaskqueuens.h"
#include "taskqueue/zolqueuedupdatesupport.h"
#include "zol/norvaadapter.h"

#include <QDir>
#include <QFileInfo>

#include <climits>

using namespace queuedupdate;

namespace {

const QString kWindowsProfileMarker = QStringLiteral("Windows\\System32\\config\\systemprofile\\AppData\\Local\\pevra");
const char *const kCommandTexts[] = {"ApplyUpdate", "ResetServer", "HostPoweroff", "ResetBmc", "HardPowerCycle", "Wait"};
constexpr int kModeQueuedUpdatePending = 86;
constexpr int kModeQueuedUpdateInProgress = 88;

QString flagText(bool flag)
{
    return flag ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

} // namespace

CZOLQueuedUpdateExecutor::CZOLQueuedUpdateExecutor(bool isAutoMode, bool isSilent,
                                                   CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter,
                                                   const CCommandExecutorSharedPtr &clearStagingExecutor,
                                                   const CCommandExecutorSharedPtr &rebootExecutor,
                                                   const CSecurityUtilitySharedPtr &securityUtility, bool rebootAllowed,
                                                   bool quessaFlag, const QString &returnCode)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_adapter(adapter),
      m_clearStagingExecutor(clearStagingExecutor), m_rebootExecutor(rebootExecutor),
      m_accessor(new CZOLTaskQueueAccessor(adapter)), m_rebootAllowed(rebootAllowed), m_quessaFlag(quessaFlag),
      m_returnCode(returnCode), m_itemUpdate(new CHIntent()), m_securityUtility(securityUtility)
{
}

CZOLQueuedUpdateExecutor::~CZOLQueuedUpdateExecutor() = default;

// ---- conversions ----

int CZOLQueuedUpdateExecutor::commandFromString(const QString &text)
{
    for (int code = ApplyUpdateCommand; code < UnknownCommand; ++code)
        if (sameText(text, kCommandTexts[code]))
            return code;
    return UnknownCommand;
}

QString CZOLQueuedUpdateExecutor::commandToString(int code)
{
    if (code >= ApplyUpdateCommand && code < UnknownCommand)
        return QLatin1String(kCommandTexts[code]);
    return code == UnknownCommand ? QStringLiteral("unknown") : QString();
}

void CZOLQueuedUpdateExecutor::finalStateText(int resultCode, QString &state)
{
    state = resultCode == ITEM_EXCEPTION ? QStringLiteral("Exception") : QStringLiteral("Complete");
}

bool CZOLQueuedUpdateExecutor::isSelfUpdate(const HSharedPtr &)
{
    return metadataInterface->getBool(PROVIDER_NAME, kIsSelfUpdate);
}

int CZOLQueuedUpdateExecutor::requestHostPowerOff(bool flag)
{
    return m_rebootExecutor ? m_rebootExecutor->preExecute(flag) : 1;
}

// ---- the run ----

int CZOLQueuedUpdateExecutor::execute()
{
    // The run installs out of the staging directory: another run of the
    // program must not clear it meanwhile, nor this one clear another's.
    const CStageRunLock stageLock;
    if (!stageLock.isHeld()) {
        int handedOver = 0;
        if (!stageLock.isUnavailable() && handOverSelfUpdateResult(handedOver))
            return handedOver;
        display(stageLock.isUnavailable()
                    ? QStringLiteral("Zol queued updates are not processed now: %1").arg(stageLock.refusal())
                    : QStringLiteral("Another staging operation is in progress. Zol queued updates are not processed "
                                     "now"));
        return 15;
    }
    int result = 0;
    if (!startRun(result))
        return result;

    const HIntentList members = metadataInterface->getHIntentList(UPDATE_TASK_QUEUE_NS, kMembers);
    if (members.isEmpty())
        return 0;
    QUEUED_UPDATE_LOG(CLogger::Info, QStringLiteral("Number of entries in the task queue is %1").arg(members.size()));
    m_runMessageCode = ZolQueuedUpdateInProgress;
    if (m_adapter)
        m_adapter->setDownloadRetryWait(false);
    m_controllerUpdateFlag = 0;

    QueuedRun run;
    for (const HSharedPtr &entry : members) {
        m_itemUpdate->clear();
        QueuedItem item;
        item.uri = entry ? entry->getString(QStringLiteral("@odata.id")) : QString();
        item.readCode = m_accessor->readTaskQueueItem(item.uri, item.record);
        if (!item.record)
            item.record = HSharedPtr(new CHIntent());
        if (item.readCode != 0)
            QUEUED_UPDATE_LOG(CLogger::Error,
                              QStringLiteral("Querying %1 Failed with %2").arg(item.uri).arg(item.readCode));
        QUEUED_UPDATE_RUN_LOG(QStringLiteral("Querying %1").arg(item.uri));
        QUEUED_UPDATE_RUN_LOG(QStringLiteral("Content : %1").arg(CGlobal::maskedUriText(CHIntent::toJson(*item.record))));

        const bool owned = isUpdatableByAgent(item.record);
        // Minutes from the controller: a time-out past what a millisecond
        // int holds waits as long as an int allows (the count of minutes is
        // bounded first, so no product overflows).
        const qint64 minutes = item.record->getLongLong(QStringLiteral("executiontimeoutminutes"));
        const qint64 timeout = minutes > 0 ? qMin<qint64>(minutes, INT_MAX / MS_PER_TIMEOUT_MINUTE + 1) * MS_PER_TIMEOUT_MINUTE
                                           : DEFAULT_COMPONENT_TIMEOUT_MS;
        item.timeoutMs = static_cast<int>(qMin<qint64>(timeout, INT_MAX));
        if (m_controllerUpdateFlag == 0 && isUpdatableByBmc(item.record))
            m_controllerUpdateFlag = 1;
        QUEUED_UPDATE_RUN_LOG(QStringLiteral("Component Execution Timeout is %1 milliseconds.").arg(item.timeoutMs));

        const LoopEnding ending = handleItem(item, run, owned);
        if (ending == LoopEnding::Next || ending == LoopEnding::StopAfter)
            logCumulativeFlags();
        if (ending == LoopEnding::LeaveForFirmware)
            run.firmwareMark = true;
        if (ending != LoopEnding::Next && ending != LoopEnding::NextSilent)
            break;
    }
    endRun(run);
    return run.resultCode;
}

bool CZOLQueuedUpdateExecutor::handOverSelfUpdateResult(int &result)
{
    // The new agent's DEPLOYFINISH comes from the install step of its own
    // package, while the old agent's run that installs it still holds the
    // stage and waits for that install to end: waiting for the stage here
    // would wait for ever, and refusing loses the result. Completing the
    // agent's own item needs no staging file; the staging directory and
    // every other item stay that run's.
    if (m_returnCode.trimmed().isEmpty() || !isSelfUpdate(HSharedPtr()))
        return false;
    display(QStringLiteral("Another staging operation is in progress. The self-update result is recorded; the other "
                           "Zol queued updates are left to that operation"));
    QueuedRun run;
    for (const HSharedPtr &entry : metadataInterface->getHIntentList(UPDATE_TASK_QUEUE_NS, kMembers)) {
        QueuedItem item;
        item.uri = entry ? entry->getString(QStringLiteral("@odata.id")) : QString();
        item.readCode = m_accessor->readTaskQueueItem(item.uri, item.record);
        if (item.readCode != 0 || !item.record || item.record->getInt(QStringLiteral("state")) != InProgress ||
            !isUpdatableByAgent(item.record) ||
            commandFromString(item.record->getString(QStringLiteral("command"))) != ApplyUpdateCommand)
            continue;
        m_itemUpdate->clear();
        handleOwnedInProgressItem(item, run);
    }
    result = run.resultCode;
    return true;
}

bool CZOLQueuedUpdateExecutor::startRun(int &result)
{
    if (!isCommandAllowed()) {
        if (!isUpdateManagerServiceRunning())
            result = 15;
        else
            result = setAdditionalMessageIDs({TrelmRunningInstanceFound}) == 0 ? TrelmRunningInstanceFound : 1;
        return false;
    }
    const int updateMode = metadataInterface->getUpdateMode();
    m_stagingDirectory = metadataInterface->getString(PROVIDER_NAME, kStagingDirectory);
    if (updateMode == kModeQueuedUpdatePending || updateMode == kModeQueuedUpdateInProgress)
        metadataInterface->setString(PROVIDER_NAME, kLastBootUptime, QStringLiteral("None"));

    // A staging directory left over from another host's profile is kept;
    // only the program's temporary directory is set back.
    if (m_stagingDirectory.contains(kWindowsProfileMarker, Qt::CaseInsensitive)) {
        QUEUED_UPDATE_RUN_LOG(QStringLiteral("Current Staging directory is %1, installation might fail for some "
                                             "components.")
                                  .arg(m_stagingDirectory));
        CGlobal::setTempDirectory();
        QUEUED_UPDATE_RUN_LOG(QStringLiteral("Changing the Staging directory to %1.").arg(m_stagingDirectory));
    }

    const QString onDisk = CSystemPath::resolve(m_stagingDirectory);
    if (m_stagingDirectory.isEmpty() || !QFileInfo(onDisk).isDir()) {
        // Components are downloaded into the directory made here: never
        // where the staging rule refuses it (through a link, say), as the
        // clear of an existing one refuses it.
        const QString refusal = m_stagingDirectory.isEmpty() ? QString() : stagingDirectoryPathRefusal(m_stagingDirectory);
        if (!refusal.isEmpty()) {
            display(QStringLiteral("Staging directory %1 is not made: %2").arg(m_stagingDirectory, refusal), 1);
            result = 1;
            return false;
        }
        QString path = onDisk;
        if (!m_stagingDirectory.isEmpty() &&
            CGlobal::makeDirectoryPath(QDir(CSystemPath::resolve(QStringLiteral("/opt/pevra/"))), path))
            markStagingDirectoryIfEmpty(m_stagingDirectory);
    } else if (m_clearStagingExecutor) {
        const int cleared = m_clearStagingExecutor->execute();
        if (cleared != 0) {
            QUEUED_UPDATE_RUN_LOG(QStringLiteral("Clearing Staging directory failed"));
            result = cleared;
            return false;
        }
    }
    return true;
}

CZOLQueuedUpdateExecutor::LoopEnding CZOLQueuedUpdateExecutor::handleItem(QueuedItem &item, QueuedRun &run,
                                                                          bool owned)
{
    const int state = item.record->getInt(QStringLiteral("state"));
    switch (state) {
    case Pending:
        return owned ? handleOwnedPendingItem(item, run) : handleForeignPendingItem(item, run);
    case InProgress:
        if (owned) {
            handleOwnedInProgressItem(item, run);
            return LoopEnding::Next;
        }
        return waitForForeignItem(item, run);
    case Complete:
        return handleCompleteItem(item, run);
    case Expired:
    case Exception:
        m_cumulativeReboot = false;
        m_cumulativeFailure = true;
        QUEUED_UPDATE_RUN_LOG(QStringLiteral("Component state is %1 : further processing of the Zol queue is skipped")
                                  .arg(CZOLTaskQueueNS::stateToString(state)));
        return LoopEnding::Leave;
    default:
        break;
    }
    m_cumulativeReboot = false;
    m_cumulativeFailure = true;
    if (item.readCode == 72 && !item.uri.isEmpty())
        return waitForForeignItem(item, run);
    QUEUED_UPDATE_RUN_LOG(QStringLiteral("Component state %1 is unknown : further processing of the Zol queue is skipped")
                              .arg(CZOLTaskQueueNS::stateToString(state)));
    return LoopEnding::Leave;
}

CZOLQueuedUpdateExecutor::LoopEnding CZOLQueuedUpdateExecutor::handleForeignPendingItem(const QueuedItem &item,
                                                                                        QueuedRun &run)
{
    const int schedule = checkSchedule(item.record);
    if (schedule == SCHEDULE_EXPIRED)
        return LoopEnding::Next;
    if (schedule != SCHEDULE_DUE) {
        m_cumulativeReboot = false;
        return LoopEnding::Leave;
    }
    const int command = commandFromString(item.record->getString(QStringLiteral("command")));
    if (command == ResetServerCommand) {
        m_runMessageCode = ZolQueuedUpdateRebootRequired;
        storeBootTime();
        m_cumulativeReboot = false;
        display(QStringLiteral("There is a Reboot action to be performed but not owned by PEVRA"));
        display(QStringLiteral("PEVRA is not performing the reboot, user needs to wait till the system is rebooted"));
        return LoopEnding::Leave;
    }
    if (command == HostPoweroffCommand) {
        // The controller powers the host off itself: the agent only reports
        // it, a power-off of its own would race the controller's.
        display(QStringLiteral("There is a hostpoweroff action to be performed but not owned by PEVRA"));
        display(QStringLiteral("PEVRA is not performing the hostpoweroff, user needs to wait till the system is "
                               "shutting down"));
        return LoopEnding::Leave;
    }
    if (isUpdatableByUefi(item.record)) {
        display(QStringLiteral("Updating the component %1 requires reboot")
                    .arg(item.record->getString(QStringLiteral("Filename"))),
                0, CLogger::RunAudit);
        m_cumulativeReboot = true;
        m_runMessageCode = ZolQueuedUpdateRebootRequired;
        return LoopEnding::LeaveForFirmware;
    }
    return waitForForeignItem(item, run);
}

CZOLQueuedUpdateExecutor::LoopEnding CZOLQueuedUpdateExecutor::waitForForeignItem(const QueuedItem &item,
                                                                                  QueuedRun &run)
{
    display(QStringLiteral("Wait for the component %1 to be updated")
                .arg(item.record->getString(QStringLiteral("Filename"))),
            0, CLogger::RunAudit);
    run.resultCode = waitForControllerUpdate(item.uri);
    return run.resultCode == 1 ? LoopEnding::Leave : LoopEnding::Next;
}

CZOLQueuedUpdateExecutor::LoopEnding CZOLQueuedUpdateExecutor::handleCompleteItem(const QueuedItem &item,
                                                                                  QueuedRun &run)
{
    QDateTime modified = parseControllerTime(item.record->getString(QStringLiteral("modified")));
    if (!modified.isValid())
        modified = epochLocal();
    if (!run.controllerClockOffset) {
        const QDateTime controllerNow = parseControllerTime(metadataInterface->getCurrentZolTime());
        if (controllerNow.isValid()) {
            run.controllerClockOffset = controllerNow.secsTo(QDateTime::currentDateTime());
        } else {
            // An unreadable clock must not read as 1970: that offset would
            // put every completion decades ahead of any boot.
            run.controllerClockOffset = 0;
            QUEUED_UPDATE_LOG(CLogger::Warn, QStringLiteral("The controller's clock could not be read, the completion "
                                                            "times of the queue are taken as the host's"));
        }
    }
    const QDateTime completion = modified.addSecs(*run.controllerClockOffset).toLocalTime();
    if (!run.latestCompletion.isValid() || completion.secsTo(run.latestCompletion) < 1)
        run.latestCompletion = completion;

    if (m_cumulativeFailure) {
        m_cumulativeReboot = false;
    } else {
        if (!m_cumulativeReboot)
            m_cumulativeReboot = isSystemResetRequired(item.record);
        if (m_cumulativeReboot) {
            if (!run.rebootSeen)
                run.rebootSeen = isRequestedRebootPerformed(run.latestCompletion);
            if (run.rebootSeen)
                m_cumulativeReboot = false;
        }
    }
    return LoopEnding::NextSilent;
}

void CZOLQueuedUpdateExecutor::endRun(QueuedRun &run)
{
    if (metadataInterface->syncFromNORVA(true, true, true, true) == 0)
        metadataInterface->syncQNToPEVRA(true);

    bool reboot = false;
    if (run.firmwareMark) {
        if (m_rebootAllowed)
            display(QStringLiteral("There is a Component exists in the Zol Repository which will be deployed by UEFI "
                                   "after a reboot."));
        m_cumulativeReboot = true;
        m_cumulativeFailure = false;
        m_runMessageCode = ZolQueuedUpdateRebootRequired;
        reboot = true;
    } else if (m_cumulativeFailure) {
        m_runMessageCode = ZolQueuedUpdateCompleted;
        if (run.resultCode == ITEM_EXCEPTION && m_cumulativeReboot)
            storeBootTime();
        m_cumulativeReboot = false;
    } else if (m_cumulativeReboot) {
        if (isRequestedRebootPerformed(run.latestCompletion)) {
            m_cumulativeReboot = false;
            m_runMessageCode = ZolQueuedUpdateCompleted;
        } else {
            m_runMessageCode = ZolQueuedUpdateRebootRequired;
            reboot = true;
        }
    } else {
        const QString requestor = metadataInterface->getString(PROVIDER_NAME, kOperationRequestor);
        const HSharedPtr options = metadataInterface->getHIntent(SETTINGS_NS, kRebootOptions);
        const QString action = options ? options->getString(QStringLiteral("Action")) : QString();
        if (sameText(requestor, "OS Administrator") && action == QLatin1String("Always") &&
            !isRequestedRebootPerformed(run.latestCompletion)) {
            m_runMessageCode = ZolQueuedUpdateRebootRequired;
            m_cumulativeReboot = true;
            reboot = true;
        } else {
            m_runMessageCode = ZolQueuedUpdateCompleted;
        }
    }
    if (reboot) {
        // Said before the host is asked to go down: the pause after the
        // request is the host's time to end this process, and the write
        // after it is then never made.
        metadataInterface->setString(SETTINGS_NS, kMessageID, getAuditEventName(m_runMessageCode));
        rebootAtEndOfRun();
    }
    metadataInterface->setString(SETTINGS_NS, kMessageID, getAuditEventName(m_runMessageCode));
}

void CZOLQueuedUpdateExecutor::rebootAtEndOfRun()
{
    const int answer = processResetServerRequest(false);
    QUEUED_UPDATE_RUN_LOG(QStringLiteral("The reboot action return code [%1]").arg(answer));
    if (answer == Success)
        CGlobal::sleepMilliseconds(REBOOT_PAUSE_MS);
}

void CZOLQueuedUpdateExecutor::logCumulativeFlags()
{
    QUEUED_UPDATE_RUN_LOG(QStringLiteral("Cumulative Reboot  : %1").arg(flagText(m_cumulativeReboot)));
    QUEUED_UPDATE_RUN_LOG(QStringLiteral("Cumulative Failure : %1").arg(flagText(m_cumulativeFailure)));
}

void CZOLQueuedUpdateExecutor::storeBootTime()
{
    QDateTime boot;
    hostBootTime(boot);
    metadataInterface->setString(PROVIDER_NAME, kLastBootUptime, CBootTime::toRecord(boot));
}

void CZOLQueuedUpdateExecutor::display(const QString &message, int level, int auditChannel)
{
    displayMessage(message, true, true, level, auditChannel);
}

void CZOLQueuedUpdateExecutor::setResultMessageId(const QString &messageId)
{
    HSharedPtr result(new CHIntent());
    result->setString(kMessageId, messageId);
    m_itemUpdate->setHIntent(kPatchResult, result);
}

// ---- seams ----

bool CZOLQueuedUpdateExecutor::hostBootTime(QDateTime &bootTime)
{
    return CGlobal::getSystemUptime(bootTime);
}

bool CZOLQueuedUpdateExecutor::isUpdateManagerServiceRunning()
{
    return CGlobal::isZRTRELMServiceRunning();
}

int CZOLQueuedUpdateExecutor::deployQueuedComponent(const QString &location, const QString &fileName,
                                                    const QStringList &parameters, bool selfUpdate, QString &logText,
                                                    QString &messageId, int timeoutMs, qint64 componentSizeBytes)
{
    QString processId;
    return m_install.deployComponent(location, fileName, parameters, selfUpdate, logText, messageId, processId,
                                     timeoutMs, componentSizeBytes);
}

int CZOLQueuedUpdateExecutor::writeComponentLog(const QString &fileName, const QString &text)
{
    return m_install.openComponentLog(fileName, text);
}

QString CZOLQueuedUpdateExecutor::readInstallLog()
{
    return m_install.readComponentLog(0, false);
}
