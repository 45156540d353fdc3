#pragma once
#include "hintent/hintent.h"
#include "state/operatingsystemsettingsns.h"
#include "state/qntasksettingsns.h"
#include "state/tasksettingsns.h"
#include "state/zoltaskqueuens.h"
#include "state/zrtoolsns.h"
#include "state/zrtoolssettingsns.h"
#include "state/zrtoolssysteminventoryns.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <mutex>
#include <optional>

class CNORVAAdapter;

// The codes of CNORVAInterface::refreshUpdateMode, which the command runner
// decides on as well.
namespace norvaupdatemode {
enum UpdateMode {
    TaskQueueUnreadable = 1,
    NoQueuedUpdate = 84,
    LegacyController = 85,
    QueuedUpdateWaiting = 86,
    QueuedUpdateNotConcluded = 87,
    QueuedUpdateRunning = 88,
    QueuedUpdateConcluded = 89,
};
} // namespace norvaupdatemode

// The program's view of its namespaces in the controller's REST data
// service: one cached object per namespace, each read once through the
// adapter and kept until it is told to read it again; reads and writes of
// single members addressed by namespace key and member name; the update mode
// and schedule code; the exchange of requests and request state with the
// infrastructure manager's namespace; the chunked log upload into the
// controller's BLOB store.
//
// Namespace keys: "ZRPEVRA", "Settings", "SystemInventory",
// "ZrServerSettings", "qntasksettings", "tasksettings", "updatetaskqueue",
// compared exactly. Any other key ("DeployResults" among them) has no cached
// object: it loads nothing, reads as an empty record and writes nothing.
//
// Results are the adapter's codes: 0 success, 20 no content (the namespace
// does not exist yet), 72 not found, 1 and others failure. Controller
// operations never throw; the scalar typed reads (getInt, getString,
// getDouble, getBool) throw std::runtime_error for an empty member name, an
// absent or mistyped member, or a failed read.
//
// etag: the entity tag, owned by the caller, handed to the adapter and set
// from the data service's answer. Absent is not the same as present but
// empty: it stays absent when no request answered.
//
// The operations are virtual so that tests of their callers can stand in
// for them. The object keeps the adapter it is given (not owned, destroyed
// after this object) and is used from the main thread and, through the
// metadata interface, from the update-progress thread. A stand-in may be
// built over a null adapter: construction then copies nothing from it.
class CNORVAInterface
{
public:
    CNORVAInterface(CNORVAAdapter *adapter, bool offlineEnvironment, bool miniImageMode);
    virtual ~CNORVAInterface();
    CNORVAInterface(const CNORVAInterface &) = delete;
    CNORVAInterface &operator=(const CNORVAInterface &) = delete;

    CNORVAAdapter *getAdapter() const { return m_adapter; }
    // Copied from the adapter at construction; the namespace initialisation
    // resolves the initial-values files against them.
    QString getApplicationDirectory() const { return m_applicationDirectory; }
    QString getSettingsFile() const { return m_settingsFile; }
    bool isOfflineEnvironment() const { return m_offlineEnvironment; }
    bool isMiniImageMode() const { return m_miniImageMode; }

    // ---- loading ----
    // Makes sure the cached object of key holds a read of the namespace; 0 or
    // an adapter code. Without force a fetched namespace is not read again.
    virtual int loadNamespace(const QString &key, std::optional<QString> &etag, bool force);
    // The next unforced load of key reads the data service again
    // ("ZrServerSettings" also clears the manager-namespace-read flag).
    virtual void clearFetchedFlag(const QString &key);
    // false when the load fails.
    virtual bool hasMember(const QString &key, const QString &member, std::optional<QString> &etag);

    // ---- typed reads: the type's default on a failed load ----
    virtual int getInt(const QString &key, const QString &member, std::optional<QString> &etag);
    virtual QString getString(const QString &key, const QString &member, std::optional<QString> &etag);
    virtual double getDouble(const QString &key, const QString &member, std::optional<QString> &etag);
    virtual bool getBool(const QString &key, const QString &member, std::optional<QString> &etag);
    // Never throw: null or empty for an absent member or a failed load.
    virtual HSharedPtr getHIntent(const QString &key, const QString &member, std::optional<QString> &etag);
    virtual HIntentList getHIntentList(const QString &key, const QString &member, std::optional<QString> &etag);
    virtual QStringList getStringList(const QString &key, const QString &member, std::optional<QString> &etag);

    // ---- typed writes: the adapter's code, or the load's on a failed load ----
    // A scalar write is skipped only while the member holds that very value
    // (an absent member never does). A write the data service did not take
    // leaves the cached object as it was, and so do the whole writes below.
    virtual int setString(const QString &key, const QString &member, const QString &value,
                          std::optional<QString> &etag);
    virtual int setInt(const QString &key, const QString &member, int value, std::optional<QString> &etag);
    virtual int setDouble(const QString &key, const QString &member, double value, std::optional<QString> &etag);
    virtual int setBool(const QString &key, const QString &member, bool value, std::optional<QString> &etag);
    virtual int setHIntent(const QString &key, const QString &member, const HSharedPtr &value,
                           std::optional<QString> &etag);
    virtual int setHIntentList(const QString &key, const QString &member, const HIntentList &value,
                               std::optional<QString> &etag);

    // ---- copies of whole cached objects (out overwritten by assignment) ----
    // 1 when the namespace is not fetched after the load (out untouched).
    virtual int getSystemInventory(CZRToolsSystemInventoryNS &out, std::optional<QString> &etag, bool force);
    // The load's result; the copy is made whatever it is.
    virtual int getZrServerSettings(COperatingSystemSettingsNS &out, std::optional<QString> &etag, bool force);
    virtual int getSettingsNamespace(CZRToolsSettingsNS &out, std::optional<QString> &etag, bool force);
    virtual int getPEVRANamespace(CZRToolsNS &out, std::optional<QString> &etag, bool force);
    virtual int getQNTaskSettingsNamespace(CQNTaskSettingsNS &out, std::optional<QString> &etag);
    virtual int getTaskSettingsNamespace(CTaskSettingsNS &out, std::optional<QString> &etag);
    // A deep copy of the cached object of key; an empty record for any other
    // key. Never null.
    virtual HSharedPtr getNamespaceCopy(const QString &key);

    // ---- whole-namespace writes: the cached object is replaced, then sent ----
    virtual int setSystemInventory(const CZRToolsSystemInventoryNS &ns, std::optional<QString> &etag);
    virtual int setSettingsNamespace(const CZRToolsSettingsNS &ns, std::optional<QString> &etag);
    virtual int setPEVRANamespace(const CZRToolsNS &ns, std::optional<QString> &etag);
    virtual int setQNTaskSettingsNamespace(const CQNTaskSettingsNS &ns, std::optional<QString> &etag);
    virtual int setTaskSettingsNamespace(const CTaskSettingsNS &ns, std::optional<QString> &etag);
    // A default inventory object replaces the cached one and is sent.
    virtual int clearSystemInventory();

    // ---- two single-purpose reads: the load's result ----
    // OperationMode of "Settings"; empty when it cannot be read.
    virtual int getOperationMode(QString &out);
    // @odata.type (Redfish address set) or Type of "ZRPEVRA"; empty when it
    // cannot be read.
    virtual int getZRPEVRAProviderType(QString &out, std::optional<QString> &etag);

    // ---- time stamps and controller time ----
    // Up to three reads 10 s apart; empty when none answered.
    virtual QString getCurrentZolTime(std::optional<QString> &etag);
    virtual void setLastUpdatedZolTimeStamp(std::optional<QString> &etag);
    // LastOperationTime of "ZRPEVRA" := now, "yyyy-MM-ddTHH:mm:ssZ" in UTC.
    virtual int setLastOperationTime(std::optional<QString> &etag);

    // ---- controller facts, forwarded to the adapter ----
    virtual bool isManagedBySkyve();
    virtual bool isManagedByQuinsar();
    virtual int getZolFirmwareVersion(int &type, float &version, QString &text, bool direct);

    // ---- task settings exchange with the manager ----
    virtual int syncQNToTaskSettings();
    virtual int syncTaskSettingsToQN(int index);

    // ---- the manager's baseline document ----
    // 0 when every member of the cached document is understood, else 1.
    virtual int parseZrServerSettings();
    virtual bool hasDowngradeAndRewrite();
    // Fills the InstallationOptions record options from document; always 0.
    virtual int fillInstallationOptions(const CHIntent &document, const HSharedPtr &options);

    // ---- update mode and task queue ----
    // Update-mode codes: 84 no queued update, 85 legacy address set, 86 a
    // queued update waiting, 87 finished, not concluded, 88 running, 89
    // finished and concluded, 1 the queue was unreadable.
    virtual int refreshUpdateMode();
    virtual int getUpdateMode() const;
    // Whether the last refreshUpdateMode found no baseline waiting (empty
    // or "None" in the document that drives the request); true before the
    // first refresh and on the legacy address set.
    virtual bool isBaselineEmpty() const;
    virtual bool isZolQueuedUpdateMode() const;
    // Stores the task-queue count; 0, 1, 86, 88 or 89.
    virtual int getTaskQueueMode();
    virtual bool hasTaskQueueEntries() const;
    virtual bool isResetRequiredByTaskQueue();
    virtual bool isUpdatableOnlyByBmc(const HSharedPtr &item) const;
    virtual bool isSystemResetRequired(const HSharedPtr &item) const;
    // The non-empty MessageID texts of the records, in list order.
    virtual QStringList getMessageIDs(const HIntentList &list) const;

    // ---- schedule code (1 to 8, as CJsonInterface::ScheduleCode) ----
    virtual int getScheduleStatus() const;
    virtual QString scheduleStatusToString() const;
    virtual QString scheduleStateToString(int code) const;
    virtual bool isScheduleActive() const;
    // From the cached "Settings" object, no load.
    virtual QString getScheduleOptions() const;
    virtual QString getScheduledDateTime() const;
    // Stores the code and writes its status text into Schedule of
    // "Settings"; the write's result, or 1 without a Schedule.
    virtual int setScheduleStatus(int code, std::optional<QString> &etag);
    // Derives the schedule code from the manager's state and document and
    // fills out, the Schedule record the caller then writes.
    virtual void updateScheduleState(const QString &status, const COperatingSystemSettingsNS &document,
                                     const HSharedPtr &out, std::optional<QString> &etag);

    // ---- request intake from the manager ----
    virtual int syncQNToSettings(std::optional<QString> &etag, bool mirrorState);
    virtual int updateOperationRequestor(std::optional<QString> &etag);
    virtual int resetRequest(std::optional<QString> &etag);
    virtual bool isQNNamespaceAvailable();
    virtual int refreshNamespaces(bool reloadPevra, bool reloadQN, bool readTaskQueue, bool updateRequestor,
                                  std::optional<QString> &etag);

    // ---- request state push to the manager ----
    // 0, 1 (the manager's document unreadable), 17 (a mismatch handled), or
    // the code of the failed RequestStatus write.
    virtual int syncStateToQN(std::optional<QString> &etag, bool messageIdOnly, bool replaceInstallState);
    virtual int syncMessageIdToQN(const COperatingSystemSettingsNS &fresh);
    virtual int syncInstallStateToQN(const COperatingSystemSettingsNS &fresh, bool skipStateCheck,
                                     bool replaceInstallState);
    virtual bool canUpdateQNState(const COperatingSystemSettingsNS &fresh, const COperatingSystemSettingsNS &cached);
    // 0 equal (or a task-queue mode), -1 a part missing, else the
    // case-insensitive comparison's result.
    virtual int compareQNState(const COperatingSystemSettingsNS &fresh, const COperatingSystemSettingsNS &cached);
    virtual int setAdditionalMessageIDs(const QString &messageId, const QString &messageArgs, bool splitArgs);
    virtual int clearAdditionalMessageIDs(bool alsoQN);

    // ---- chunked log upload into the BLOB store namespace "tmp" ----
    // 0, 1, 61 (no archive), 62 (no count file) or 63 (a chunk write failed).
    virtual int gatherOfflineLogs(const QString &stagingDirectory, const QString &label);
    virtual int writeLogChunksToBlob(int count, const QString &stagingDirectory, const QString &archivePath,
                                     const QStringList &keys);
    virtual void revertLogChunkCount();

private:
    // Whether key names one of the seven cached namespaces.
    static bool isNamespaceKey(const QString &key);

    // The adapter's operation lock (nothing without an adapter): every
    // public operation holds it, since the update-progress thread reaches
    // the cache too. It is recursive, so operations call each other freely.
    std::unique_lock<std::recursive_mutex> lockOperations() const;
    // The cached object of key; null for a key without one.
    CHIntent *cachedObject(const QString &key);
    // The cached object of key, or an empty record; read under the lock.
    const CHIntent &namespaceOrEmpty(const QString &key);
    int loadProgramNamespace(const QString &key, std::optional<QString> &etag, bool force);
    int loadTaskSettings(std::optional<QString> &etag, bool force);
    int loadServerSettings(std::optional<QString> &etag, bool force);
    int loadQNTaskSettings();
    int loadTaskQueue(std::optional<QString> &etag);
    // A read (or create) result of a program namespace: 0 sets fetched.
    int settleLoad(int result, bool &fetched);
    // Loads key and answers member when it has that type; invalid when the
    // load fails. Throws for an empty name, an absent or mistyped member.
    QVariant readScalar(const QString &key, const QString &member, int type, std::optional<QString> &etag);
    // Loads key, then sets member in its cached object with set and sends it;
    // nothing is sent while the member already holds value (when valid). A
    // write the data service did not take leaves the cached object as it was.
    int writeOneMember(const QString &key, const QString &member, int typeCode, const QVariant &value,
                       const std::function<bool(CHIntent &)> &set, std::optional<QString> &etag);
    int sendMember(const QString &key, const CHIntent &cached, const QString &member, int typeCode,
                   std::optional<QString> &etag);
    // Replaces cached by content and sends it with send; the old content
    // comes back when the data service does not take it.
    int replaceAndSend(CHIntent &cached, const CHIntent &content, const std::function<int(QString &)> &send,
                       std::optional<QString> &etag);

    // ---- steps of the request intake and state push ----
    // The manager's request written into Settings, when it is to be taken.
    void takeRequestFromQN(const CHIntent &installState, const QString &managerState, const QString &programState,
                           bool mirrorState, std::optional<QString> &etag);
    // One adapter read into a cached object (read gets the etag's text);
    // 1 without an adapter.
    int readIntoCache(std::optional<QString> &etag, const std::function<int(QString &)> &read);
    // The manager's baseline document read whole, changed and PUT back; the
    // GET's code when it fails or holds no InstallState (nothing sent).
    int replaceInManagerDocument(const std::function<bool(CHIntent &)> &change);

protected:
    // The cached objects and their flags, open to stand-ins that take the
    // typed access's part in tests of the operations built on it.
    const bool m_offlineEnvironment;
    const bool m_miniImageMode;
    QString m_applicationDirectory;
    QString m_settingsFile;
    COperatingSystemSettingsNS m_zrServerSettings;
    CZRToolsSettingsNS m_settings;
    CZRToolsSystemInventoryNS m_systemInventory;
    CZRToolsNS m_pevra;
    CQNTaskSettingsNS m_qnTaskSettings;
    CTaskSettingsNS m_taskSettings;
    CZOLTaskQueueNS m_taskQueue;
    CNORVAAdapter *m_adapter;
    int m_taskQueueCount = 0;
    bool m_pevraFetched = false;
    bool m_settingsFetched = false;
    bool m_systemInventoryFetched = false;
    // Set on any attempted read of the manager's document.
    bool m_zrServerSettingsFetched = false;
    // The last read of the manager's document succeeded.
    bool m_qnNamespaceRead = false;
    // The manager's task settings apply to this server.
    bool m_qnTaskSettingsApply = false;
    bool m_taskSettingsFetched = false;
    int m_scheduleCode = 1;
    int m_updateMode = 85;
    bool m_baselineEmpty = true;
};

// Leaves the update manager's gathered logs in the controller's BLOB store
// through an adapter and interface pair of its own; does nothing unless
// enabled.
void gatherLogsIntoZolBlobStore(const QString &applicationPath, bool enabled, bool adapterFlag, bool interfaceFlag);
