// The component inventory after staging: the per-component results of a
// deploy folded into it (or a new one made of them), the check that the
// staged files are all still there, and the results that waited for a
// reboot turned into "Success" once activated.
#include "engine/zrtrelmadapter.h"

#include "constants/dataservice.h"
#include "dataservice/pevrametadatainterface.h"
#include "engine/inventorymembers.h"
#include "engine/zrtrelmadapterlog.h"
#include "hintent/hintent.h"

#include <QHash>

#include <optional>

using zrtrelmadapter::childText;

namespace {

// Elements of one component result of the install details.
const QString RESULT_NAME = QStringLiteral("ComponentName");
const QString RESULT_DESCRIPTION = QStringLiteral("ComponentDescription");
const QString RESULT_INSTALLED_VERSION = QStringLiteral("InstalledVersion");
const QString RESULT_PREVIOUS_VERSION = QStringLiteral("PreviousVersion");
const QString RESULT_CODE = QStringLiteral("ResultCode");
const QString RESULT_SUCCESS = QStringLiteral("IsComponentSuccess");
const QString RESULT_RETURN_CODE = QStringLiteral("ComponentReturnCode");

const QString OWN_COMPONENT_SETTING = QStringLiteral("PEVRACompName");
const QString NOT_SELECTED = QStringLiteral("ComponentNotSelectedForDeploy");
const QString SUCCESS = QStringLiteral("Success");
const QString REBOOT_PENDING[] = {QStringLiteral("SuccessRebootRequired"),
                                  QStringLiteral("Success, reboot required to activate new version")};
const QString NO_INVENTORY = QStringLiteral("Failed to read ComponentInventory from systeminventory");

// The timing and size members copied from a result under their own names.
const QString *const COPIED_AS_IS[] = {&COMPONENT_SIZE, &COMPONENT_INSTALL_TIME, &COMPONENT_START_TIME,
                                       &COMPONENT_END_TIME};

void logEntry(const char *operation)
{
    ZRTRELM_ADAPTER_LOG(CLogger::Info,
                        QStringLiteral("In CZRTRELMAdapter::%1():%2\n").arg(QLatin1String(operation), QString()));
}

QString versionOrNotInstalled(const HSharedPtr &result, const QString &element)
{
    const QString version = childText(result, element);
    return version.isEmpty() ? NOT_INSTALLED : version;
}

// A result without IsComponentSuccess counts as failed.
bool succeeded(const HSharedPtr &result)
{
    bool ok = false;
    const bool success = result ? result->getBoolValue(RESULT_SUCCESS, &ok) : false;
    return ok && success;
}

void logSuccessFlag(const QString &name, bool success)
{
    ZRTRELM_ADAPTER_LOG(CLogger::Info,
                        QStringLiteral("Component %1 IsComponentSuccess flag is %2").arg(name).arg(success ? 1 : 0));
}

bool isRebootPending(const HSharedPtr &entry)
{
    const QString result = childText(entry, DEPLOYMENT_RESULT);
    for (const QString &pending : REBOOT_PENDING) {
        if (result.compare(pending, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The inventory entries; none when the member is missing or empty.
HIntentList inventoryOf(const CHIntent &systemInventory)
{
    bool ok = false;
    const HIntentList entries = systemInventory.getHIntentListValue(COMPONENT_INVENTORY, &ok);
    return ok ? entries : HIntentList();
}

// The inventory stored back as copies of its own, and the failed
// components when there are any (an earlier list stays otherwise).
bool storeInventory(CHIntent &systemInventory, const HIntentList &entries, const QStringList &failed)
{
    const bool stored = systemInventory.setHIntentListValue(COMPONENT_INVENTORY, entries, true);
    if (!failed.isEmpty())
        systemInventory.setStringListValue(FAILED_COMPONENTS, failed);
    return stored;
}

} // namespace

void CZRTRELMAdapter::mergeDeploymentResults(const HIntentList &results, CHIntent &systemInventory)
{
    QHash<QString, int> positions;
    for (int i = 0; i < results.size(); ++i)
        positions.insert(childText(results.at(i), RESULT_NAME), i);

    const HIntentList entries = inventoryOf(systemInventory);
    if (entries.isEmpty()) {
        ZRTRELM_ADAPTER_LOG(CLogger::Error, NO_INVENTORY);
        return;
    }
    HIntentList merged;
    QStringList failed;
    std::optional<QString> ownComponent; // read once, when first needed
    for (const HSharedPtr &stored : entries) {
        if (!stored)
            continue;
        HSharedPtr entry(new CHIntent(*stored));
        entry->setParent(nullptr);
        const QString fileName = childText(entry, COMPONENT_FILE_NAME);
        const auto found = positions.constFind(fileName);
        if (found == positions.constEnd()) {
            if (!ownComponent)
                ownComponent = settingText(PROVIDER_NAME, OWN_COMPONENT_SETTING);
            if (fileName.compare(*ownComponent, Qt::CaseInsensitive) != 0)
                entry->setStringValue(DEPLOYMENT_RESULT, NOT_SELECTED);
            merged << entry;
            continue;
        }
        const HSharedPtr &result = results.at(found.value());
        entry->setStringValue(PREVIOUS_INSTALLED_VERSION, versionOrNotInstalled(result, RESULT_PREVIOUS_VERSION));
        entry->setStringValue(INSTALLED_VERSION_MEMBER, versionOrNotInstalled(result, RESULT_INSTALLED_VERSION));
        const bool success = succeeded(result);
        if (!success)
            failed << fileName;
        logSuccessFlag(fileName, success);
        entry->setStringValue(DEPLOYMENT_RESULT, childText(result, RESULT_RETURN_CODE));
        for (const QString *member : COPIED_AS_IS)
            entry->setStringValue(*member, childText(result, *member));
        merged << entry;
    }
    storeInventory(systemInventory, merged, failed);
}

void CZRTRELMAdapter::createDeploymentInventory(const HIntentList &results, CHIntent &systemInventory)
{
    HIntentList inventory;
    QStringList failed;
    for (const HSharedPtr &result : results) {
        const QString name = childText(result, RESULT_NAME);
        HSharedPtr entry(new CHIntent());
        entry->setStringValue(COMPONENT_FILE_NAME, name);
        entry->setStringValue(COMPONENT_NAME, childText(result, RESULT_DESCRIPTION));
        entry->setStringValue(INSTALLED_VERSION_MEMBER, versionOrNotInstalled(result, RESULT_INSTALLED_VERSION));
        entry->setStringValue(PREVIOUS_INSTALLED_VERSION, versionOrNotInstalled(result, RESULT_PREVIOUS_VERSION));
        bool ok = false;
        const int code = result ? result->getInt(RESULT_CODE, &ok) : 0;
        entry->setStringValue(REBOOT_REQUIRED_MEMBER, ok && code == 1 ? QStringLiteral("Yes") : QStringLiteral("No"));
        entry->setStringValue(DEPLOYMENT_RESULT, childText(result, RESULT_RETURN_CODE));
        entry->setStringValue(COMPONENT_TYPE, QString());
        entry->setStringValue(VERSION_IN_BASELINE, QString());
        const bool success = succeeded(result);
        if (!success)
            failed << name;
        logSuccessFlag(name, success);
        inventory << entry;
    }
    storeInventory(systemInventory, inventory, failed);
}

int CZRTRELMAdapter::compareComponents(const CHIntent &systemInventory, const QStringList &skipList)
{
    logEntry("compareComponents");
    const HIntentList entries = inventoryOf(systemInventory);
    if (entries.isEmpty()) {
        ZRTRELM_ADAPTER_LOG(CLogger::Info, NO_INVENTORY);
        return 1;
    }
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("Getting component names from the system inventory"));
    const QStringList staged = zrtrelmadapter::entryNames(m_stagingDirectory);
    for (const HSharedPtr &entry : entries) {
        const QString fileName = childText(entry, COMPONENT_FILE_NAME);
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("component names :%1\n").arg(fileName));
        if (skipList.contains(fileName, Qt::CaseInsensitive)) {
            ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("Skipping component since it is present in exclusion list\n"));
            continue;
        }
        if (!staged.contains(fileName, Qt::CaseInsensitive)) {
            ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("one or more components are missing in staging directory\n"));
            return 1;
        }
    }
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("all the components are present in staging directory\n"));
    return 0;
}

int CZRTRELMAdapter::updateActivationResults(CHIntent &systemInventory, bool convertAll)
{
    logEntry("updateActivationResults");
    systemInventory.setStringValue(NODE_STATUS, SUCCESS);
    const HIntentList entries = inventoryOf(systemInventory);
    if (entries.isEmpty()) {
        ZRTRELM_ADAPTER_LOG(CLogger::Info, NO_INVENTORY);
        return 1;
    }
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("Component Inventory is getting updated after activation\n"));
    // Outside offline mode a verify run has named what still waits for its
    // reboot; those entries keep their result.
    const bool everyPending = convertAll || m_offlineMode;
    HIntentList updated;
    bool changed = false;
    for (const HSharedPtr &stored : entries) {
        if (!stored)
            continue;
        HSharedPtr entry(new CHIntent(*stored));
        entry->setParent(nullptr);
        if (isRebootPending(entry)
            && (everyPending || !m_needsInstallNames.contains(childText(entry, COMPONENT_FILE_NAME)))) {
            entry->setStringValue(DEPLOYMENT_RESULT, SUCCESS);
            changed = true;
        }
        updated << entry;
    }
    const bool stored = storeInventory(systemInventory, updated, QStringList());
    if (!everyPending)
        return stored ? 0 : 1;
    return changed ? 0 : 1;
}
