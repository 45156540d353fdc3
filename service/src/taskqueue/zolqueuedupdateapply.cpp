// Applying one queued component: the checks that the agent may and can
// apply it, the download into the staging directory, the program's own
// component judged by its release, the configuration file, the install and
// the outcome written into the item update record.
#include "taskqueue/zolqueuedupdateexecutor.h"

#include "taskqueue/zolqueuedupdatesupport.h"

#include "constants/dataservice.h"
#include "constants/updateresults.h"
#include "dataservice/pevrametadatainterface.h"
#include "dataservice/zoltaskqueueaccessor.h"
#include "platform/systempath.h"
#include "state/zoltaskqueuens.h"
#include "zol/norvaadapter.h"

#include <QFile>
#include <QFileInfo>

using namespace queuedupdate;

namespace {

const QString EXCEPTION_STATE = CZOLTaskQueueNS::stateToString(TaskQueueItemException);
const QString COMPLETE_STATE = CZOLTaskQueueNS::stateToString(TaskQueueItemComplete);
// The program's own release, against which its queued component is judged.
const QString INSTALLED_RELEASE = QStringLiteral("2026.09.00");
const QString OWN_COMPONENT_MARKER = QStringLiteral("Pevra");
// A component record without a size.
constexpr qint64 NO_COMPONENT_SIZE = -3276890;
constexpr int RELEASE_FIELDS_COMPARED = 3;
// An up-to-date own component is written to the audit log as an
// application-log entry with this result.
constexpr int UP_TO_DATE_AUDIT_RESULT = 101;
constexpr quint32 AUDIT_TO_SYSLOG_AND_HEALTH_LOG = 3;
constexpr int COMPONENT_INSTALLATION_LOG_CODE = 1;

// One field of a release text as a number: 0 when it is missing or not a
// decimal number.
qint64 releaseField(const QStringList &fields, int index)
{
    if (index >= fields.size())
        return 0;
    bool ok = false;
    const qint64 value = fields.at(index).toLongLong(&ok, 10);
    return ok ? value : 0;
}

QString textMember(const HSharedPtr &record, const char *name)
{
    return record->getStringValue(QString::fromLatin1(name));
}

} // namespace

void CZOLQueuedUpdateExecutor::setItemOutcome(const QString &state, const QString &messageId)
{
    m_itemUpdate->setString(kPatchState, state);
    setResultMessageId(messageId);
}

int CZOLQueuedUpdateExecutor::endComponentInException(const QString &messageId, bool announce)
{
    if (announce)
        QUEUED_UPDATE_RUN_LOG(QStringLiteral("Updating taskqueue state to %1").arg(EXCEPTION_STATE));
    setItemOutcome(EXCEPTION_STATE, messageId);
    m_cumulativeFailure = true;
    return ITEM_EXCEPTION;
}

bool CZOLQueuedUpdateExecutor::isQueuedComponentFileName(const QString &fileName)
{
    // The name is joined to the staging directory for the download and for
    // the removal of a partial file: it must name a file right there.
    return CInstall::isPlainFileName(fileName) && !fileName.contains(QLatin1Char('\\'));
}

QStringList CZOLQueuedUpdateExecutor::executionParameterList(const QString &text)
{
    // Every single blank separates: two blanks in a row hand the install an
    // empty switch, as the controller wrote them.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
}

int CZOLQueuedUpdateExecutor::applyUpdate(const HSharedPtr &item, bool &selfUpdate, int timeoutMs)
{
    const HSharedPtr component = item ? item->getHIntentValue(QStringLiteral("component")) : HSharedPtr();
    if (!component) {
        QUEUED_UPDATE_LOG(CLogger::Error, QStringLiteral("%1 entry is NULL").arg(QStringLiteral("component")));
        return endComponentInException(RESULT_BAD_PARAMETER);
    }
    QUEUED_UPDATE_LOG(CLogger::Info, QStringLiteral("Component Content  : %1").arg(CGlobal::maskedUriText(CHIntent::toJson(*component))));
    if (!isUpdatableByAgent(component)) {
        QUEUED_UPDATE_RUN_LOG(QStringLiteral("Component state is set to %1, "
                                             "Component not to be updated by Agent")
                                  .arg(EXCEPTION_STATE));
        return endComponentInException(RESULT_BAD_PARAMETER, false);
    }
    if (m_controllerUpdateFlag == 1 && m_adapter)
        m_adapter->setDownloadRetryWait(true);

    const QString fileName = textMember(component, "filename");
    const QString parameterText = textMember(component, "executionparameters");
    if (!isQueuedComponentFileName(fileName)) {
        QUEUED_UPDATE_LOG(CLogger::Error,
                          QStringLiteral("Component file name [%1] does not name a "
                                         "file in the staging directory")
                              .arg(fileName));
        return endComponentInException(RESULT_BAD_PARAMETER);
    }
    display(QStringLiteral("Downloading component %1 to staging directory").arg(fileName), 0, CLogger::RunAudit);
    if (!downloadQueuedComponent(fileName))
        return endComponentInException(RESULT_REPOSITORY_UNAVAILABLE);
    display(QStringLiteral("Downloading component %1 to staging directory successful").arg(fileName), 0,
            CLogger::RunAudit);

    if (!fileName.contains(QStringLiteral(".zip"), Qt::CaseSensitive)) {
        display(QStringLiteral("The component is not a VMWARE component : %1").arg(fileName), 1, CLogger::RunAudit);
        CLogger::logToAuditLog(CGlobal::globalLogger(), QStringLiteral("%1 does not apply to VMWARE").arg(fileName), 0,
                               QString(), false, AUDIT_TO_SYSLOG_AND_HEALTH_LOG, COMPONENT_INSTALLATION_LOG_CODE);
        return endComponentInException(RESULT_INVALID_OS);
    }

    const bool ownComponent
        = textMember(component, "name").simplified().contains(OWN_COMPONENT_MARKER, Qt::CaseInsensitive);
    if (ownComponent && !prepareSelfUpdate(component, fileName)) {
        selfUpdate = false;
        return 0;
    }
    selfUpdate = false;

    QStringList parameters;
    if (parameterText.isEmpty()) {
        QUEUED_UPDATE_LOG(CLogger::Info, QStringLiteral("Execution Parameters is empty"));
    } else {
        QUEUED_UPDATE_LOG(CLogger::Info, QStringLiteral("Execution Parameters is [%1]").arg(parameterText));
        parameters = executionParameterList(parameterText);
    }
    bool sized = false;
    qint64 sizeBytes = component->getLongLongValue(QStringLiteral("sizebytes"), &sized);
    if (!sized)
        sizeBytes = NO_COMPONENT_SIZE;
    QUEUED_UPDATE_LOG(CLogger::Info, QStringLiteral("component size is [%1]").arg(sizeBytes));
    applyComponentConfiguration(textMember(component, "configuration"));

    display(QStringLiteral("Deploying component (%1) with parameters (%2)")
                .arg(fileName, parameters.join(QLatin1Char(' '))),
            0, CLogger::RunAudit);
    QString report;
    // What the install reports when it never got to a payload.
    QString messageId = RESULT_UPDATE_FAILED;
    const int resultCode = deployQueuedComponent(m_stagingDirectory, fileName, parameters, selfUpdate, report,
                                                 messageId, timeoutMs, sizeBytes);
    QString state;
    finalStateText(resultCode, state);
    m_itemUpdate->setString(kPatchResultLog, truncateResultLog(report));
    setItemOutcome(state, messageId);
    QUEUED_UPDATE_RUN_LOG(QStringLiteral("Component state to be set to %1").arg(state));
    QUEUED_UPDATE_RUN_LOG(QStringLiteral("Component results set to %1").arg(messageId));
    if (writeComponentLog(fileName, report) == 1)
        QUEUED_UPDATE_LOG(CLogger::Warn, QStringLiteral("Writing component log failed for component %1").arg(fileName));
    if (!m_cumulativeReboot && messageId.contains(RESULT_SYSTEM_RESET_REQUIRED, Qt::CaseInsensitive))
        m_cumulativeReboot = true;
    display(QStringLiteral("Component (%1) deployment completed with (%2)").arg(fileName, messageId), 0,
            CLogger::RunAudit);
    if (resultCode == ITEM_EXCEPTION && ownComponent) {
        QUEUED_UPDATE_RUN_LOG(QStringLiteral("Setting isselfupdate flag to false as PEVRA component "
                                             "went into exception state"));
        metadataInterface->setBool(PROVIDER_NAME, kIsSelfUpdate, false);
    }
    return resultCode;
}

bool CZOLQueuedUpdateExecutor::downloadQueuedComponent(const QString &fileName)
{
    const QString destination = m_stagingDirectory + QLatin1Char('/') + fileName;
    int result = 1;
    if (!QFileInfo(CSystemPath::resolve(m_stagingDirectory)).isDir()) {
        display(QStringLiteral("Component %1 could not be downloaded as staging "
                               "directory %2 does not exist.")
                    .arg(fileName, m_stagingDirectory),
                0, CLogger::RunAudit);
    } else {
        m_downloadStop.begin();
        result = m_accessor->downloadComponent(fileName, destination);
    }
    // Stopped, the item is closed first and the signal raised after that.
    if (!CProcessSignals::stopSignalled())
        m_downloadStop.end();
    if (result == 0)
        return true;
    display(QStringLiteral("Downloading component %1 to staging directory failed").arg(fileName), 1, CLogger::RunAudit);
    QUEUED_UPDATE_RUN_LOG(
        QStringLiteral("Component state is set to %1, Component download failed").arg(EXCEPTION_STATE));
    const QString partial = CSystemPath::resolve(destination);
    if (QFileInfo::exists(partial) && !QFile::remove(partial))
        QUEUED_UPDATE_RUN_LOG(QStringLiteral("Failed to delete partially downloaded file %1").arg(destination));
    return false;
}

bool CZOLQueuedUpdateExecutor::prepareSelfUpdate(const HSharedPtr &component, const QString &fileName)
{
    QUEUED_UPDATE_RUN_LOG(QStringLiteral("Self Update is detected"));
    const QString available = textMember(component, "version").simplified();
    QUEUED_UPDATE_RUN_LOG(
        QStringLiteral("Available version is %1 and Installed version is %2.").arg(available, INSTALLED_RELEASE));
    if (isNewerRelease(available, INSTALLED_RELEASE)) {
        QUEUED_UPDATE_RUN_LOG(QStringLiteral("Available version %1 greater than Installed version "
                                             "%2. Setting %3 flag to true")
                                  .arg(available, INSTALLED_RELEASE, kIsSelfUpdate));
        metadataInterface->setBool(PROVIDER_NAME, kIsSelfUpdate, true);
        return true;
    }
    const QString upToDate = QStringLiteral("Component (%1) is already up to date. skipping the update").arg(fileName);
    QUEUED_UPDATE_RUN_LOG(QStringLiteral("Updating taskqueue state to %1 as PEVRA installed version is "
                                         "higher or equal to available version.")
                              .arg(COMPLETE_STATE));
    m_itemUpdate->setString(kPatchResultLog, upToDate);
    setItemOutcome(COMPLETE_STATE, RESULT_ALREADY_UP_TO_DATE);
    QUEUED_UPDATE_RUN_LOG(QStringLiteral("Component state to be set to %1").arg(COMPLETE_STATE));
    QUEUED_UPDATE_RUN_LOG(QStringLiteral("Component results set to %1").arg(RESULT_ALREADY_UP_TO_DATE));
    display(upToDate, 0, CLogger::RunAudit);
    CLogger::logToAuditLog(CGlobal::globalLogger(), upToDate, UP_TO_DATE_AUDIT_RESULT,
                           QStringLiteral("Application Log"), true, AUDIT_TO_SYSLOG_AND_HEALTH_LOG,
                           COMPONENT_INSTALLATION_LOG_CODE);
    return false;
}

void CZOLQueuedUpdateExecutor::applyComponentConfiguration(const QString &text)
{
    if (text.isEmpty()) {
        QUEUED_UPDATE_RUN_LOG(QStringLiteral("Component configuration is empty"));
        return;
    }
    // None of these outcomes stops the install: the component may well run
    // without its file, and the log says why it has none.
    const HSharedPtr configuration = parseComponentConfiguration(text);
    if (!configuration) {
        QUEUED_UPDATE_LOG(CLogger::Error,
                          QStringLiteral("Component configuration data can not be converted to JSON data"));
    } else if (sameText(configuration->getStringValue(QStringLiteral("Type")), "File")) {
        if (!writeComponentConfigurationFiles(configuration))
            QUEUED_UPDATE_LOG(CLogger::Error, QStringLiteral("Component Configuration file generation failed."));
    } else {
        QUEUED_UPDATE_LOG(CLogger::Error,
                          QStringLiteral("Only file variable type is supported for "
                                         "component configuration"));
    }
}

bool CZOLQueuedUpdateExecutor::isUpdatableByAgent(const HSharedPtr &record)
{
    if (!record)
        return false;
    for (const QString &entry : record->getStringListValue(QStringLiteral("updatableby"))) {
        if (sameText(entry, "RuntimeAgent") || sameText(entry, "TRELM/PEVRA"))
            return true;
    }
    return false;
}

bool CZOLQueuedUpdateExecutor::isNewerRelease(const QString &available, const QString &installed)
{
    const QStringList availableFields = available.split(QLatin1Char('.'));
    const QStringList installedFields = installed.split(QLatin1Char('.'));
    for (int i = 0; i < RELEASE_FIELDS_COMPARED; ++i) {
        const qint64 availableField = releaseField(availableFields, i);
        const qint64 installedField = releaseField(installedFields, i);
        if (availableField != installedField)
            return availableField > installedField;
    }
    QUEUED_UPDATE_RUN_LOG(QStringLiteral("Upgrade is not allowed if Component versions are same "
                                         "and only build no is different"));
    CGlobal::resetComponentBuildCache();
    return false;
}
