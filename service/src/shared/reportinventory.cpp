// The inventory section of the report: the figures of the system inventory,
// the components by kind and the components whose dependencies are missing.
#include "shared/report.h"

#include "dataservice/pevrametadatainterface.h"
#include "shared/reportinternal.h"

namespace {

const QString kInventory = QStringLiteral("CSystemInventory");
const QString kSeparator = QStringLiteral("--------------------");
const QString kLongSeparator = QString(71, QLatin1Char('-'));

const QString kIsInstallerSuccess = QStringLiteral("IsInstallerSuccess");
const QString kNodeStatus = QStringLiteral("NodeStatus");
const QString kHasFailedDependencies = QStringLiteral("HasFailedDependencies");
const QString kHasOmittedComponents = QStringLiteral("HasOmittedComponents");
const QString kRebootRequiredAfterDeploy = QStringLiteral("RebootRequiredAfterDeploy");
const QString kComponentCount = QStringLiteral("ComponentCount");
const QString kSoftwareAndDriverCount = QStringLiteral("SoftwareAndDriverComponentCount");
const QString kFirmwareCount = QStringLiteral("FirmwareComponentCount");
const QString kComponentInventory = QStringLiteral("ComponentInventory");
const QString kFailedDependencyComponents = QStringLiteral("FailedDependencyComponents");

const QString kComponentFileName = QStringLiteral("ComponentFileName");
const QString kComponentName = QStringLiteral("ComponentName");
const QString kComponentType = QStringLiteral("ComponentType");
const QString kDeploymentResult = QStringLiteral("DeploymentResult");
const QString kInstalledVersion = QStringLiteral("InstalledVersion");
const QString kPreviousInstalledVersion = QStringLiteral("PreviousInstalledVersion");
const QString kVersionInBaseline = QStringLiteral("VersionInBaseline");
const QString kRebootRequired = QStringLiteral("RebootRequired");
const QString kReasonForFailedDependency = QStringLiteral("ReasonForFailedDependency");

using reporttext::yesNo;

// Whether the system inventory has the member; a missing one is logged.
bool inventoryHas(CPEVRAMetadataInterface *metadata, const QString &member)
{
    if (metadata->hasMember(kInventory, member))
        return true;
    REPORT_LOG(CLogger::Info, QStringLiteral("Field %1 does not exist in %2 namespace").arg(member, kInventory));
    return false;
}

} // namespace

bool CReport::readInventorySummary(bool deploymentResults)
{
    CPEVRAMetadataInterface *metadata = m_metadataInterface;
    m_inventorySummary.reset(new CHIntent());
    CHIntent &summary = *m_inventorySummary;
    bool found = false;

    // Each flag becomes "Yes" or "No" in the summary when the inventory has it.
    const auto copyFlag = [&](const QString &member) {
        if (!inventoryHas(metadata, member))
            return false;
        const bool value = metadata->getBool(kInventory, member);
        summary.setString(member, yesNo(value));
        found = true;
        return value;
    };
    const auto copyCount = [&](const QString &member) {
        if (inventoryHas(metadata, member))
            summary.setInt(member, metadata->getInt(kInventory, member));
    };

    if (deploymentResults) {
        copyFlag(kIsInstallerSuccess);
        if (inventoryHas(metadata, kNodeStatus)) {
            summary.setString(kNodeStatus, metadata->getString(kInventory, kNodeStatus));
            found = true;
        }
    }
    const bool hasFailedDependencies = copyFlag(kHasFailedDependencies);
    copyFlag(kHasOmittedComponents);
    copyFlag(kRebootRequiredAfterDeploy);

    bool result = found;
    if (inventoryHas(metadata, kComponentCount)) {
        result = true;
        const int count = metadata->getInt(kInventory, kComponentCount);
        summary.setInt(kComponentCount, count);
        if (count > 0) {
            copyCount(kSoftwareAndDriverCount);
            copyCount(kFirmwareCount);
            if (inventoryHas(metadata, kComponentInventory))
                summary.setHIntentList(kComponentInventory, metadata->getHIntentList(kInventory, kComponentInventory));
        }
    }
    if (hasFailedDependencies && inventoryHas(metadata, kFailedDependencyComponents))
        summary.setHIntentList(kFailedDependencyComponents,
                               metadata->getHIntentList(kInventory, kFailedDependencyComponents));
    return result;
}

void CReport::printInventoryReport(bool deploymentResults)
{
    const CHIntent &summary = *m_inventorySummary;
    if (m_metadataInterface->hasMember(kInventory, kIsInstallerSuccess)) {
        print(QStringLiteral("\n%1").arg(kSeparator));
        print(QStringLiteral("[ INVENTORY REPORT ]"));
        print(QStringLiteral("%1\n").arg(kSeparator));
    } else {
        print(QStringLiteral("\n%1").arg(kLongSeparator));
        print(QStringLiteral("[ INVENTORY REPORT ] <The report is based on the staging results alone>"));
        print(QStringLiteral("%1\n").arg(kLongSeparator));
    }

    const auto summaryLine = [&](const QString &member) {
        if (summary.hasMember(member))
            printLine(member, summary.getString(member));
    };
    bool countRead = false;
    int componentCount = summary.getInt(kComponentCount, &countRead);
    if (!countRead)
        componentCount = 0;
    if (summary.hasMember(kComponentCount))
        printLine(kComponentCount, QString::number(componentCount));
    summaryLine(kHasFailedDependencies);
    summaryLine(kHasOmittedComponents);
    if (deploymentResults) {
        summaryLine(kIsInstallerSuccess);
        summaryLine(kNodeStatus);
    }
    summaryLine(kRebootRequiredAfterDeploy);
    if (componentCount < 1)
        return;

    int softwareAndDriverCount = 0;
    int firmwareCount = 0;
    if (!m_metadataInterface->getBool(QStringLiteral("CPEVRASettingsData"), QStringLiteral("DirectDeploy"))) {
        if (summary.hasMember(kSoftwareAndDriverCount)) {
            softwareAndDriverCount = summary.getInt(kSoftwareAndDriverCount);
            printLine(kSoftwareAndDriverCount, QString::number(softwareAndDriverCount));
        }
        if (summary.hasMember(kFirmwareCount)) {
            firmwareCount = summary.getInt(kFirmwareCount);
            printLine(kFirmwareCount, QString::number(firmwareCount));
        }
    }

    if (summary.hasMember(kComponentInventory)) {
        const HIntentList components = summary.getHIntentList(kComponentInventory);
        if (m_metadataInterface->getBool(QStringLiteral("CPEVRASettingsData"), QStringLiteral("DirectDeploy"))) {
            printComponents(QStringLiteral("Components"), components, deploymentResults);
        } else {
            HIntentList softwareAndDrivers;
            HIntentList firmware;
            splitComponentsByType(components, softwareAndDrivers, firmware);
            if (softwareAndDriverCount > 0)
                printComponents(QStringLiteral("SOFTWARE AND DRIVER COMPONENTS"), softwareAndDrivers,
                                deploymentResults);
            if (firmwareCount > 0)
                printComponents(QStringLiteral("FIRMWARE COMPONENTS"), firmware, deploymentResults);
        }
    }

    const HIntentList failed = summary.getHIntentList(kFailedDependencyComponents);
    if (failed.isEmpty())
        return;
    print(QStringLiteral("\n%1\n").arg(QStringLiteral("FAILED DEPENDENCY COMPONENTS")));
    int number = 0;
    for (const HSharedPtr &record : failed) {
        print(QStringLiteral("Component %1)\n").arg(++number));
        if (!record)
            continue;
        for (const QString &member : {kComponentFileName, kComponentName, kVersionInBaseline})
            if (record->hasMember(member))
                printLine(member, record->getString(member));
        if (!record->hasMember(kReasonForFailedDependency))
            continue;
        printLine(kReasonForFailedDependency,
                  QStringLiteral("Following components or libraries are not installed on the system"));
        for (const QString &part : record->getString(kReasonForFailedDependency).split(QLatin1Char(',')))
            printLine(QString(30, QLatin1Char(' ')), part);
    }
}

void CReport::printComponents(const QString &heading, const HIntentList &components, bool deploymentResults)
{
    print(QStringLiteral("\n%1").arg(heading));
    int number = 0;
    for (const HSharedPtr &component : components) {
        print(QStringLiteral("\nComponent %1)\n").arg(++number));
        if (!component)
            continue;
        const auto line = [&](const QString &member) {
            if (component->hasMember(member))
                printLine(member, component->getString(member));
        };
        line(kComponentFileName);
        line(kComponentName);
        if (deploymentResults)
            line(kDeploymentResult);
        line(kInstalledVersion);
        if (deploymentResults)
            line(kPreviousInstalledVersion);
        if (!component->getString(kVersionInBaseline).isEmpty())
            line(kVersionInBaseline);
        line(kRebootRequired);
    }
}

void CReport::splitComponentsByType(const HIntentList &components, HIntentList &softwareAndDrivers,
                                    HIntentList &firmware)
{
    for (const HSharedPtr &component : components) {
        if (!component)
            continue;
        const QString type = component->getString(kComponentType);
        const bool softwareOrDriver = type.compare(QLatin1String("software"), Qt::CaseInsensitive) == 0 ||
                                      type.compare(QLatin1String("driver"), Qt::CaseInsensitive) == 0;
        const bool isFirmware = type.compare(QLatin1String("firmware"), Qt::CaseInsensitive) == 0;
        if (!softwareOrDriver && !isFirmware) {
            REPORT_LOG(CLogger::Info, QStringLiteral("Component %1 is not Software or Driver or Firmware")
                                          .arg(component->getString(kComponentFileName)));
            continue;
        }
        HSharedPtr copy(new CHIntent());
        for (const QString &member : {kComponentFileName, kComponentName, kDeploymentResult, kInstalledVersion,
                                      kPreviousInstalledVersion, kRebootRequired, kVersionInBaseline})
            copy->setString(member, component->getString(member));
        (softwareOrDriver ? softwareAndDrivers : firmware) << copy;
    }
}
