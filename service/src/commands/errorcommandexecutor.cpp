#include "commands/errorcommandexecutor.h"

#include "constants/dataservice.h"
#include "dataservice/pevrametadatainterface.h"
#include "logger/logger.h"

namespace {

const QString kOperationRequestor = QStringLiteral("OperationRequestor");
const QString kRequestStatus = QStringLiteral("RequestStatus");
const QString kMessageId = QStringLiteral("MessageID");

const int kInformational = 0;
const int kError = 1;

bool isReported(const QString &requestor, int code)
{
    return CCommandExecutor::sameText(requestor, "ZRQuinsar") || CCommandExecutor::sameText(requestor, "Fenlow") ||
           (CCommandExecutor::sameText(requestor, "OS Administrator") && code == LegacyAndZolQueuedUpdatesRequested);
}

// The state a request fails in at the stage it has reached; empty when it
// is at no stage (idle, scheduled, already ended).
QString failureState(const QString &requestStatus)
{
    static const struct
    {
        const char *requestStatus;
        const char *failureState;
    } kStages[] = {
        {"Pending", "StageFailed"},
        {"Staging", "StageFailed"},
        {"Staged", "InstallFailed"},
        {"Installing", "InstallFailed"},
        {"InstalledPendingReboot", "ActivateFailed"},
        {"Activating", "ActivateFailed"},
    };
    for (const auto &stage : kStages)
        if (CCommandExecutor::sameText(requestStatus, stage.requestStatus))
            return QString::fromLatin1(stage.failureState);
    return QString();
}

} // namespace

CErrorCommandExecutor::CErrorCommandExecutor(bool isAutoMode, bool isSilent,
                                             CPEVRAMetadataInterface *metadataInterface, const void *context,
                                             int messageCode)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface),
      m_metadataInterface(metadataInterface),
      m_context(context),
      m_messageCode(messageCode)
{
}

CErrorCommandExecutor::~CErrorCommandExecutor() = default;

bool CErrorCommandExecutor::isCommandAllowed()
{
    return true;
}

int CErrorCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return 0;
    const QString requestor = m_metadataInterface->getString(PROVIDER_NAME, kOperationRequestor);
    const QString requestStatus = m_metadataInterface->getString(SETTINGS_NS, kRequestStatus);
    if (!isReported(requestor, m_messageCode)) {
        m_metadataInterface->setString(SETTINGS_NS, kMessageId, getAuditEventName(m_messageCode));
        return 0;
    }
    if (m_messageCode == LegacyAndZolQueuedUpdatesRequested)
        displayMessage(QStringLiteral("Both legacy mode of update and Zol task update are requested at the same time"),
                       true, true, kError, CLogger::RunAudit);
    else if (m_messageCode == ZolQueuedUpdateDisabled)
        displayMessage(QStringLiteral("There are components in the Zol task queue but enable Zol queue update flag is "
                                      "disabled"),
                       true, true, kInformational, CLogger::RunAudit);
    const QString state = failureState(requestStatus);
    if (state.isEmpty())
        return 0;
    MessageCodeList codes{static_cast<MessageCode>(m_messageCode)};
    MessageArgumentLists arguments;
    const int result = setStatusFromReturnCode(state, m_messageCode, codes, false, arguments, QString());
    displayMessage(state, true, true, kError, CLogger::NoAudit);
    return result;
}
