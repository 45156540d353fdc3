// The request state pushed into the infrastructure manager's baseline
// document while the manager owns the request, the check that the manager
// has not changed the request behind the program's back, and the program's
// AdditionalMessageIDs list.
#include "dataservice/norvainterface.h"

#include "constants/dataservice.h"
#include "dataservice/additionalmessageids.h"
#include "dataservice/norvainterfacesupport.h"
#include "dataservice/recordmembers.h"
#include "hintent/recordfileupdate.h"

#include <mutex>

using namespace norvainterface;

namespace {

// Sends the program's request state to the manager's document and notices when the manager has
// changed it in the meantime. syncStateToQN reads a fresh copy beside the cached
// m_zrServerSettings, has compareQNState compare the two and pushes through syncMessageIdToQN or
// syncInstallStateToQN, where canUpdateQNState guards a new request. The comparison depends on the
// cache still holding the earlier state. The message list methods edit Settings and reach the
// document through that sync or through replaceInManagerDocument. Sequences of several steps hold
// the adapter's mutex.
const QString kFailedDependency = QStringLiteral("FailedDependencyComponent");
const QString kSkipped = QStringLiteral("State in QN name space is pending/uninitialized; skipping update to QN\n");
const QString kNoInstallState = QStringLiteral("InstallState is NUll\n");
const QString kRequestStatusSet = QStringLiteral("Successfully set the requestStatus in PEVRA settings to %1");

// The phase's failure state for a state the manager changed behind the
// program's back; empty for a state the rule leaves alone.
QString failureStateOf(const QString &state)
{
    // The running and the finished state of a phase both fall to that phase's failure, so Staging
    // and Staged give StageFailed. Idle matches no group, and syncStateToQN then leaves the stored
    // status alone.
    if (sameAsAny(state, {"Staging", "Staged"}))
        return QStringLiteral("StageFailed");
    if (sameAsAny(state, {"Installing", "InstalledPendingReboot"}))
        return QStringLiteral("InstallFailed");
    if (sameAsAny(state, {"Activating", "Activated"}))
        return QStringLiteral("ActivateFailed");
    return QString();
}

// The file names of the components whose dependencies failed, from the
// local inventory record, in list order.
QStringList failedDependencyFileNames()
{
    QStringList names;
    const HSharedPtr inventory = CHIntent::loadFromJsonFile(QStringLiteral("CSystemInventory"));
    if (!inventory || !inventory->hasMember(QStringLiteral("ComponentInventory")))
        return names;
    const QString member = QStringLiteral("FailedDependencyComponents");
    HIntentList entries = CRecordMembers::recordList(*inventory, member);
    if (entries.isEmpty()) {
        // An inventory with one failed component may hold it as a record.
        if (const HSharedPtr single = inventory->getHIntentValue(member))
            entries << single;
    }
    for (const HSharedPtr &entry : entries) {
        const QString name = entry ? entry->getStringValue(QStringLiteral("ComponentFileName")) : QString();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

// The adapter's own lock around a sequence that the update-progress thread
// also runs; nothing to hold for a stand-in without an adapter.
std::unique_lock<std::recursive_mutex> sequenceLock(CNORVAAdapter *adapter)
{
    // The mutex has to be recursive: setAdditionalMessageIDs holds it while calling
    // clearAdditionalMessageIDs and syncStateToQN, which take it again on the same thread. Keep
    // the returned lock in a named variable, or it is released at once.
    return adapter ? std::unique_lock<std::recursive_mutex>(adapter->operationMutex())
                   : std::unique_lock<std::recursive_mutex>();
}

} // namespace

// Says whether the program may write over the manager's install state. A missing install state or
// State member and Uninitialized give no, Pending depends on the cached copy, and other states
// give yes.
bool CNORVAInterface::canUpdateQNState(const COperatingSystemSettingsNS &fresh, const COperatingSystemSettingsNS &cached)
{
    const HSharedPtr freshState = fresh.getHIntentValue(kInstallState);
    if (!freshState)
        return false;
    const QString state = freshState->getStringValue(kState);
    NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("stateStr=%1\n").arg(state));
    if (!freshState->hasMember(kState))
        return false;
    if (same(state, kPending)) {
        // A request the manager has just placed is never overwritten.
        const HSharedPtr cachedState = cached.getHIntentValue(kInstallState);
        const QString oldState = cachedState ? cachedState->getStringValue(kState) : QString();
        NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("oldStateStr=%1\n").arg(oldState));
        // Pending in both copies is a request the program already knows, so writing is allowed.
        // Pending now against Staged in the cache, or against no cached state, is a new request
        // and gives no.
        return same(oldState, kPending);
    }
    return !same(state, kUninitialized);
}

// Zero means that the manager's state is as last seen or need not be compared. Other values are a
// mismatch, a missing install state included; syncStateToQN tests for zero alone, so the sign does
// not matter there.
int CNORVAInterface::compareQNState(const COperatingSystemSettingsNS &fresh, const COperatingSystemSettingsNS &cached)
{
    // The controller's task queue drives the update: the manager's state is
    // not the program's to guard.
    if (isZolQueuedUpdateMode())
        return 0;
    const HSharedPtr freshState = fresh.getHIntentValue(kInstallState);
    const HSharedPtr cachedState = cached.getHIntentValue(kInstallState);
    if (!freshState || !freshState->hasMember(kState) || !cachedState)
        return -1;
    return QString::compare(freshState->getStringValue(kState), cachedState->getStringValue(kState),
                            Qt::CaseInsensitive);
}

// Returns 0 when the manager is not the owner or no mismatch was found, 1 when the fresh read
// fails, 17 after a mismatch, and the write's own code when the failure state cannot be stored.
// The result of the push is not returned.
int CNORVAInterface::syncStateToQN(std::optional<QString> &etag, bool messageIdOnly, bool replaceInstallState)
{
    const auto lock = sequenceLock(m_adapter);
    loadNamespace(SETTINGS_NS, etag, false);
    loadNamespace(PROVIDER_NAME, etag, false);
    const QString status = m_settings.getStringValue(kRequestStatus);
    if (!m_pevra.hasMember(kOperationRequestor) || !same(m_pevra.getStringValue(kOperationRequestor), kQuinsar)) {
        NORVA_INTERFACE_LOG(CLogger::Info,
                            QStringLiteral("Operation requestor is not QN; skipping update to QN namespace"));
        return 0;
    }
    // Read into a local copy, because loading it into m_zrServerSettings would destroy the earlier
    // state it is compared with.
    COperatingSystemSettingsNS fresh;
    const int read = readIntoCache(etag, [this, &fresh](QString &text) { return m_adapter->getBaselineSettings(fresh, text); });
    if (read != 0) {
        NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Failed to read OS Settings name space"));
        return 1;
    }
    // In queued mode the message id goes out alone, since the program does not drive the state
    // there; messageIdOnly asks for the same in the other mode.
    const auto push = [this, &fresh, messageIdOnly, replaceInstallState] {
        if (isZolQueuedUpdateMode() || messageIdOnly)
            syncMessageIdToQN(fresh);
        else
            syncInstallStateToQN(fresh, false, replaceInstallState);
    };
    if (compareQNState(fresh, m_zrServerSettings) == 0) {
        NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("No state mismatch in QN"));
        push();
        return 0;
    }
    NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("State mismatch in QN detected"));
    const QString failure = failureStateOf(status);
    if (failure.isEmpty()) {
        push();
        return 17;
    }
    // With Installing as status and cached state but Pending in the fresh copy, Settings gets
    // InstallFailed, the push is refused because that Pending is new, and 17 is returned.
    const int written = setString(SETTINGS_NS, kRequestStatus, failure, etag);
    if (written == 0)
        NORVA_INTERFACE_LOG_AUDIT(CLogger::Info, kRequestStatusSet.arg(failure), CLogger::RunAudit);
    const QString ignore = QStringLiteral("Ignore");
    if (setString(SETTINGS_NS, kUpdateSubOperationAllowed, ignore, etag) == 0)
        NORVA_INTERFACE_LOG_AUDIT(
            CLogger::Info,
            QStringLiteral("Successfully set the Update sub Operation allowed in PEVRA settings to %1").arg(ignore),
            CLogger::RunAudit);
    if (written != 0)
        return written;
    push();
    return 17;
}

// Sends an install state holding nothing but the message id, so no State is proposed to the
// manager. Returns 1 when canUpdateQNState refuses or Settings has no message id.
int CNORVAInterface::syncMessageIdToQN(const COperatingSystemSettingsNS &fresh)
{
    if (!canUpdateQNState(fresh, m_zrServerSettings)) {
        NORVA_INTERFACE_LOG(CLogger::Warn, kSkipped);
        return 1;
    }
    if (!m_zrServerSettings.hasMember(kInstallState))
        NORVA_INTERFACE_LOG(CLogger::Info, kNoInstallState);
    if (!m_settings.hasMember(kMessageId))
        return 1;
    const HSharedPtr installState(new CHIntent(kInstallState));
    installState->setStringValue(kMessageId, m_settings.getStringValue(kMessageId));
    std::optional<QString> etag;
    return setHIntent(SERVER_SETTINGS_NS, kInstallState, installState, etag);
}

// Builds the install state from Settings and writes it through setHIntent or, with
// replaceInstallState, by putting back the whole document. With skipStateCheck the caller answers
// for not overwriting a new request. Without a message id in Settings nothing is sent and the
// result is 1.
int CNORVAInterface::syncInstallStateToQN(const COperatingSystemSettingsNS &fresh, bool skipStateCheck,
                                          bool replaceInstallState)
{
    const QStringList failedNames = failedDependencyFileNames();
    if (!skipStateCheck && !canUpdateQNState(fresh, m_zrServerSettings)) {
        NORVA_INTERFACE_LOG(CLogger::Info, kSkipped);
        return 1;
    }
    const HSharedPtr cachedState = m_zrServerSettings.getHIntentValue(kInstallState);
    if (!cachedState)
        NORVA_INTERFACE_LOG(CLogger::Info, kNoInstallState);
    HIntentList messages = CRecordMembers::recordList(m_settings, kAdditionalMessageIds);
    const QString viaMode = m_settings.getStringValue(kViaMode);
    const QString status = m_settings.getStringValue(kRequestStatus);
    if (!m_settings.hasMember(kMessageId))
        return 1;

    const HSharedPtr installState(new CHIntent(kInstallState));
    installState->setStringValue(kState, status);
    installState->setStringValue(kMessageId, m_settings.getStringValue(kMessageId));
    // The message list and the via mode below are sent only if the manager's cached install state
    // already carries those members.
    if (cachedState && cachedState->hasMember(kAdditionalMessageIds)) {
        // An activated update with failed dependencies is reported as InstallFailed. If the
        // inventory names a.bin and b.bin, one entry with both as arguments joins the list. This
        // changes the outgoing record and not the status in Settings.
        if (!failedNames.isEmpty() && same(status, QStringLiteral("Activated"))) {
            const HSharedPtr entry(new CHIntent(kAdditionalMessageIds));
            entry->setStringValue(kMessageId, kFailedDependency);
            entry->setStringListValue(kMessageArgs, failedNames);
            messages << entry;
            installState->setStringValue(kMessageId, kFailedDependency);
            installState->setStringValue(kState, QStringLiteral("InstallFailed"));
        }
        installState->setHIntentListValue(kAdditionalMessageIds, messages);
    }
    if (cachedState && cachedState->hasMember(kViaMode))
        installState->setStringValue(kViaMode, viaMode);

    std::optional<QString> etag;
    if (!replaceInstallState)
        return setHIntent(SERVER_SETTINGS_NS, kInstallState, installState, etag);
    // The whole document goes back, as read: nothing that was not read is
    // ever written.
    return replaceInManagerDocument([&installState](CHIntent &document) {
        // The old record is removed first, so that members not set above do not survive in the
        // document.
        document.removeMember(kInstallState);
        return document.setHIntentValue(kInstallState, installState);
    });
}

// Replaces the program's message list and passes it on. The lock spans all the steps, so the
// update-progress thread cannot come between the removal and the new list. A nonzero result from
// the sync, such as 17, is returned although the list is already stored in Settings.
int CNORVAInterface::setAdditionalMessageIDs(const QString &messageId, const QString &messageArgs, bool splitArgs)
{
    const auto lock = sequenceLock(m_adapter);
    const HIntentList list = CAdditionalMessageIDs::build(messageId, messageArgs, splitArgs);
    clearAdditionalMessageIDs(false);
    NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Additional Messsage id is = %1").arg(messageId));
    std::optional<QString> etag;
    int result = setHIntentList(SETTINGS_NS, kAdditionalMessageIds, list, etag);
    if (result != 0) {
        NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Failed to set additional message\n"));
        return result;
    }
    result = syncStateToQN(etag, false, true);
    if (result != 0)
        NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Failed to sync data from PEVRA namespace to QN namespace\n"));
    return result;
}

// Removes the list from Settings and, with alsoQN and the manager as owner, from its document too,
// whose result is then returned. The owner comes from m_pevra as it stands, without a load here.
int CNORVAInterface::clearAdditionalMessageIDs(bool alsoQN)
{
    const auto lock = sequenceLock(m_adapter);
    if (!m_adapter)
        return 1;
    QString etag;
    // Only a Settings namespace just read goes back whole, with no other
    // write of this host between the read and the write.
    const CRecordFileUpdate update;
    int result = m_adapter->getSettingsNamespace(m_settings, etag);
    if (result != 0)
        return result;
    m_settings.removeMember(kAdditionalMessageIds);
    result = m_adapter->putSettingsNamespace(m_settings, etag);
    const QString requestor = m_pevra.getStringValue(kOperationRequestor);
    if (!alsoQN || !m_pevra.hasMember(kOperationRequestor) ||
        !(same(requestor, kQuinsar) || same(requestor, QStringLiteral("ZRV Quinsar"))))
        return result;
    return replaceInManagerDocument([](CHIntent &document) {
        const HSharedPtr installState = document.getHIntentValue(kInstallState);
        // No null check is needed, because replaceInManagerDocument calls this only after finding
        // an install state in the same document.
        installState->removeMember(kAdditionalMessageIds);
        return document.setHIntentValue(kInstallState, installState);
    });
}

// Reads the manager's document whole, lets change edit it in memory and puts it back with the tag
// of that read. If change returns false, nothing is written and the result is 1; a document
// without an install state gives 0. change runs before the method returns, so a lambda may capture
// locals by reference.
int CNORVAInterface::replaceInManagerDocument(const std::function<bool(CHIntent &)> &change)
{
    if (!m_adapter)
        return 1;
    const QString uri = m_adapter->namespaceUri(SERVER_SETTINGS_NS, BASELINE_SETTINGS_NS, false);
    HSharedPtr document;
    QString etag;
    const int read = m_adapter->getUri(uri, document, etag);
    if (read != 0)
        return read;
    if (!document)
        return 1;
    // A document without an install state is left as the manager wrote it.
    if (!document->getHIntentValue(kInstallState))
        return read;
    if (!change(*document))
        return 1;
    return m_adapter->putUri(document, uri, etag);
}
