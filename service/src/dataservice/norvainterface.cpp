#include "dataservice/norvainterface.h"
#include "constants/dataservice.h"
#include "dataservice/baselinedocument.h"
#include "dataservice/jsoninterface.h"
#include "dataservice/norvainterfacesupport.h"
#include "dataservice/recordmembers.h"
#include "hintent/recordfileupdate.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "zol/norvaadapter.h"

#include <QDateTime>

#include <memory>
#include <stdexcept>

namespace {
// The answer of a read or write the data service did not take.
const int kNotReached = 1;
const QString kTaskSettingsList = QStringLiteral("TaskSettings");
const QString kOperationMode = QStringLiteral("OperationMode");
const QString kLastUpdatedZolTimeStamp = QStringLiteral("LastUpdatedZolTimeStamp");
const QString kLastOperationTime = QStringLiteral("LastOperationTime");
const QString kDowngrade = QStringLiteral("Downgrade");
const QString kRewrite = QStringLiteral("Rewrite");

constexpr int kZolTimeAttempts = 3;
constexpr int kZolTimeRetrySeconds = 10;

using norvainterface::withEtag;

// A read of a namespace assigns whatever record the adapter parsed to the
// cached object; the object keeps its own class all the same.
class ClassNameKept
{
public:
    explicit ClassNameKept(CHIntent *cached) : m_cached(cached), m_name(cached ? cached->getClassName() : QString()) {}
    ~ClassNameKept()
    {
        if (m_cached)
            m_cached->setClassName(m_name);
    }
    ClassNameKept(const ClassNameKept &) = delete;
    ClassNameKept &operator=(const ClassNameKept &) = delete;

private:
    CHIntent *m_cached;
    QString m_name;
};

// Whether record holds member with exactly this type and value: an absent
// member never does, whatever its getter's default is. Doubles are compared
// exactly.
bool holdsValue(const CHIntent &record, const QString &member, const QVariant &value)
{
    const QVariant *present = record.findMemberValue(member);
    if (!present || present->userType() != value.userType())
        return false;
    if (value.userType() == QMetaType::Double)
        return present->toDouble() == value.toDouble();
    return *present == value;
}

} // namespace

CNORVAInterface::CNORVAInterface(CNORVAAdapter *adapter, bool offlineEnvironment, bool miniImageMode)
    : m_offlineEnvironment(offlineEnvironment), m_miniImageMode(miniImageMode), m_adapter(adapter)
{
    if (m_adapter) {
        m_applicationDirectory = m_adapter->applicationDirectory();
        m_settingsFile = m_adapter->addresses().settingsFile;
    }
}

CNORVAInterface::~CNORVAInterface() = default;

bool CNORVAInterface::isNamespaceKey(const QString &key)
{
    return key == PROVIDER_NAME || key == SETTINGS_NS || key == SYSTEM_INVENTORY_NS || key == SERVER_SETTINGS_NS ||
           key == QN_TASK_SETTINGS_NS || key == TASK_SETTINGS_NS || key == UPDATE_TASK_QUEUE_NS;
}

std::unique_lock<std::recursive_mutex> CNORVAInterface::lockOperations() const
{
    if (!m_adapter)
        return std::unique_lock<std::recursive_mutex>();
    return std::unique_lock<std::recursive_mutex>(m_adapter->operationMutex());
}

CHIntent *CNORVAInterface::cachedObject(const QString &key)
{
    if (key == PROVIDER_NAME)
        return &m_pevra;
    if (key == SETTINGS_NS)
        return &m_settings;
    if (key == SYSTEM_INVENTORY_NS)
        return &m_systemInventory;
    if (key == SERVER_SETTINGS_NS)
        return &m_zrServerSettings;
    if (key == QN_TASK_SETTINGS_NS)
        return &m_qnTaskSettings;
    if (key == TASK_SETTINGS_NS)
        return &m_taskSettings;
    if (key == UPDATE_TASK_QUEUE_NS)
        return &m_taskQueue;
    return nullptr;
}

const CHIntent &CNORVAInterface::namespaceOrEmpty(const QString &key)
{
    static const CHIntent empty;
    const CHIntent *cached = cachedObject(key);
    return cached ? *cached : empty;
}

// ---- loading ----

int CNORVAInterface::loadNamespace(const QString &key, std::optional<QString> &etag, bool force)
{
    const auto lock = lockOperations();
    const ClassNameKept kept(cachedObject(key));
    if (key == PROVIDER_NAME || key == SETTINGS_NS || key == SYSTEM_INVENTORY_NS)
        return loadProgramNamespace(key, etag, force);
    if (key == TASK_SETTINGS_NS)
        return loadTaskSettings(etag, force);
    if (key == SERVER_SETTINGS_NS)
        return loadServerSettings(etag, force);
    if (key == QN_TASK_SETTINGS_NS)
        return loadQNTaskSettings();
    if (key == UPDATE_TASK_QUEUE_NS)
        return loadTaskQueue(etag);
    return 0;
}

int CNORVAInterface::loadProgramNamespace(const QString &key, std::optional<QString> &etag, bool force)
{
    bool &fetched = key == PROVIDER_NAME ? m_pevraFetched
                    : key == SETTINGS_NS ? m_settingsFetched
                                         : m_systemInventoryFetched;
    if (fetched && !force)
        return 0;
    if (!m_adapter)
        return kNotReached;
    int result = withEtag(etag, [&](QString &tag) {
        if (key == PROVIDER_NAME)
            return m_adapter->getPevraNamespace(m_pevra, tag);
        if (key == SETTINGS_NS)
            return m_adapter->getSettingsNamespace(m_settings, tag);
        return m_adapter->getSystemInventory(m_systemInventory, tag);
    });
    // No content: the namespace was never written, so it is made now, from
    // the adapter's initial values (root) or from what the cache holds.
    if (result == 20) {
        result = withEtag(etag, [&](QString &tag) {
            if (key == PROVIDER_NAME) {
                CZRToolsNS initial(m_pevra);
                const int put = m_adapter->putInitialPevraData(initial, tag);
                if (put == 0)
                    m_pevra.assign(initial);
                return put;
            }
            if (key == SETTINGS_NS)
                return m_adapter->putSettingsNamespace(m_settings, tag);
            return m_adapter->putSystemInventory(m_systemInventory, tag);
        });
    }
    return settleLoad(result, fetched);
}

int CNORVAInterface::settleLoad(int result, bool &fetched)
{
    if (result == 0) {
        fetched = true;
        return 0;
    }
    // Not found: the caller registers the program's namespaces and retries.
    // Anything else gets the user the likely cause.
    if (result != 72)
        m_adapter->runStartupPrechecks();
    return result;
}

int CNORVAInterface::loadTaskSettings(std::optional<QString> &etag, bool force)
{
    if (m_taskSettingsFetched && !force)
        return 0;
    // The manager's task list goes into the program's namespace first, so
    // the read below sees it; whether that write worked is not this load's
    // concern.
    syncQNToTaskSettings();
    if (!m_adapter)
        return kNotReached;
    const int result =
        withEtag(etag, [&](QString &tag) { return m_adapter->getTaskSettings(m_taskSettings, tag); });
    return settleLoad(result, m_taskSettingsFetched);
}

int CNORVAInterface::loadServerSettings(std::optional<QString> &etag, bool force)
{
    if (m_zrServerSettingsFetched && !force)
        return 0;
    // While the manager's requests cannot apply, its document is not read;
    // the flags stay clear, so every load asks (and logs) again.
    bool stopped = false;
    if (m_miniImageMode) {
        NORVA_INTERFACE_LOG_AUDIT(CLogger::Info, QStringLiteral(" In miniiso, QN sync stopped"), CLogger::RunAudit);
        stopped = true;
    }
    if (isManagedBySkyve()) {
        NORVA_INTERFACE_LOG_AUDIT(CLogger::Info, QStringLiteral(" External Manager is EKV , QN sync stopped"),
                                  CLogger::RunAudit);
        stopped = true;
    }
    if (stopped) {
        m_zrServerSettingsFetched = false;
        m_qnNamespaceRead = false;
        return 0;
    }
    const int result = m_adapter ? withEtag(etag,
                                            [&](QString &tag) {
                                                return m_adapter->getBaselineSettings(m_zrServerSettings, tag);
                                            })
                                 : kNotReached;
    // A failed read counts as an attempt: it is not repeated until the flag
    // is cleared, and the manager's namespace counts as unread meanwhile.
    m_zrServerSettingsFetched = true;
    m_qnNamespaceRead = result == 0;
    return result;
}

int CNORVAInterface::loadQNTaskSettings()
{
    // Never read here: the request intake reads the manager's task settings.
    if (m_miniImageMode || isManagedBySkyve())
        m_qnTaskSettingsApply = false;
    else if (isManagedByQuinsar())
        m_qnTaskSettingsApply = true;
    return 0;
}

int CNORVAInterface::loadTaskQueue(std::optional<QString> &etag)
{
    if (!m_adapter)
        return kNotReached;
    // Controllers before the Vyr10 generation have no task queue.
    if (!m_adapter->isRedfish())
        return 0;
    return withEtag(etag, [&](QString &tag) { return m_adapter->getZolTaskQueue(m_taskQueue, tag); });
}

void CNORVAInterface::clearFetchedFlag(const QString &key)
{
    const auto lock = lockOperations();
    if (key == PROVIDER_NAME) {
        m_pevraFetched = false;
    } else if (key == SETTINGS_NS) {
        m_settingsFetched = false;
    } else if (key == SYSTEM_INVENTORY_NS) {
        m_systemInventoryFetched = false;
    } else if (key == SERVER_SETTINGS_NS) {
        m_zrServerSettingsFetched = false;
        m_qnNamespaceRead = false;
    }
}

bool CNORVAInterface::hasMember(const QString &key, const QString &member, std::optional<QString> &etag)
{
    const auto lock = lockOperations();
    if (loadNamespace(key, etag, false) != 0)
        return false;
    const CHIntent *cached = cachedObject(key);
    return cached && cached->hasMember(member);
}

// ---- typed reads ----

QVariant CNORVAInterface::readScalar(const QString &key, const QString &member, int type,
                                     std::optional<QString> &etag)
{
    const auto lock = lockOperations();
    if (loadNamespace(key, etag, false) != 0)
        return QVariant();
    // An empty name, an absent member or a member of another type are
    // errors of the caller's expectations, and are thrown.
    const CHIntent &record = namespaceOrEmpty(key);
    if (member.isEmpty())
        throw std::runtime_error(
            QStringLiteral("Field %1 is missing while reading from Zol").arg(member).toStdString());
    if (record.getMemberType(member) != type)
        throw std::runtime_error(
            QStringLiteral("Type mismatch when reading field %1 from Zol").arg(member).toStdString());
    const QVariant *value = record.findMemberValue(member);
    if (!value)
        throw std::runtime_error(
            QStringLiteral("Unable to read %1 from %2 name space").arg(member, key).toStdString());
    return *value;
}

int CNORVAInterface::getInt(const QString &key, const QString &member, std::optional<QString> &etag)
{
    // The low 32 bits, as the record's own int read gives them.
    return static_cast<int>(readScalar(key, member, QMetaType::LongLong, etag).toLongLong());
}

QString CNORVAInterface::getString(const QString &key, const QString &member, std::optional<QString> &etag)
{
    return readScalar(key, member, QMetaType::QString, etag).toString();
}

double CNORVAInterface::getDouble(const QString &key, const QString &member, std::optional<QString> &etag)
{
    return readScalar(key, member, QMetaType::Double, etag).toDouble();
}

bool CNORVAInterface::getBool(const QString &key, const QString &member, std::optional<QString> &etag)
{
    return readScalar(key, member, QMetaType::Bool, etag).toBool();
}

HSharedPtr CNORVAInterface::getHIntent(const QString &key, const QString &member, std::optional<QString> &etag)
{
    const auto lock = lockOperations();
    if (loadNamespace(key, etag, false) != 0)
        return HSharedPtr();
    // Copies, so the caller never holds a part of the cache.
    return CRecordMembers::detachedRecord(namespaceOrEmpty(key), member);
}

HIntentList CNORVAInterface::getHIntentList(const QString &key, const QString &member, std::optional<QString> &etag)
{
    const auto lock = lockOperations();
    if (loadNamespace(key, etag, false) != 0)
        return HIntentList();
    HIntentList copies;
    for (const HSharedPtr &entry : namespaceOrEmpty(key).getHIntentListValue(member)) {
        if (!entry)
            continue;
        const HSharedPtr copy(entry->clone());
        copy->setParent(nullptr);
        copies << copy;
    }
    return copies;
}

QStringList CNORVAInterface::getStringList(const QString &key, const QString &member, std::optional<QString> &etag)
{
    const auto lock = lockOperations();
    if (loadNamespace(key, etag, false) != 0)
        return QStringList();
    return namespaceOrEmpty(key).getStringListValue(member);
}

// ---- typed writes ----

int CNORVAInterface::writeOneMember(const QString &key, const QString &member, int typeCode, const QVariant &value,
                                    const std::function<bool(CHIntent &)> &set, std::optional<QString> &etag)
{
    const auto lock = lockOperations();
    // Under the records' update lock, as every write of the program's
    // namespaces: a whole write of another run reads the controller's copy
    // and writes it back under it, and this member must not land between.
    const CRecordFileUpdate update;
    const int loaded = loadNamespace(key, etag, false);
    if (loaded != 0)
        return loaded;
    CHIntent *cached = cachedObject(key);
    // The task queue is the controller's own and is never written.
    if (!cached || key == UPDATE_TASK_QUEUE_NS)
        return 0;
    if (value.isValid() && holdsValue(*cached, member, value))
        return 0;
    const std::unique_ptr<CHIntent> before(cached->clone());
    if (!set(*cached)) {
        // The cache holds the member with a type this write may not change:
        // sending would carry the old value, so nothing is sent.
        NORVA_INTERFACE_LOG(CLogger::Error,
                            QStringLiteral("Unable to set %1 in %2 name space").arg(member, key));
        cached->assign(*before);
        return kNotReached;
    }
    const int result = sendMember(key, *cached, member, typeCode, etag);
    // A write the data service did not take must not look unchanged to the
    // next write of the same value.
    if (result != 0)
        cached->assign(*before);
    return result;
}

int CNORVAInterface::sendMember(const QString &key, const CHIntent &cached, const QString &member, int typeCode,
                                std::optional<QString> &etag)
{
    if (!m_adapter)
        return kNotReached;
    return withEtag(etag, [&](QString &tag) {
        if (key == PROVIDER_NAME)
            return m_adapter->patchPevraNamespace(cached, member, typeCode, tag);
        if (key == SETTINGS_NS)
            return m_adapter->patchSettingsNamespace(cached, member, typeCode, tag);
        if (key == SERVER_SETTINGS_NS)
            return m_adapter->patchBaselineSettings(cached, member, typeCode, tag);
        if (key == TASK_SETTINGS_NS)
            return m_adapter->patchTaskSettings(cached, member, typeCode, tag);
        // These two are sent whole.
        if (key == SYSTEM_INVENTORY_NS)
            return m_adapter->putSystemInventory(cached, tag);
        return m_adapter->patchQNTaskSettings(cached, tag);
    });
}

int CNORVAInterface::setString(const QString &key, const QString &member, const QString &value,
                               std::optional<QString> &etag)
{
    return writeOneMember(key, member, CNORVAAdapter::StringMember, QVariant(value),
                          [&](CHIntent &r) { return CRecordMembers::setText(r, member, value); }, etag);
}

int CNORVAInterface::setInt(const QString &key, const QString &member, int value, std::optional<QString> &etag)
{
    return writeOneMember(key, member, CNORVAAdapter::IntMember, QVariant(static_cast<qlonglong>(value)),
                          [&](CHIntent &r) { return CRecordMembers::setInteger(r, member, value); }, etag);
}

int CNORVAInterface::setDouble(const QString &key, const QString &member, double value, std::optional<QString> &etag)
{
    return writeOneMember(key, member, CNORVAAdapter::DoubleMember, QVariant(value),
                          [&](CHIntent &r) { return CRecordMembers::setNumber(r, member, value); }, etag);
}

int CNORVAInterface::setBool(const QString &key, const QString &member, bool value, std::optional<QString> &etag)
{
    return writeOneMember(key, member, CNORVAAdapter::BoolMember, QVariant(value),
                          [&](CHIntent &r) { return CRecordMembers::setFlag(r, member, value); }, etag);
}

int CNORVAInterface::setHIntent(const QString &key, const QString &member, const HSharedPtr &value,
                                std::optional<QString> &etag)
{
    return writeOneMember(key, member, CNORVAAdapter::RecordMember, QVariant(),
                          [&](CHIntent &r) { return CRecordMembers::setRecord(r, member, value); }, etag);
}

int CNORVAInterface::setHIntentList(const QString &key, const QString &member, const HIntentList &value,
                                    std::optional<QString> &etag)
{
    return writeOneMember(key, member, CNORVAAdapter::RecordListMember, QVariant(),
                          [&](CHIntent &r) { return CRecordMembers::setRecordList(r, member, value); }, etag);
}

// ---- copies ----

int CNORVAInterface::getSystemInventory(CZRToolsSystemInventoryNS &out, std::optional<QString> &etag, bool force)
{
    const auto lock = lockOperations();
    loadNamespace(SYSTEM_INVENTORY_NS, etag, force);
    if (!m_systemInventoryFetched)
        return 1;
    out.assign(m_systemInventory);
    NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Reading from the System Inventory NORVA"));
    CLogger::flushAuditLog(CGlobal::globalLogger());
    return 0;
}

int CNORVAInterface::getZrServerSettings(COperatingSystemSettingsNS &out, std::optional<QString> &etag, bool force)
{
    const auto lock = lockOperations();
    const int result = loadNamespace(SERVER_SETTINGS_NS, etag, force);
    out.assign(m_zrServerSettings);
    return result;
}

int CNORVAInterface::getSettingsNamespace(CZRToolsSettingsNS &out, std::optional<QString> &etag, bool force)
{
    const auto lock = lockOperations();
    const int result = loadNamespace(SETTINGS_NS, etag, force);
    out.assign(m_settings);
    return result;
}

int CNORVAInterface::getPEVRANamespace(CZRToolsNS &out, std::optional<QString> &etag, bool force)
{
    const auto lock = lockOperations();
    const int result = loadNamespace(PROVIDER_NAME, etag, force);
    out.assign(m_pevra);
    return result;
}

int CNORVAInterface::getQNTaskSettingsNamespace(CQNTaskSettingsNS &out, std::optional<QString> &etag)
{
    const auto lock = lockOperations();
    const int result = loadNamespace(QN_TASK_SETTINGS_NS, etag, false);
    out.assign(m_qnTaskSettings);
    return result;
}

int CNORVAInterface::getTaskSettingsNamespace(CTaskSettingsNS &out, std::optional<QString> &etag)
{
    const auto lock = lockOperations();
    const int result = loadNamespace(TASK_SETTINGS_NS, etag, false);
    out.assign(m_taskSettings);
    return result;
}

HSharedPtr CNORVAInterface::getNamespaceCopy(const QString &key)
{
    const auto lock = lockOperations();
    const CHIntent *cached = cachedObject(key);
    return HSharedPtr(cached ? cached->clone() : new CHIntent());
}

// ---- whole-namespace writes ----

int CNORVAInterface::replaceAndSend(CHIntent &cached, const CHIntent &content,
                                    const std::function<int(QString &)> &send, std::optional<QString> &etag)
{
    const auto lock = lockOperations();
    const CRecordFileUpdate update;
    const std::unique_ptr<CHIntent> before(cached.clone());
    cached.assign(content);
    cached.setClassName(before->getClassName());
    const int result = m_adapter ? withEtag(etag, send) : kNotReached;
    if (result != 0)
        cached.assign(*before);
    return result;
}

int CNORVAInterface::setSystemInventory(const CZRToolsSystemInventoryNS &ns, std::optional<QString> &etag)
{
    return replaceAndSend(
        m_systemInventory, ns, [&](QString &tag) { return m_adapter->putSystemInventory(m_systemInventory, tag); },
        etag);
}

int CNORVAInterface::setSettingsNamespace(const CZRToolsSettingsNS &ns, std::optional<QString> &etag)
{
    return replaceAndSend(
        m_settings, ns, [&](QString &tag) { return m_adapter->putSettingsNamespace(m_settings, tag); }, etag);
}

int CNORVAInterface::setPEVRANamespace(const CZRToolsNS &ns, std::optional<QString> &etag)
{
    return replaceAndSend(
        m_pevra, ns, [&](QString &tag) { return m_adapter->putPevraNamespace(m_pevra, tag); }, etag);
}

int CNORVAInterface::setQNTaskSettingsNamespace(const CQNTaskSettingsNS &ns, std::optional<QString> &etag)
{
    return replaceAndSend(
        m_qnTaskSettings, ns, [&](QString &tag) { return m_adapter->patchQNTaskSettings(m_qnTaskSettings, tag); },
        etag);
}

int CNORVAInterface::setTaskSettingsNamespace(const CTaskSettingsNS &ns, std::optional<QString> &etag)
{
    return replaceAndSend(
        m_taskSettings, ns, [&](QString &tag) { return m_adapter->putTaskSettings(m_taskSettings, tag); }, etag);
}

int CNORVAInterface::clearSystemInventory()
{
    std::optional<QString> etag;
    return setSystemInventory(CZRToolsSystemInventoryNS(), etag);
}

// ---- single-purpose reads ----

int CNORVAInterface::getOperationMode(QString &out)
{
    const auto lock = lockOperations();
    std::optional<QString> etag;
    const int result = loadNamespace(SETTINGS_NS, etag, false);
    bool ok = false;
    out = m_settings.getStringValue(kOperationMode, &ok);
    if (!ok) {
        NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("operationMode is empty"));
        out.clear();
    }
    return result;
}

int CNORVAInterface::getZRPEVRAProviderType(QString &out, std::optional<QString> &etag)
{
    const auto lock = lockOperations();
    const int result = loadNamespace(PROVIDER_NAME, etag, false);
    const bool redfish = m_adapter && m_adapter->isRedfish();
    bool ok = false;
    out = m_pevra.getStringValue(redfish ? QStringLiteral("@odata.type") : QStringLiteral("Type"), &ok);
    if (!ok)
        out.clear();
    return result;
}

// ---- time ----

QString CNORVAInterface::getCurrentZolTime(std::optional<QString> &etag)
{
    // No lock of this object's own around the waits: the adapter guards each
    // read, and the progress thread must not wait 20 seconds behind them.
    if (!m_adapter)
        return QString();
    for (int attempt = 1;; ++attempt) {
        norvainterface::EtagHandOver tag(etag);
        const QString time = m_adapter->getZolDateTime(tag.text());
        tag.handOver();
        if (!time.isEmpty()) {
            NORVA_INTERFACE_LOG(
                CLogger::Info,
                QStringLiteral("Successfully retrieved the Zol DateTime, Current Zol DateTime = %1.").arg(time));
            return time;
        }
        if (attempt == kZolTimeAttempts) {
            NORVA_INTERFACE_LOG(CLogger::Error,
                                QStringLiteral("Try # %1 was unsuccessful to get the current Zol DateTime, unable get "
                                               "the current Zol DateTime after 3 attempts.")
                                    .arg(attempt));
            return QString();
        }
        NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Try # %1 was unsuccessful to get the current Zol DateTime, "
                                                          "will retry after %2 seconds again.")
                                               .arg(attempt)
                                               .arg(kZolTimeRetrySeconds));
        CGlobal::sleepMilliseconds(kZolTimeRetrySeconds * 1000);
    }
}

void CNORVAInterface::setLastUpdatedZolTimeStamp(std::optional<QString> &etag)
{
    const QString time = getCurrentZolTime(etag);
    if (time.isEmpty())
        NORVA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Unable to query current Zol time from DB"));
    if (setString(PROVIDER_NAME, kLastUpdatedZolTimeStamp, time, etag) != 0)
        NORVA_INTERFACE_LOG(CLogger::Warn, QStringLiteral("Setting Zol Last Operation Time is failed"));
    else
        NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Set Zol Last Operation Time is set to %1").arg(time));
}

int CNORVAInterface::setLastOperationTime(std::optional<QString> &etag)
{
    const QString now = CJsonInterface::currentOperationTime();
    const int result = setString(PROVIDER_NAME, kLastOperationTime, now, etag);
    if (result != 0)
        NORVA_INTERFACE_LOG(CLogger::Warn, QStringLiteral("Setting Last Operation Time is failed"));
    else
        NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Last Operation Time is set to %1").arg(now));
    return result;
}

// ---- controller facts ----

bool CNORVAInterface::isManagedBySkyve()
{
    return m_adapter && m_adapter->isManagedBySkyve();
}

bool CNORVAInterface::isManagedByQuinsar()
{
    return m_adapter && m_adapter->isManagedByQuinsar();
}

int CNORVAInterface::getZolFirmwareVersion(int &type, float &version, QString &text, bool direct)
{
    return m_adapter ? m_adapter->getZolFirmwareVersion(type, version, text, direct) : kNotReached;
}

// ---- task settings ----

int CNORVAInterface::syncQNToTaskSettings()
{
    const auto lock = lockOperations();
    std::optional<QString> etag;
    CQNTaskSettingsNS managerSettings;
    const int result = getQNTaskSettingsNamespace(managerSettings, etag);
    if (!managerSettings.validate()) {
        NORVA_INTERFACE_LOG(CLogger::Warn, QStringLiteral("Invalid data found in zrserversetting/tasksettings"));
        return result;
    }
    // An empty list is a list, whatever element kind the JSON form gave it.
    bool ok = false;
    const HIntentList tasks = CRecordMembers::recordList(managerSettings, kTaskSettingsList, &ok);
    if (!ok) {
        NORVA_INTERFACE_LOG(CLogger::Warn,
                            QStringLiteral("Unable to read TaskSettings from zrserversetting/tasksettings"));
        return result;
    }
    CTaskSettingsNS programSettings;
    programSettings.setHIntentListValue(kTaskSettingsList, tasks);
    return setTaskSettingsNamespace(programSettings, etag);
}

int CNORVAInterface::syncTaskSettingsToQN(int index)
{
    const auto lock = lockOperations();
    std::optional<QString> etag;
    CTaskSettingsNS programSettings;
    const int result = getTaskSettingsNamespace(programSettings, etag);
    programSettings.validate();
    bool ok = false;
    const HIntentList tasks = CRecordMembers::recordList(programSettings, kTaskSettingsList, &ok);
    // The whole list goes, not only the task that changed.
    if (ok && index >= 0 && index < tasks.size())
        return setHIntentList(QN_TASK_SETTINGS_NS, kTaskSettingsList, tasks, etag);
    NORVA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Nothing to sync"));
    return result;
}

// ---- the manager's baseline document ----

int CNORVAInterface::parseZrServerSettings()
{
    const auto lock = lockOperations();
    return CBaselineDocument::check(m_zrServerSettings);
}

bool CNORVAInterface::hasDowngradeAndRewrite()
{
    const auto lock = lockOperations();
    std::optional<QString> etag;
    if (hasMember(SERVER_SETTINGS_NS, kDowngrade, etag) && hasMember(SERVER_SETTINGS_NS, kRewrite, etag))
        return true;
    NORVA_INTERFACE_LOG(CLogger::Debug,
                        QStringLiteral("Downgrade or Rewrite or both parameters are not members of QN"));
    return false;
}

int CNORVAInterface::fillInstallationOptions(const CHIntent &document, const HSharedPtr &options)
{
    const auto lock = lockOperations();
    const bool bothForceMembers = hasDowngradeAndRewrite();
    if (options)
        CBaselineDocument::fillInstallationOptions(document, bothForceMembers, *options);
    return 0;
}
