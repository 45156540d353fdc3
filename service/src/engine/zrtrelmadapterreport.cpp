// The manager's combined report: which components still need installing,
// their types, the failed dependencies, and the component inventory of the
// system-inventory record made from them.
#include "engine/zrtrelmadapter.h"

#include "constants/messagecode.h"
#include "constants/trelminput.h"
#include "engine/inventorymembers.h"
#include "engine/zrtrelmadapterlog.h"
#include "hintent/hintent.h"
#include "platform/directoryhandle.h"
#include "platform/namefilters.h"
#include "platform/systempath.h"

#include <QHash>

using zrtrelmadapter::childText;
using zrtrelmadapter::joinPath;

namespace {

// readCombinedReport picks one of the two patterns by m_newLayout and uses it for both directories
// it may search.
const QString REPORT_PATTERN = QStringLiteral("TRELM_Combined_Report*.xml");
const QString REPORT_PATTERN_OLD = QStringLiteral("ZRTRELM_Combined_Report*.xml");

// Elements of the report.
const QString UPDATE_REPORT = QStringLiteral("updatetobeappliedreport");
// Both the update section and the failed dependency section hold an element of this name, so each
// path through the report starts with its own section name.
const QString SYSTEM = QStringLiteral("system");
const QString NEEDS_INSTALL = QStringLiteral("needs_install");
const QString COMPONENT = QStringLiteral("component");
const QString INVENTORY_REPORT = QStringLiteral("inventoryreport");
const QString FAILED_DEPENDENCY_REPORT = QStringLiteral("faileddependencyreport");
const QString NAME = QStringLiteral("name");
const QString FILE_NAME = QStringLiteral("filename");
const QString VERSION = QStringLiteral("version");
const QString INSTALLED_VERSION = QStringLiteral("installedversion");
const QString REBOOT_REQUIRED = QStringLiteral("reboot_required");
const QString TYPE_OF_COMPONENT = QStringLiteral("typeofcomponent");
const QString HAS_FAILED_DEPENDENCIES = QStringLiteral("has_failed_dependencies");
const QString HAS_OMITTED_COMPONENTS = QStringLiteral("has_omitted_components");
const QString FAILED_DEPENDENCIES_LIST = QStringLiteral("failed_dependencies_list");
const QString FAILED_DEPENDENCY = QStringLiteral("failed_dependency");

// The node status before a deploy, written by getInventoryResults; updateDeployResults writes the
// deploy's outcome to the same member.
const QString READY_TO_DEPLOY = QStringLiteral("ReadyToDeploy");
// Looked for anywhere in a component's name, ignoring case, so a name such as "PEVRA Service" also
// counts as the program's own component.
const QString OWN_COMPONENT_NAME = QStringLiteral("Pevra");

// The reason the manager gives for a component whose signature it could
// not validate; such a component fails the staging.
const QString SIGNATURE_FAILURE_REASON =
    QStringLiteral("Signature validation failed for this component. Download the component again from the "
                   "manufacturer's support web site.");

// The SATA driver packages that the check after activation never counts as
// missing on their own: the manager cannot tell whether they are in use.
const QStringList SATA_DRIVER_PACKAGES = {
    QStringLiteral("sata0001.exe"), QStringLiteral("sata0002.exe"), QStringLiteral("sata0003.exe"),
    QStringLiteral("sata0004.exe"), QStringLiteral("sata0005.exe"), QStringLiteral("sata0006.exe"),
    QStringLiteral("sata0007.exe"), QStringLiteral("sata0008.exe"), QStringLiteral("sata0009.exe"),
    QStringLiteral("sata0010.exe"), QStringLiteral("sata0011.exe"), QStringLiteral("sata0012.exe"),
};

// The regular files of a directory (a system path) matching the pattern.
QStringList reportFiles(const QString &directory, const QString &pattern)
{
    // Holds bare file names, which the caller joins to the directory again. A directory that
    // cannot be opened gives the same empty list as one without a match.
    QStringList names;
    CDirectoryHandle handle;
    if (!handle.open(CSystemPath::resolve(directory), true))
        return names;
    const CNameFilters filters(QStringList{pattern});
    for (const CDirectoryHandle::Entry &entry : handle.entries()) {
        if (entry.kind == CDirectoryHandle::File && filters.matches(entry.name))
            names << entry.name;
    }
    return names;
}

bool isRegularFile(const QString &path)
{
    return CDirectoryHandle::kindOfPath(CSystemPath::resolve(path)) == CDirectoryHandle::File;
}

} // namespace

// A null record also reads as empty text, because ok stays false when nothing is read. Callers can
// therefore chain lookups, as readReportFlags does with a failed_dependencies_list that may hold
// no record.
QString zrtrelmadapter::childText(const HSharedPtr &record, const QString &name)
{
    bool ok = false;
    const QString text = record ? record->getStringValue(name, &ok) : QString();
    return ok ? text : QString();
}

// A null section or a missing member gives an empty list, and null elements are dropped, so
// callers can use each returned record without checking it.
HIntentList zrtrelmadapter::childRecords(const HSharedPtr &section, const QString &member)
{
    HIntentList records;
    if (!section)
        return records;
    // A report with a single child holds it as a plain member, not as a list, and the list read
    // below needs a list. The conversion changes the section itself.
    section->convertMemberToList(member);
    bool ok = false;
    const HIntentList elements = section->getHIntentListValue(member, &ok);
    if (!ok)
        return records;
    for (const HSharedPtr &element : elements) {
        if (!element)
            continue;
        // The copy keeps later changes, such as the type that applyInventoryTypes sets, out of the
        // loaded report.
        HSharedPtr record(new CHIntent(*element));
        record->setParent(nullptr);
        records << record;
    }
    return records;
}

// Returns 0 once a report has been read and 1 when there is none, more than one or an unreadable
// one. On 1 the component list is empty and nothingToInstall keeps the caller's value. It also
// fills the members that getInventoryResults works from, so it has to run first. The own component
// is looked for only outside verify mode.
int CZRTRELMAdapter::readCombinedReport(HIntentList &components, bool &ownComponentFound, QString &ownComponentFile,
                                        bool &nothingToInstall, bool verifyMode)
{
    const QString pattern = m_newLayout ? REPORT_PATTERN : REPORT_PATTERN_OLD;
    components.clear();
    QString directory = m_stagingDirectory;
    QStringList names = reportFiles(directory, pattern);
    // The local work directory is tried only in offline mode, and only when the staging directory
    // yields no usable report. Two reports in the staging directory do not lead there: the first
    // is a regular file, so the search stays and the check for multiple reports fails the call.
    if (m_offlineMode && (names.isEmpty() || !isRegularFile(joinPath(directory, names.first())))) {
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("The combined report xml file was not found in default path "
                                                          "checking in /tmp/ZRTRELM/localhost path as well"));
        directory = TRELM_LOCAL_WORK_DIR;
        names = reportFiles(directory, pattern);
    }
    // One report is required because nothing here could tell which of several belongs to the
    // current run. The check comes after the fallback, so it holds for whichever directory was
    // used.
    if (names.size() > 1) {
        ZRTRELM_ADAPTER_LOG(CLogger::Error, QStringLiteral("There are multiple reports found, Staging will fail."));
        return 1;
    }
    if (names.isEmpty()) {
        ZRTRELM_ADAPTER_LOG(CLogger::Info,
                            QStringLiteral("The combined report xml file does not exists in %1\n").arg(m_stagingDirectory));
        return 1;
    }
    const QString path = joinPath(directory, names.first());
    // The file was listed a moment ago but may have been removed or replaced since, so its kind is
    // checked again before loading.
    if (!isRegularFile(path)) {
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("The combined report xml file does not exist"));
        return 1;
    }
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("Reading the report xml file %1").arg(path));
    const HSharedPtr report = CHIntent::loadFromXmlFile(path);
    if (!report) {
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("Error in reading the mapping file %1").arg(path));
        return 1;
    }

    // A missing section is a valid result, not an error: the method reports nothing to install,
    // still reads the flags below and returns 0.
    const HSharedPtr needsInstall = report->getHIntentByPath(QStringList{UPDATE_REPORT, SYSTEM, NEEDS_INSTALL});
    if (!needsInstall) {
        nothingToInstall = true;
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("needs to install components is empty in the combined report"));
    } else {
        nothingToInstall = false;
        m_needsInstallComponents = zrtrelmadapter::childRecords(needsInstall, COMPONENT);
        // This has to come before the list is handed to the caller, so that a dropped own
        // component appears neither there nor in the inventory built later.
        skipOlderOwnComponent(m_needsInstallComponents);
        if (m_needsInstallComponents.isEmpty()) {
            ZRTRELM_ADAPTER_LOG(CLogger::Info,
                                QStringLiteral("There are no needs install components in the combined report"));
        } else {
            // Copies the list but not the records behind its pointers, so the types that
            // applyInventoryTypes sets afterwards show up in the caller's list too.
            components = m_needsInstallComponents;
            if (verifyMode)
                collectNeedsInstallNames(nothingToInstall);
            else
                applyInventoryTypes(report, ownComponentFound, ownComponentFile);
        }
    }
    // Runs even when nothing needs installing, since components held back by failed dependencies
    // are listed in a separate section of the report.
    readReportFlags(report, path);
    return 0;
}

// Keeps the program from replacing itself with an older or equal build. With version 2.0 running,
// a 2.1 package stays, a 1.9 package is removed, and a 2.0 package stays only if its build is
// newer than the installed one. The first component that carries the program's name decides, and
// the search ends there.
void CZRTRELMAdapter::skipOlderOwnComponent(HIntentList &components)
{
    for (int i = 0; i < components.size(); ++i) {
        const HSharedPtr &component = components.at(i);
        if (!childText(component, NAME).contains(OWN_COMPONENT_NAME, Qt::CaseInsensitive))
            continue;
        // Copied out before removeAt, because component refers to an element inside the list and
        // must not be used once that element is gone.
        const QString fileName = childText(component, FILE_NAME);
        const QString version = childText(component, VERSION);
        if (CGlobal::isVersionNewerThanCurrent(version))
            return;
        // The build comparison needs the package file itself, so it is looked up in the source
        // directory and only when the versions are equal.
        if (CGlobal::isVersionSameAsCurrent(version)
            && CGlobal::isComponentBuildNewerThanInstalled(joinPath(m_sourcePath, fileName)))
            return;
        components.removeAt(i);
        ZRTRELM_ADAPTER_LOG_AUDIT(
            CLogger::Info,
            QStringLiteral("Skipping PEVRA component[%1] to block rewrite to lower build number").arg(fileName),
            CLogger::RunAudit);
        return;
    }
}

// The needs_install entries take their type from the inventory section, matched by file name. The
// first pass maps file names to types, the second writes them into the records.
// buildComponentInventory later counts software, drivers and firmware by that type.
void CZRTRELMAdapter::applyInventoryTypes(const HSharedPtr &report, bool &ownComponentFound, QString &ownComponentFile)
{
    QHash<QString, QString> types;
    bool ok = false;
    const HSharedPtr inventory = report->getHIntentValue(INVENTORY_REPORT, &ok);
    if (!ok || !inventory) {
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("There are no components in inventory report"));
    } else {
        for (const HSharedPtr &component : zrtrelmadapter::childRecords(inventory, COMPONENT)) {
            // The presence flags are used instead of childText so that a component without a file
            // name or type does not enter the map under an empty key or with an empty type.
            bool hasName = false;
            bool hasType = false;
            const QString fileName = component->getStringValue(FILE_NAME, &hasName);
            const QString type = component->getStringValue(TYPE_OF_COMPONENT, &hasType);
            // A later component of the same file name wins.
            if (hasName && hasType)
                types.insert(fileName, type);
        }
    }
    // The first own component supplies the file name. The output arguments are written only on a
    // match, so the caller has to initialise them.
    bool ownFound = false;
    for (const HSharedPtr &component : m_needsInstallComponents) {
        bool hasName = false;
        const QString fileName = component->getStringValue(FILE_NAME, &hasName);
        // Without a matching inventory entry the component keeps the type it had, if it had one.
        if (hasName && types.contains(fileName))
            component->setStringValue(TYPE_OF_COMPONENT, types.value(fileName));
        if (!ownFound && childText(component, NAME).contains(OWN_COMPONENT_NAME, Qt::CaseInsensitive)) {
            ownFound = true;
            ownComponentFound = true;
            ownComponentFile = fileName;
        }
    }
}

// The check after activation. A lone SATA package, such as sata0003.exe, means nothing is left to
// install. If it comes with fw.bin, only fw.bin is added to the names and nothingToInstall stays
// false. File names are compared with their case.
void CZRTRELMAdapter::collectNeedsInstallNames(bool &nothingToInstall)
{
    if (m_needsInstallComponents.size() == 1) {
        if (SATA_DRIVER_PACKAGES.contains(childText(m_needsInstallComponents.first(), FILE_NAME))) {
            ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("SATA drivers are present "));
            nothingToInstall = true;
        }
        // A single package of another kind leaves nothingToInstall false and is not added to the
        // names.
        return;
    }
    for (const HSharedPtr &component : m_needsInstallComponents) {
        const QString fileName = childText(component, FILE_NAME);
        if (SATA_DRIVER_PACKAGES.contains(fileName))
            continue;
        m_needsInstallNames << fileName;
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("names of needs_install field components %1").arg(fileName));
    }
}

// Takes both flags from the system element of the update section, then collects the failed
// components from the failed dependency section, but only when the first flag is set.
void CZRTRELMAdapter::readReportFlags(const HSharedPtr &report, const QString &path)
{
    const HSharedPtr system = report->getHIntentByPath(QStringList{UPDATE_REPORT, SYSTEM});
    if (!system) {
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("The content inside %1 tag is empty").arg(SYSTEM));
    } else {
        bool ok = false;
        const bool failed = system->getBoolValue(HAS_FAILED_DEPENDENCIES, &ok);
        // A flag that is missing or cannot be read counts as false.
        m_hasFailedDependencies = ok && failed;
        const bool omitted = system->getBoolValue(HAS_OMITTED_COMPONENTS, &ok);
        m_hasOmittedComponents = ok && omitted;
    }
    if (!m_hasFailedDependencies)
        return;

    const HSharedPtr failedSystem = report->getHIntentByPath(QStringList{FAILED_DEPENDENCY_REPORT, SYSTEM});
    if (!failedSystem) {
        ZRTRELM_ADAPTER_LOG(CLogger::Info,
                            QStringLiteral("Failed to read failed dependency components from report xml file %1").arg(path));
        return;
    }
    const HIntentList failed = zrtrelmadapter::childRecords(failedSystem, COMPONENT);
    ZRTRELM_ADAPTER_LOG(CLogger::Info,
                        QStringLiteral("Reading %1 number of failed dependency components").arg(failed.size()));
    for (const HSharedPtr &component : failed) {
        // The entry is a new record that uses the inventory's member names instead of the
        // report's, so it can go into the system inventory as it is.
        HSharedPtr entry(new CHIntent());
        entry->setStringValue(COMPONENT_FILE_NAME, childText(component, FILE_NAME));
        entry->setStringValue(COMPONENT_NAME, childText(component, NAME));
        entry->setStringValue(VERSION_IN_BASELINE, childText(component, VERSION));
        bool ok = false;
        const HSharedPtr reasons = component->getHIntentValue(FAILED_DEPENDENCIES_LIST, &ok);
        const QString reason = ok ? childText(reasons, FAILED_DEPENDENCY) : QString();
        entry->setStringValue(REASON_FOR_FAILED_DEPENDENCY, reason);
        // The whole reason must match, apart from case; a reason with extra text counts as an
        // ordinary failed dependency. A signature failure goes into both lists, which share the
        // one entry.
        if (reason.compare(SIGNATURE_FAILURE_REASON, Qt::CaseInsensitive) == 0)
            m_signatureFailedComponents << entry;
        m_failedDependencyComponents << entry;
    }
}

// ---- inventory results ----

bool CZRTRELMAdapter::buildComponentInventory(const HIntentList &components, HIntentList &inventory,
                                              int &softwareAndDriverCount, int &firmwareCount, bool &rebootRequired)
{
    // Both counts start again here, but rebootRequired does not: it can only turn true, so the
    // caller must pass it in as false. New entries are appended to the inventory list.
    softwareAndDriverCount = 0;
    firmwareCount = 0;
    for (const HSharedPtr &component : components) {
        if (!component)
            continue;
        HSharedPtr entry(new CHIntent());
        entry->setStringValue(COMPONENT_FILE_NAME, childText(component, FILE_NAME));
        entry->setStringValue(COMPONENT_NAME, childText(component, NAME));
        // Software and drivers share one count. Any other type, or none, is still listed but
        // counted in neither: a Driver, a Firmware and an untyped component give three entries
        // with counts of 1 and 1.
        const QString type = childText(component, TYPE_OF_COMPONENT);
        if (type.compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0
            || type.compare(QLatin1String("Driver"), Qt::CaseInsensitive) == 0)
            ++softwareAndDriverCount;
        else if (type.compare(QLatin1String("Firmware"), Qt::CaseInsensitive) == 0)
            ++firmwareCount;
        entry->setStringValue(COMPONENT_TYPE, type);
        entry->setStringValue(VERSION_IN_BASELINE, childText(component, VERSION));
        const QString installed = childText(component, INSTALLED_VERSION);
        entry->setStringValue(INSTALLED_VERSION_MEMBER, installed.isEmpty() ? NOT_INSTALLED : installed);
        // The report's own text is stored with the component, while "Yes" or "Required" on a
        // single component is enough to set the flag for the whole node.
        const QString reboot = childText(component, REBOOT_REQUIRED);
        if (!rebootRequired
            && (reboot.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0
                || reboot.compare(QLatin1String("Required"), Qt::CaseInsensitive) == 0))
            rebootRequired = true;
        entry->setStringValue(REBOOT_REQUIRED_MEMBER, reboot);
        inventory << entry;
    }
    // A missing element reads as empty text: the manager leaves out what it
    // does not know, and the inventory of the other components still counts.
    return true;
}

// Writes what readCombinedReport left in the members into the record. With no components, only the
// count of 0 is written and the other members of the record stay as they were.
int CZRTRELMAdapter::getInventoryResults(CHIntent &systemInventory)
{
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("In CZRTRELMAdapter::getInventoryResults():%1\n").arg(QString()));
    if (m_needsInstallComponents.isEmpty()) {
        systemInventory.setIntValue(COMPONENT_COUNT, 0);
        return 0;
    }
    HIntentList inventory;
    int softwareAndDriverCount = 0;
    int firmwareCount = 0;
    bool rebootRequired = false;
    if (!buildComponentInventory(m_needsInstallComponents, inventory, softwareAndDriverCount, firmwareCount,
                                 rebootRequired))
        return 0;

    systemInventory.setBoolValue(HAS_FAILED_DEPENDENCIES_MEMBER, m_hasFailedDependencies);
    systemInventory.setBoolValue(HAS_OMITTED_COMPONENTS_MEMBER, m_hasOmittedComponents);
    systemInventory.setStringValue(NODE_STATUS, READY_TO_DEPLOY);
    systemInventory.setBoolValue(REBOOT_REQUIRED_AFTER_DEPLOY, rebootRequired);
    // Counts every listed component, including those whose type is in neither of the two counts
    // below.
    systemInventory.setIntValue(COMPONENT_COUNT, inventory.size());
    systemInventory.setIntValue(SOFTWARE_AND_DRIVER_COUNT, softwareAndDriverCount);
    systemInventory.setIntValue(FIRMWARE_COUNT, firmwareCount);
    systemInventory.setHIntentListValue(COMPONENT_INVENTORY, inventory, true);
    if (m_hasFailedDependencies)
        systemInventory.setHIntentListValue(FAILED_DEPENDENCY_COMPONENTS, m_failedDependencyComponents, true);
    // Checked last, so the record is already complete when the error code is returned and the
    // caller can show the inventory along with the components that failed.
    if (!m_signatureFailedComponents.isEmpty()) {
        systemInventory.setHIntentListValue(SIGNATURE_FAILED_COMPONENTS, m_signatureFailedComponents, true);
        return CompSecurityVerficationFailed;
    }
    return 0;
}
