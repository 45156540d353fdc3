#pragma once
#include "hintent/hintent.h"
#include "state/operatingsystemsettingsns.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

class CZolDateTimeReader;
class CZRToolsNS;
class CZRToolsSettingsNS;
class CZRToolsSystemInventoryNS;

// The settings store: the agent's state between runs, one record file per
// class name ("/opt/pevra/vital/<class>.json"), with typed access to single
// members and whole-namespace copies. No record is cached: every operation
// loads the file afresh, and every write replaces the whole file.
//
// The four top records (CPEVRAData, CPEVRASettingsData, CSystemInventory,
// CQNData) get a first-run step: the first write of the process to one of
// them replaces a missing or unreadable file by the record's defaults.
//
// The namespace records carry etag (the data service's entity tag) and
// isWriteSynced (no local change the data service has not taken). Typed
// writes never refuse: fromSync marks the record synced and a non-empty etag
// replaces the stored one. The whole-record writers refuse a data-service
// copy (127) while the record holds an unsynced change.
//
// Write results: 0 done; 1 not done (the record does not load, a member of
// another type is in the way, the file could not be written, or a namespace
// object fails its check); 127 refused by the sync rule. A write that is not
// done leaves the file as it was.
//
// One store exists per process; it holds no lock.
class CJsonInterface
{
public:
    static constexpr const char *PEVRA_DATA = "CPEVRAData";
    static constexpr const char *PEVRA_SETTINGS_DATA = "CPEVRASettingsData";
    static constexpr const char *SYSTEM_INVENTORY = "CSystemInventory";
    static constexpr const char *QN_DATA = "CQNData";

    // Schedule codes of the in-memory schedule state.
    enum ScheduleCode {
        ScheduleIdle = 1,
        SchedulePending = 2,
        ScheduleCouldNotHonor = 3,
        ScheduleWaitingForStageAndDeploy = 4,
        ScheduleWaitingForRetryStageAndDeploy = 5,
        ScheduleWaitingForDeploy = 6,
        ScheduleDeployInProgress = 7,
        ScheduleCompleted = 8
    };

    // The flag is the application's own and is not used. The adapter (kept,
    // not owned, may be null) gives the controller's clock.
    CJsonInterface(bool unused, CZolDateTimeReader *adapter);
    ~CJsonInterface();
    CJsonInterface(const CJsonInterface &) = delete;
    CJsonInterface &operator=(const CJsonInterface &) = delete;

    // ---- first run ----
    // Runs the first-run step of a top record once per process (again after
    // clearRecord of it); always 0.
    int ensureRecordInitialized(const QString &className);
    void initializePEVRAData();
    void initializePEVRASettingsData();
    void initializeSystemInventory();
    void initializeQNData();

    // ---- typed writes: 0 or 1 ----
    int setString(const QString &className, const QString &member, const QString &value, const QString &etag,
                  bool fromSync);
    int setInt(const QString &className, const QString &member, int value, const QString &etag, bool fromSync);
    int setNumber(const QString &className, const QString &member, double value, const QString &etag,
                  bool fromSync);
    int setBool(const QString &className, const QString &member, bool value, const QString &etag, bool fromSync);
    int setHIntentList(const QString &className, const QString &member, const HIntentList &value,
                       const QString &etag, bool fromSync);
    // For the four nested settings groups of CPEVRASettingsData the value is
    // merged field by field into the stored group, and only when it has the
    // group's first field; other members of that record are not written.
    int setHIntent(const QString &className, const QString &member, const HSharedPtr &value, const QString &etag,
                   bool fromSync);

    // ---- typed reads: no first-run step, no file created ----
    bool recordExists(const QString &className) const;
    bool hasMember(const QString &className, const QString &member) const;
    // 0 without a record; CHIntent::INT_SENTINEL for an absent member.
    int getInt(const QString &className, const QString &member) const;
    QString getString(const QString &className, const QString &member) const;
    // 0.0 without a record; CHIntent::DOUBLE_SENTINEL for an absent member.
    double getNumber(const QString &className, const QString &member) const;
    bool getBool(const QString &className, const QString &member) const;
    // A detached copy: for the nested settings groups a new record named
    // after the group holding the group's fields (none unless the stored
    // group has its first field), null when no group is stored.
    HSharedPtr getHIntent(const QString &className, const QString &member) const;
    QStringList getStringList(const QString &className, const QString &member) const;
    HIntentList getHIntentList(const QString &className, const QString &member) const;

    // ---- removal ----
    void clearRecord(const QString &className);
    bool clearSystemInventory();

    // ---- namespace objects ----
    // The record replaces the object's content; without a record the object
    // is left as it was and an ERROR is logged.
    void getQNNamespaceFromDB(COperatingSystemSettingsNS &ns) const;
    void getZRToolsSettingsNamespaceFromDB(CZRToolsSettingsNS &ns) const;
    void getZRToolsNamespaceFromDB(CZRToolsNS &ns) const;
    QString getZRToolsNamespaceType() const;

    // Whole-record writers. An absent etag is never refused by the sync
    // rule; a present one, even empty, is refused while the record is not
    // write-synced. A member the object lacks keeps the record's value.
    int setQNData(const COperatingSystemSettingsNS &ns, const std::optional<QString> &etag);
    int setZRToolsData(const CZRToolsNS &ns, const std::optional<QString> &etag);
    int setZRToolsSettingsData(const CZRToolsSettingsNS &ns, const std::optional<QString> &etag);
    // The same two writes, without an etag, for a change on its way to the
    // data service: the record takes the object but stays marked not
    // write-synced until the data service has taken the change as well, so
    // that no pull in between takes the change back with the data service's
    // older copy (it pushes the record instead).
    int setZRToolsDataUnsynced(const CZRToolsNS &ns);
    int setZRToolsSettingsDataUnsynced(const CZRToolsSettingsNS &ns);

    // The record file's bytes as they are now; nothing without a file (or
    // when it cannot be read). A copy read from the data service is stored
    // only while the file still holds what it held before the read.
    static std::optional<QByteArray> recordFileBytes(const QString &className);

    // Fills the object from CSystemInventory; 1 (object unchanged) without a
    // record, without ComponentInventory, or when a member is in the way.
    int getSystemInventory(CZRToolsSystemInventoryNS &ns);
    // CSystemInventory becomes exactly the object's content; 1 when the
    // file could not be written.
    int updateSystemInventoryFromJson(const CZRToolsSystemInventoryNS &ns);

    // The current request back to idle in CPEVRASettingsData; 1 when any of
    // its five writes was not done.
    int resetRequest();
    // CPEVRASettingsData's AdditionalMessageIDs becomes the ten-record list
    // (CAdditionalMessageIDs); no first-run step, no sync members touched.
    void setAdditionalMessageIDs(const QString &messageId, const QString &messageArgs, bool splitArgs);

    // ---- requestor, last operation time ----
    bool isQNDataNewlyInitialized() const;
    int updateOperationRequestor(const QString &etag, bool isWriteSynced);
    void setLastOperationTime();
    // The host's time now, in UTC to the second: "2024-05-01T13:45:00Z".
    static QString currentOperationTime();

    // ---- schedule state ----
    int getScheduleState() const;
    bool isScheduleActive() const;
    static QString scheduleStateToString(int code);
    // The status text of the current state.
    QString scheduleStatusToString() const;
    static QString scheduleStatusText(int code);
    void setScheduleStatus(int code);
    QString getScheduleOptions() const;
    QString getScheduledDateTime() const;

    // Installation options of the manager's request in CQNData; always 0.
    int fillInstallationOptionsFromQNData(const HSharedPtr &options) const;

    // ---- the manager's install state in the local records ----
    int applyQNRequestToSettings(const QString &etag, bool mirrorState);
    int applyQNStateToSettings(const QString &etag);
    void deriveScheduleFromInstallState(const QString &state, const HSharedPtr &schedule);
    static QStringList collectMessageIDs(const HIntentList &list);

private:
    enum TopRecord { PevraDataRecord, SettingsRecord, InventoryRecord, QNRecord, TopRecordCount };

    static int topRecordIndex(const QString &className);
    // The write shared by the typed writes: first-run step, load, the member
    // write, then fromSync, etag and the file.
    template <typename Write>
    int writeMember(const QString &className, const QString &member, const QString &etag, bool fromSync,
                    Write write);
    // The first steps of every whole-record writer: the record to write into
    // (null when none loads, result 1), or null with result 127 when the sync
    // rule refuses.
    HSharedPtr beginGuardedWrite(const QString &className, const std::optional<QString> &etag, int &result);
    // The etag when non-empty, isWriteSynced := synced, and the file.
    static int finishGuardedWrite(const HSharedPtr &record, const QString &className,
                                  const std::optional<QString> &etag, const QStringList &refused, bool synced);
    int writeZRToolsData(const CZRToolsNS &ns, const std::optional<QString> &etag, bool synced);
    int writeZRToolsSettingsData(const CZRToolsSettingsNS &ns, const std::optional<QString> &etag, bool synced);
    // Parts of a request taken into the loaded settings record; the names of
    // refused member writes go to refused.
    void applySchedule(CHIntent &settings, const QString &state, QStringList &refused);
    void applyInstallationOptions(CHIntent &settings, QStringList &refused) const;
    static void applyOperationMode(CHIntent &settings, const QString &installType, QStringList &refused);
    // Whether the scheduled time lies a whole minute or more before the
    // controller's clock (read once).
    bool isPast(const QString &scheduled);

    CZolDateTimeReader *m_adapter;
    bool m_initialized[TopRecordCount] = {false, false, false, false};
    bool m_qnAccessed = false;
    int m_scheduleState = ScheduleIdle;
    // The manager's baseline namespace as last taken from CQNData.
    COperatingSystemSettingsNS m_qnNamespace;
};
