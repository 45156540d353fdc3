#include "dataservice/pevrametadatainterface.h"
#include "constants/dataservice.h"
#include "dataservice/jsoninterface.h"
#include "dataservice/norvainterface.h"

// The local half (the routing, the typed reads and writes of the records,
// the namespace objects from the records, the store's schedule queries) is
// in place; the data-service half answers through CNORVAInterface, and the
// operations marked as placeholders answer as they would with the data
// service out of reach.

namespace {
// The answer of an operation whose data-service part did not happen.
const int kNotReached = 1;
} // namespace

CPEVRAMetadataInterface::CPEVRAMetadataInterface(CNORVAInterface *dataService, CJsonInterface *store, bool mode)
    : m_mode(mode), m_dataService(dataService), m_store(store)
{
}

CPEVRAMetadataInterface::~CPEVRAMetadataInterface() = default;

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
    return m_store->hasMember(getClassNameForNamespace(key), member);
}

// ---- typed writes ----

template <typename Remote, typename Local>
int CPEVRAMetadataInterface::writeMember(Remote remote, Local local)
{
    std::optional<QString> etag;
    const int rc = remote(etag);
    // Placeholder: the metadata work adds the not-found registration and retry, and the ERROR entry.
    return local(etag.value_or(QString()), rc == 0);
}

int CPEVRAMetadataInterface::setString(const QString &key, const QString &member, const QString &value)
{
    return writeMember([&](std::optional<QString> &etag) { return m_dataService->setString(key, member, value, etag); },
                       [&](const QString &etag, bool fromSync) {
                           return m_store->setString(getClassNameForNamespace(key), member, value, etag, fromSync);
                       });
}

int CPEVRAMetadataInterface::setInt(const QString &key, const QString &member, int value)
{
    return writeMember([&](std::optional<QString> &etag) { return m_dataService->setInt(key, member, value, etag); },
                       [&](const QString &etag, bool fromSync) {
                           return m_store->setInt(getClassNameForNamespace(key), member, value, etag, fromSync);
                       });
}

int CPEVRAMetadataInterface::setNumber(const QString &key, const QString &member, double value)
{
    return writeMember([&](std::optional<QString> &etag) { return m_dataService->setDouble(key, member, value, etag); },
                       [&](const QString &etag, bool fromSync) {
                           return m_store->setNumber(getClassNameForNamespace(key), member, value, etag, fromSync);
                       });
}

int CPEVRAMetadataInterface::setBool(const QString &key, const QString &member, bool value)
{
    return writeMember([&](std::optional<QString> &etag) { return m_dataService->setBool(key, member, value, etag); },
                       [&](const QString &etag, bool fromSync) {
                           return m_store->setBool(getClassNameForNamespace(key), member, value, etag, fromSync);
                       });
}

int CPEVRAMetadataInterface::setHIntent(const QString &key, const QString &member, const HSharedPtr &value)
{
    return writeMember(
        [&](std::optional<QString> &etag) { return m_dataService->setHIntent(key, member, value, etag); },
        [&](const QString &etag, bool fromSync) {
            return m_store->setHIntent(getClassNameForNamespace(key), member, value, etag, fromSync);
        });
}

int CPEVRAMetadataInterface::setHIntentList(const QString &key, const QString &member, const HIntentList &value)
{
    return writeMember(
        [&](std::optional<QString> &etag) { return m_dataService->setHIntentList(key, member, value, etag); },
        [&](const QString &etag, bool fromSync) {
            return m_store->setHIntentList(getClassNameForNamespace(key), member, value, etag, fromSync);
        });
}

// ---- whole-namespace writes ----

int CPEVRAMetadataInterface::setSettingsNamespace(const CZRToolsSettingsNS &)
{
    return kNotReached; // Placeholder: the metadata work fills this.
}

int CPEVRAMetadataInterface::setPEVRANamespace(const CZRToolsNS &)
{
    return kNotReached; // Placeholder: the metadata work fills this.
}

int CPEVRAMetadataInterface::setSystemInventory(const CZRToolsSystemInventoryNS &)
{
    return kNotReached; // Placeholder: the metadata work fills this.
}

int CPEVRAMetadataInterface::setTaskSettingsNamespace(const CTaskSettingsNS &)
{
    return kNotReached; // Placeholder: the metadata work fills this.
}

int CPEVRAMetadataInterface::setQNTaskSettingsNamespace(const CQNTaskSettingsNS &)
{
    return kNotReached; // Placeholder: the metadata work fills this.
}

int CPEVRAMetadataInterface::setQNData(const COperatingSystemSettingsNS &ns)
{
    return m_store->setQNData(ns, std::nullopt);
}

// ---- namespace objects ----

CZRToolsNS CPEVRAMetadataInterface::getPEVRANamespace()
{
    CZRToolsNS ns;
    m_store->getZRToolsNamespaceFromDB(ns);
    return ns;
}

CZRToolsSettingsNS CPEVRAMetadataInterface::getSettingsNamespace()
{
    CZRToolsSettingsNS ns;
    m_store->getZRToolsSettingsNamespaceFromDB(ns);
    return ns;
}

COperatingSystemSettingsNS CPEVRAMetadataInterface::getQNNamespace()
{
    COperatingSystemSettingsNS ns;
    m_store->getQNNamespaceFromDB(ns);
    return ns;
}

int CPEVRAMetadataInterface::getSystemInventory(CZRToolsSystemInventoryNS &out)
{
    return m_store->getSystemInventory(out);
}

CQNTaskSettingsNS CPEVRAMetadataInterface::getQNTaskSettingsNamespace()
{
    CQNTaskSettingsNS ns;
    std::optional<QString> etag;
    m_dataService->getQNTaskSettingsNamespace(ns, etag);
    return ns;
}

CTaskSettingsNS CPEVRAMetadataInterface::getTaskSettingsNamespace()
{
    CTaskSettingsNS ns;
    std::optional<QString> etag;
    m_dataService->getTaskSettingsNamespace(ns, etag);
    return ns;
}

// ---- etag and namespace state ----

void CPEVRAMetadataInterface::updateEtag(const QString &, const std::optional<QString> &)
{
    // Placeholder: the metadata work fills this.
}

int CPEVRAMetadataInterface::prepareNamespace(const QString &)
{
    return kNotReached; // Placeholder: the metadata work fills this.
}

void CPEVRAMetadataInterface::invalidateNamespace(const QString &)
{
    // Placeholder: the metadata work fills this.
}

void CPEVRAMetadataInterface::clearSystemInventory()
{
    // Placeholder: the metadata work fills this.
}

// ---- request, requestor and message writes ----

int CPEVRAMetadataInterface::resetRequest()
{
    return kNotReached; // Placeholder: the metadata work fills this.
}

int CPEVRAMetadataInterface::updateOperationRequestor()
{
    return kNotReached; // Placeholder: the metadata work fills this.
}

void CPEVRAMetadataInterface::setLastOperationTime()
{
    // Placeholder: the metadata work fills this.
}

int CPEVRAMetadataInterface::setAdditionalMessageIDs(const QString &, const QString &, bool)
{
    return kNotReached; // Placeholder: the metadata work fills this.
}

// ---- namespace initialisation and pull sync ----

int CPEVRAMetadataInterface::initializeNamespaces(bool)
{
    return kNotReached; // Placeholder: the metadata work fills this.
}

int CPEVRAMetadataInterface::readInitialValues(const QString &, CHIntent &)
{
    return kNotReached; // Placeholder: the metadata work fills this.
}

QString CPEVRAMetadataInterface::getZRPEVRAProviderType(std::optional<QString> &)
{
    return QString(); // Placeholder: the metadata work fills this.
}

int CPEVRAMetadataInterface::syncFromNORVA(bool, bool, bool, bool)
{
    return kNotReached; // Placeholder: the metadata work fills this.
}

int CPEVRAMetadataInterface::syncFromNORVAToDB(bool, bool)
{
    return kNotReached; // Placeholder: the metadata work fills this (the inventory never fetched).
}

int CPEVRAMetadataInterface::syncPEVRAToQN(bool, bool)
{
    return kNotReached; // Placeholder: the metadata work fills this.
}

int CPEVRAMetadataInterface::syncQNToPEVRA(bool)
{
    return kNotReached; // Placeholder: the metadata work fills this.
}

int CPEVRAMetadataInterface::readQNTaskSettings()
{
    return kNotReached; // Placeholder: the metadata work fills this.
}

// ---- schedule ----

int CPEVRAMetadataInterface::getScheduleStatus()
{
    return m_store->getScheduleState();
}

bool CPEVRAMetadataInterface::isScheduleActive()
{
    return m_store->isScheduleActive();
}

QString CPEVRAMetadataInterface::scheduleStateToString(int code) const
{
    return CJsonInterface::scheduleStateToString(code);
}

QString CPEVRAMetadataInterface::scheduleStatusToString()
{
    return m_store->scheduleStatusToString();
}

QString CPEVRAMetadataInterface::getScheduleOptions()
{
    return m_store->getScheduleOptions();
}

QString CPEVRAMetadataInterface::getScheduledDateTime()
{
    return m_store->getScheduledDateTime(); // Placeholder: the metadata work adds the ERROR entry for an empty text.
}

void CPEVRAMetadataInterface::setScheduleStatus(int)
{
    // Placeholder: the metadata work fills this.
}

QString CPEVRAMetadataInterface::getCurrentZolTime()
{
    return QString(); // Placeholder: the metadata work fills this.
}

// ---- staging directory ----

bool CPEVRAMetadataInterface::getStagingDirectory(QString &)
{
    return false; // Placeholder: the metadata work fills this.
}

void CPEVRAMetadataInterface::validateStagingDirectory()
{
    // Placeholder: the metadata work fills this.
}

// ---- requests and modes ----

QString CPEVRAMetadataInterface::getOperationMode()
{
    return QString(); // Placeholder: the metadata work fills this.
}

int CPEVRAMetadataInterface::refreshUpdateMode()
{
    return m_dataService->refreshUpdateMode(); // Placeholder: the metadata work adds the ERROR entry for 1.
}

int CPEVRAMetadataInterface::getUpdateMode()
{
    return m_dataService->getUpdateMode();
}

bool CPEVRAMetadataInterface::hasTaskQueueEntries()
{
    return m_dataService->hasTaskQueueEntries();
}

bool CPEVRAMetadataInterface::isZolQueuedUpdateMode()
{
    return m_dataService->isZolQueuedUpdateMode();
}

QStringList CPEVRAMetadataInterface::getMessageIDs(const HIntentList &list) const
{
    return CJsonInterface::collectMessageIDs(list);
}

// ---- forwarded services ----

int CPEVRAMetadataInterface::checkMinimumZolFirmware()
{
    return kNotReached; // Placeholder: the adapter work fills this.
}

void CPEVRAMetadataInterface::setZolCredentials(QString, QString)
{
    // Placeholder: the adapter work fills this.
}

int CPEVRAMetadataInterface::storeZolCredentials(QString, QString)
{
    return kNotReached; // Placeholder: the adapter work fills this.
}

void CPEVRAMetadataInterface::reloadZolCredentials()
{
    // Placeholder: the adapter work fills this.
}

int CPEVRAMetadataInterface::removeZolCredentials()
{
    return kNotReached; // Placeholder: the adapter work fills this.
}

int CPEVRAMetadataInterface::getZolFirmwareVersion(int &type, float &version, bool direct)
{
    QString text;
    return m_dataService->getZolFirmwareVersion(type, version, text, direct);
}

bool CPEVRAMetadataInterface::isManagedBySkyve()
{
    return m_dataService->isManagedBySkyve();
}

bool CPEVRAMetadataInterface::isManagedByQuinsar()
{
    return m_dataService->isManagedByQuinsar();
}

int CPEVRAMetadataInterface::gatherOfflineLogs(QString stagingDirectory, QString label)
{
    return m_dataService->gatherOfflineLogs(stagingDirectory, label);
}

int CPEVRAMetadataInterface::writeLogChunksToBlob(int count, const QString &stagingDirectory,
                                                  const QString &archivePath, const QStringList &keys)
{
    return m_dataService->writeLogChunksToBlob(count, stagingDirectory, archivePath, keys);
}

void CPEVRAMetadataInterface::revertLogChunkCount()
{
    m_dataService->revertLogChunkCount();
}

int CPEVRAMetadataInterface::parseZrServerSettings()
{
    return m_dataService->parseZrServerSettings();
}

void CPEVRAMetadataInterface::syncQNToTaskSettings()
{
    m_dataService->syncQNToTaskSettings();
}

int CPEVRAMetadataInterface::syncTaskSettingsToQN(int index)
{
    return m_dataService->syncTaskSettingsToQN(index);
}

bool CPEVRAMetadataInterface::isQNDataNewlyInitialized()
{
    return m_store->isQNDataNewlyInitialized();
}
