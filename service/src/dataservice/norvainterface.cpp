#include "dataservice/norvainterface.h"
#include "constants/dataservice.h"
#include "dataservice/jsoninterface.h"
#include "zol/norvaadapter.h"

// Until the data-service work lands, every operation answers as it would
// with the data service out of reach, and nothing is sent: a failed load is
// 1, reads give their type's default, writes to a cached namespace give 1,
// keys without a cached object give 0.

namespace {
// The answer of a read or write the data service did not take.
const int kNotReached = 1;
} // namespace

CNORVAInterface::CNORVAInterface(CNORVAAdapter *adapter, bool offlineEnvironment, bool miniImageMode)
    : m_offlineEnvironment(offlineEnvironment), m_miniImageMode(miniImageMode), m_adapter(adapter)
{
    if (adapter) {
        m_applicationDirectory = adapter->applicationDirectory();
        m_settingsFile = adapter->addresses().settingsFile;
    }
}

CNORVAInterface::~CNORVAInterface() = default;

bool CNORVAInterface::isNamespaceKey(const QString &key)
{
    return key == PROVIDER_NAME || key == SETTINGS_NS || key == SYSTEM_INVENTORY_NS || key == SERVER_SETTINGS_NS ||
           key == QN_TASK_SETTINGS_NS || key == TASK_SETTINGS_NS || key == UPDATE_TASK_QUEUE_NS;
}

// ---- loading ----

int CNORVAInterface::loadNamespace(const QString &key, std::optional<QString> &, bool)
{
    // Placeholder: the data-service work fills this ("qntasksettings" never reads).
    return isNamespaceKey(key) && key != QN_TASK_SETTINGS_NS ? kNotReached : 0;
}

void CNORVAInterface::clearFetchedFlag(const QString &)
{
    // Placeholder: the data-service work fills this.
}

bool CNORVAInterface::hasMember(const QString &, const QString &, std::optional<QString> &)
{
    return false; // Placeholder: the data-service work fills this.
}

// ---- typed reads ----

int CNORVAInterface::getInt(const QString &, const QString &, std::optional<QString> &)
{
    return 0; // Placeholder: the data-service work fills this.
}

QString CNORVAInterface::getString(const QString &, const QString &, std::optional<QString> &)
{
    return QString(); // Placeholder: the data-service work fills this.
}

double CNORVAInterface::getDouble(const QString &, const QString &, std::optional<QString> &)
{
    return 0.0; // Placeholder: the data-service work fills this.
}

bool CNORVAInterface::getBool(const QString &, const QString &, std::optional<QString> &)
{
    return false; // Placeholder: the data-service work fills this.
}

HSharedPtr CNORVAInterface::getHIntent(const QString &, const QString &, std::optional<QString> &)
{
    return HSharedPtr(); // Placeholder: the data-service work fills this.
}

HIntentList CNORVAInterface::getHIntentList(const QString &, const QString &, std::optional<QString> &)
{
    return HIntentList(); // Placeholder: the data-service work fills this.
}

QStringList CNORVAInterface::getStringList(const QString &, const QString &, std::optional<QString> &)
{
    return QStringList(); // Placeholder: the data-service work fills this.
}

// ---- typed writes ----

int CNORVAInterface::setString(const QString &key, const QString &, const QString &, std::optional<QString> &)
{
    return isNamespaceKey(key) ? kNotReached : 0; // Placeholder: the data-service work fills this.
}

int CNORVAInterface::setInt(const QString &key, const QString &, int, std::optional<QString> &)
{
    return isNamespaceKey(key) ? kNotReached : 0; // Placeholder: the data-service work fills this.
}

int CNORVAInterface::setDouble(const QString &key, const QString &, double, std::optional<QString> &)
{
    return isNamespaceKey(key) ? kNotReached : 0; // Placeholder: the data-service work fills this.
}

int CNORVAInterface::setBool(const QString &key, const QString &, bool, std::optional<QString> &)
{
    return isNamespaceKey(key) ? kNotReached : 0; // Placeholder: the data-service work fills this.
}

int CNORVAInterface::setHIntent(const QString &key, const QString &, const HSharedPtr &, std::optional<QString> &)
{
    return isNamespaceKey(key) ? kNotReached : 0; // Placeholder: the data-service work fills this.
}

int CNORVAInterface::setHIntentList(const QString &key, const QString &, const HIntentList &,
                                    std::optional<QString> &)
{
    return isNamespaceKey(key) ? kNotReached : 0; // Placeholder: the data-service work fills this.
}

// ---- copies ----

int CNORVAInterface::getSystemInventory(CZRToolsSystemInventoryNS &, std::optional<QString> &, bool)
{
    return kNotReached; // Placeholder: the data-service work fills this.
}

int CNORVAInterface::getZrServerSettings(COperatingSystemSettingsNS &, std::optional<QString> &, bool)
{
    return kNotReached; // Placeholder: the data-service work fills this.
}

int CNORVAInterface::getSettingsNamespace(CZRToolsSettingsNS &, std::optional<QString> &, bool)
{
    return kNotReached; // Placeholder: the data-service work fills this.
}

int CNORVAInterface::getPEVRANamespace(CZRToolsNS &, std::optional<QString> &, bool)
{
    return kNotReached; // Placeholder: the data-service work fills this.
}

int CNORVAInterface::getQNTaskSettingsNamespace(CQNTaskSettingsNS &, std::optional<QString> &)
{
    return 0; // Placeholder: the data-service work fills this (this key never reads).
}

int CNORVAInterface::getTaskSettingsNamespace(CTaskSettingsNS &, std::optional<QString> &)
{
    return kNotReached; // Placeholder: the data-service work fills this.
}

HSharedPtr CNORVAInterface::getNamespaceCopy(const QString &)
{
    return HSharedPtr(new CHIntent()); // Placeholder: the data-service work fills this.
}

// ---- whole-namespace writes ----

int CNORVAInterface::setSystemInventory(const CZRToolsSystemInventoryNS &, std::optional<QString> &)
{
    return kNotReached; // Placeholder: the data-service work fills this.
}

int CNORVAInterface::setSettingsNamespace(const CZRToolsSettingsNS &, std::optional<QString> &)
{
    return kNotReached; // Placeholder: the data-service work fills this.
}

int CNORVAInterface::setPEVRANamespace(const CZRToolsNS &, std::optional<QString> &)
{
    return kNotReached; // Placeholder: the data-service work fills this.
}

int CNORVAInterface::setQNTaskSettingsNamespace(const CQNTaskSettingsNS &, std::optional<QString> &)
{
    return kNotReached; // Placeholder: the data-service work fills this.
}

int CNORVAInterface::setTaskSettingsNamespace(const CTaskSettingsNS &, std::optional<QString> &)
{
    return kNotReached; // Placeholder: the data-service work fills this.
}

int CNORVAInterface::clearSystemInventory()
{
    return kNotReached; // Placeholder: the data-service work fills this.
}

// ---- single-purpose reads ----

int CNORVAInterface::getOperationMode(QString &out)
{
    out.clear(); // Placeholder: the data-service work fills this.
    return kNotReached;
}

int CNORVAInterface::getZRPEVRAProviderType(QString &out, std::optional<QString> &)
{
    out.clear(); // Placeholder: the data-service work fills this.
    return kNotReached;
}

// ---- time ----

QString CNORVAInterface::getCurrentZolTime(std::optional<QString> &)
{
    return QString(); // Placeholder: the data-service work fills this.
}

void CNORVAInterface::setLastUpdatedZolTimeStamp(std::optional<QString> &)
{
    // Placeholder: the data-service work fills this.
}

int CNORVAInterface::setLastOperationTime(std::optional<QString> &)
{
    return kNotReached; // Placeholder: the data-service work fills this.
}

// ---- controller facts ----

bool CNORVAInterface::isManagedBySkyve()
{
    return false; // Placeholder: the data-service work fills this.
}

bool CNORVAInterface::isManagedByQuinsar()
{
    return false; // Placeholder: the data-service work fills this.
}

int CNORVAInterface::getZolFirmwareVersion(int &, float &, QString &, bool)
{
    return kNotReached; // Placeholder: the data-service work fills this.
}

// ---- task settings ----

int CNORVAInterface::syncQNToTaskSettings()
{
    return 0; // Placeholder: the data-service work fills this.
}

int CNORVAInterface::syncTaskSettingsToQN(int)
{
    return kNotReached; // Placeholder: the data-service work fills this.
}

// ---- the manager's baseline document ----

int CNORVAInterface::parseZrServerSettings()
{
    return 0; // Placeholder: the data-service work fills this (an empty document is understood).
}

bool CNORVAInterface::hasDowngradeAndRewrite()
{
    return false; // Placeholder: the data-service work fills this.
}

int CNORVAInterface::fillInstallationOptions(const CHIntent &, const HSharedPtr &)
{
    return 0; // Placeholder: the data-service work fills this.
}
