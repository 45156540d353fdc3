// The status section of the report: filled from the records and the
// controller, then written line by line.
#include "shared/report.h"

#include "constants/dataservice.h"
#include "constants/messagecode.h"
#include "constants/resourcepaths.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "dataservice/schedulederivation.h"
#include "shared/reportinternal.h"
#include "zol/norvaadapter.h"

namespace {

const QString kProgramRecord = QStringLiteral("CPEVRAData");
const QString kSettingsRecord = QStringLiteral("CPEVRASettingsData");

const QString kSystemUpdateManager = QStringLiteral("System Update Manager");
const QString kUpdateManagerUrl = QStringLiteral("Update Manager URL");
const QString kDeployType = QStringLiteral("Deploy Type");
const QString kTaskStatus = QStringLiteral("Task Status");
const QString kStagingDirectory = QStringLiteral("Staging Directory");
const QString kBaselineUri = QStringLiteral("Baseline URI");
const QString kBaselineVersion = QStringLiteral("Baseline Version");
const QString kModeOfOperation = QStringLiteral("Mode of Operation");
const QString kPollingInterval = QStringLiteral("Polling Interval In Minutes");
const QString kForceDeploy = QStringLiteral("Force Deploy");
const QString kDowngrade = QStringLiteral("Downgrade");
const QString kRewrite = QStringLiteral("Rewrite");
const QString kOptionalComponents = QStringLiteral("Optional Components");
const QString kScheduledStatus = QStringLiteral("Scheduled Status");
const QString kScheduledTime = QStringLiteral("Scheduled Time in UTC");
const QString kCurrentZolTime = QStringLiteral("Current Zol Time in UTC");
const QString kEnableQueuedUpdates = QStringLiteral("EnableZolQueuedUpdates");
const QString kUserActionNeeded = QStringLiteral("User Action Needed");
const QString kCurrentOperationStatus = QStringLiteral("Current Operation Status");
const QString kSecurityMode = QStringLiteral("Zol Security Mode");
const QString kCacAuthentication = QStringLiteral("Zol CAC Smartcard Authentication");
const QString kCacStrictMode = QStringLiteral("Zol CAC Strict Mode");

const QString kYes = QStringLiteral("Yes");
const QString kNo = QStringLiteral("No");

// Minutes after the scheduled time in which the schedule is still run.
constexpr int kScheduleWindowMinutes = 15;

using reporttext::yesNo;

bool sameText(const QString &text, const char *other)
{
    return reporttext::same(text, other);
}

// The task state of the BIOS and local-storage configuration tasks: the last
// task of each kind names it.
void readTaskStates(const HIntentList &tasks, QString &biosState, QString &storageState)
{
    for (const HSharedPtr &task : tasks) {
        const HSharedPtr properties = task ? task->getHIntent(QStringLiteral("Properties")) : HSharedPtr();
        const HSharedPtr baseline = properties ? properties->getHIntent(QStringLiteral("BaselineSettings")) : HSharedPtr();
        if (!baseline)
            continue;
        bool typeRead = false;
        const QString type = baseline->getString(QStringLiteral("Type"), &typeRead);
        if (!typeRead)
            continue;
        const HSharedPtr results = properties->getHIntent(QStringLiteral("TaskResults"));
        if (!results)
            continue;
        const QString state = results->getString(QStringLiteral("TaskState"));
        if (sameText(type, "BIOS"))
            biosState = state;
        else if (sameText(type, "STORAGE"))
            storageState = state;
    }
}

// Part of the task text: "Bios:<state>; ", "Bios:N/A; " when it is empty.
QString taskPart(const char *kind, const QString &state)
{
    return QStringLiteral("%1:%2; ").arg(QLatin1String(kind), state.isEmpty() ? QStringLiteral("N/A") : state);
}

// The schedule status of a Waiting schedule against the controller's clock.
QString waitingStatus(const QString &status, const QString &scheduled, const QString &controllerTime)
{
    const QDateTime at = CScheduleDerivation::parseDateTime(scheduled);
    const QDateTime now = CScheduleDerivation::parseDateTime(controllerTime);
    const qint64 seconds = at.isValid() && now.isValid() ? now.secsTo(at) : 0;
    // Integer division drops the remainder toward zero: 59 seconds past the
    // time are still 0 minutes.
    const qint64 minutes = seconds / 60;
    if (minutes > 0)
        return QStringLiteral("%1 (%2 minutes remaining until deployment)").arg(status).arg(minutes);
    if (minutes >= -kScheduleWindowMinutes)
        return QStringLiteral("%1 (%2 minutes have passed since the scheduled time, schedule will be executed in "
                              "next polling interval)")
            .arg(status)
            .arg(-minutes);
    return QStringLiteral("%1 (More than 15 minutes have passed since the scheduled time, schedule could not be "
                          "honored)")
        .arg(QStringLiteral("Missed"));
}

} // namespace

QString CReport::statusValue(const QString &label) const
{
    return m_statusRecord->getString(label);
}

void CReport::fillStatusReport(bool quessa)
{
    CPEVRAMetadataInterface *metadata = m_metadataInterface;
    CHIntent &status = *m_statusRecord;

    QString biosState;
    QString storageState;
    if (quessa)
        readTaskStates(metadata->getHIntentList(TASK_SETTINGS_NS, QStringLiteral("TaskSettings")), biosState,
                       storageState);
    QString taskText = taskPart("Bios", biosState) + taskPart("LocalStorage", storageState);
    m_requestState = metadata->getString(kSettingsRecord, QStringLiteral("RequestStatus"));
    taskText += QStringLiteral("Deploy:%1").arg(m_requestState);
    const QString requestor = metadata->getString(kProgramRecord, QStringLiteral("OperationRequestor"));
    status.setString(kTaskStatus, taskText);
    REPORT_LOG(CLogger::Info, QStringLiteral("State = %1 Update Manager = %2").arg(m_requestState, requestor));

    if (sameText(requestor, "ZRQuinsar")) {
        status.setString(kSystemUpdateManager, QStringLiteral("ZRV Quinsar"));
        const QString applianceUri = metadata->getString(SERVER_SETTINGS_NS, QStringLiteral("ApplianceUri"));
        if (!applianceUri.isEmpty())
            status.setString(kUpdateManagerUrl, applianceUri);
        status.setString(kDeployType, metadata->getString(SERVER_SETTINGS_NS, QStringLiteral("InstallType")));
    } else if (metadata->isManagedBySkyve()) {
        status.setString(kSystemUpdateManager, CLOUD_MANAGER_NAME);
    } else {
        status.setString(kSystemUpdateManager, requestor);
    }

    status.setString(kStagingDirectory, metadata->getString(kProgramRecord, QStringLiteral("StagingDirectory")));
    QString baselineUri = metadata->getString(kSettingsRecord, QStringLiteral("UriBaseline"));
    CGlobal::maskUriCredentials(baselineUri);
    status.setString(kBaselineUri, baselineUri);
    const QString baselineVersion = metadata->getString(kSettingsRecord, QStringLiteral("UriBaselineVersion"));
    status.setString(kBaselineVersion, baselineVersion.isEmpty() ? QStringLiteral("Waiting for staging")
                                                                 : baselineVersion);
    status.setString(kModeOfOperation, metadata->getString(kProgramRecord, QStringLiteral("Mode")));
    status.setInt(kPollingInterval, metadata->getInt(kProgramRecord, QStringLiteral("PollingIntervalInMinutes")));

    if (const HSharedPtr options = metadata->getHIntent(kSettingsRecord, QStringLiteral("InstallationOptions"))) {
        const bool rewrite = options->getBool(QStringLiteral("Rewrite"));
        const bool downgrade = options->getBool(QStringLiteral("Downgrade"));
        CNORVAInterface *dataService = metadata->getNORVAInterface();
        if (dataService && dataService->hasDowngradeAndRewrite()) {
            status.setString(kDowngrade, yesNo(downgrade));
            status.setString(kRewrite, yesNo(rewrite));
            status.setString(kForceDeploy, kNo);
        } else if (rewrite || downgrade) {
            status.setString(kForceDeploy, kYes);
        }
    }

    if (const HSharedPtr optional = metadata->getHIntent(kSettingsRecord, QStringLiteral("OptionalComponents"))) {
        QStringList chosen;
        for (const char *name : {"YLQ", "SNMP", "WBEM"})
            if (optional->getBool(QString::fromLatin1(name)))
                chosen << QString::fromLatin1(name);
        status.setString(kOptionalComponents, chosen.isEmpty() ? QStringLiteral("None") : chosen.join(QLatin1Char(',')));
    }

    fillSchedule();

    const bool queuedUpdates = metadata->getBool(kSettingsRecord, QStringLiteral("EnableZolQueuedUpdates"));
    status.setBool(kEnableQueuedUpdates, queuedUpdates);

    const int updateMode = metadata->getUpdateMode();
    REPORT_LOG(CLogger::Info, QStringLiteral("Update mode = %1").arg(updateMode));
    if (updateMode >= ZolQueuedUpdatePending && updateMode <= ZolQueuedUpdateDisabled) {
        const QString eventName = getAuditEventName(updateMode);
        REPORT_LOG(CLogger::Info, QStringLiteral("Message code = %1").arg(eventName));
        status.setString(kUserActionNeeded, getResolutionMessage(eventName, false, false));
    } else {
        QString text;
        if (!getUserActionText(quessa, text))
            status.setString(kUserActionNeeded, text);
    }

    // Only these exact texts: a state written in another case is no
    // running operation.
    if (!queuedUpdates && !quessa &&
        (m_requestState == QLatin1String("Staging") || m_requestState == QLatin1String("Installing") ||
         m_requestState == QLatin1String("Activating")))
        fillCurrentOperationStatus();

    fillSecuritySettings();
}

void CReport::fillSchedule()
{
    const HSharedPtr schedule = m_metadataInterface->getHIntent(kSettingsRecord, QStringLiteral("Schedule"));
    if (!schedule) {
        REPORT_LOG(CLogger::Info, QStringLiteral("Schedule is null"));
        return;
    }
    const QString dateTime = schedule->getString(QStringLiteral("DateTime"));
    if (dateTime.isEmpty())
        return;
    m_statusRecord->setString(kScheduledTime,
                              QStringLiteral("%1(+15 minutes window to execute the schedule)").arg(dateTime));
    const QString now = m_metadataInterface->getCurrentZolTime();
    m_statusRecord->setString(kCurrentZolTime, now);
    QString scheduleStatus = schedule->getString(QStringLiteral("ScheduleStatus"));
    if (sameText(scheduleStatus, "Waiting"))
        scheduleStatus = waitingStatus(scheduleStatus, dateTime, now);
    m_statusRecord->setString(kScheduledStatus, scheduleStatus);
}

void CReport::fillCurrentOperationStatus()
{
    const HIntentList messages = m_metadataInterface->getHIntentList(SETTINGS_NS, QStringLiteral("AdditionalMessageIDs"));
    if (messages.isEmpty() || !messages.first())
        return;
    const HSharedPtr first = messages.first();
    const QString messageId = first->getString(QStringLiteral("MessageID"));
    if (messageId.isEmpty())
        return;
    const QStringList parts = messageId.split(QLatin1Char('.'));
    const bool ownRegistry = sameText(parts.first(), "ZRPEVRA") || sameText(parts.first(), "PEVRA");
    const QString eventName = parts.last();
    if (eventName == getAuditEventName(Success))
        return;
    bool argumentsRead = false;
    QStringList arguments = first->getStringList(QStringLiteral("MessageArgs"), &argumentsRead);
    // Its first arguments name the whole run; the text shows where it is.
    if (eventName.contains(QLatin1String("ComponentDeploymentInProgress")) && arguments.size() > 3)
        arguments = arguments.mid(arguments.size() - 3);
    QString text = getResolutionMessage(eventName, true, !ownRegistry);
    if (argumentsRead)
        text = fillPlaceholders(text, arguments);
    m_statusRecord->setString(kCurrentOperationStatus, text);
}

void CReport::fillSecuritySettings()
{
    CNORVAInterface *dataService = m_metadataInterface->getNORVAInterface();
    CNORVAAdapter *adapter = dataService ? dataService->getAdapter() : nullptr;
    if (!adapter)
        return;
    QString securityState = QStringLiteral("None");
    if (adapter->getSecurityState(securityState) == 0)
        m_statusRecord->setString(kSecurityMode, securityState);
    bool certificateLogin = false;
    bool strictCac = false;
    if (adapter->getCertificateLoginSettings(certificateLogin, strictCac) == 0) {
        m_statusRecord->setString(kCacAuthentication, certificateLogin ? QStringLiteral("On") : QStringLiteral("Off"));
        m_statusRecord->setString(kCacStrictMode, strictCac ? QStringLiteral("On") : QStringLiteral("Off"));
    }
}

void CReport::printStatusLine(const QString &label)
{
    print(keyValueLine(label, statusValue(label)));
}

void CReport::printStatusReport()
{
    printStatusLine(kSystemUpdateManager);
    if (sameText(statusValue(kSystemUpdateManager), "ZRV Quinsar")) {
        printStatusLine(kUpdateManagerUrl);
        printStatusLine(kDeployType);
    }
    printStatusLine(kTaskStatus);
    printStatusLine(kStagingDirectory);
    if (!m_metadataInterface->isZolQueuedUpdateMode()) {
        printStatusLine(kBaselineUri);
        printStatusLine(kBaselineVersion);
    }
    printStatusLine(kModeOfOperation);
    printStatusLine(kPollingInterval);
    printStatusLine(kForceDeploy);
    CNORVAInterface *dataService = m_metadataInterface->getNORVAInterface();
    if (dataService && dataService->hasDowngradeAndRewrite()) {
        printStatusLine(kDowngrade);
        printStatusLine(kRewrite);
    }
    printStatusLine(kOptionalComponents);
    if (!statusValue(kScheduledTime).isEmpty()) {
        printStatusLine(kScheduledStatus);
        printStatusLine(kScheduledTime);
        if (!statusValue(kCurrentZolTime).isEmpty())
            printStatusLine(kCurrentZolTime);
    }
    printStatusLine(kEnableQueuedUpdates);
    printStatusLine(kUserActionNeeded);
    if (m_statusRecord->hasMember(kCurrentOperationStatus))
        printStatusLine(kCurrentOperationStatus);
    printStatusLine(kSecurityMode);
    if (CGlobal::isNewGenerationController()) {
        printStatusLine(kCacAuthentication);
        printStatusLine(kCacStrictMode);
    }
}
