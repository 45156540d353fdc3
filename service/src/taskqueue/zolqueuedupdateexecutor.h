#pragma once
#include "commands/commandexecutor.h"
#include "engine/install.h"
#include "engine/securityutility.h"
#include "hintent/hintent.h"
#include "platform/processsignals.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class CNORVAAdapter;
class CZOLTaskQueueAccessor;

// The update driven by the controller's update task queue (DEPLOY,
// DEPLOYREBOOT, DEPLOYFINISH and the internal queued update in the
// queued-update mode). One run checks that it may start, empties the
// staging directory, reads the queue's member list once and walks the items
// in list order: items the agent owns are carried out (installed, reset,
// powered off, waited for) and written back, items the controller applies
// are waited for, items the system firmware applies are left to the next
// boot. Two cumulative flags (a reboot is needed, something failed) are
// carried across the items; at the end the run decides on a host reboot
// and writes the run's MessageID into the settings.
//
// Everything runs on the caller's thread and every wait blocks it (through
// the clock seam). The reboot and power-off go through the reboot executor
// it holds; the install through its own install engine.
class CZOLQueuedUpdateExecutor : public CCommandExecutor
{
public:
    // The command of a queue item; text to code compares whole texts
    // ignoring case, any other text is Unknown ("unknown").
    enum TaskQueueCommand {
        ApplyUpdateCommand = 0,
        ResetServerCommand = 1,
        HostPoweroffCommand = 2,
        ResetBmcCommand = 3,
        HardPowerCycleCommand = 4,
        WaitCommand = 5,
        UnknownCommand = 6,
    };

    // Answers of the schedule check, of an item ended in Exception, and the
    // fixed values of a run.
    static constexpr int SCHEDULE_EXPIRED = 93;
    static constexpr int SCHEDULE_DUE = 94;
    static constexpr int SCHEDULE_NOT_YET_DUE = 95;
    static constexpr int ITEM_EXCEPTION = 96;
    static constexpr qint64 DEFAULT_COMPONENT_TIMEOUT_MS = 3600000;
    static constexpr qint64 MS_PER_TIMEOUT_MINUTE = 60000;
    static constexpr int REBOOT_PAUSE_MS = 900000;
    static constexpr int RESULT_LOG_MAX_BYTES = 2048;

    // How the handling of one item ends the item's turn in the loop.
    enum class LoopEnding {
        Next,             // the cumulative-flag lines, then the next item
        NextSilent,       // the next item without those lines
        StopAfter,        // the cumulative-flag lines, then out of the loop
        Leave,            // out of the loop at once
        LeaveForFirmware, // out at once, an item waits for the system firmware
    };

    // One run's own state (the run result code and the marks the loop
    // keeps); execute starts it afresh.
    struct QueuedRun
    {
        int resultCode = 0;
        bool firmwareMark = false;
        // Handed to applyUpdate, which never leaves it set.
        bool selfUpdate = false;
        // Set once the first due item of the run reached its closing.
        bool firstItemDone = false;
        bool rebootSeen = false;
        // Local time, invalid until a Complete item was met.
        QDateTime latestCompletion;
        // Seconds from the controller's clock to the host's; unknown at first.
        std::optional<qint64> controllerClockOffset;
    };

    // The item in hand: its URI, its record (never null, maybe empty), the
    // code of its read and its component time-out.
    struct QueuedItem
    {
        QString uri;
        HSharedPtr record;
        int readCode = 0;
        int timeoutMs = 0;
    };

    // rebootAllowed may later give way to the setting RebootAllowed;
    // returnCode is the program's return code as text (empty for none).
    // Construction contacts nothing.
    CZOLQueuedUpdateExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                             CNORVAAdapter *adapter, const CCommandExecutorSharedPtr &clearStagingExecutor,
                             const CCommandExecutorSharedPtr &rebootExecutor,
                             const CSecurityUtilitySharedPtr &securityUtility, bool rebootAllowed, bool quessaFlag,
                             const QString &returnCode);
    ~CZOLQueuedUpdateExecutor() override;

    // The whole run; the run result code (see QueuedRun::resultCode).
    int execute() override;
    // Whether the activation (a reboot) is still due: 1 or 0.
    bool performActivation() override;
    // Whether a run may start now (environment, update manager, request).
    bool isCommandAllowed() override;

    CNORVAAdapter *adapter() const { return m_adapter; }
    const CCommandExecutorSharedPtr &clearStagingExecutor() const { return m_clearStagingExecutor; }
    const CCommandExecutorSharedPtr &rebootExecutor() const { return m_rebootExecutor; }
    const CSecurityUtilitySharedPtr &securityUtility() const { return m_securityUtility; }
    bool rebootAllowed() const { return m_rebootAllowed; }
    bool quessaFlag() const { return m_quessaFlag; }
    const QString &returnCode() const { return m_returnCode; }

    // ---- the run's outcome, for callers and tests ----
    int runMessageCode() const { return m_runMessageCode; }
    bool cumulativeReboot() const { return m_cumulativeReboot; }
    bool cumulativeFailure() const { return m_cumulativeFailure; }
    const HSharedPtr &itemUpdate() const { return m_itemUpdate; }

    // ---- conversions and fixed rules ----
    static int commandFromString(const QString &text);
    // The empty text above UnknownCommand.
    static QString commandToString(int code);
    // "Exception" for 96, "Complete" for every other code.
    static void finalStateText(int resultCode, QString &state);
    // The last 2048 bytes of the text's Latin-1 form (characters outside it
    // as "?"), ended at the first NUL.
    static QString truncateResultLog(const QString &text);
    // ISO 8601 extended date-time (a date alone is its midnight; without a
    // zone host local time); invalid for an empty or unreadable text.
    static QDateTime parseControllerTime(const QString &text);

    // ---- schedule and recovery ----
    // 93 expired, 94 due, 95 not yet due, against the controller's clock.
    int checkSchedule(const HSharedPtr &item);
    // 96 with the item update record State Exception, Result UpdateFailed
    // when the item carries the agent's marker; else 1 and an empty record.
    int recoverInterruptedTask(const HSharedPtr &item);
    // The Expired write of an owned item: the item update record becomes
    // State Expired with the agent's marker and is PATCHed; the PATCH's code.
    int writeExpiredItem(const QueuedItem &item);

    // ---- results and controller-side completion ----
    bool isUpdatableByUefi(const HSharedPtr &item);
    bool isUpdatableByBmc(const HSharedPtr &item);
    bool isFailedTaskResult(const HSharedPtr &item);
    bool isSystemResetRequired(const HSharedPtr &item);
    // 0 once the item reached Complete, Expired or Exception, 1 when the
    // deadline passed; folds the outcome into the cumulative flags.
    int waitForControllerUpdate(const QString &uri);
    // Completes the item of the agent's own update after its restart;
    // always 0.
    int updateTaskQueueItem(const HSharedPtr &item);

    // ---- reboot detection and reset requests ----
    bool isRequestedRebootPerformed(const QDateTime &latestCompletion);
    int processResetServerRequest(bool fromQueueItem);
    // The reboot executor's power-off: 34, 129, or 1 when it has none.
    int requestHostPowerOff(bool flag);
    // IsSelfUpdate of the program's state; the item is not looked at.
    bool isSelfUpdate(const HSharedPtr &item);

    // ---- applying a component ----
    int applyUpdate(const HSharedPtr &item, bool &selfUpdate, int timeoutMs);
    // Whether the record's updatableby names the agent.
    bool isUpdatableByAgent(const HSharedPtr &record);
    bool isNewerRelease(const QString &available, const QString &installed);
    bool writeComponentConfigurationFiles(const HSharedPtr &configuration);

    // ---- items the agent carries out (the loop's owned items) ----
    // A: an owned Pending item, by the schedule's answer.
    LoopEnding handleOwnedPendingItem(const QueuedItem &item, QueuedRun &run);
    // B: a due owned Pending item: taken, carried out, closed.
    LoopEnding handleDuePendingItem(const QueuedItem &item, QueuedRun &run);
    // C: the command of a taken item; the command's ending.
    LoopEnding carryOutPendingCommand(const QueuedItem &item, QueuedRun &run, bool executeHostPowerOffTask);
    // The maintenance-mode rule of a due power-off: true when the item is
    // held back (not taken) this run.
    bool holdBackHostPowerOff(const QueuedItem &item);
    // D: an owned InProgress item taken by an earlier run.
    LoopEnding handleOwnedInProgressItem(const QueuedItem &item, QueuedRun &run);

protected:
    // ---- seams over the host and the install engine (tests replace them) ----
    // The host's boot time (getSystemUptime).
    virtual bool hostBootTime(QDateTime &bootTime);
    virtual bool isUpdateManagerServiceRunning();
    virtual int deployQueuedComponent(const QString &location, const QString &fileName,
                                      const QStringList &parameters, bool selfUpdate, QString &logText,
                                      QString &messageId, int timeoutMs, qint64 componentSizeBytes);
    virtual int writeComponentLog(const QString &fileName, const QString &text);
    // The install log of the last component run (readComponentLog(0, false)).
    virtual QString readInstallLog();

    CZOLTaskQueueAccessor *accessor() const { return m_accessor.get(); }
    CInstall &installEngine() { return m_install; }
    const QString &stagingDirectory() const { return m_stagingDirectory; }
    int controllerUpdateFlag() const { return m_controllerUpdateFlag; }

private:
    // ---- the parts of execute ----
    // Start of a run; 0 to go on, else the run's answer in result.
    bool startRun(int &result);
    // While another run holds the stage: the result of a self-update handed
    // in (DEPLOYFINISH's return code, IsSelfUpdate set) completes the
    // agent's own items in progress; false when there is none to hand over.
    bool handOverSelfUpdateResult(int &result);
    LoopEnding handleItem(QueuedItem &item, QueuedRun &run, bool owned);
    LoopEnding handleForeignPendingItem(const QueuedItem &item, QueuedRun &run);
    LoopEnding waitForForeignItem(const QueuedItem &item, QueuedRun &run);
    LoopEnding handleCompleteItem(const QueuedItem &item, QueuedRun &run);
    void endRun(QueuedRun &run);
    void rebootAtEndOfRun();
    void logCumulativeFlags();
    // The boot time as "yyyyMMddhhmmss" into LastBootUptime.
    void storeBootTime();
    // Display conventions of the run: simplified, with a line end.
    void display(const QString &message, int level = 0, int auditChannel = 0);
    // A new Result {MessageId} in the item update record.
    void setResultMessageId(const QString &messageId);

    CNORVAAdapter *m_adapter;
    CCommandExecutorSharedPtr m_clearStagingExecutor;
    CCommandExecutorSharedPtr m_rebootExecutor;
    std::unique_ptr<CZOLTaskQueueAccessor> m_accessor;
    QString m_stagingDirectory;
    bool m_rebootAllowed;
    bool m_cumulativeReboot = false;
    bool m_cumulativeFailure = false;
    bool m_quessaFlag;
    int m_controllerUpdateFlag = 0;
    QString m_returnCode;
    CInstall m_install;
    HSharedPtr m_itemUpdate;
    CSecurityUtilitySharedPtr m_securityUtility;
    int m_runMessageCode = 1;
    // Open while a component downloads: a stop signal ends the download,
    // which removes its partial file, and is raised again once the item's
    // closing write is done (a download that ends otherwise closes it).
    CStopSignalSpan m_downloadStop;

    // ---- applying a component and the owned items: their parts ----
public:
    // The component configuration text (base64 of one JSON object, taken up
    // to its first NUL byte) as a record; null when it is no standard
    // base64 or no JSON object.
    static HSharedPtr parseComponentConfiguration(const QString &text);
    // Whether the controller's file name names a file right inside the
    // staging directory (not empty, ".", "..", no "/", "\\" or NUL).
    static bool isQueuedComponentFileName(const QString &fileName);
    // The install switches split at every single blank, empty entries kept;
    // none for an empty text.
    static QStringList executionParameterList(const QString &text);

private:
    // State and a new Result {MessageId} in the item update record.
    void setItemOutcome(const QString &state, const QString &messageId);
    // State Exception, Result messageId, the cumulative failure flag
    // (announced in the log unless told otherwise); 96.
    int endComponentInException(const QString &messageId, bool announce = true);
    // The download into the staging directory; false (a partial file
    // removed, the failure logged) when it failed.
    bool downloadQueuedComponent(const QString &fileName);
    // The program's own component: true when it is newer and to be
    // installed (IsSelfUpdate set), false with the item written Complete,
    // AlreadyUpToDate.
    bool prepareSelfUpdate(const HSharedPtr &component, const QString &fileName);
    // The configuration entry written when there is one; failures only
    // logged.
    void applyComponentConfiguration(const QString &text);
    // A due ResetServer (reset) or HostPoweroff item: written Complete,
    // the request made, its outcome written; StopAfter.
    LoopEnding requestWithItemComplete(const QueuedItem &item, QueuedRun &run, bool reset);
    // The settings writes of the first due item of a run.
    void markFirstDueItem();
    // Whether LastBootUptime (plus the tolerance) lies before the host's
    // boot time.
    bool isResetSinceStoredBoot();
    // A Wait item's seconds slept through the clock seam.
    static void sleepForWaitItem(qint64 seconds);

protected:
    // Tests only, never the program: the staging directory a run takes
    // from the settings, for tests that call applyUpdate alone.
    void setStagingDirectoryForTests(const QString &directory) { m_stagingDirectory = directory; }
};
