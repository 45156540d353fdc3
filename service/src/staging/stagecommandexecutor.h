#pragma once
#include "commands/commandexecutor.h"
#include "engine/securityutility.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

class CIsoMounter;
class CNORVAAdapter;
class CZRTRELMAdapter;

// The working data of one stage run: made by execute, handed to the phases
// in turn, gone when the run ends. Fields in the order the run fills them.
struct CStageRunContext
{
    CStageRunContext();
    ~CStageRunContext();
    CStageRunContext(const CStageRunContext &) = delete;
    CStageRunContext &operator=(const CStageRunContext &) = delete;

    // Local time of the host when the stage timer was restarted.
    QDateTime stageStartTime;

    // ---- baseline source (mountBaseline) ----
    // UriBaseline as read; only the mount ever sees it. Every message and
    // log line shows the masked form.
    QString baselineUri;
    QString maskedBaselineUri;
    // Lives from the mount until finishStageRun has dismounted the image.
    std::unique_ptr<CIsoMounter> mounter;
    // The mounter's new mount points, or "/mnt/boot" offline.
    QStringList mountPoints;
    // The image's package directory; empty when no mount point holds one.
    QString imageRoot;
    // Phase A ended with the image available (finishStageRun then runs).
    bool baselineMounted = false;

    // ---- update manager (stageUpdateManager) ----
    // StagingDirectory of the program namespace.
    QString stagingDirectory;
    // imageRoot + "/x64" and imageRoot + "/db".
    QString x64Directory;
    QString databaseDirectory;
    bool newManagerBuild = false;
    // Packages the manager's baseline database names; selfDiscovery is set
    // only when that database was copied and read.
    QStringList selfDiscoveryComponents;
    bool selfDiscovery = false;
    // Only the applicable components are copied, after the manager's run.
    bool selectiveCopy = false;
    // Where the manager's stage run finds the components.
    QString repositoryPath;
    std::unique_ptr<CZRTRELMAdapter> managerAdapter;
    // The manager's files went (or are going) into the staging directory:
    // log gathering then prefers the staged script.
    bool managerStaged = false;

    // ---- components (stageComponents) ----
    bool directDeploy = false;
    bool noComponents = false;
    // Records with the members filename and name.
    HIntentList installSet;
    bool selfUpdate = false;
    bool ownFound = true;
    QString ownComponentName;
    QString bundleVersion;

    // The value execute returns.
    int result = 0;
};

// STAGE, and the stage link of every deploy chain: brings the baseline the
// setting UriBaseline names (a service-pack image served by the
// controller's virtual media, or the booted image at "/mnt/boot" offline)
// into the staging directory: the update manager's files first, then the
// components the manager finds applicable; records the outcome (Staged,
// Activated or StageFailed) with its messages and the stage record of the
// system inventory.
//
// One run is one call of execute on the main thread: preparation, phase A
// (mountBaseline), phase B (stageUpdateManager), phase C (stageComponents),
// then finishStageRun and the log gathering. Every outcome is recorded
// through setStageStatus. The whole run is bounded by the staging limit on
// the process-wide staging timer (CGlobal::restartStagingTimer).
//
// The units: stagecommandexecutor.cpp (construction, execute, the end of
// the run), stagecommandexecutorpreconditions.cpp (isCommandAllowed),
// stagecommandexecutormount.cpp (phase A), stagecommandexecutorhelpers.cpp
// (setStageStatus and the shared helpers); phase B and the manager's files,
// phase C and the component copies live in units of their own.
//
// File copies with retries use CGlobal::copyFileWithRetry (three attempts
// two seconds apart, an existing target refused unless replaced).
class CStageCommandExecutor : public CCommandExecutor
{
public:
    // The run's whole budget, from the restart of the staging timer.
    static const int STAGING_TIME_LIMIT_MS = 7200000;
    // The additional message code that stands for none.
    static const int NO_ADDITIONAL_MESSAGE = 112;

    // quessaFlag: the agent runs from the booted service-pack image (the
    // environment variable QUESSA is 1); the baseline is then already at
    // "/mnt/boot". queuedUpdate: the controller's task queue drives the
    // updates, and a stage does nothing.
    CStageCommandExecutor(bool isAutoMode, bool isSilent, CNORVAAdapter *adapter,
                          CPEVRAMetadataInterface *metadataInterface,
                          const CCommandExecutorSharedPtr &clearStagingExecutor,
                          const CSecurityUtilitySharedPtr &securityUtility, bool quessaFlag, bool queuedUpdate);
    ~CStageCommandExecutor() override;

    // One stage run; a MessageCode (0 and 34 are success).
    int execute() override;
    // The precondition: false, with the refusal shown or recorded, when
    // staging may not start now.
    bool isCommandAllowed() override;

    // ---- the phases: each takes the run's context and answers the run's
    // result so far, 0 to go on ----

    // Phase A: the URI check, the mount with its retries (or "/mnt/boot"
    // offline) and the image root. On failure StageFailed is recorded.
    int mountBaseline(CStageRunContext &context);
    // Phase B: the manager's files from the image into the staging
    // directory, verified, and the manager's version accepted.
    int stageUpdateManager(CStageRunContext &context);
    // Phase C: the components, the manager's stage run and the final state;
    // always ends the run's outcome and answers the final result.
    int stageComponents(CStageRunContext &context);
    // After a phase A that succeeded: the dismount (online), or the offline
    // log collection after a failure.
    void finishStageRun(CStageRunContext &context);

    // ---- the manager's files (phase B) ----

    // Free space of target's file system against twice the size of the
    // matching files of source (every depth) plus 1,000,000,000 bytes;
    // requiredBytes set when refused. Passes when df cannot answer.
    bool checkSpaceForZRTRELMFiles(const QString &source, const QStringList &nameFilters, const QString &target,
                                   quint64 &requiredBytes);
    // 0 success, 1 the manager files were not copied, else the result of
    // setStageStatus.
    int copyZRTRELMFiles(const QString &source, const QString &target, bool newBuild,
                         const QStringList &managerFileSet, const QStringList &restToolFileSet);
    int copyRemainingZRTRELMFiles(const QString &source, const QString &target, bool newBuild,
                                  const QStringList &remainingFileSet);
    // Appends the packages the baseline database at databasePath selects
    // (and those of componentDirectory it does not know); 0 or 1.
    int queryBaselineComponents(QStringList &components, const QString &databasePath,
                                const QString &componentDirectory);

    // ---- the components (phase C) ----

    // The image's packages by name pattern, with the bundle descriptions
    // and configuration directories; 34, or the result of setStageStatus
    // (noComponents set when nothing matched and Activated was recorded).
    int copyComponentsToStaging(const QString &source, const QString &staging, HIntentList &installSet,
                                const QStringList &selfDiscoveryComponents, bool directDeploy, bool newManagerBuild,
                                bool &noComponents);
    // The install set's packages one by one, then one bundle description:
    // 0, 1 (no room) or 45.
    int copyInstallSetToStaging(HIntentList &installSet, const QString &staging, const QString &source,
                                const QString &ownComponentName, bool &selfUpdate, bool &ownFound);

    // ---- shared helpers ----

    // Records an outcome: state (replaced by "Scheduled" while a schedule
    // waits), code, the additional code with its arguments (112 for none)
    // and the managers' message ID; shows the message once recorded and
    // answers code, or the failed status write's result.
    int setStageStatus(QString &state, const QString &message, int code, bool failedDependency, int additionalCode,
                       const QStringList &additionalArguments = QStringList(),
                       const QString &managerMessageId = QString());
    // Whether the package fileName of directory is the agent's own and
    // newer than the running agent; fileName comes back lower-cased and
    // ownComponent tells whether it is the agent's package at all.
    bool isPevraComponentNewer(const QString &directory, QString &fileName, bool &ownComponent);
    // The agent's package among the install set (its name into ownName):
    // whether it is newer.
    bool findPevraComponent(const HIntentList &installSet, const QString &directory, QString &ownName);
    // Whether the stage updates the agent itself; when not, the flags and
    // IsSelfUpdate are cleared and the agent's package is dropped from the
    // install set and from directory.
    bool checkSelfUpdateComponent(bool &selfUpdate, QString &ownName, HIntentList &installSet,
                                  const QString &directory, bool &ownFound);
    // The packages' signature files (abc.rpm: abc*.compsig) from source to
    // target; true also when there are none.
    bool copyCompsigFiles(const QString &source, const QString &target, const QStringList &fileNames);
    // Free space of target against twice the size of the named files of
    // source; requiredBytes set when refused. Pass when df cannot answer.
    bool checkSpaceForComponentFiles(const QString &source, const QStringList &fileNames, const QString &target,
                                     quint64 &requiredBytes);
    bool checkSpaceForComponents(const QString &source, const HIntentList &installSet, const QString &target);
    // Removes the packages, signature files and configuration directories
    // of directory that no install-set entry keeps; 0, or 1 when a removal
    // failed.
    int deleteInapplicableComponents(const QString &directory, const HIntentList &installSet);

    CNORVAAdapter *adapter() const { return m_adapter; }
    const CCommandExecutorSharedPtr &clearStagingExecutor() const { return m_clearStagingExecutor; }
    const CSecurityUtilitySharedPtr &securityUtility() const { return m_securityUtility; }
    bool quessaFlag() const { return m_quessaFlag; }
    bool queuedUpdate() const { return m_queuedUpdate; }
    bool hasFailedDependencies() const { return m_hasFailedDependencies; }
    const HIntentList &failedDependencyComponents() const { return m_failedDependencyComponents; }
    // Phase C sets both from the manager's stage run.
    void setFailedDependencies(bool hasFailedDependencies, const HIntentList &components);

private:
    // displayMessage with the whitespace simplified, a line end and no
    // audit channel: how the stage shows its messages.
    void showMessage(const QString &message, int level = 0);

    // Steps of execute after the precondition, up to the end of the run;
    // the result before the audit flush.
    int runStage();
    // The reboot choice of the request: only "IfNeeded" and "No" stand;
    // anything else becomes "IfNeeded" after 60 seconds.
    void resetRebootOptions();
    // The requestor check, the clear of the staging directory, the removal
    // of the manager's work directories, the timer's restart and the state
    // Staging: 0 to go on, else the run's result.
    int prepareRun(CStageRunContext &context);
    // SaveLogs: the manager's log gathering for the run.
    void gatherStageLogs(const CStageRunContext &context);
    // The debug-log directory of the manager and its temporary directory,
    // removed before the run.
    void removeManagerWorkDirectories();
    // The clear-staging executor's run: 0 cleared.
    int clearStagingDirectory();

    // ---- phase B's own steps (stageupdatemanager.cpp) ----
    // The baseline database copied into the staging directory and read for
    // the self-discovery components (older builds, online).
    void readSelfDiscoveryComponents(CStageRunContext &context);
    // A manager copy that failed: 45, or 55 once the staging time is up.
    int recordManagerCopyFailure(CStageRunContext &context);

    // ---- phase C's steps (stagecomponents.cpp) ----
    // Whether the applicable components stay: the install-set copy or the
    // clean-up of a full copy, the own package, the signature check, then
    // Staged (34, or 83 when the mode only stages) or Activated.
    int settleInstallSet(CStageRunContext &context);
    // Activated for an install set left empty: 34 or the status write's result.
    int recordNothingApplicable();
    // StageFailed 80 and the staging directory cleared; 80, or the status
    // write's result.
    int recordSignatureFailure();
    void clearStagingAfterSignatureFailure();
    // The manager's inventory and the stage record into SystemInventory; a
    // reported signature failure turns the run into StageFailed 80.
    void storeStageRecord(CStageRunContext &context);

    CNORVAAdapter *m_adapter;
    CPEVRAMetadataInterface *m_metadataInterface;
    bool m_quessaFlag;
    bool m_queuedUpdate;
    bool m_hasFailedDependencies;
    HIntentList m_failedDependencyComponents;
    CCommandExecutorSharedPtr m_clearStagingExecutor;
    CSecurityUtilitySharedPtr m_securityUtility;
};
