#pragma once
#include "commands/commandexecutor.h"
#include "dataservice/jsoninterface.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "zol/norvaadapter.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class CCommandExecutorBuilder;

// The one Qt application object of the process. It owns, for the whole run,
// the four objects through which everything else reaches the controller and
// the stored state: the REST data service adapter, the metadata interface,
// the data-service interface and the settings store (declared in that order,
// so they are destroyed the other way round, before the Qt base). It keeps
// the three run flags and the process arguments, and it runs one command of
// command mode (runOnDemandCommand).
class CZRTOOLSApplication : public QCoreApplication
{
public:
    // --- The command runner ---
    struct Services;
    // Carries one command of command mode from the argument words to its
    // executor and answers the result code: the executor's, 1 when the words
    // name no runnable command, the data service cannot be reached or an
    // interrupted initialisation stands in the way, 28 when the update mode
    // refuses a firmware request or no executor could be built after the
    // controller data were prepared. Exceptions of the executors pass
    // through.
    int runOnDemandCommand();
    // The same run over a test's objects and flags; arguments as
    // getArguments gives them (the program path first).
    static int runOnDemandCommand(const Services &services, bool newGenerationFlag, bool miniIsoFlag,
                                  QStringList arguments);
    // Takes ZOLUSERNAME, ZOLPASSWORD and ZOLCERTIFICATE (any case) off the
    // parameter list, asks on the terminal for what is missing, and hands
    // the credentials to the adapter for this run; SET also checks them
    // against the controller and stores them. Nothing read is logged.
    void handleZOLCredentials(int commandIndex, HIntentList &parameters);
    static void handleZOLCredentials(const Services &services, bool newGenerationFlag, int commandIndex,
                                     HIntentList &parameters);
    // Shows a built executor to the tests' hook (setExecutorHook), which may
    // replace it; nothing without a hook.
    static void showExecutorToHook(int commandIndex, const HIntentList &parameters,
                                   CCommandExecutorSharedPtr &executor);
    // --- end of the command runner ---

    // argc is kept by reference by Qt: it must outlive the object.
    CZRTOOLSApplication(int &argc, char **argv, bool quessaFlag, bool newGenerationFlag, bool miniIsoFlag);
    ~CZRTOOLSApplication() override;
    CZRTOOLSApplication(const CZRTOOLSApplication &) = delete;
    CZRTOOLSApplication &operator=(const CZRTOOLSApplication &) = delete;

    // Every entry of the argument vector (the program name first), decoded
    // from the local 8-bit encoding; the list is emptied first.
    void getArguments(QStringList &arguments) const;

    // True when the program is in on-demand mode and needs no service run
    // now: no self-update is pending, or this version has already
    // registered the pending one on the controller.
    bool isOnDemandSelfUpdate();
    // The same test on the stored state behind metadataInterface.
    static bool isOnDemandSelfUpdate(CPEVRAMetadataInterface &metadataInterface);

    // Tells of an exception that ended a run: "Application error: <text>"
    // (logged with a line end) and the text on the console for a standard
    // exception, "Unknown application error" for any other.
    static void reportEscapedException(std::exception_ptr escaped);

    CNORVAAdapter *adapter() { return &m_adapter; }
    CPEVRAMetadataInterface *metadataInterface() { return &m_metadataInterface; }
    CNORVAInterface *dataService() { return &m_dataService; }
    CJsonInterface *settingsStore() { return &m_settingsStore; }
    bool quessaFlag() const { return m_quessaFlag; }
    bool newGenerationFlag() const { return m_newGenerationFlag; }
    bool miniIsoFlag() const { return m_miniIsoFlag; }

    // ---- process-wide run flags (main thread only) ----
    // Mini-image mode (MINISOQUESSA is 1); written by the process entry.
    // The setters are also the tests' reset hooks.
    static bool isMiniIsoQuessa();
    static void setMiniIsoQuessa(bool on);
    // The gathered logs are to be uploaded into the controller's BLOB store
    // when the run ends; written by the command runner.
    static bool isOfflineLogUploadRequested();
    static void setOfflineLogUploadRequested(bool on);

    // ---- host facts, start-up against the controller, default records,
    //      settings-backup imports and recovery ----
    // The objects the start-up works on: the application's own, or a test's.
    struct Services {
        CNORVAAdapter *adapter;
        CPEVRAMetadataInterface *metadataInterface;
        CNORVAInterface *dataService;
        CJsonInterface *settingsStore;
        bool quessaFlag;
    };
    Services services();

    // Ends the controller session the adapter holds; the answer is not looked at.
    void deleteSession();
    // The OS and controller summary, at INFO on the run-audit channel;
    // nothing when neither the controller nor the host answers.
    void logSystemDetails();
    static void logSystemDetails(CNORVAAdapter &adapter);
    // The host firewall's two flags from its console report; both left as
    // passed in when the report cannot be read.
    static void getFirewallStatus(bool &loaded, bool &enabled);
    // Whether major.minor of the registered provider's version is below
    // 2.5; a missing or non-numeric part counts as 0.
    static bool isProviderVersionLowerThan250(const QString &version);
    // true on failure: the file unreadable or not a JSON record (record
    // unchanged); else record takes over the parsed one.
    static bool loadRecordFromSchemaFile(const QString &path, CHIntent &record);

    // Default records, etag pull, and the provider migration when another
    // version of the program is registered on the controller. serviceFlag:
    // the caller runs inside the service.
    int startup(bool serviceFlag);
    static int startup(const Services &services, bool serviceFlag);
    // The three top records from the shipped defaults, each only when missing.
    void initialiseDB();
    static void initialiseDB(const Services &services);
    // The IMPORTCONFIG executor over backupFile: its result, 1 when none
    // could be built.
    static int importSettingsFromBackup(bool serviceFlag, CPEVRAMetadataInterface *metadataInterface,
                                        CNORVAAdapter *adapter, CNORVAInterface *dataService, bool quessaFlag,
                                        const QString &backupFile, bool importEverything);
    // The installer's settings backup, imported unless the program's
    // namespace already exists on the controller, and removed either way;
    // 1 when nothing was imported.
    static int importInstallingBackup(bool serviceFlag, CPEVRAMetadataInterface *metadataInterface,
                                      CNORVAAdapter *adapter, CNORVAInterface *dataService, bool quessaFlag);
    // The marker an installer leaves while the initialisation after it is
    // still to run (a system path: resolve it before use).
    static const QString &recoveryMarkerFile();
    // The DEPLOYFINISH executor's result; 1 when none could be built.
    int recoverInitialisation();
    static int recoverInitialisation(const Services &services);
    // Whether a result of recoverInitialisation lets the cycle or command
    // go on: 0 and 34, the deploy-finish's two successes.
    static bool isInitialisationRecovered(int result);
    // The recovery (18) of a request an earlier run left in Staging or
    // Installing, built silent through a factory whose auto-run flag is
    // serviceCaller (it decides which other runs of the program count as
    // live). Logs a failed recovery; the recovery's result, 1 when none
    // could be built.
    static int recoverInterruptedRequest(const Services &services, bool serviceCaller, bool queueSync);

    // Tests only, never the program: sees, and may replace, each executor
    // the backup import and the recovery have built, before it runs.
    typedef std::function<void(int commandIndex, const HIntentList &parameters, CCommandExecutorSharedPtr &executor)>
        ExecutorHook;
    static void setExecutorHook(ExecutorHook hook);

    // --- The service loop ---
    // The service run over services once the application object is found:
    // signals, pid file, poll cycles and waits until a stop is requested,
    // then the orderly end. The pid file is removed on every way out once
    // it has been written.
    static void runService(const Services &services);
    // SIGUSR1 and SIGTERM unblocked and routed to a handler that only sets
    // the stop flag (no SA_RESTART); always true.
    static bool setupSignals();
    // The stop flag; the first time it is found set, the deferred handler
    // entry is logged.
    static bool isStopRequested();
    // One step of the loop: the poll cycle, then the wait. The step's reads
    // of the record files (the cycle's checks, the wait's interval) look at
    // each file once; an update cycle run in it sees the files as they are.
    static void pollStep(const Services &services);
    // One pass: credentials reload, default records, the self-update gate,
    // the update cycle when it is due.
    void pollCycle();
    static void pollCycle(const Services &services);
    // Sleeps PollingIntervalInMinutes x 60 ms in 5-second steps.
    void pollWait();
    static void pollWait(const Services &services);
    // 5-second steps, Qt events processed before each, until the stopwatch
    // reads boundMs or a stop is requested; a step ends early on a stop.
    static void sleepLoop(qint64 boundMs);
    // Blocks the calling thread for at least ms on the clock, Qt events
    // processed first; 0 or less: the events only. Not cut short by a stop.
    static void msleep(int ms);
    // Writes ServiceState when it differs (ignoring case): true when written
    // and taken. "Stopped" also clears isread of the controller details.
    bool setServiceState(const QString &state);
    static bool setServiceState(const Services &services, const QString &state);
    bool isSelfUpdateInProgress();
    static bool isSelfUpdateInProgress(const Services &services);
    // The update cycle: logger renewal, component log trim, recovery,
    // start-up, service state, sync, host facts, update mode and its action.
    void runAutoMode();
    static void runAutoMode(const Services &services);
    // 0 for autostage, 1 when nothing was started, else the deploy's result.
    int autoMode();
    static int autoMode(const Services &services);
    // SET mode=autostage through the factory.
    static void setModeAutoStage(CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter,
                                 CNORVAInterface *dataService, bool quessaFlag, bool queueSyncFlag);
    // The controller task-queue update executor (25) run with the return
    // code; its result, or 1 when none could be built.
    static int createZolQueuedUpdateExecutor(bool queueSyncFlag, CPEVRAMetadataInterface *metadataInterface,
                                             CNORVAAdapter *adapter, CNORVAInterface *dataService, bool quessaFlag,
                                             const QString &returnCode);
    // The factory's product for the command, shown to the executor hook;
    // null when none was built.
    static CCommandExecutorSharedPtr buildHookedExecutor(CCommandExecutorBuilder &factory, int commandIndex,
                                                         const HIntentList &parameters);
    // Tests only, never the program: runs in place of the update cycle that
    // a poll cycle starts.
    typedef std::function<void()> UpdateCycleHook;
    static void setUpdateCycleHook(UpdateCycleHook hook);
    // Tests only, never the program: the loop's process-wide state as at
    // start (stop flag, gate, timers, mark, hook; default signal actions).
    static void resetServiceLoop();

private:
    CNORVAAdapter m_adapter;
    CPEVRAMetadataInterface m_metadataInterface;
    CNORVAInterface m_dataService;
    CJsonInterface m_settingsStore;
    bool m_quessaFlag;
    bool m_newGenerationFlag;
    bool m_miniIsoFlag;
    int m_argc;
    char **m_argv;
};
