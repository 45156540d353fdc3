// The service loop: the signal handling and the pid file around the poll
// cycles and waits, the self-update gate, the ServiceState writer, the
// class-level pause the executors use; and the update cycle with auto mode
// and the two entry points the deploy-finish step calls.
#include "app/zrtoolsapplication.h"

#include "constants/dataservice.h"
#include "constants/packagetools.h"
#include "commands/commandexecutorbuilder.h"
#include "dataservice/recordsnapshot.h"
#include "hintent/recordfileupdate.h"
#include "logger/logger.h"
#include "platform/clock.h"
#include "platform/global.h"
#include "platform/processsignals.h"
#include "platform/systempath.h"
#include "state/command.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#define SERVICE_LOG(level, message, channel)                                                                           \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/zrtoolsapplication",       \
                 __LINE__, (message), (channel))
#define SERVICE_INFO(message) SERVICE_LOG(CLogger::Info, message, CLogger::NoAudit)
#define SERVICE_AUDIT(message) SERVICE_LOG(CLogger::Info, message, CLogger::RunAudit)

namespace
{

const QString kPollingInterval = QStringLiteral("PollingIntervalInMinutes");
const QString kServiceState = QStringLiteral("ServiceState");
const QString kSelfUpdateStatus = QStringLiteral("SelfUpdateStatus");
const QString kIsSelfUpdate = QStringLiteral("IsSelfUpdate");
const QString kOperationRequestor = QStringLiteral("OperationRequestor");
const QString kTrelmPid = QStringLiteral("ZRTRELMPID");
const QString kRequestStatus = QStringLiteral("RequestStatus");
const QString kMode = QStringLiteral("Mode");
const QString kIsRead = QStringLiteral("isread");
const QString kDetailsClass = QStringLiteral("CPEVRAZolDetails");
// Only its presence is tested: an initialisation was interrupted.
const char kLocalRequestor[] = "OS Administrator";

// The interval the cycle starts from, and what an absent setting counts as.
const int kDefaultIntervalMinutes = 2;
const qint64 kMinuteMs = 60000;
const qint64 kStepMs = 5000;
const int kEventTimeMs = 1000;
const int kScheduleIntervalFloor = 14;
const qint64 kScheduleThresholdMs = 600000;
const qint64 kResyncMarkMs = 29999;
const qint64 kSelfUpdateGiveUpMs = 21599999;
const qint64 kComponentLogLimit = 1048575;

// Written by the signal handler only; everything else is main-thread state.
volatile std::sig_atomic_t stopRequested = 0;
// The self-pipe the handler writes, so a wait of the loop ends at once
// instead of looking at the flag in slices; -1 until the signals are set up.
volatile std::sig_atomic_t stopWakeRead = -1;
volatile std::sig_atomic_t stopWakeWrite = -1;

// A stopwatch on the seam's monotonic clock; reads 0 until started.
class Stopwatch
{
public:
    void start()
    {
        m_start = CClock::nowMs();
        m_started = true;
    }
    qint64 elapsed() const { return m_started ? CClock::nowMs() - m_start : 0; }
    qint64 restart()
    {
        const qint64 value = elapsed();
        start();
        return value;
    }

private:
    qint64 m_start = 0;
    bool m_started = false;
};

struct LoopState {
    // Poll-timer reading at the end of the previous cycle, plus 1; 0 before
    // the first cycle has completed.
    qint64 elapsedMark = 0;
    // Closed while the update cycle is held back by a self-update.
    bool gateClosed = false;
    Stopwatch selfUpdateTimer;
    Stopwatch pollTimer;
    bool stopReported = false;
    // Whether this process has loaded the stored credentials.
    bool credentialsLoaded = false;
    CZRTOOLSApplication::UpdateCycleHook updateCycleHook;
};

LoopState &loop()
{
    static LoopState state;
    return state;
}

void killSignalHandler(int)
{
    stopRequested = 1;
    CProcessSignals::noteStopSignal();
    // From the signal on, the service is one that is ending: a start made
    // now waits for its end instead of taking it for running, even while
    // the step in progress is still ending.
    CGlobal::markServiceInstanceStopping();
    const int fd = stopWakeWrite;
    if (fd >= 0) {
        const int saved = errno;
        const char byte = 1;
        // The pipe is non-blocking: a full one already wakes the wait.
        if (write(fd, &byte, 1) < 0) {
        }
        errno = saved;
    }
}

// The two entries of an exception a loop step catches itself.
void logLoopException(std::exception_ptr escaped)
{
    try {
        std::rethrow_exception(escaped);
    } catch (const std::exception &error) {
        SERVICE_LOG(CLogger::Error, QStringLiteral("Application error: %1\n").arg(QString::fromUtf8(error.what())),
                    CLogger::NoAudit);
    } catch (...) {
        SERVICE_INFO(QStringLiteral("Unknown application error\n"));
    }
}

// Runs step; an exception is logged and the caller goes on.
template <typename Step> void guarded(const Step &step)
{
    try {
        step();
    } catch (...) {
        logLoopException(std::current_exception());
    }
}

bool sameText(const QString &text, const char *word)
{
    return CCommandExecutor::sameText(text, word);
}

const char *trueOrFalse(bool value)
{
    return value ? "true" : "false";
}

// isread of the stored controller details set to value; false when there
// is no record or the write failed.
bool writeIsRead(const HSharedPtr &details, bool value)
{
    details->setBool(kIsRead, value);
    bool written = false;
    CHIntent::writeToJsonFile(details, kDetailsClass, &written);
    return written;
}

// The update manager's process named by ZRTRELMPID, when it is alive.
bool trelmProcessAlive(CPEVRAMetadataInterface &metadata)
{
    const int processId = metadata.getInt(PROVIDER_NAME, kTrelmPid);
    return processId > 0 && CGlobal::isProcessAlive(processId);
}

// PollingIntervalInMinutes, or fallback when the setting is absent.
int pollingInterval(CPEVRAMetadataInterface &metadata, int fallback)
{
    const int value = metadata.getInt(PROVIDER_NAME, kPollingInterval);
    return value == CHIntent::INT_SENTINEL ? fallback : value;
}

// A cycle's records, replies and logs are freed when it ends, but the heap
// keeps their pages; the service then waits minutes with them resident.
void releaseFreedMemory()
{
    malloc_trim(0);
}

void runUpdateCycle(const CZRTOOLSApplication::Services &services)
{
    // The service outlives installs of the agent's own package (another
    // run's self-update, which the gate waits out, or an operator's): each
    // update cycle compares that package with the build installed now, not
    // with the one an earlier cycle found.
    CGlobal::resetComponentBuildCache();
    if (loop().updateCycleHook)
        loop().updateCycleHook();
    else
        CZRTOOLSApplication::runAutoMode(services);
}

// Step 1 of the poll cycle: changed credentials are taken up once. A new
// process has loaded none, whatever the flag says: a service ended without
// its orderly stop (the host went down in the pause after the agent's
// reboot request) leaves it set, and its successor's first update cycle
// would find no session.
void reloadChangedCredentials(CPEVRAMetadataInterface &metadata)
{
    // Asked every step: the shared record answers; a copy is made only to
    // be written back.
    const auto stored = CRecordSnapshot::view(kDetailsClass);
    if (!stored || (stored->getBool(kIsRead) && loop().credentialsLoaded))
        return;
    const HSharedPtr details = CHIntent::loadFromJsonFile(kDetailsClass);
    if (!details)
        return;
    metadata.reloadZolCredentials();
    loop().credentialsLoaded = true;
    // The reload can take seconds (it may log the old credentials' session
    // out): a command that stored others meanwhile must keep them, so the
    // flag goes only into the record the reload took up; otherwise it stays
    // clear and the next step takes the new ones up.
    bool written = false;
    {
        // Compared and written as one update: a command storing others
        // between the two would otherwise find them marked as taken up.
        const CRecordFileUpdate update;
        HSharedPtr current;
        {
            const CRecordSnapshot::Fresh fresh;
            current = CHIntent::loadFromJsonFile(kDetailsClass);
        }
        if (!current || CHIntent::toJson(*current) != CHIntent::toJson(*details))
            return;
        written = writeIsRead(current, true);
    }
    if (written)
        SERVICE_INFO(QStringLiteral("Successfully set the isread flag to true"));
}

// Guarded block 1 of the poll cycle: the self-update gate.
void updateSelfUpdateGate(const CZRTOOLSApplication::Services &services, int &interval)
{
    LoopState &state = loop();
    interval = pollingInterval(*services.metadataInterface, interval);
    const bool inProgress = CZRTOOLSApplication::isSelfUpdateInProgress(services);
    if (!state.gateClosed) {
        if (inProgress) {
            state.selfUpdateTimer.start();
            state.gateClosed = true;
        }
        return;
    }
    if (!inProgress) {
        state.gateClosed = false;
    } else if (state.selfUpdateTimer.elapsed() > kSelfUpdateGiveUpMs) {
        state.gateClosed = false;
    } else if (state.elapsedMark > kResyncMarkMs) {
        services.metadataInterface->syncFromNORVA(true, false, false, false);
        if (CZRTOOLSApplication::isSelfUpdateInProgress(services)) {
            SERVICE_AUDIT(QStringLiteral(
                "Self update is in progress; waiting for completion before resuming normal auto mode execution.\n"));
            state.pollTimer.restart();
        } else {
            SERVICE_AUDIT(QStringLiteral("Self update process is completed and PEVRA Service is going to resume the "
                                         "normal mode of operation"));
            state.gateClosed = false;
            interval = 0;
        }
    }
}

} // namespace

// ---- signals, the run and its end ----

bool CZRTOOLSApplication::setupSignals()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGUSR1);
    sigaddset(&stopSignals, SIGTERM);
    if (stopWakeRead < 0) {
        int wake[2];
        if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
            stopWakeRead = wake[0];
            stopWakeWrite = wake[1];
        }
    }
    sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr);
    struct sigaction action = {};
    action.sa_handler = killSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGUSR1, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return true;
}

bool CZRTOOLSApplication::isStopRequested()
{
    if (!stopRequested)
        return false;
    if (!loop().stopReported) {
        loop().stopReported = true;
        SERVICE_INFO(QStringLiteral("In killSignalHandler(); received kill signal\n"));
    }
    return true;
}

namespace
{

// The tools take a service marked stopping for one that is ending and
// start the next one once the pid file and the root's service lock are gone;
// the lock goes with the file, not at the end of the process. Both go only after the service's last
// write (its ServiceState and isread, its audit lines, the end of its
// controller session), so that nothing a stopping service records lands
// beside, or after, what the next service writes.
// The end's "Stopped" alone waits out another run's exchange on the REST
// tool's lock; the end's other exchanges (its session's) do not.
struct EndWrite
{
    explicit EndWrite(CNORVAAdapter &adapter) : adapter(adapter) { adapter.setEndWrite(true); }
    ~EndWrite() { adapter.setEndWrite(false); }
    CNORVAAdapter &adapter;
};

void endRun(const CZRTOOLSApplication::Services &services)
{
    services.adapter->endControllerSession();
    CGlobal::deleteLinuxServicePidFile();
    CGlobal::releaseServiceInstanceLock();
}

} // namespace

void CZRTOOLSApplication::runService(const Services &services)
{
    CGlobal::closeStandardFds();
    setupSignals();
    bool pidFileWritten = false;
    try {
        SERVICE_AUDIT(QStringLiteral("Service started\n"));
        if (!CGlobal::writeLinuxServicePidToFile()) {
            SERVICE_LOG(CLogger::Error, QStringLiteral("writeLinuxServicePidToFile:not able to create a pid file\n"),
                        CLogger::NoAudit);
            return;
        }
        pidFileWritten = true;
        SERVICE_AUDIT(QStringLiteral("Starting polling loop\n"));
        while (!isStopRequested())
            pollStep(services);
        // The end begins (the stop signal marked it already): marked
        // before the end's writes, for however the loop came to stop.
        CGlobal::markServiceInstanceStopping();
        SERVICE_AUDIT(QStringLiteral("Service stopped\n"));
        {
            const EndWrite endWrite(*services.adapter);
            setServiceState(services, QStringLiteral("Stopped"));
        }
        if (CGlobal::globalLogger())
            CLogger::flushAuditLog(CGlobal::globalLogger());
    } catch (...) {
        CGlobal::markServiceInstanceStopping();
        // ServiceState is left as it was.
        logLoopException(std::current_exception());
    }
    // A pid file left behind would make a dead service count as running.
    if (pidFileWritten)
        endRun(services);
}

// ---- one poll cycle and the wait ----

namespace
{

// The length of a wait in milliseconds: PollingIntervalInMinutes x 60.
qint64 waitBound(const CZRTOOLSApplication::Services &services)
{
    try {
        return static_cast<qint64>(pollingInterval(*services.metadataInterface, kDefaultIntervalMinutes)) * 60;
    } catch (const std::exception &) {
        logLoopException(std::current_exception());
        return 300;
    } catch (...) {
        logLoopException(std::current_exception());
        return 0;
    }
}

} // namespace

void CZRTOOLSApplication::pollStep(const Services &services)
{
    // What the steps read is kept from one to the next while the record
    // directory's watch saw no change: an idle step then reads no file.
    thread_local CRecordWatch watch;
    thread_local CRecordSnapshot::Kept kept;
    if (watch.changedSinceLastAsk())
        kept.clear();
    qint64 bound = 0;
    {
        // Open only for the step's checks: the wait itself reads nothing.
        CRecordSnapshot step(kept);
        pollCycle(services);
        bound = waitBound(services);
    }
    sleepLoop(bound);
}

void CZRTOOLSApplication::pollCycle()
{
    pollCycle(services());
}

void CZRTOOLSApplication::pollCycle(const Services &services)
{
    LoopState &state = loop();
    CPEVRAMetadataInterface &metadata = *services.metadataInterface;
    reloadChangedCredentials(metadata);
    initialiseDB(services);

    int interval = kDefaultIntervalMinutes;
    guarded([&] { updateSelfUpdateGate(services, interval); });

    if (state.elapsedMark == 0) {
        guarded([&] {
            // The update cycle runs the manager and reads what it wrote.
            const CRecordSnapshot::Fresh fresh;
            if (state.gateClosed) {
                SERVICE_AUDIT(QStringLiteral("Self update is in progress; skipping automode execution\n"));
                return;
            }
            SERVICE_INFO(QStringLiteral("Running automode on service start\n"));
            logSystemDetails(*services.adapter);
            runUpdateCycle(services);
        });
        releaseFreedMemory();
        SERVICE_INFO(QStringLiteral("PollingIntervalInMinutes=%1 minutes\n").arg(interval));
        state.pollTimer.start();
    }

    const bool scheduleActive = metadata.isScheduleActive();
    qint64 threshold = static_cast<qint64>(interval) * kMinuteMs;
    if (interval > kScheduleIntervalFloor && scheduleActive) {
        SERVICE_INFO(QStringLiteral("Polling interval is %1 and there is a schedule deploy pending, sync will happen "
                                    "in every 10 minutes.")
                         .arg(interval));
        threshold = kScheduleThresholdMs;
    }

    if (state.elapsedMark >= threshold) {
        guarded([&] {
            const CRecordSnapshot::Fresh fresh;
            SERVICE_INFO(QStringLiteral("Polling interval reached\n"));
            if (state.gateClosed)
                return;
            SERVICE_INFO(QStringLiteral("Running automode\n"));
            runUpdateCycle(services);
        });
        state.pollTimer.restart();
        releaseFreedMemory();
    }
    state.elapsedMark = state.pollTimer.elapsed() + 1;
}

void CZRTOOLSApplication::pollWait()
{
    pollWait(services());
}

void CZRTOOLSApplication::pollWait(const Services &services)
{
    sleepLoop(waitBound(services));
}

void CZRTOOLSApplication::sleepLoop(qint64 boundMs)
{
    Stopwatch stopwatch;
    stopwatch.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, kEventTimeMs);
        if (!stopRequested)
            CClock::waitMs(kStepMs, stopWakeRead);
        if (stopwatch.elapsed() >= boundMs)
            return;
        if (isStopRequested())
            return;
    }
}

void CZRTOOLSApplication::msleep(int ms)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms > 0 ? ms : 0);
    // The seam's sleep resumes after a signal, so one sleep is the whole
    // pause.
    CClock::sleepMs(ms);
}

// ---- ServiceState and the self-update test ----

bool CZRTOOLSApplication::setServiceState(const QString &state)
{
    return setServiceState(services(), state);
}

bool CZRTOOLSApplication::setServiceState(const Services &services, const QString &state)
{
    CPEVRAMetadataInterface &metadata = *services.metadataInterface;
    metadata.reloadZolCredentials();
    bool written = false;
    const QString before = metadata.getString(PROVIDER_NAME, kServiceState);
    if (before.compare(state, Qt::CaseInsensitive) != 0) {
        written = metadata.setString(PROVIDER_NAME, kServiceState, state) == 0;
        // The record has the new state either way; an operator reading the
        // controller must learn from the log that it still shows the old.
        const QString failure = services.adapter ? services.adapter->lastFailure() : QString();
        if (!failure.isEmpty())
            SERVICE_LOG(CLogger::Error,
                        QStringLiteral("The controller still shows ServiceState \"%1\": writing \"%2\" failed (%3)\n")
                            .arg(before, state, failure),
                        CLogger::NoAudit);
    }
    if (state == QLatin1String("Stopped")) {
        // The next service run reloads the stored credentials.
        bool cleared = false;
        {
            const CRecordFileUpdate update;
            const HSharedPtr details = CHIntent::loadFromJsonFile(kDetailsClass);
            cleared = details && writeIsRead(details, false);
        }
        if (cleared)
            SERVICE_INFO(QStringLiteral("Successfully set the isread flag to false"));
    }
    return written;
}

bool CZRTOOLSApplication::isSelfUpdateInProgress()
{
    return isSelfUpdateInProgress(services());
}

bool CZRTOOLSApplication::isSelfUpdateInProgress(const Services &services)
{
    CPEVRAMetadataInterface &metadata = *services.metadataInterface;
    const QString status = metadata.getString(PROVIDER_NAME, kSelfUpdateStatus);
    if (!sameText(status, "None"))
        return sameText(status, "InProgress");
    if (!metadata.getBool(PROVIDER_NAME, kIsSelfUpdate))
        return false;
    const QString requestor = metadata.getString(PROVIDER_NAME, kOperationRequestor);
    if (services.adapter->isRedfish() &&
        metadata.getInt(UPDATE_TASK_QUEUE_NS, QStringLiteral("Members@odata.count")) >= 1 &&
        sameText(requestor, kLocalRequestor))
        return trelmProcessAlive(metadata);
    if (sameText(metadata.getString(SETTINGS_NS, kRequestStatus), "Installing"))
        return trelmProcessAlive(metadata);
    return false;
}

// ---- tests' hooks ----

void CZRTOOLSApplication::setUpdateCycleHook(UpdateCycleHook hook)
{
    loop().updateCycleHook = std::move(hook);
}

void CZRTOOLSApplication::resetServiceLoop()
{
    loop() = LoopState();
    std::signal(SIGUSR1, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    stopRequested = 0;
    CProcessSignals::clearStopSignal();
    // A stop's wake-up left in the pipe would end the next run's waits.
    if (stopWakeRead >= 0) {
        char drained[64];
        while (read(stopWakeRead, drained, sizeof drained) > 0) {
        }
    }
}

// ---- the update cycle ----

namespace
{

// Finished queue work reboots only if needed, after a minute, unless the
// operator said "No".
void normaliseRebootOptions(CPEVRAMetadataInterface &metadata)
{
    const HSharedPtr options = metadata.getHIntent(SETTINGS_NS, QStringLiteral("RebootOptions"));
    if (!options)
        return;
    const QString action = options->getString(QStringLiteral("Action"));
    if (action == QLatin1String("IfNeeded") || action == QLatin1String("No"))
        return;
    options->setString(QStringLiteral("Action"), QStringLiteral("IfNeeded"));
    options->setInt(QStringLiteral("DelaySeconds"), 60);
    options->setString(QStringLiteral("RebootMessage"), QStringLiteral("Rebooting this server"));
    metadata.setHIntent(SETTINGS_NS, QStringLiteral("RebootOptions"), options);
}

void actOnUpdateMode(const CZRTOOLSApplication::Services &services, int updateMode)
{
    CPEVRAMetadataInterface &metadata = *services.metadataInterface;
    switch (updateMode) {
    case 85:
        SERVICE_INFO(QStringLiteral("A legacy update is initiated on a VMWare system. Skipping the request"));
        break;
    case 1:
        SERVICE_LOG(CLogger::Error, QStringLiteral("Not able to determine the update mode"), CLogger::NoAudit);
        break;
    case 84:
        metadata.syncQNToPEVRA(true);
        SERVICE_INFO(
            QStringLiteral("No action needed, firmware deployment request is empty and Zol queue is empty."));
        break;
    case 86:
    case 87:
    case 88:
        metadata.syncQNToPEVRA(true);
        // A local request is started afresh; the local requestor alone
        // allows the deployment.
        if (updateMode == 86 && sameText(metadata.getString(PROVIDER_NAME, kOperationRequestor), kLocalRequestor))
            metadata.resetRequest();
        CZRTOOLSApplication::autoMode(services);
        break;
    case 89:
        if (services.dataService->isResetRequiredByTaskQueue()) {
            SERVICE_INFO(QStringLiteral("Only zOl updateable components present in task queue."));
            CZRTOOLSApplication::autoMode(services);
        }
        metadata.syncQNToPEVRA(true);
        SERVICE_INFO(QStringLiteral("No action needed, Zol queued firmware/software update is completed."));
        normaliseRebootOptions(metadata);
        break;
    default:
        break;
    }
}

// The factory of the cycle's own runs: the executors print nothing; the
// queue-sync flag is set.
CCommandExecutorBuilderPtr autoCycleFactory(const CZRTOOLSApplication::Services &services)
{
    return newCommandExecutorBuilder(services.metadataInterface, services.adapter, services.dataService, true,
                                     services.quessaFlag, false, true);
}

// A schedule the manager set is carried on once per cycle, after the cycle
// acted on the update mode (whose manager sync derives the schedule state),
// with auto mode's factory; its result is not used: the schedule state and
// the request record hold the outcome.
void runActiveSchedule(const CZRTOOLSApplication::Services &services)
{
    if (!services.metadataInterface->isScheduleActive())
        return;
    const CCommandExecutorBuilderPtr factory = autoCycleFactory(services);
    const CCommandExecutorSharedPtr executor =
        CZRTOOLSApplication::buildHookedExecutor(*factory, ScheduledStageDeployCommandIndex, HIntentList());
    if (executor)
        executor->execute();
}

// The factory of the deploy-finish step's internal runs.
CCommandExecutorBuilderPtr internalFactory(CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter,
                                        CNORVAInterface *dataService, bool quessaFlag, bool queueSyncFlag)
{
    return newCommandExecutorBuilder(metadataInterface, adapter, dataService, false, quessaFlag, false, queueSyncFlag);
}

} // namespace

void CZRTOOLSApplication::runAutoMode()
{
    runAutoMode(services());
}

void CZRTOOLSApplication::runAutoMode(const Services &services)
{
    CPEVRAMetadataInterface &metadata = *services.metadataInterface;
    CNORVAAdapter &adapter = *services.adapter;
    CGlobal::deleteGlobalLogger();
    CGlobal::initializeGlobalLogger(QStringLiteral("pevraservice"));

    const QFileInfo componentLog(CSystemPath::resolve(COMPONENT_LOG_FILE));
    if (componentLog.isFile() && componentLog.size() > kComponentLogLimit)
        CGlobal::removeFile(COMPONENT_LOG_FILE);

    const bool recoveryFailed =
        QFileInfo::exists(CSystemPath::resolve(CZRTOOLSApplication::recoveryMarkerFile())) &&
        !isInitialisationRecovered(recoverInitialisation(services));
    if (!recoveryFailed) {
        if (adapter.isZolTypeDetected() && adapter.isZolSevenOrLater()) {
            SERVICE_INFO(QStringLiteral("ReadytoUse called."));
            adapter.appAccountExists();
            adapter.setSessionValid();
            adapter.setQuilletAuthToken();
        }
        startup(services, true);
        setServiceState(services, sameText(metadata.getString(PROVIDER_NAME, kMode), "ondemand")
                                      ? QStringLiteral("Disabled")
                                      : QStringLiteral("Running"));
        if (sameText(metadata.getString(PROVIDER_NAME, kOperationRequestor), kLocalRequestor))
            metadata.validateStagingDirectory();
        metadata.syncFromNORVA(true, true, true, true);

        // A request a dead run left in Staging or Installing would hold
        // back every later stage and deploy: settle it before the cycle
        // acts on the update mode. A live command run is left alone.
        recoverInterruptedRequest(services, true, false);

        const QString stagingDirectory = metadata.getString(PROVIDER_NAME, QStringLiteral("StagingDirectory"));
        const bool maintenanceMode = CGlobal::isMaintenanceModeEnabled(stagingDirectory);
        if (!maintenanceMode)
            SERVICE_INFO(QStringLiteral("Setting IsMaintenanceModeSet flag to false"));
        metadata.setBool(PROVIDER_NAME, QStringLiteral("IsMaintenanceModeSet"), maintenanceMode);

        bool firewallLoaded = false;
        bool firewallEnabled = false;
        getFirewallStatus(firewallLoaded, firewallEnabled);
        SERVICE_INFO(QStringLiteral("Setting IsFirewallLoaded flag to %1").arg(QLatin1String(trueOrFalse(firewallLoaded))));
        metadata.setBool(PROVIDER_NAME, QStringLiteral("IsFirewallLoaded"), firewallLoaded);
        SERVICE_INFO(
            QStringLiteral("Setting IsFirewallEnabled flag to %1").arg(QLatin1String(trueOrFalse(firewallEnabled))));
        metadata.setBool(PROVIDER_NAME, QStringLiteral("IsFirewallEnabled"), firewallEnabled);

        const int updateMode = metadata.refreshUpdateMode();
        SERVICE_AUDIT(QStringLiteral("Mode of update is detected as %1.").arg(updateMode));
        if (services.quessaFlag)
            metadata.readQNTaskSettings();
        actOnUpdateMode(services, updateMode);
        runActiveSchedule(services);
    }
    if (CGlobal::globalLogger())
        CLogger::flushAuditLog(CGlobal::globalLogger());
}

int CZRTOOLSApplication::autoMode()
{
    return autoMode(services());
}

int CZRTOOLSApplication::autoMode(const Services &services)
{
    CPEVRAMetadataInterface &metadata = *services.metadataInterface;
    const QString mode = metadata.getString(PROVIDER_NAME, kMode);
    if (!mode.contains(QLatin1String("auto"), Qt::CaseInsensitive)) {
        SERVICE_LOG(CLogger::Error, QStringLiteral("Mode is not auto mode, exiting"), CLogger::NoAudit);
        return 1;
    }
    if (sameText(mode, "autostage")) {
        SERVICE_INFO(QStringLiteral("auto mode is %1 : nothing to be done").arg(mode));
        SERVICE_INFO(QStringLiteral("Execute deploy or deployreboot command to deploy the components in the task "
                                    "queue or change the auto mode to autodeploy or autodeployreboot."));
        return 0;
    }
    const bool withReboot = sameText(mode, "autodeployreboot");
    if (!withReboot && !sameText(mode, "autodeploy")) {
        SERVICE_LOG(CLogger::Error, QStringLiteral("Unknown Auto mode : %1").arg(mode), CLogger::NoAudit);
        return 1;
    }
    const CCommandExecutorBuilderPtr factory = autoCycleFactory(services);
    const QString requestState = metadata.getString(SETTINGS_NS, kRequestStatus);
    const QString requestor = metadata.getString(PROVIDER_NAME, kOperationRequestor);
    const bool allowed = sameText(requestor, kLocalRequestor) || sameText(requestState, "Staged") ||
                         sameText(requestState, "Installing") || sameText(requestState, "Scheduled") ||
                         (withReboot && sameText(requestState, "InstalledPendingReboot"));
    if (!allowed) {
        SERVICE_INFO(QStringLiteral("Operation Requestor is %1 and Request state is %2, not starting deployment")
                         .arg(requestor, requestState));
        return 1;
    }
    const CCommandExecutorSharedPtr executor =
        buildHookedExecutor(*factory, withReboot ? DeployRebootCommandIndex : DeployCommandIndex, HIntentList());
    if (!executor)
        return 1;
    SERVICE_INFO(QStringLiteral("Performing deployment\n"));
    return executor->execute();
}

void CZRTOOLSApplication::setModeAutoStage(CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter,
                                           CNORVAInterface *dataService, bool quessaFlag, bool queueSyncFlag)
{
    CCommand command(SetCommandIndex, QStringLiteral("SET"), QStringLiteral("mode=autostage"), metadataInterface);
    // Only whether the record came out named matters, not the answer.
    command.validate();
    const HSharedPtr record = command.commandRecord();
    if (!record || !record->hasMember(QStringLiteral("command_name")))
        return;
    SERVICE_INFO(QStringLiteral("command object is created successfully \n"));
    const HSharedPtr parameters = record->getHIntent(QStringLiteral("parameters"));
    const HIntentList list = parameters ? parameters->getHIntentList(QStringLiteral("parameter")) : HIntentList();
    const CCommandExecutorBuilderPtr factory = internalFactory(metadataInterface, adapter, dataService, quessaFlag,
                                                               queueSyncFlag);
    const CCommandExecutorSharedPtr executor = buildHookedExecutor(*factory, SetCommandIndex, list);
    if (executor)
        executor->execute();
}

int CZRTOOLSApplication::createZolQueuedUpdateExecutor(bool queueSyncFlag, CPEVRAMetadataInterface *metadataInterface,
                                                       CNORVAAdapter *adapter, CNORVAInterface *dataService,
                                                       bool quessaFlag, const QString &returnCode)
{
    HSharedPtr entry(new CHIntent());
    entry->setString(QStringLiteral("parameter_name"), QStringLiteral("pevrareturncode"));
    entry->setString(QStringLiteral("parameter_value"), returnCode);
    const CCommandExecutorBuilderPtr factory = internalFactory(metadataInterface, adapter, dataService, quessaFlag,
                                                               queueSyncFlag);
    const CCommandExecutorSharedPtr executor =
        buildHookedExecutor(*factory, ZolQueuedUpdateCommandIndex, HIntentList() << entry);
    if (!executor) {
        SERVICE_INFO(QStringLiteral("zolqueuedupdate command executor object creation failed"));
        return 1;
    }
    SERVICE_INFO(QStringLiteral("zolqueuedupdate object creation successful"));
    return executor->execute();
}
