// Whether a stage may start now: the operation mode against the
// environment, the request state, a running update manager, and in the
// automatic modes the update manager's permission.
#include "staging/stagecommandexecutor.h"

#include "constants/dataservice.h"
#include "dataservice/pevrametadatainterface.h"
#include "staging/stagecommandexecutorlog.h"

using namespace stagecommand;

namespace {

bool contains(const QString &text, const char *part)
{
    return text.contains(QLatin1String(part), Qt::CaseInsensitive);
}

} // namespace

bool CStageCommandExecutor::isCommandAllowed()
{
    const QString requestStatus = m_metadataInterface->getString(SETTINGS_NS, QStringLiteral("RequestStatus"));
    const QString operationMode = m_metadataInterface->getString(SETTINGS_NS, QStringLiteral("OperationMode"));

    const bool offlineRequest = sameText(operationMode, "Offline");
    if (!m_quessaFlag && offlineRequest) {
        showMessage(QStringLiteral("Mode is recognised as Offline, but the Environment is Online. Command will not proceed"),
                    ShowError);
        return false;
    }
    if (m_quessaFlag) {
        if (!offlineRequest) {
            showMessage(
                QStringLiteral("Mode is recognised as Online but Environment is Offline. Command will not proceed"),
                ShowError);
            return false;
        }
        STAGE_LOG(CLogger::Info, QStringLiteral("Stage Command, Mode is recognised as Offline"));
    }

    if (!sameText(requestStatus, "Pending") && !sameText(requestStatus, "Staged") &&
        !sameText(requestStatus, "Scheduled")) {
        showMessage(QStringLiteral("Current deploy status is %1. Staging not allowed").arg(requestStatus));
        return false;
    }

    if (CGlobal::isZRTRELMServiceRunning()) {
        showMessage(QStringLiteral("An instance of TRELM is already running. Staging not allowed"));
        return false;
    }

    const QString mode = m_metadataInterface->getString(PROVIDER_NAME, QStringLiteral("Mode"));
    const QString allowed = m_metadataInterface->getString(SETTINGS_NS, QStringLiteral("UpdateSubOperationAllowed"));
    if (contains(mode, "Auto") && !contains(allowed, "Ignore") && !contains(allowed, "Stage")) {
        // The request stays as it is; the message tells the managers that
        // the stage waits for their word.
        MessageCodeList ids;
        MessageArgumentLists arguments;
        setStatusFromReturnCode(requestStatus, WaitingForUpdateManagerInstruction, ids, false, arguments, QString());
        return false;
    }
    return true;
}
