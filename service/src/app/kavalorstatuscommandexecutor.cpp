#include "app/kavalorstatuscommandexecutor.h"

#include "constants/dataservice.h"
#include "constants/resourcepaths.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "shared/report.h"
#include "zol/norvaadapter.h"

#include <QSet>

// Every entry of the managed-mode status names this one location.
#define KAVALOR_STATUS_LOG(level, message)                                                                     \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level),                                \
                 "service/src/kavalorstatuscommandexecutor", __LINE__, (message), CLogger::NoAudit)

namespace {

const QString kMemberCount = QStringLiteral("Members@odata.count");
const QString kCommand = QStringLiteral("Command");
const QString kFilename = QStringLiteral("Filename");
const QString kState = QStringLiteral("State");
const QString kUpdatableBy = QStringLiteral("UpdatableBy");
const QString kName = QStringLiteral("Name");
const QString kVersion = QStringLiteral("Version");
const QString kCriticality = QStringLiteral("Criticality");
const QString kActivates = QStringLiteral("Activates");
const QString kRuntimeAgent = QStringLiteral("RuntimeAgent");
const QString kUefi = QStringLiteral("Uefi");
const QString kBmc = QStringLiteral("Bmc");
const QString kRule = QStringLiteral("--------------------");

QString text(const CHIntent &record, const QString &member)
{
    return record.getStringValue(member);
}

// "key......: value   ", both halves padded to 40 characters.
void printKeyLine(const QString &key, const QString &value)
{
    CGlobal::printToConsole(CReport::keyValueLine(key, value), true);
}

void printKeyLine(const QString &key, qint32 value)
{
    printKeyLine(key, QString::number(value));
}

} // namespace

CKavalorStatusCommandExecutor::CKavalorStatusCommandExecutor(bool isAutoMode, bool isSilent,
                                                             CPEVRAMetadataInterface *metadataInterface,
                                                             bool statusReportFlag, bool serverSettingsRequested)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface),
      m_metadataInterface(metadataInterface),
      m_statusReportFlag(statusReportFlag),
      m_serverSettingsRequested(serverSettingsRequested)
{
}

CKavalorStatusCommandExecutor::~CKavalorStatusCommandExecutor() = default;

bool CKavalorStatusCommandExecutor::isCommandAllowed()
{
    return true;
}

int CKavalorStatusCommandExecutor::execute()
{
    {
        CReport report(m_metadataInterface, QString(), false);
        report.generateReport(m_statusReportFlag);
        if (m_metadataInterface->isZolQueuedUpdateMode()) {
            getExpandedUpdateTask();
            getExpandedComponentInfo();
            printInventoryReport();
        }
    }
    return m_readFailed ? 1 : 0;
}

bool CKavalorStatusCommandExecutor::readCollection(const QString &uri, const QString &countText,
                                                   HIntentList &entries)
{
    CNORVAInterface *dataService = m_metadataInterface->getNORVAInterface();
    CNORVAAdapter *adapter = dataService ? dataService->getAdapter() : nullptr;
    if (!adapter)
        return false;
    HSharedPtr record(new CHIntent());
    QString etag;
    if (adapter->getUri(uri, record, etag) != 0)
        return false;
    if (!record)
        return true;
    bool ok = false;
    const int count = record->getInt(kMemberCount, &ok);
    if (!ok || count < 1)
        return true;
    KAVALOR_STATUS_LOG(CLogger::Info, countText.arg(count));
    // The count gates the walk; the walk covers the whole list.
    for (const HSharedPtr &entry : record->getHIntentList(KEY_MEMBERS))
        if (entry)
            entries << entry;
    return true;
}

void CKavalorStatusCommandExecutor::getExpandedUpdateTask()
{
    KAVALOR_STATUS_LOG(CLogger::Info, QStringLiteral("In CKavalorStatusCommandExecutor::getExpandedUpdateTask()"));
    HIntentList items;
    if (!readCollection(TASK_QUEUE_EXPAND_URI, QStringLiteral("Number of entries in the task queue is %1"), items))
        m_readFailed = true;
    for (const HSharedPtr &item : items) {
        if (!sameText(text(*item, kCommand), "ApplyUpdate"))
            continue;
        ++m_queuedComponentCount;
        const HSharedPtr summary(new CHIntent());
        const QString fileName = text(*item, kFilename);
        m_componentFileNames << fileName;
        KAVALOR_STATUS_LOG(CLogger::Info, QStringLiteral("Component name is %1").arg(fileName));
        summary->setString(kState, text(*item, kState));
        // The controller may give one kind as a plain text.
        item->convertMemberToList(kUpdatableBy);
        const QStringList updatableBy = item->getStringList(kUpdatableBy);
        summary->setString(kUpdatableBy, updatableBy.join(QLatin1Char(',')));
        if (updatableBy.contains(kRuntimeAgent))
            ++m_runtimeAgentUpdatableCount;
        if (updatableBy.contains(kUefi))
            ++m_uefiUpdatableCount;
        if (updatableBy.contains(kBmc))
            ++m_bmcUpdatableCount;
        summary->setString(kName, text(*item, kName));
        m_componentsByFileName.insert(fileName, summary);
    }
}

void CKavalorStatusCommandExecutor::getExpandedComponentInfo()
{
    KAVALOR_STATUS_LOG(CLogger::Info, QStringLiteral("In CKavalorStatusCommandExecutor::getExpandedComponentInfo()"));
    HIntentList entries;
    const bool answered = readCollection(COMPONENT_REPOSITORY_EXPAND_URI,
                                         QStringLiteral("Number of entries in the component repository is %1"),
                                         entries);
    if (!answered)
        m_readFailed = true;
    QSet<QString> found;
    for (const HSharedPtr &entry : entries) {
        const QString fileName = text(*entry, kFilename);
        KAVALOR_STATUS_LOG(CLogger::Info, QStringLiteral("Component name is %1").arg(fileName));
        const auto summary = m_componentsByFileName.constFind(fileName);
        if (summary == m_componentsByFileName.constEnd())
            continue;
        found.insert(fileName);
        (*summary)->setString(kVersion, text(*entry, kVersion));
        (*summary)->setString(kCriticality, text(*entry, kCriticality));
        const bool immediate = sameText(text(*entry, kActivates), "Immediately");
        (*summary)->setString(kActivates, immediate ? QStringLiteral("no") : QStringLiteral("yes"));
        if (m_rebootRequiredAfterDeploy == 0 && !immediate)
            m_rebootRequiredAfterDeploy = 1;
    }
    // Without an answer nothing is known of the repository, so nothing is
    // said to be missing from it.
    if (!answered)
        return;
    // Once for each queued component, in queue order.
    for (const QString &fileName : m_componentFileNames) {
        if (found.contains(fileName))
            continue;
        found.insert(fileName);
        KAVALOR_STATUS_LOG(CLogger::Error, QStringLiteral("The component mentioned in the update queue is not "
                                                          "present in the component repository"));
    }
}

void CKavalorStatusCommandExecutor::printInventoryReport()
{
    CGlobal::printToConsole(QStringLiteral("\n%1").arg(kRule), true);
    CGlobal::printToConsole(QStringLiteral("[ INVENTORY REPORT ]"), true);
    CGlobal::printToConsole(QStringLiteral("%1\n").arg(kRule), true);
    printKeyLine(QStringLiteral("ComponentCountInZolTaskQueue"), m_queuedComponentCount);
    printKeyLine(QStringLiteral("PEVRAUpdateableComponents"), m_runtimeAgentUpdatableCount);
    printKeyLine(QStringLiteral("UEFIUpdateableComponents"), m_uefiUpdatableCount);
    printKeyLine(QStringLiteral("ZolUpdateableComponents"), m_bmcUpdatableCount);
    printKeyLine(QStringLiteral("RebootRequiredAfterDeploy"),
                 m_rebootRequiredAfterDeploy != 0 ? QStringLiteral("yes") : QStringLiteral("no"));
    int number = 0;
    for (const QString &fileName : m_componentFileNames) {
        const HSharedPtr summary = m_componentsByFileName.value(fileName);
        const CHIntent empty;
        const CHIntent &component = summary ? *summary : empty;
        CGlobal::printToConsole(QStringLiteral("\nComponent %1)\n").arg(++number), true);
        printKeyLine(QStringLiteral("ComponentFileName"), fileName);
        printKeyLine(QStringLiteral("ComponentName"), text(component, kName));
        printKeyLine(QStringLiteral("RebootRequired"), text(component, kActivates));
        printKeyLine(QStringLiteral("VersionInZolTaskQueue"), text(component, kVersion));
        printKeyLine(QStringLiteral("State"), text(component, kState));
        printKeyLine(QStringLiteral("Criticality"), text(component, kCriticality));
        printKeyLine(QStringLiteral("UpdatableBy"), text(component, kUpdatableBy));
    }
}
