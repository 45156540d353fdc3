// The metadata interface's namespace initialisation and pull sync: the
// program's provider registered from the local records (they win) or, on the
// first run, from the initial-values files; the data service's namespaces
// pulled into the local records, where a record holding a change the data
// service has not taken is pushed instead of overwritten.
#include "constants/datafiles.h"
#include "dataservice/jsoninterface.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "dataservice/pevrametadatainterfacelog.h"
#include "dataservice/requeststatelock.h"
#include "hintent/recordfileupdate.h"
#include "zol/norvaadapter.h"

#include <QDir>

namespace {

const int kNotFound = 72;
// The store refused a data-service copy: the record holds a local change.
const int kRefused = 127;
const int kNotRegistered = 1;

// The manager's namespace as the data service holds it, into the local copy.
// That copy is never changed locally for a later push (the program's state
// reaches the manager's document in the data service directly), so a copy
// read from the data service replaces it even when an earlier failed read
// marked it not write-synced; otherwise one failed read would keep the
// manager's later requests out of the local copy for good.
int storeManagerCopy(CJsonInterface &store, const COperatingSystemSettingsNS &qn, const std::optional<QString> &etag)
{
    int result = store.setQNData(COperatingSystemSettingsNS(qn), etag);
    if (result == kRefused) {
        store.setBool(QLatin1String(CJsonInterface::QN_DATA), QStringLiteral("isWriteSynced"), true, QString(), false);
        result = store.setQNData(COperatingSystemSettingsNS(qn), etag);
    }
    return result;
}

} // namespace

// Another run's pull may have stored a later copy meanwhile: an older one
// never replaces it.
int CPEVRAMetadataInterface::storeManagerNamespace(const COperatingSystemSettingsNS &qn,
                                                   const std::optional<QString> &etag, const RecordBytes &seen)
{
    return storeUnlessChanged(QLatin1String(CJsonInterface::QN_DATA), seen,
                              [&] { return storeManagerCopy(*m_store, qn, etag); });
}

template <typename Namespace>
int CPEVRAMetadataInterface::reloadNamespace(std::optional<QString> &etag,
                                             int (CNORVAInterface::*read)(Namespace &, std::optional<QString> &, bool),
                                             int (CJsonInterface::*write)(const Namespace &,
                                                                          const std::optional<QString> &),
                                             const char *className)
{
    const QString recordClass = QLatin1String(className);
    const RecordBytes seen = CJsonInterface::recordFileBytes(recordClass);
    Namespace ns;
    const int rc = (m_dataService->*read)(ns, etag, true);
    storeUnlessChanged(recordClass, seen, [&] { return (m_store->*write)(Namespace(ns), etag); });
    return rc;
}

QString CPEVRAMetadataInterface::initialValuesPath(const QString &name) const
{
    // Joined as written: the "../" of the shipped names stays in the path.
    return QDir(m_dataService->getApplicationDirectory()).absoluteFilePath(name);
}

template <typename Namespace>
bool CPEVRAMetadataInterface::replaceRefusedRecord(Namespace &record,
                                                   int (CNORVAInterface::*read)(Namespace &, std::optional<QString> &,
                                                                                bool),
                                                   const QString &initialValues, const char *className)
{
    if (record.validate())
        return false;
    Namespace copy;
    std::optional<QString> etag;
    const bool fromCopy = (m_dataService->*read)(copy, etag, true) == 0;
    METADATA_INTERFACE_LOG(CLogger::Error, QStringLiteral("%1 does not pass the namespace check; it is not sent to NORVA "
                                                          "and is made again from %2")
                                               .arg(QLatin1String(className),
                                                    fromCopy ? QStringLiteral("NORVA's copy")
                                                             : QStringLiteral("the initial values")));
    if (fromCopy)
        record.assign(copy);
    else if (readInitialValues(initialValuesPath(initialValues), copy) == 0)
        record.assign(copy);
    return true;
}

template <typename Namespace>
void CPEVRAMetadataInterface::remakeRecord(Namespace &sent,
                                           int (CNORVAInterface::*read)(Namespace &, std::optional<QString> &, bool),
                                           int (CJsonInterface::*write)(const Namespace &,
                                                                        const std::optional<QString> &),
                                           const char *className)
{
    m_store->clearRecord(QLatin1String(className));
    Namespace copy;
    std::optional<QString> etag;
    if ((m_dataService->*read)(copy, etag, true) == 0)
        sent.assign(copy);
    else
        etag.reset();
    (m_store->*write)(Namespace(sent), etag);
}

int CPEVRAMetadataInterface::registerProvider(CHIntent &pevra, CHIntent &settings, CHIntent &inventory, bool force)
{
    CNORVAAdapter *adapter = m_dataService->getAdapter();
    return adapter ? adapter->registerProvider(pevra, settings, inventory, force) : kNotRegistered;
}

int CPEVRAMetadataInterface::initializeNamespaces(bool force)
{
    const auto lock = lockOperation();
    // The records are read and sent, and the registration's result read
    // back, as one update: a SET of another run lands before the read or
    // after the read-back, never between, where the older records sent
    // would take it back on the controller.
    const CRecordFileUpdate update;
    if (update.failed())
        return kNotRegistered;
    CZRToolsNS pevra;
    CZRToolsSettingsNS settings;
    CZRToolsSystemInventoryNS inventory;

    if (m_store->recordExists(QLatin1String(CJsonInterface::PEVRA_DATA))) {
        m_store->getZRToolsNamespaceFromDB(pevra);
        removeSyncMembers(pevra);
        m_store->getZRToolsSettingsNamespaceFromDB(settings);
        removeSyncMembers(settings);
        m_store->getSystemInventory(inventory);
        // A record the controller would refuse is never sent: it is taken
        // as one that does not load, made again from the controller's copy.
        const bool pevraReplaced = replaceRefusedRecord<CZRToolsNS>(pevra, &CNORVAInterface::getPEVRANamespace,
                                                                    DEFAULT_DATA_FILE, CJsonInterface::PEVRA_DATA);
        const bool settingsReplaced = replaceRefusedRecord<CZRToolsSettingsNS>(
            settings, &CNORVAInterface::getSettingsNamespace, m_dataService->getSettingsFile(),
            CJsonInterface::PEVRA_SETTINGS_DATA);
        const int registered = registerProvider(pevra, settings, inventory, force);
        if (pevraReplaced)
            remakeRecord<CZRToolsNS>(pevra, &CNORVAInterface::getPEVRANamespace, &CJsonInterface::setZRToolsData,
                                     CJsonInterface::PEVRA_DATA);
        if (settingsReplaced)
            remakeRecord<CZRToolsSettingsNS>(settings, &CNORVAInterface::getSettingsNamespace,
                                             &CJsonInterface::setZRToolsSettingsData,
                                             CJsonInterface::PEVRA_SETTINGS_DATA);
        return registered;
    }

    int result = 1;
    const QString pevraFile = initialValuesPath(DEFAULT_DATA_FILE);
    METADATA_INTERFACE_LOG(CLogger::Info, QStringLiteral("zrpevraschemafile: %1").arg(pevraFile));
    if (readInitialValues(pevraFile, pevra) != 0) {
        METADATA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Failed to read initial values from %1").arg(pevraFile));
    } else {
        const QString settingsFile = initialValuesPath(m_dataService->getSettingsFile());
        METADATA_INTERFACE_LOG(CLogger::Info, QStringLiteral("zrpevrasettingsschemafiles: %1").arg(settingsFile));
        if (readInitialValues(settingsFile, settings) != 0)
            METADATA_INTERFACE_LOG(CLogger::Info,
                                   QStringLiteral("Failed to read initial values from %1").arg(settingsFile));
        else
            result = registerProvider(pevra, settings, inventory, force);
    }

    // Read back whatever the registration did: the local records exist from
    // here on, so later runs push them instead. A record another run made
    // or changed meanwhile keeps its content.
    const QString pevraClass = QLatin1String(CJsonInterface::PEVRA_DATA);
    const QString settingsClass = QLatin1String(CJsonInterface::PEVRA_SETTINGS_DATA);
    const QString inventoryClass = QLatin1String(CJsonInterface::SYSTEM_INVENTORY);
    const RecordBytes pevraSeen = CJsonInterface::recordFileBytes(pevraClass);
    const RecordBytes settingsSeen = CJsonInterface::recordFileBytes(settingsClass);
    const RecordBytes inventorySeen = CJsonInterface::recordFileBytes(inventoryClass);
    std::optional<QString> etag;
    m_dataService->getPEVRANamespace(pevra, etag, true);
    storeUnlessChanged(pevraClass, pevraSeen, [&] { return m_store->setZRToolsData(CZRToolsNS(pevra), etag); });
    m_dataService->getSettingsNamespace(settings, etag, true);
    storeUnlessChanged(settingsClass, settingsSeen,
                       [&] { return m_store->setZRToolsSettingsData(CZRToolsSettingsNS(settings), etag); });
    storeUnlessChanged(inventoryClass, inventorySeen, [&] {
        return m_store->updateSystemInventoryFromJson(CZRToolsSystemInventoryNS(inventory));
    });
    return result;
}

int CPEVRAMetadataInterface::readInitialValues(const QString &path, CHIntent &ns)
{
    QString text;
    if (!CGlobal::readFileToString(text, path))
        return 1;
    const HSharedPtr values = CHIntent::fromJsonString(text);
    // A file whose every member was dropped (an empty name, say) sets
    // nothing: it is refused like an empty object, not taken as a wipe.
    if (!values || values->getMemberNames().isEmpty())
        return 1;
    ns.assign(*values);
    return 0;
}

QString CPEVRAMetadataInterface::getZRPEVRAProviderType(std::optional<QString> &etag)
{
    const auto lock = lockOperation();
    METADATA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Inside getZRPEVRAProviderType"));
    QString type;
    const int rc = m_dataService->getZRPEVRAProviderType(type, etag);
    METADATA_INTERFACE_LOG(CLogger::Info, QStringLiteral("RetCode: %1").arg(rc));
    if (rc == kNotFound) {
        initializeNamespaces(true);
        m_dataService->getZRPEVRAProviderType(type, etag);
    }
    return type;
}

int CPEVRAMetadataInterface::syncFromNORVA(bool pullPEVRA, bool pullQN, bool readTaskQueue, bool updateRequestor)
{
    const auto lock = lockOperation();
    METADATA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Inside syncFromNORVA"));
    std::optional<QString> etag;
    int rc = m_dataService->refreshNamespaces(false, false, readTaskQueue, updateRequestor, etag);
    if (pullPEVRA || pullQN)
        rc = syncFromNORVAToDB(pullPEVRA, pullQN);
    return rc;
}

template <typename Namespace>
void CPEVRAMetadataInterface::pullProgramNamespace(
    std::optional<QString> &etag, int (CNORVAInterface::*read)(Namespace &, std::optional<QString> &, bool),
    int (CJsonInterface::*write)(const Namespace &, const std::optional<QString> &), const char *className,
    const char *name)
{
    const QString recordClass = QLatin1String(className);
    const QString success = QStringLiteral("In SyncFromNORVAToDB(): Sync of %1 is successful").arg(QLatin1String(name));
    const QString writeFailure =
        QStringLiteral("In SyncFromNORVAToDB(): Unable to write %1, DB operation failed").arg(QLatin1String(name));

    Namespace ns;
    // What the record held before the read: a run that changes it while the
    // copy is on its way holds a newer value than the copy.
    RecordBytes seen = CJsonInterface::recordFileBytes(recordClass);
    const auto store = [&] { return (m_store->*write)(Namespace(ns), etag); };
    // The copy is made whatever the read answers: after a failed read it is
    // the last good copy of this process, or no members at all.
    if ((m_dataService->*read)(ns, etag, true) == kNotFound) {
        initializeNamespaces(true);
        (m_dataService->*read)(ns, etag, true);
    }
    if (!ns.validate()) {
        METADATA_INTERFACE_LOG(
            CLogger::Error,
            QStringLiteral("In SyncFromNORVAToDB(): Unable to read %1, sync operation failed").arg(QLatin1String(name)));
        markNotWriteSynced(recordClass);
        return;
    }
    const int written = storeUnlessChanged(recordClass, seen, store);
    if (written == 0) {
        METADATA_INTERFACE_LOG(CLogger::Info, success);
        return;
    }
    if (written == kChangedMeanwhile)
        return;
    if (written != kRefused) {
        METADATA_INTERFACE_LOG(CLogger::Error, writeFailure);
        return;
    }
    // The local record holds a change the data service has not taken: push
    // the local records, then take the namespace as the data service now
    // holds it. A failed push leaves the record as it is for the next pass.
    // A record is marked synced only when it still holds what was pushed.
    const QString pushedClasses[] = {QLatin1String(CJsonInterface::PEVRA_DATA),
                                     QLatin1String(CJsonInterface::PEVRA_SETTINGS_DATA),
                                     QLatin1String(CJsonInterface::QN_DATA)};
    RecordBytes pushed[3];
    for (int i = 0; i < 3; ++i)
        pushed[i] = CJsonInterface::recordFileBytes(pushedClasses[i]);
    if (initializeNamespaces(true) != 0)
        return;
    for (int i = 0; i < 3; ++i)
        storeUnlessChanged(pushedClasses[i], pushed[i], [&] {
            return m_store->setBool(pushedClasses[i], QStringLiteral("isWriteSynced"), true, QString(), false);
        });
    seen = CJsonInterface::recordFileBytes(recordClass);
    (m_dataService->*read)(ns, etag, true);
    const int again = storeUnlessChanged(recordClass, seen, store);
    if (again == 0)
        METADATA_INTERFACE_LOG(CLogger::Info, success);
    else if (again != kChangedMeanwhile)
        METADATA_INTERFACE_LOG(CLogger::Error, writeFailure);
}

int CPEVRAMetadataInterface::syncFromNORVAToDB(bool pullPEVRA, bool pullQN)
{
    const auto lock = lockOperation();
    METADATA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Inside syncFromNORVAToDB"));
    std::optional<QString> etag;
    if (pullPEVRA) {
        pullProgramNamespace<CZRToolsNS>(etag, &CNORVAInterface::getPEVRANamespace, &CJsonInterface::setZRToolsData,
                                         CJsonInterface::PEVRA_DATA, "ZRTOOLS NS");
        pullProgramNamespace<CZRToolsSettingsNS>(etag, &CNORVAInterface::getSettingsNamespace,
                                                 &CJsonInterface::setZRToolsSettingsData,
                                                 CJsonInterface::PEVRA_SETTINGS_DATA, "ZRTOOLS SETTINGS NS");
        etag.reset();
    }
    if (pullQN) {
        COperatingSystemSettingsNS qn;
        const RecordBytes seen = CJsonInterface::recordFileBytes(QLatin1String(CJsonInterface::QN_DATA));
        m_dataService->getZrServerSettings(qn, etag, true);
        // Without an etag the manager's namespace was not read at all.
        if (etag && !etag->isEmpty()) {
            const int stored = storeManagerNamespace(qn, etag, seen);
            if (stored == 0)
                METADATA_INTERFACE_LOG(CLogger::Info, QStringLiteral("In SyncFromNORVAToDB(): Sync of QN NS is successful"));
            else if (stored != kChangedMeanwhile)
                METADATA_INTERFACE_LOG(CLogger::Error,
                                       QStringLiteral("In SyncFromNORVAToDB(): Unable to write QN NS, DB operation failed"));
        } else {
            METADATA_INTERFACE_LOG(CLogger::Error,
                                   QStringLiteral("In SyncFromNORVAToDB(): Unable to read QN NS, sync operation failed"));
            markNotWriteSynced(QLatin1String(CJsonInterface::QN_DATA));
        }
    }
    CZRToolsSystemInventoryNS inventory;
    const QString inventoryClass = QLatin1String(CJsonInterface::SYSTEM_INVENTORY);
    const RecordBytes seen = CJsonInterface::recordFileBytes(inventoryClass);
    int rc = m_dataService->getSystemInventory(inventory, etag, true);
    if (rc == kNotFound) {
        initializeNamespaces(true);
        rc = m_dataService->getSystemInventory(inventory, etag, true);
    }
    if (rc == 0)
        storeUnlessChanged(inventoryClass, seen, [&] {
            return m_store->updateSystemInventoryFromJson(CZRToolsSystemInventoryNS(inventory));
        });
    return rc;
}

int CPEVRAMetadataInterface::syncPEVRAToQN(bool messageIdOnly, bool replaceInstallState)
{
    const auto lock = lockOperation();
    std::optional<QString> etag;
    if (m_dataService->syncStateToQN(etag, messageIdOnly, replaceInstallState) != 0)
        METADATA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Unable to sync ZR Tools to QN in Kavalor mode in NORVA"));
    COperatingSystemSettingsNS qn;
    const RecordBytes qnSeen = CJsonInterface::recordFileBytes(QLatin1String(CJsonInterface::QN_DATA));
    m_dataService->getZrServerSettings(qn, etag, true);
    storeManagerNamespace(qn, etag, qnSeen);
    return reloadNamespace<CZRToolsSettingsNS>(etag, &CNORVAInterface::getSettingsNamespace,
                                               &CJsonInterface::setZRToolsSettingsData,
                                               CJsonInterface::PEVRA_SETTINGS_DATA);
}

int CPEVRAMetadataInterface::syncQNToPEVRA(bool mirrorState)
{
    // The two states are compared as they stand, with no other run between
    // the writes of one: both documents are read afresh under the lock.
    const CRequestStateLock requestState;
    // Another run that keeps the request state locked past the wait's bound:
    // the states are not compared without it; the next pass tries again.
    if (requestState.failed())
        return 1;
    const auto lock = lockOperation();
    std::optional<QString> etag;
    CZRToolsSettingsNS current;
    m_dataService->getSettingsNamespace(current, etag, true);
    COperatingSystemSettingsNS manager;
    etag.reset();
    m_dataService->getZrServerSettings(manager, etag, true);
    etag.reset();
    int rc = m_dataService->syncQNToSettings(etag, mirrorState);
    if (rc != 0) {
        METADATA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Unable to sync QN to ZR Tools in NORVA"));
        return rc;
    }
    reloadNamespace<CZRToolsNS>(etag, &CNORVAInterface::getPEVRANamespace, &CJsonInterface::setZRToolsData,
                                CJsonInterface::PEVRA_DATA);
    rc = reloadNamespace<CZRToolsSettingsNS>(etag, &CNORVAInterface::getSettingsNamespace,
                                             &CJsonInterface::setZRToolsSettingsData,
                                             CJsonInterface::PEVRA_SETTINGS_DATA);
    m_store->setScheduleStatus(m_dataService->getScheduleStatus());
    return rc;
}
