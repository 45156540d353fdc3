#include "app/statuscommandexecutor.h"

#include "constants/dataservice.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "platform/usbmountsearch.h"
#include "shared/report.h"
#include "zol/norvaadapter.h"

#define STATUS_LOG(level, message)                                                                                     \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/statuscommandexecutor",    \
                 __LINE__, (message), CLogger::NoAudit)

namespace
{

const QString kTaskStatus = QStringLiteral("Task Status");
const QString kSecurityMode = QStringLiteral("Zol Security Mode");
const QString kProduction = QStringLiteral("Production");
const QString kPending = QStringLiteral("Pending");

bool same(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString yesOrNo(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

CNORVAAdapter *adapterOf(CPEVRAMetadataInterface *metadata)
{
    CNORVAInterface *dataService = metadata ? metadata->getNORVAInterface() : nullptr;
    return dataService ? dataService->getAdapter() : nullptr;
}

// The BIOS and storage task states of the manager's task settings; a later
// entry of a type overrides an earlier one.
void readTaskStates(const HIntentList &tasks, QString &biosState, QString &storageState)
{
    for (const HSharedPtr &task : tasks) {
        const HSharedPtr properties = task ? task->getHIntent(QStringLiteral("Properties")) : HSharedPtr();
        const HSharedPtr baseline = properties ? properties->getHIntent(QStringLiteral("BaselineSettings")) : HSharedPtr();
        bool typeRead = false;
        const QString type = baseline ? baseline->getString(QStringLiteral("Type"), &typeRead) : QString();
        if (!typeRead)
            continue;
        const HSharedPtr results = properties->getHIntent(QStringLiteral("TaskResults"));
        const QString state = results ? results->getString(QStringLiteral("TaskState")) : QString();
        if (same(type, QStringLiteral("BIOS")))
            biosState = state;
        else if (same(type, QStringLiteral("STORAGE")))
            storageState = state;
    }
}

QString orNotApplicable(const QString &state)
{
    return state.isEmpty() ? QStringLiteral("N/A") : state;
}

} // namespace

CStatusCommandExecutor::CStatusCommandExecutor(bool isAutoMode, bool isSilent,
                                               CPEVRAMetadataInterface *metadataInterface, bool quessaFlag,
                                               bool serverSettingsRequested)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_quessaFlag(quessaFlag),
      m_serverSettingsRequested(serverSettingsRequested)
{
}

CStatusCommandExecutor::~CStatusCommandExecutor() = default;

void CStatusCommandExecutor::printStatusLine(const QString &label, const QString &value)
{
    CGlobal::printToConsole(CReport::keyValueLine(label, value), true);
}

int CStatusCommandExecutor::execute()
{
    if (!m_serverSettingsRequested) {
        CReport report(metadataInterface, QString(), false);
        report.generateReport(m_quessaFlag);
        return 0;
    }
    CNORVAAdapter *adapter = adapterOf(metadataInterface);
    QString state = QStringLiteral("None");
    if (!adapter || adapter->getSecurityState(state) != 0) {
        STATUS_LOG(CLogger::Error,
                   QStringLiteral("Unable to fetch Security State from Zol.. Proceeding with Non Production mode"));
        printShortServerSettingsStatus();
        return 0;
    }
    if (!same(state, kProduction)) {
        printShortServerSettingsStatus();
        return 0;
    }
    return printServerSettingsStatus();
}

void CStatusCommandExecutor::printShortServerSettingsStatus()
{
    QString mountPoint;
    const bool found = CUsbMountSearch::getUsbMountPoints(mountPoint, {QStringLiteral("installset.json")}) &&
                       !mountPoint.isEmpty();
    printStatusLine(kTaskStatus, QStringLiteral("Bios:NA; LocalStorage:NA; Deploy:") +
                                     (found ? kPending : QStringLiteral("Uninitialized")));
    // Every state but production is shown as the one that needs the
    // installation set.
    printStatusLine(kSecurityMode, QStringLiteral("High Security"));
}

int CStatusCommandExecutor::printServerSettingsStatus()
{
    const COperatingSystemSettingsNS manager = metadataInterface->getQNNamespace();
    CNORVAInterface *dataService = metadataInterface->getNORVAInterface();
    const bool offersForceOptions = dataService && dataService->hasDowngradeAndRewrite();
    const HSharedPtr installState = manager.getHIntent(QStringLiteral("InstallState"));
    if (!installState) {
        STATUS_LOG(CLogger::Info, QStringLiteral("Unable to read InstallState from zrserversettings namespace"));
        return 0;
    }
    const QString state = installState->getString(QStringLiteral("State"));
    QString baselineUri = manager.getString(QStringLiteral("BaselineUri"));
    bool forceInstall = manager.getBool(QStringLiteral("ForceInstall"));
    const QString managerUrl = manager.getString(QStringLiteral("ApplianceUri"));
    const QString deployType = manager.getString(QStringLiteral("InstallType"));
    const HSharedPtr options = metadataInterface->getSettingsNamespace().getHIntent(QStringLiteral("InstallationOptions"));

    bool rewrite = false;
    bool downgrade = false;
    if (options) {
        rewrite = options->getBool(QStringLiteral("Rewrite"));
        downgrade = options->getBool(QStringLiteral("Downgrade"));
        if (offersForceOptions) {
            forceInstall = false;
        } else {
            // Without the two options the manager understands only a forced
            // install.
            if (rewrite || downgrade)
                forceInstall = true;
            rewrite = false;
            downgrade = false;
        }
    }

    printStatusLine(QStringLiteral("Update Manager URL"), managerUrl);
    printStatusLine(QStringLiteral("Deploy Type"), deployType);

    QString biosState;
    QString storageState;
    readTaskStates(metadataInterface->getHIntentList(QN_TASK_SETTINGS_NS, QStringLiteral("TaskSettings")), biosState,
                   storageState);
    CNORVAAdapter *adapter = adapterOf(metadataInterface);
    QString deployState = state;
    if (adapter && adapter->isRedfish() &&
        (same(state, QStringLiteral("Staged")) || same(state, QStringLiteral("Installing"))))
        deployState = kPending;
    printStatusLine(kTaskStatus, QStringLiteral("Bios:%1; LocalStorage:%2; Deploy:%3")
                                     .arg(orNotApplicable(biosState), orNotApplicable(storageState), deployState));

    CGlobal::maskUriCredentials(baselineUri);
    printStatusLine(QStringLiteral("Baseline URI"), baselineUri);
    printStatusLine(QStringLiteral("Force Deploy"), yesOrNo(forceInstall));
    if (offersForceOptions) {
        printStatusLine(QStringLiteral("Downgrade"), yesOrNo(downgrade));
        printStatusLine(QStringLiteral("Rewrite"), yesOrNo(rewrite));
    }
    printStatusLine(kSecurityMode, kProduction);

    for (const QString *taskState : {&deployState, &storageState, &biosState})
        if (same(*taskState, kPending))
            return 0;
    STATUS_LOG(CLogger::Error, QStringLiteral("Cannot proceed offline update wit Deploy: %1, LocalStorage: %2, Bios: %3")
                                   .arg(deployState, storageState, biosState));
    return 1;
}
