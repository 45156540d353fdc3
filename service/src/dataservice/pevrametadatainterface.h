#pragma once
#include "hintent/hintent.h"
#include "state/operatingsystemsettingsns.h"
#include "state/qntasksettingsns.h"
#include "state/tasksettingsns.h"
#include "state/zoltaskqueuens.h"
#include "state/zrtoolsns.h"
#include "state/zrtoolssettingsns.h"
#include "state/zrtoolssysteminventoryns.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <optional>

class CJsonInterface;
class CNORVAInterface;

// The one door through which the commands, the executor factory and the
// service loop read and write the program's persisted state, addressed by a
// namespace key and a member name. Behind it lie the controller's REST data
// service (CNORVAInterface) and the local record files (CJsonInterface).
//
// Reads of "updatetaskqueue", "qntasksettings" and "tasksettings" are
// answered by the data service, all others by the local record of the key
// (getClassNameForNamespace). A typed write goes to the data service first
// and to the local record second; the local record is marked write-synced
// when the data service took the write and not write-synced when it did not,
// so that the next pull pushes the local change instead of overwriting it.
// The result is the local write's (0 done, 1 not done). An answer 72 (not
// found) registers the program's namespaces again and the call is retried
// once.
//
// Each data-service call starts with an absent etag, which is not the same
// as an empty one: the store's whole-record writers refuse a present etag
// (even empty) while the record holds an unsynced change.
//
// The object keeps the two stores it is given (not owned). A copy, made
// member by member when an executor is built, shares them with the object
// it was copied from. Every operation holds the adapter's recursive
// operation lock, so the main thread and the update-progress thread never
// interleave their record read-modify-writes. The operations are virtual so
// that tests of the command framework can stand in for them.
class CPEVRAMetadataInterface
{
public:
    // storeUnlessChanged's answer when the record changed meanwhile.
    static constexpr int kChangedMeanwhile = -1;

    // The flag is the application's mode; it is kept and not read.
    CPEVRAMetadataInterface(CNORVAInterface *dataService, CJsonInterface *store, bool mode);
    virtual ~CPEVRAMetadataInterface();
    CPEVRAMetadataInterface(const CPEVRAMetadataInterface &) = default;
    CPEVRAMetadataInterface &operator=(const CPEVRAMetadataInterface &) = default;

    CNORVAInterface *getNORVAInterface() const { return m_dataService; }
    CJsonInterface *getJsonInterface() const { return m_store; }

    // ---- keys ----
    // The local record class of key: "CPEVRAData", "CPEVRASettingsData",
    // "CSystemInventory", "CQNData" for the four top namespaces, else the key.
    virtual QString getClassNameForNamespace(const QString &key) const;

    // ---- typed reads, routed by key ----
    virtual int getInt(const QString &key, const QString &member);
    virtual QString getString(const QString &key, const QString &member);
    virtual double getNumber(const QString &key, const QString &member);
    virtual bool getBool(const QString &key, const QString &member);
    virtual HSharedPtr getHIntent(const QString &key, const QString &member);
    virtual QStringList getStringList(const QString &key, const QString &member);
    virtual HIntentList getHIntentList(const QString &key, const QString &member);
    // Always the local record.
    virtual bool hasMember(const QString &key, const QString &member);

    // ---- typed writes: the local write's result ----
    virtual int setString(const QString &key, const QString &member, const QString &value);
    virtual int setInt(const QString &key, const QString &member, int value);
    virtual int setNumber(const QString &key, const QString &member, double value);
    virtual int setBool(const QString &key, const QString &member, bool value);
    virtual int setHIntent(const QString &key, const QString &member, const HSharedPtr &value);
    virtual int setHIntentList(const QString &key, const QString &member, const HIntentList &value);

    // ---- whole-namespace writes ----
    // With read, the copy the caller read at its start and changed into ns,
    // only what it changed is written: merged into the record as it is now
    // and into the controller's copy as read afresh, under the records'
    // update lock held across the whole write, so a member another run
    // wrote since the caller's read keeps that run's value. Without read,
    // ns is written whole.
    virtual int setSettingsNamespace(const CZRToolsSettingsNS &ns, const CZRToolsSettingsNS *read = nullptr);
    virtual int setPEVRANamespace(const CZRToolsNS &ns, const CZRToolsNS *read = nullptr);
    // The data service's result.
    virtual int setSystemInventory(const CZRToolsSystemInventoryNS &ns);
    virtual int setTaskSettingsNamespace(const CTaskSettingsNS &ns);
    virtual int setQNTaskSettingsNamespace(const CQNTaskSettingsNS &ns);
    // Local only: the store's result.
    virtual int setQNData(const COperatingSystemSettingsNS &ns);

    // ---- namespace objects ----
    // Filled from the local records; default when a record does not load.
    virtual CZRToolsNS getPEVRANamespace();
    virtual CZRToolsSettingsNS getSettingsNamespace();
    virtual COperatingSystemSettingsNS getQNNamespace();
    // 0 copied from the local CSystemInventory record, else 1.
    virtual int getSystemInventory(CZRToolsSystemInventoryNS &out);
    // Filled from the data-service interface's cache.
    virtual CQNTaskSettingsNS getQNTaskSettingsNamespace();
    virtual CTaskSettingsNS getTaskSettingsNamespace();

    // ---- etag and namespace state ----
    virtual void updateEtag(const QString &className, const std::optional<QString> &etag);
    virtual int prepareNamespace(const QString &key);
    virtual void invalidateNamespace(const QString &key);
    virtual void clearSystemInventory();

    // ---- request, requestor and message writes ----
    virtual int resetRequest();
    virtual int updateOperationRequestor();
    virtual void setLastOperationTime();
    virtual int setAdditionalMessageIDs(const QString &messageId, const QString &messageArgs, bool splitArgs);

    // ---- namespace initialisation and pull sync ----
    // The registration's result, or 1 when an initial-values file could not
    // be read.
    virtual int initializeNamespaces(bool force);
    // 0 when the file was read, parsed and assigned to ns; 1 (ns unchanged)
    // otherwise.
    virtual int readInitialValues(const QString &path, CHIntent &ns);
    virtual QString getZRPEVRAProviderType(std::optional<QString> &etag);
    virtual int syncFromNORVA(bool pullPEVRA, bool pullQN, bool readTaskQueue, bool updateRequestor);
    // The result of the SystemInventory read (0 or 1).
    virtual int syncFromNORVAToDB(bool pullPEVRA, bool pullQN);
    virtual int syncPEVRAToQN(bool messageIdOnly, bool replaceInstallState);
    virtual int syncQNToPEVRA(bool mirrorState = true);
    // Reads and checks the manager's task settings from the controller.
    virtual int readQNTaskSettings();

    // ---- schedule (the store's schedule state, codes 1 to 8) ----
    virtual int getScheduleStatus();
    virtual bool isScheduleActive();
    virtual QString scheduleStateToString(int code) const;
    virtual QString scheduleStatusToString();
    virtual QString getScheduleOptions();
    virtual QString getScheduledDateTime();
    virtual void setScheduleStatus(int code);
    virtual QString getCurrentZolTime();

    // ---- staging directory ----
    // true with out the StagingDirectory of the root namespace when it is an
    // absolute, clean path of an existing directory. "/", "/opt/pevra" and
    // its "bin", "data", "vital" and "tmp" are never taken (out unchanged).
    virtual bool getStagingDirectory(QString &out);
    // Sets IsStagingPathValid and the request's MessageID by the check.
    virtual void validateStagingDirectory();

    // ---- requests and modes ----
    virtual QString getOperationMode();
    virtual int refreshUpdateMode();
    virtual int getUpdateMode();
    // No baseline waiting, as the last refreshUpdateMode found.
    virtual bool isBaselineEmpty();
    virtual bool hasTaskQueueEntries();
    virtual bool isZolQueuedUpdateMode();
    virtual QStringList getMessageIDs(const HIntentList &list) const;

    // ---- forwarded services ----
    virtual int checkMinimumZolFirmware();
    virtual void setZolCredentials(QString userName, QString password);
    virtual int storeZolCredentials(QString userName, QString password);
    virtual void reloadZolCredentials();
    // 0 removed, 1 nothing stored or the record write failed.
    virtual int removeZolCredentials();
    virtual int getZolFirmwareVersion(int &type, float &version, bool direct);
    virtual bool isManagedBySkyve();
    virtual bool isManagedByQuinsar();
    virtual int gatherOfflineLogs(QString stagingDirectory, QString label);
    virtual int writeLogChunksToBlob(int count, const QString &stagingDirectory, const QString &archivePath,
                                     const QStringList &keys);
    virtual void revertLogChunkCount();
    virtual int parseZrServerSettings();
    virtual void syncQNToTaskSettings();
    virtual int syncTaskSettingsToQN(int index);
    virtual bool isQNDataNewlyInitialized();

private:
    // Whether reads of key are answered by the data service.
    static bool isDataServiceKey(const QString &key);
    // The adapter's in-process lock, held across a whole facade operation so
    // that the main thread and the update-progress thread never interleave
    // their record read-modify-writes; not held without an adapter.
    std::unique_lock<std::recursive_mutex> lockOperation() const;
    // The data-service call; when it answers 72 (the program's namespaces
    // are not registered), the namespaces are registered again and the call
    // is made once more. The second answer is returned.
    int retriedAfterRegistration(const std::function<int()> &call);
    // Takes etag and isWriteSynced out of an object bound for the data
    // service, each only when present.
    static void removeSyncMembers(CHIntent &ns);
    // isWriteSynced := false in the local record of className.
    int markNotWriteSynced(const QString &className);
    // Whether the record is marked not write-synced: it holds a change the
    // data service has not taken.
    bool markedNotWriteSynced(const QString &className) const;
    // The initial-values file name resolved against the application
    // directory, without cleaning.
    QString initialValuesPath(const QString &name) const;
    int registerProvider(CHIntent &pevra, CHIntent &settings, CHIntent &inventory, bool force);

    template <typename T>
    using RemoteRead = T (CNORVAInterface::*)(const QString &, const QString &, std::optional<QString> &);
    template <typename T>
    using LocalRead = T (CJsonInterface::*)(const QString &, const QString &) const;
    // The typed read shared by the seven kinds: the data service for its
    // three keys (with a fresh absent etag), else the key's local record.
    template <typename T>
    T readMember(const QString &key, const QString &member, RemoteRead<T> remote, LocalRead<T> local);
    // The typed write shared by the six kinds: remote(etag) is the
    // data-service write, local(className, etag, fromSync) the record's.
    template <typename Remote, typename Local>
    int writeMember(const QString &key, const char *kind, Remote remote, Local local);
    // The store's and the data service's operations on one of the two
    // program namespaces that its whole write uses.
    template <typename Namespace>
    struct NamespaceAccess
    {
        // The record's current content.
        void (CJsonInterface::*stored)(Namespace &) const;
        // The store's writer that leaves the record marked not write-synced.
        int (CJsonInterface::*local)(const Namespace &);
        int (CNORVAInterface::*remoteRead)(Namespace &, std::optional<QString> &, bool);
        int (CNORVAInterface::*remote)(const Namespace &, std::optional<QString> &);
        const char *className;
        const char *failure;
    };
    // The whole-namespace write of the root namespace or Settings; read as
    // for setPEVRANamespace.
    template <typename Namespace>
    int writeProgramNamespace(const Namespace &ns, const Namespace *read, const NamespaceAccess<Namespace> &access);
    // A record file's bytes, taken before a copy of its namespace is read
    // from the data service or right after a write stored it.
    typedef std::optional<QByteArray> RecordBytes;
    // store() under the records' update lock, and only while the record
    // file of className still holds seen: a run that changed the record
    // after seen was taken (a SET, a member write or another pull beside
    // this one) left a value at least as new as the copy store() would
    // write, and the next pull reads the namespace again. The store's
    // result, or kChangedMeanwhile (logged) when nothing was written.
    int storeUnlessChanged(const QString &className, const RecordBytes &seen, const std::function<int()> &store);
    // After the data service took a whole-namespace write: isWriteSynced
    // := true and the new etag, as one update, while the record still holds
    // what the write stored; a record changed since is left to that change.
    void finishNamespaceWrite(const QString &className, const RecordBytes &stored, const std::optional<QString> &etag);
    // The manager's namespace as read (with etag) into CQNData, unless the
    // record changed since seen.
    int storeManagerNamespace(const COperatingSystemSettingsNS &qn, const std::optional<QString> &etag,
                              const RecordBytes &seen);
    // A forced read of the root namespace or Settings after a push or an
    // intake, stored as the store's rule decides unless the record changed
    // during the read; the read's result.
    template <typename Namespace>
    int reloadNamespace(std::optional<QString> &etag,
                        int (CNORVAInterface::*read)(Namespace &, std::optional<QString> &, bool),
                        int (CJsonInterface::*write)(const Namespace &, const std::optional<QString> &),
                        const char *className);
    // The registration's copy of a local record that does not pass its
    // namespace check, which the controller would refuse (and the
    // registration then withdraw the provider): the controller's copy of
    // the namespace, or the initial values where it has none. False, and
    // the record left, when it passes.
    template <typename Namespace>
    bool replaceRefusedRecord(Namespace &record,
                              int (CNORVAInterface::*read)(Namespace &, std::optional<QString> &, bool),
                              const QString &initialValues, const char *className);
    // The local record of a namespace sent in its place made again, as one
    // that does not load is: its file goes, and a fresh record takes the
    // controller's copy as the registration left it (sent, where that
    // cannot be read).
    template <typename Namespace>
    void remakeRecord(Namespace &sent, int (CNORVAInterface::*read)(Namespace &, std::optional<QString> &, bool),
                      int (CJsonInterface::*write)(const Namespace &, const std::optional<QString> &),
                      const char *className);
    // One pull of the root namespace or Settings into its local record.
    template <typename Namespace>
    void pullProgramNamespace(std::optional<QString> &etag,
                              int (CNORVAInterface::*read)(Namespace &, std::optional<QString> &, bool),
                              int (CJsonInterface::*write)(const Namespace &, const std::optional<QString> &),
                              const char *className, const char *name);

    bool m_mode;
    CNORVAInterface *m_dataService;
    CJsonInterface *m_store;
};
