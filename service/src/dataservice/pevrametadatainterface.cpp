#include "dataservice/pevrametadatainterface.h"
#include "constants/dataservice.h"
#include "dataservice/jsoninterface.h"
#include "dataservice/namespacechanges.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterfacelog.h"
#include "hintent/recordfileupdate.h"
#include "zol/norvaadapter.h"

// Routing, typed access, the whole-namespace writes and the writes of the
// request and its requestor. The namespace initialisation and the pull sync
// are in pevrametadatainterfacesync.cpp, the schedule, staging-directory,
// mode and forwarded services in pevrametadatainterfaceservices.cpp.

namespace {

// The data service's answer for a provider or namespace it does not know.
const int kNotFound = 72;
const QString kEtag = QStringLiteral("etag");
const QString kIsWriteSynced = QStringLiteral("isWriteSynced");

// The records that keep sync members of their own.
bool keepsSyncMembers(const QString &className)
{
    return className == QLatin1String(CJsonInterface::PEVRA_DATA) ||
           className == QLatin1String(CJsonInterface::PEVRA_SETTINGS_DATA) ||
           className == QLatin1String(CJsonInterface::QN_DATA);
}

} // namespace

CPEVRAMetadataInterface::CPEVRAMetadataInterface(CNORVAInterface *dataService, CJsonInterface *store, bool mode)
    : m_mode(mode), m_dataService(dataService), m_store(store)
{
}

CPEVRAMetadataInterface::~CPEVRAMetadataInterface() = default;

std::unique_lock<std::recursive_mutex> CPEVRAMetadataInterface::lockOperation() const
{
    CNORVAAdapter *adapter = m_dataService ? m_dataService->getAdapter() : nullptr;
    if (!adapter)
        return std::unique_lock<std::recursive_mutex>();
    return std::unique_lock<std::recursive_mutex>(adapter->operationMutex());
}

int CPEVRAMetadataInterface::retriedAfterRegistration(const std::function<int()> &call)
{
    int rc = call();
    if (rc == kNotFound) {
        initializeNamespaces(true);
        rc = call();
    }
    return rc;
}

void CPEVRAMetadataInterface::removeSyncMembers(CHIntent &ns)
{
    // Neither sync member is the data service's business.
    if (ns.hasMember(kEtag))
        ns.removeMember(kEtag);
    if (ns.hasMember(kIsWriteSynced))
        ns.removeMember(kIsWriteSynced);
}

int CPEVRAMetadataInterface::markNotWriteSynced(const QString &className)
{
    return m_store->setBool(className, kIsWriteSynced, false, QString(), false);
}

bool CPEVRAMetadataInterface::markedNotWriteSynced(const QString &className) const
{
    // As the store's guarded writes judge it: a record without the member
    // counts as holding a change.
    return !m_store->getBool(className, kIsWriteSynced);
}

// ---- keys ----

QString CPEVRAMetadataInterface::getClassNameForNamespace(const QString &key) const
{
    if (key == PROVIDER_NAME)
        return QString::fromLatin1(CJsonInterface::PEVRA_DATA);
    if (key == SETTINGS_NS)
        return QString::fromLatin1(CJsonInterface::PEVRA_SETTINGS_DATA);
    if (key == SYSTEM_INVENTORY_NS)
        return QString::fromLatin1(CJsonInterface::SYSTEM_INVENTORY);
    if (key == SERVER_SETTINGS_NS)
        return QString::fromLatin1(CJsonInterface::QN_DATA);
    return key;
}

bool CPEVRAMetadataInterface::isDataServiceKey(const QString &key)
{
    return key == UPDATE_TASK_QUEUE_NS || key == QN_TASK_SETTINGS_NS || key == TASK_SETTINGS_NS;
}

// ---- typed reads ----

template <typename T>
T CPEVRAMetadataInterface::readMember(const QString &key, const QString &member, RemoteRead<T> remote,
                                      LocalRead<T> local)
{
    const auto lock = lockOperation();
    std::optional<QString> etag;
    return isDataServiceKey(key) ? (m_dataService->*remote)(key, member, etag)
                                 : (m_store->*local)(getClassNameForNamespace(key), member);
}

int CPEVRAMetadataInterface::getInt(const QString &key, const QString &member)
{
    return readMember(key, member, &CNORVAInterface::getInt, &CJsonInterface::getInt);
}

QString CPEVRAMetadataInterface::getString(const QString &key, const QString &member)
{
    return readMember(key, member, &CNORVAInterface::getString, &CJsonInterface::getString);
}

double CPEVRAMetadataInterface::getNumber(const QString &key, const QString &member)
{
    return readMember(key, member, &CNORVAInterface::getDouble, &CJsonInterface::getNumber);
}

bool CPEVRAMetadataInterface::getBool(const QString &key, const QString &member)
{
    return readMember(key, member, &CNORVAInterface::getBool, &CJsonInterface::getBool);
}

HSharedPtr CPEVRAMetadataInterface::getHIntent(const QString &key, const QString &member)
{
    return readMember(key, member, &CNORVAInterface::getHIntent, &CJsonInterface::getHIntent);
}

QStringList CPEVRAMetadataInterface::getStringList(const QString &key, const QString &member)
{
    return readMember(key, member, &CNORVAInterface::getStringList, &CJsonInterface::getStringList);
}

HIntentList CPEVRAMetadataInterface::getHIntentList(const QString &key, const QString &member)
{
    return readMember(key, member, &CNORVAInterface::getHIntentList, &CJsonInterface::getHIntentList);
}

bool CPEVRAMetadataInterface::hasMember(const QString &key, const QString &member)
{
    const auto lock = lockOperation();
    return m_store->hasMember(getClassNameForNamespace(key), member);
}

// ---- typed writes ----

template <typename Remote, typename Local>
int CPEVRAMetadataInterface::writeMember(const QString &key, const char *kind, Remote remote, Local local)
{
    const auto lock = lockOperation();
    // The controller's write and the record's as one update: a whole write
    // of another run, which reads the controller's copy and writes it back,
    // never falls between them.
    const CRecordFileUpdate update;
    std::optional<QString> etag;
    const QString className = getClassNameForNamespace(key);
    const int rc = retriedAfterRegistration([&] { return remote(etag); });
    if (rc != 0)
        METADATA_INTERFACE_LOG(CLogger::Error,
                               QStringLiteral("Unable to perform set %1 in NORVA for %2").arg(QLatin1String(kind), key));
    const int result = local(className, etag.value_or(QString()), rc == 0);
    // A local change the data service has not taken must win the next pull,
    // which pushes it instead of overwriting it with the older remote copy.
    if (rc != 0 && result == 0 && keepsSyncMembers(className))
        markNotWriteSynced(className);
    return result;
}

int CPEVRAMetadataInterface::setString(const QString &key, const QString &member, const QString &value)
{
    return writeMember(
        key, "string", [&](std::optional<QString> &etag) { return m_dataService->setString(key, member, value, etag); },
        [&](const QString &className, const QString &etag, bool fromSync) {
            return m_store->setString(className, member, value, etag, fromSync);
        });
}

int CPEVRAMetadataInterface::setInt(const QString &key, const QString &member, int value)
{
    return writeMember(
        key, "integer", [&](std::optional<QString> &etag) { return m_dataService->setInt(key, member, value, etag); },
        [&](const QString &className, const QString &etag, bool fromSync) {
            return m_store->setInt(className, member, value, etag, fromSync);
        });
}

int CPEVRAMetadataInterface::setNumber(const QString &key, const QString &member, double value)
{
    return writeMember(
        key, "number", [&](std::optional<QString> &etag) { return m_dataService->setDouble(key, member, value, etag); },
        [&](const QString &className, const QString &etag, bool fromSync) {
            return m_store->setNumber(className, member, value, etag, fromSync);
        });
}

int CPEVRAMetadataInterface::setBool(const QString &key, const QString &member, bool value)
{
    return writeMember(
        key, "bool", [&](std::optional<QString> &etag) { return m_dataService->setBool(key, member, value, etag); },
        [&](const QString &className, const QString &etag, bool fromSync) {
            return m_store->setBool(className, member, value, etag, fromSync);
        });
}

int CPEVRAMetadataInterface::setHIntent(const QString &key, const QString &member, const HSharedPtr &value)
{
    return writeMember(
        key, "hintent",
        [&](std::optional<QString> &etag) { return m_dataService->setHIntent(key, member, value, etag); },
        [&](const QString &className, const QString &etag, bool fromSync) {
            return m_store->setHIntent(className, member, value, etag, fromSync);
        });
}

int CPEVRAMetadataInterface::setHIntentList(const QString &key, const QString &member, const HIntentList &value)
{
    return writeMember(
        key, "hintentlist",
        [&](std::optional<QString> &etag) { return m_dataService->setHIntentList(key, member, value, etag); },
        [&](const QString &className, const QString &etag, bool fromSync) {
            return m_store->setHIntentList(className, member, value, etag, fromSync);
        });
}

// ---- whole-namespace writes ----

template <typename Namespace>
int CPEVRAMetadataInterface::writeProgramNamespace(const Namespace &ns, const Namespace *read,
                                                   const NamespaceAccess<Namespace> &access)
{
    const auto lock = lockOperation();
    const QString recordClass = QLatin1String(access.className);
    // Held across the whole write, the controller's part included: every
    // other write of these namespaces by a run on this host (a member
    // write, another whole write, the push of a pull) takes it too, so
    // none falls between the look at a current copy and the write of it.
    const CRecordFileUpdate update;
    // What the caller changed in the copy it read, if it says what it read;
    // else all of ns.
    const std::optional<CNamespaceChanges> changes =
        read ? std::optional<CNamespaceChanges>(CNamespaceChanges(*read, ns)) : std::nullopt;
    // A record still marked not write-synced holds a change the controller
    // has not taken (an earlier write that failed, a pull that could not
    // read the controller's copy): the record goes whole, that change with
    // it. Merged into the controller's copy, it would be marked taken below
    // and lost to the next pull.
    const bool recordAhead = changes && markedNotWriteSynced(recordClass);
    // The record takes the object first, never refused, and stays marked
    // not write-synced until the data service has it too: a pull beside
    // this run that reads the data service's older copy meanwhile pushes
    // the record instead of taking the change back. A record that did not
    // take it (its file could not be written) leaves nothing saved: the
    // caller learns so, and the controller is not given a namespace the
    // agent's own record does not hold.
    Namespace local(ns);
    if (changes) {
        (m_store->*access.stored)(local);
        changes->applyTo(local);
    }
    const int written = (m_store->*access.local)(Namespace(local));
    if (written != 0)
        return written;
    const RecordBytes stored = CJsonInterface::recordFileBytes(recordClass);
    std::optional<QString> etag;
    const int rc = retriedAfterRegistration([&] {
        Namespace outgoing(ns);
        if (changes) {
            // The changes go over the controller's copy as it is now. A copy
            // the read does not give (never written, gone, unreadable, or
            // not passing its check) gets the record whole instead, as a
            // write without a merge gives it; a namespace gone answers that
            // write's 72, so the program registers again and retries.
            std::optional<QString> readEtag;
            if (!recordAhead && (m_dataService->*access.remoteRead)(outgoing, readEtag, true) == 0)
                changes->applyTo(outgoing, &local);
            else
                outgoing.assign(local);
        }
        removeSyncMembers(outgoing);
        return (m_dataService->*access.remote)(Namespace(outgoing), etag);
    });
    if (rc != 0) {
        METADATA_INTERFACE_LOG(CLogger::Error, QString::fromLatin1(access.failure));
        // The caller learns of the failure only through the marked record:
        // the next pull keeps it and the next initialisation pushes it.
        return markNotWriteSynced(recordClass);
    }
    finishNamespaceWrite(recordClass, stored, etag);
    return 0;
}

void CPEVRAMetadataInterface::finishNamespaceWrite(const QString &className, const RecordBytes &stored,
                                                   const std::optional<QString> &etag)
{
    const CRecordFileUpdate update;
    if (CJsonInterface::recordFileBytes(className) != stored) {
        // Another run's write since: a change of its own on its way (which
        // marks the record when it is through) or a pull that pushed this
        // record and took the namespace back.
        METADATA_INTERFACE_LOG(CLogger::Info, QStringLiteral("%1 was changed by another write after this one stored "
                                                             "it; its sync state is left to that write")
                                                  .arg(className));
        return;
    }
    const bool hasEtag = etag && !etag->isEmpty();
    const bool newEtag = hasEtag && m_store->getString(className, kEtag).compare(*etag, Qt::CaseInsensitive) != 0;
    if (!hasEtag)
        METADATA_INTERFACE_LOG(CLogger::Error, QStringLiteral("The ETAG value is Empty, not updated on DB"));
    else if (!newEtag)
        METADATA_INTERFACE_LOG(CLogger::Info, QStringLiteral("The ETAG value has not changed, not updated on DB"));
    m_store->setBool(className, kIsWriteSynced, true, newEtag ? *etag : QString(), false);
}

int CPEVRAMetadataInterface::storeUnlessChanged(const QString &className, const RecordBytes &seen,
                                                const std::function<int()> &store)
{
    const CRecordFileUpdate update;
    // Without the lock the comparison proves nothing, and the store would be
    // refused anyway: a failed store, logged by the caller.
    if (update.failed())
        return 1;
    if (CJsonInterface::recordFileBytes(className) != seen) {
        METADATA_INTERFACE_LOG(CLogger::Info, QStringLiteral("%1 was changed by another write while its copy was read "
                                                             "from NORVA; the older copy is not stored")
                                                  .arg(className));
        return kChangedMeanwhile;
    }
    return store();
}

int CPEVRAMetadataInterface::setSettingsNamespace(const CZRToolsSettingsNS &ns, const CZRToolsSettingsNS *read)
{
    return writeProgramNamespace<CZRToolsSettingsNS>(
        ns, read,
        {&CJsonInterface::getZRToolsSettingsNamespaceFromDB, &CJsonInterface::setZRToolsSettingsDataUnsynced,
         &CNORVAInterface::getSettingsNamespace, &CNORVAInterface::setSettingsNamespace,
         CJsonInterface::PEVRA_SETTINGS_DATA, "Unable to set ZR Tools Settings in NORVA"});
}

int CPEVRAMetadataInterface::setPEVRANamespace(const CZRToolsNS &ns, const CZRToolsNS *read)
{
    return writeProgramNamespace<CZRToolsNS>(
        ns, read,
        {&CJsonInterface::getZRToolsNamespaceFromDB, &CJsonInterface::setZRToolsDataUnsynced,
         &CNORVAInterface::getPEVRANamespace, &CNORVAInterface::setPEVRANamespace, CJsonInterface::PEVRA_DATA,
         "Unable to set ZR Tools in NORVA"});
}

int CPEVRAMetadataInterface::setSystemInventory(const CZRToolsSystemInventoryNS &ns)
{
    const auto lock = lockOperation();
    // The data service first and the record second, as for a member: the
    // inventory keeps no sync members to mark a change on its way, so a
    // record written first would be taken back by a pull beside this run
    // that read the older inventory meanwhile. Written second, the record
    // is seen changed by that pull, which leaves it. The etag is dropped.
    std::optional<QString> etag;
    const int rc = retriedAfterRegistration(
        [&] { return m_dataService->setSystemInventory(CZRToolsSystemInventoryNS(ns), etag); });
    if (rc != 0)
        METADATA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Unable to set ZR Tools System Inventory in NORVA"));
    const int stored = m_store->updateSystemInventoryFromJson(CZRToolsSystemInventoryNS(ns));
    // The status and the reports read the local record: an inventory it did
    // not take is no update either, whatever the controller took.
    return rc != 0 ? rc : stored;
}

int CPEVRAMetadataInterface::setTaskSettingsNamespace(const CTaskSettingsNS &ns)
{
    const auto lock = lockOperation();
    std::optional<QString> etag;
    const int rc =
        retriedAfterRegistration([&] { return m_dataService->setTaskSettingsNamespace(CTaskSettingsNS(ns), etag); });
    if (rc != 0)
        METADATA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Unable to set ZR Task settings in NORVA"));
    return rc;
}

int CPEVRAMetadataInterface::setQNTaskSettingsNamespace(const CQNTaskSettingsNS &ns)
{
    const auto lock = lockOperation();
    // The manager's namespace is not the program's to register: no retry.
    std::optional<QString> etag;
    const int rc = m_dataService->setQNTaskSettingsNamespace(CQNTaskSettingsNS(ns), etag);
    if (rc != 0)
        METADATA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Unable to set QN task settings in NORVA"));
    return rc;
}

int CPEVRAMetadataInterface::setQNData(const COperatingSystemSettingsNS &ns)
{
    const auto lock = lockOperation();
    return m_store->setQNData(ns, std::nullopt);
}

// ---- namespace objects ----

CZRToolsNS CPEVRAMetadataInterface::getPEVRANamespace()
{
    const auto lock = lockOperation();
    CZRToolsNS ns;
    m_store->getZRToolsNamespaceFromDB(ns);
    return ns;
}

CZRToolsSettingsNS CPEVRAMetadataInterface::getSettingsNamespace()
{
    const auto lock = lockOperation();
    CZRToolsSettingsNS ns;
    m_store->getZRToolsSettingsNamespaceFromDB(ns);
    return ns;
}

COperatingSystemSettingsNS CPEVRAMetadataInterface::getQNNamespace()
{
    const auto lock = lockOperation();
    COperatingSystemSettingsNS ns;
    m_store->getQNNamespaceFromDB(ns);
    return ns;
}

int CPEVRAMetadataInterface::getSystemInventory(CZRToolsSystemInventoryNS &out)
{
    const auto lock = lockOperation();
    return m_store->getSystemInventory(out);
}

CQNTaskSettingsNS CPEVRAMetadataInterface::getQNTaskSettingsNamespace()
{
    const auto lock = lockOperation();
    CQNTaskSettingsNS ns;
    std::optional<QString> etag;
    m_dataService->getQNTaskSettingsNamespace(ns, etag);
    return ns;
}

CTaskSettingsNS CPEVRAMetadataInterface::getTaskSettingsNamespace()
{
    const auto lock = lockOperation();
    CTaskSettingsNS ns;
    std::optional<QString> etag;
    m_dataService->getTaskSettingsNamespace(ns, etag);
    return ns;
}

// ---- etag and namespace state ----

void CPEVRAMetadataInterface::updateEtag(const QString &className, const std::optional<QString> &etag)
{
    const auto lock = lockOperation();
    if (!etag || etag->isEmpty()) {
        METADATA_INTERFACE_LOG(CLogger::Error, QStringLiteral("The ETAG value is Empty, not updated on DB"));
        return;
    }
    const QString stored = m_store->getString(className, kEtag);
    if (stored.compare(*etag, Qt::CaseInsensitive) == 0) {
        METADATA_INTERFACE_LOG(CLogger::Info, QStringLiteral("The ETAG value has not changed, not updated on DB"));
        return;
    }
    m_store->setBool(className, kIsWriteSynced, true, QString(), false);
    m_store->setString(className, kEtag, *etag, QString(), false);
}

int CPEVRAMetadataInterface::prepareNamespace(const QString &key)
{
    const auto lock = lockOperation();
    const QString className = getClassNameForNamespace(key);
    m_store->ensureRecordInitialized(className);
    std::optional<QString> etag;
    const int rc = m_dataService->loadNamespace(key, etag, false);
    if (rc != 0)
        METADATA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Unable to initialize NORVA for %1").arg(key));
    // A namespace fetched before is not read again and brings no etag.
    updateEtag(className, etag);
    return rc;
}

void CPEVRAMetadataInterface::invalidateNamespace(const QString &key)
{
    const auto lock = lockOperation();
    m_store->clearRecord(getClassNameForNamespace(key));
    m_dataService->clearFetchedFlag(key);
}

void CPEVRAMetadataInterface::clearSystemInventory()
{
    const auto lock = lockOperation();
    if (m_dataService->clearSystemInventory() != 0)
        METADATA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Unable to clear System Inventory in NORVA"));
    m_store->clearSystemInventory();
}

// ---- request, requestor and message writes ----

int CPEVRAMetadataInterface::resetRequest()
{
    const auto lock = lockOperation();
    // Not retried: a reset the data service did not take leaves the
    // settings record marked not write-synced, and the next pull pushes it.
    std::optional<QString> etag;
    if (m_dataService->resetRequest(etag) != 0)
        markNotWriteSynced(QLatin1String(CJsonInterface::PEVRA_SETTINGS_DATA));
    return m_store->resetRequest();
}

int CPEVRAMetadataInterface::updateOperationRequestor()
{
    const auto lock = lockOperation();
    std::optional<QString> etag;
    const int rc = retriedAfterRegistration([&] { return m_dataService->updateOperationRequestor(etag); });
    if (rc != 0)
        METADATA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Unable to set Operation Requestor in PEVRA NS NORVA"));
    return m_store->updateOperationRequestor(etag.value_or(QString()), rc == 0);
}

void CPEVRAMetadataInterface::setLastOperationTime()
{
    const auto lock = lockOperation();
    std::optional<QString> etag;
    retriedAfterRegistration([&] { return m_dataService->setLastOperationTime(etag); });
    updateEtag(QLatin1String(CJsonInterface::PEVRA_DATA), etag);
    m_store->setLastOperationTime();
}

int CPEVRAMetadataInterface::setAdditionalMessageIDs(const QString &messageId, const QString &messageArgs,
                                                     bool splitArgs)
{
    const auto lock = lockOperation();
    m_store->setAdditionalMessageIDs(messageId, messageArgs, splitArgs);
    return retriedAfterRegistration(
        [&] { return m_dataService->setAdditionalMessageIDs(messageId, messageArgs, splitArgs); });
}

