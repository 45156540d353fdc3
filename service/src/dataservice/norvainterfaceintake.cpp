// Request intake from the infrastructure manager: its baseline document
// taken into the program's Settings namespace, the owner of the request,
// the reset of a withdrawn request and the reload of the namespaces these
// decisions rest on.
#include "dataservice/norvainterface.h"

#include "constants/dataservice.h"
#include "dataservice/norvainterfacesupport.h"

using namespace norvainterface;

namespace {

// Carries the manager's request from the cached document in m_zrServerSettings into the program's
// Settings namespace and keeps the owner of the request in step with it. refreshNamespaces fills
// the caches and can then have updateOperationRequestor settle the owner, which turns to
// resetRequest when the manager has withdrawn. syncQNToSettings takes the manager's side from the
// cache and hands a request to takeRequestFromQN, so the document must be read before it is
// called; m_qnNamespaceRead tells whether it was.
const QString kFirmwareOnlyOffline = QStringLiteral("FirmwareOnlyOffline");
const QString kWaitTime = QStringLiteral("WaitTimeInSeconds");
const QString kOperationMode = QStringLiteral("OperationMode");

// Logs a failed write of the intake at ERROR; the intake goes on.
void logFailure(int result, const char *message)
{
    // Zero counts as success, and the message must hold a %1 for the code: with 5, "retCode = %1"
    // is logged as "retCode = 5".
    if (result != 0)
        NORVA_INTERFACE_LOG(CLogger::Error, QString::fromLatin1(message).arg(result));
}

// Every way out of the intake sends the audit buffers on.
class AuditFlush
{
public:
    AuditFlush() = default;
    AuditFlush(const AuditFlush &) = delete;
    AuditFlush &operator=(const AuditFlush &) = delete;
    ~AuditFlush()
    {
        if (CLogger *logger = CGlobal::globalLogger())
            CLogger::flushAuditLog(logger);
    }
};

} // namespace

// Returns 1 without writing when the manager's namespace was not read or has no install state,
// otherwise the result of the last write made here. What takeRequestFromQN refuses or fails to
// write does not reach the return value.
int CNORVAInterface::syncQNToSettings(std::optional<QString> &etag, bool mirrorState)
{
    // Declared ahead of the first return and destroyed last, so the audit lines logged by
    // takeRequestFromQN are already buffered when they are sent.
    const AuditFlush flush;
    if (!m_qnNamespaceRead)
        return 1;
    const HSharedPtr installState = m_zrServerSettings.getHIntentValue(kInstallState);
    if (!installState) {
        NORVA_INTERFACE_LOG(CLogger::Warn, QStringLiteral("Could not get Install state from QN namespace"));
        return 1;
    }
    const QString managerState = installState->getStringValue(kState);
    const QString programState = getString(SETTINGS_NS, kRequestStatus, etag);

    // With Uninitialized there is no request to take, so the program's status, baseline and
    // messages stay untouched while the schedule is still brought up to date.
    if (!same(managerState, kUninitialized))
        takeRequestFromQN(*installState, managerState, programState, mirrorState, etag);

    // The schedule follows the manager's state whether or not the request
    // was taken.
    const HSharedPtr schedule(new CHIntent(kSchedule));
    updateScheduleState(managerState, m_zrServerSettings, schedule, etag);
    int result = setHIntent(SETTINGS_NS, kSchedule, schedule, etag);
    const QString subOperation = installState->getStringValue(kUpdateSubOperationAllowed);
    if (!subOperation.isEmpty())
        result = setString(SETTINGS_NS, kUpdateSubOperationAllowed, subOperation, etag);
    return result;
}

// Checks in steps whether the request is accepted, then writes it to Settings. With mirrorState
// the program follows the manager's state beyond Pending and copies its message id instead of
// clearing it. The caller has already ruled out Uninitialized.
void CNORVAInterface::takeRequestFromQN(const CHIntent &installState, const QString &managerState,
                                        const QString &programState, bool mirrorState, std::optional<QString> &etag)
{
    const CHIntent &document = m_zrServerSettings;
    const QString installType = document.getStringValue(kInstallType);
    // A refusal is noted here rather than acted on at once, so the later checks can still log
    // their own reason before the flag is read.
    bool taken = true;
    if (same(installType, kFirmwareOnlyOffline) && !m_offlineEnvironment) {
        NORVA_INTERFACE_LOG(CLogger::Error,
                            QStringLiteral("Not syncing the values from QN, as Environment is Online but the request is Offline"));
        taken = false;
    }
    // With equal states there is nothing to mirror: Staging on both sides is refused, while Idle
    // here against Pending there goes on.
    if (mirrorState && same(programState, managerState)) {
        NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Not syncing the values from QN, as the State in PEVRA "
                                                          "Settings and QN namespace are same."));
        taken = false;
    }
    // Here queued updates must be switched on explicitly: false is refused with a log line, an
    // absent member without one. In the other branch the document needs only an install type, and
    // the switch is not looked at.
    if (mirrorState || usesRedfishAddressSet(m_adapter)) {
        bool present = false;
        const bool enabled = document.getBoolValue(kEnableQueuedUpdates, &present);
        if (present && !enabled) {
            NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Not syncing the values from QN, as enable zol queued "
                                                              "update value is false in Kavalor Mode in QN namespace."));
            return;
        }
        if (!taken || !present)
            return;
        setBool(SETTINGS_NS, kEnableQueuedUpdates, true, etag);
    } else if (!taken || !document.hasMember(kInstallType)) {
        return;
    }
    // Without mirroring only Pending passes. With it only Idle is turned down, so Staged is
    // accepted when mirrorState is true and refused when it is false.
    if (!same(managerState, kPending) && (!mirrorState || same(managerState, kIdle))) {
        NORVA_INTERFACE_LOG(CLogger::Warn, QStringLiteral("Could not sync the values as OS Settings State is: %1")
                                               .arg(managerState));
        return;
    }

    // The writes, in this order; a failed one is logged and the next made.
    const int status = setString(SETTINGS_NS, kRequestStatus, managerState, etag);
    if (status == 0)
        NORVA_INTERFACE_LOG_AUDIT(CLogger::Info,
                                  QStringLiteral("Successfully set the requestStatus in PEVRA settings to %1").arg(managerState),
                                  CLogger::RunAudit);
    logFailure(status, "Setting requestStatus in PEVRA settings failed and retCode = %1");
    logFailure(setBool(SETTINGS_NS, QStringLiteral("IgnoreWarnings"), true, etag),
               "Setting ignoreWarnings in PEVRA settings failed and retCode = %1");
    const HIntentList messages = installState.getHIntentListValue(kAdditionalMessageIds);
    // A newly taken request brings its own baseline and starts with a blank message id. A mirrored
    // one has its baseline cleared and keeps the manager's message id.
    if (!mirrorState) {
        const QString baseline = document.getStringValue(kBaselineUri);
        const bool noBaseline = baseline.isEmpty() || same(baseline, QStringLiteral("null"));
        logFailure(setString(SETTINGS_NS, kUriBaseline, noBaseline ? kNone : baseline, etag),
                   "Setting UriBaseline in zrpevra settings failed and retCode = %1");
        logFailure(setString(SETTINGS_NS, kUriBaselineVersion, QString(), etag),
                   "Resetting UriBaselineVersion in PEVRA settings failed and retCode = %1");
        logFailure(setString(SETTINGS_NS, kMessageId, QString(), etag),
                   "Resetting MessageID in PEVRA settings failed and retCode = %1");
        setHIntentList(SETTINGS_NS, kAdditionalMessageIds, messages, etag);
        setString(SETTINGS_NS, kViaMode, QString(), etag);
    } else {
        logFailure(setString(SETTINGS_NS, kUriBaseline, kNone, etag),
                   "Clearing UriBaseline in PEVRA settings failed and retCode = %1");
        logFailure(setString(SETTINGS_NS, kUriBaselineVersion, QString(), etag),
                   "Clearing UriBaselineVersion in PEVRA settings failed and retCode = %1");
        logFailure(setString(SETTINGS_NS, kMessageId, installState.getStringValue(kMessageId), etag),
                   "Syncing MessageID to PEVRA settings failed and retCode = %1");
        logFailure(setHIntentList(SETTINGS_NS, kAdditionalMessageIds, messages, etag),
                   "Syncing Additional MessageIDs to PEVRA settings failed and retCode = %1");
    }
    const HSharedPtr options(new CHIntent(QStringLiteral("InstallationOptions")));
    fillInstallationOptions(document, options);
    logFailure(setHIntent(SETTINGS_NS, QStringLiteral("InstallationOptions"), options, etag),
               "Setting InstallationOptions in PEVRA settings failed and retCode = %1");
    if (m_offlineEnvironment) {
        bool present = false;
        const int waitTime = document.getInt(kWaitTime, &present);
        if (present) {
            if (setInt(SETTINGS_NS, kWaitTime, waitTime, etag) != 0)
                NORVA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Failed to set WAITTIMEINSECONDS in PEVRA settings"));
        } else {
            // A wait time missing from the document is stored as 0, so that one from an earlier
            // request does not stay in force.
            setInt(SETTINGS_NS, kWaitTime, 0, etag);
        }
    }
    if (same(installType, kFirmwareOnlyOffline)) {
        logFailure(setString(SETTINGS_NS, kOperationMode, QStringLiteral("Offline"), etag),
                   "Setting OperationMode to offline in PEVRA settings failed and retCode = %1");
        NORVA_INTERFACE_LOG_AUDIT(CLogger::Info, QStringLiteral("Zol Interface : Set the Operation mode to Offline"),
                                  CLogger::RunAudit);
    } else {
        logFailure(setString(SETTINGS_NS, kOperationMode, QStringLiteral("Online"), etag),
                   "Setting OperationMode to online in PEVRA settings failed and retCode = %1");
        NORVA_INTERFACE_LOG_AUDIT(CLogger::Info, QStringLiteral("Zol Interface : Set the Operation mode to Online"),
                                  CLogger::RunAudit);
    }
}

// Settles the owner from the manager's state. Pending gives the request to the manager, and
// Uninitialized takes it back if the manager had it. In other states the manager becomes owner if
// queued updates are enabled; otherwise nothing is written and 0 is returned.
int CNORVAInterface::updateOperationRequestor(std::optional<QString> &etag)
{
    const QString requestor = getString(PROVIDER_NAME, kOperationRequestor, etag);
    const bool managerOwns = same(requestor, kQuinsar);
    // The availability check stands first because it may load the document, which the lines below
    // need even when the manager is not the owner.
    if (!isQNNamespaceAvailable() && managerOwns)
        return setString(PROVIDER_NAME, kOperationRequestor, kOsAdministrator, etag);
    const HSharedPtr installState = m_zrServerSettings.getHIntentValue(kInstallState);
    if (!installState) {
        NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Unable to read from zrserversettings"));
        return 0;
    }
    const bool enabled = m_zrServerSettings.getBoolValue(kEnableQueuedUpdates);
    const QString state = installState->getStringValue(kState);
    NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("state is  %1").arg(state));
    if (same(state, kPending))
        return setString(PROVIDER_NAME, kOperationRequestor, kQuinsar, etag);
    if (same(state, kUninitialized)) {
        // A request owned by somebody else is left alone: with kOsAdministrator as requestor the
        // method ends here, and resetRequest does not wipe that request.
        if (!managerOwns)
            return 0;
        const int result = setString(PROVIDER_NAME, kOperationRequestor, kOsAdministrator, etag);
        resetRequest(etag);
        return result;
    }
    return enabled ? setString(PROVIDER_NAME, kOperationRequestor, kQuinsar, etag) : 0;
}

// Puts the request fields back to rest, with the same kNone that takeRequestFromQN stores for a
// request without a baseline. Only the result of the last write is returned.
int CNORVAInterface::resetRequest(std::optional<QString> &etag)
{
    setString(SETTINGS_NS, kRequestStatus, kIdle, etag);
    setString(SETTINGS_NS, kMessageId, QString(), etag);
    setHIntentList(SETTINGS_NS, kAdditionalMessageIds, HIntentList(), etag);
    setString(SETTINGS_NS, kUriBaseline, kNone, etag);
    return setString(SETTINGS_NS, kUriBaselineVersion, QString(), etag);
}

bool CNORVAInterface::isQNNamespaceAvailable()
{
    if (!m_zrServerSettingsFetched) {
        std::optional<QString> etag;
        loadNamespace(SERVER_SETTINGS_NS, etag, false);
    }
    return m_qnNamespaceRead;
}

// Reloads the program's namespaces, then the manager's, then the task queue, and settles the owner
// last, since that decision rests on the copies just read. A failed namespace load ends the
// method, while a failed task queue read does not stop the owner update, whose outcome is only
// logged.
int CNORVAInterface::refreshNamespaces(bool reloadPevra, bool reloadQN, bool readTaskQueue, bool updateRequestor,
                                       std::optional<QString> &etag)
{
    int result = 0;
    if (reloadPevra) {
        for (const QString &key : {PROVIDER_NAME, SETTINGS_NS}) {
            // The fetched flag marks a cached copy as loaded, so it is cleared ahead of the load
            // to have the namespace read again.
            clearFetchedFlag(key);
            result = loadNamespace(key, etag, false);
            if (result != 0)
                return result;
        }
        if (m_offlineEnvironment) {
            result = readIntoCache(etag, [this](QString &text) { return m_adapter->getTaskSettings(m_taskSettings, text); });
            // A result of 20 does not stop the reload, but it is returned if no later read
            // replaces it: with reloadPevra alone the caller gets 20.
            if (result != 0 && result != 20)
                return result;
        }
    }
    if (reloadQN) {
        clearFetchedFlag(SERVER_SETTINGS_NS);
        result = loadNamespace(SERVER_SETTINGS_NS, etag, false);
        if (result != 0)
            return result;
        if (m_offlineEnvironment) {
            result = readIntoCache(etag,
                                   [this](QString &text) { return m_adapter->getQNTaskSettings(m_qnTaskSettings, text); });
            if (result != 0 && result != 20)
                return result;
        }
    }
    if (readTaskQueue)
        result = readIntoCache(etag, [this](QString &text) { return m_adapter->getZolTaskQueue(m_taskQueue, text); });
    if (updateRequestor) {
        if (updateOperationRequestor(etag) == 0)
            NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Successfully set the Operation Requestor to %1")
                                                   .arg(m_pevra.getStringValue(kOperationRequestor)));
        else
            NORVA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Failed to set the operation requestor"));
        setLastOperationTime(etag);
        setLastUpdatedZolTimeStamp(etag);
    }
    return result;
}

// Runs one adapter read with the caller's tag as plain text and hands the tag back afterwards, on
// failure too. The adapter is checked before the callback runs, so the lambdas passed in can use
// m_adapter without a check of their own.
int CNORVAInterface::readIntoCache(std::optional<QString> &etag, const std::function<int(QString &)> &read)
{
    if (!m_adapter)
        return 1;
    EtagHandOver tag(etag);
    const int result = read(tag.text());
    tag.handOver();
    return result;
}
