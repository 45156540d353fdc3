// The SET setters: each changes the run's copy of one namespace, appends
// its lines to the message text it is given and answers whether the copy
// was changed as asked. Stored values they compare against are read through
// the metadata interface, never from the copies.
#include "config/setcommandexecutor.h"

#include "config/setcommandexecutorlog.h"

#include "constants/dataservice.h"
#include "dataservice/pevrametadatainterface.h"
#include "platform/systempath.h"
#include "dataservice/stagingdirectorycheck.h"
#include "state/zrtoolsns.h"
#include "state/zrtoolssettingsns.h"

#include <QDir>
#include <QFileInfo>

using namespace setexecutor;

namespace {

const QString kStagingDirectory = QStringLiteral("StagingDirectory");

QString trueFalse(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// Files and directories count, hidden entries do not.
bool holdsVisibleEntries(const QString &directory)
{
    return !QDir(CSystemPath::resolve(directory))
                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                .isEmpty();
}

bool hasStagedComponents(const QString &state)
{
    return same(state, "Staged") || same(state, "Scheduled") || same(state, "InstalledPendingReboot");
}

} // namespace

// ---- the simple setters ----

bool CSetCommandExecutor::setOperationRequestor(const QString &value, CZRToolsNS &ns)
{
    return ns.setString(QStringLiteral("OperationRequestor"), value);
}

bool CSetCommandExecutor::setRequestStatus(const QString &value, CZRToolsSettingsNS &ns)
{
    return ns.setString(QStringLiteral("RequestStatus"), value);
}

bool CSetCommandExecutor::setSelfUpdateStatus(const QString &value, CZRToolsNS &ns)
{
    return ns.setString(QStringLiteral("SelfUpdateStatus"), value);
}

bool CSetCommandExecutor::setPEVRACompName(const QString &value, CZRToolsNS &ns)
{
    return ns.setString(QStringLiteral("PEVRACompName"), value);
}

bool CSetCommandExecutor::setBaselineVersion(const QString &value, CZRToolsSettingsNS &ns)
{
    return ns.setString(QStringLiteral("UriBaselineVersion"), value);
}

bool CSetCommandExecutor::setTrelmPid(const QString &value, CZRToolsNS &ns)
{
    return ns.setInt(QStringLiteral("ZRTRELMPID"), value.toInt(nullptr, 10));
}

bool CSetCommandExecutor::setIsSelfUpdate(const QString &value, CZRToolsNS &ns)
{
    if (!same(value, "true") && !same(value, "false"))
        return false;
    return ns.setBool(QStringLiteral("IsSelfUpdate"), same(value, "true"));
}

bool CSetCommandExecutor::setDirectDeploy(const QString &value, CZRToolsSettingsNS &ns)
{
    const bool on = same(value, "true");
    SET_EXECUTOR_LOG(CLogger::Info, QStringLiteral("Setting DIRECT_DEPLOY=%1").arg(on ? 1 : 0));
    return ns.setBool(QStringLiteral("DirectDeploy"), on);
}

bool CSetCommandExecutor::setInstallOrStageOccurredViaMode(const QString &value, CZRToolsSettingsNS &ns)
{
    SET_EXECUTOR_LOG(CLogger::Info, QStringLiteral("Setting occuredmode=%1").arg(value));
    return ns.setString(QStringLiteral("InstallOrStageOccurredViaMode"), value);
}

bool CSetCommandExecutor::setVerify(const QString &value, CZRToolsNS &ns)
{
    SET_EXECUTOR_LOG(CLogger::Info, QStringLiteral("Setting autoVerify=%1").arg(value));
    return ns.setString(QStringLiteral("Verify"), value);
}

bool CSetCommandExecutor::setUpdateSubOperationAllowed(const QString &value, CZRToolsSettingsNS &ns)
{
    SET_EXECUTOR_LOG(CLogger::Info, QStringLiteral("Setting updatesuboperationallowed = %1").arg(value));
    return ns.setString(QStringLiteral("UpdateSubOperationAllowed"), value);
}

bool CSetCommandExecutor::setLastBootUptime(const QString &value, CZRToolsNS &ns, QString &messages)
{
    if (!ns.setString(QStringLiteral("LastBootUptime"), value)) {
        messages += QStringLiteral("Setting  Lastbootuptime failed\n");
        return false;
    }
    messages += QStringLiteral("Setting Lastbootuptime to %1 succedded\n ").arg(value);
    return true;
}

bool CSetCommandExecutor::setTrueFalseFlag(const QString &value, const char *member, CZRToolsSettingsNS &ns,
                                           QString &messages)
{
    const bool on = same(value, "true");
    if ((on || same(value, "false")) && ns.setBool(QLatin1String(member), on)) {
        messages += QStringLiteral("Set %1: %2\n").arg(QLatin1String(member), on ? "True" : "False");
        return true;
    }
    messages += QStringLiteral("Failed to set %1\n").arg(QLatin1String(member));
    return false;
}

bool CSetCommandExecutor::setSaveLogs(const QString &value, CZRToolsSettingsNS &ns, QString &messages)
{
    return setTrueFalseFlag(value, "SaveLogs", ns, messages);
}

bool CSetCommandExecutor::setTpmByPassFlag(const QString &value, CZRToolsSettingsNS &ns, QString &messages)
{
    return setTrueFalseFlag(value, "TpmByPassFlag", ns, messages);
}

bool CSetCommandExecutor::setIgnoreWarnings(const QString &value, CZRToolsSettingsNS &ns, QString &messages)
{
    return setTrueFalseFlag(value, "IgnoreWarnings", ns, messages);
}

bool CSetCommandExecutor::setRebootAllowed(const QString &value, CZRToolsSettingsNS &ns, QString &messages)
{
    // The command line turns yes and no into True and False, a settings file
    // hands them over as written: both spellings mean the same here.
    const bool on = same(value, "true") || same(value, "yes");
    if (ns.setBool(QStringLiteral("RebootAllowed"), on)) {
        messages += QStringLiteral("Successfully set reboot allowed flag to : %1").arg(trueFalse(on));
        return true;
    }
    messages += QStringLiteral("Failed to set reboot allowed flag to : %1").arg(trueFalse(on));
    return false;
}

bool CSetCommandExecutor::setEnableZolQueuedUpdates(const QString &value, CZRToolsSettingsNS &ns, QString &messages)
{
    if (!usesRedfish()) {
        messages += QStringLiteral("Set enable Zol queued flag is valid only on systems Vyr10 and above");
        return false;
    }
    const bool on = same(value, "true");
    if (ns.setBool(QStringLiteral("EnableZolQueuedUpdates"), on)) {
        messages += QStringLiteral("Successfully set Enable Zol queued update to : %1").arg(trueFalse(on));
        return true;
    }
    messages += QStringLiteral("Failed to set Enable Zol queued update to : %1").arg(trueFalse(on));
    return false;
}

// ---- numbers ----

bool CSetCommandExecutor::setPollingInterval(int minutes, CZRToolsNS &ns, QString &messages)
{
    if (minutes < 2 || minutes > 1440) {
        messages += QStringLiteral("Failed to set PollingIntervalInMinutes: Value given is out of range (%1-%2)\n")
                        .arg(2)
                        .arg(1440);
        return false;
    }
    if (!ns.setInt(QStringLiteral("PollingIntervalInMinutes"), minutes))
        return false;
    messages += QStringLiteral("Set PollingIntervalInMinutes : %1\n").arg(minutes);
    return true;
}

bool CSetCommandExecutor::setStageRetryCount(int count, CZRToolsSettingsNS &ns, QString &messages)
{
    if (count < 0 || count > 10) {
        messages +=
            QStringLiteral("Failed to set StageRetryCount: Value given is out of range (%1-%2)\n").arg(0).arg(10);
        return false;
    }
    if (!ns.setInt(QStringLiteral("StageRetryCount"), count))
        return false;
    messages += QStringLiteral("Set StageRetryCount: %1\n").arg(count);
    return true;
}

// ---- nested records ----

struct CSetCommandExecutor::OptionWord
{
    enum Effect { SetsOne, SetsAll, ClearsAll };
    const char *word;
    // The member a SetsOne word sets true; every member of the record is
    // one word's member.
    const char *member;
    Effect effect;
};

bool CSetCommandExecutor::setOptionFlags(const QString &value, const char *recordName, const OptionWord *words,
                                         int wordCount, const char *failure, const char *staged, const char *pending,
                                         const char *otherwise, CZRToolsSettingsNS &ns, QString &messages)
{
    const QString failureLine = QLatin1String(failure);
    if (value.isEmpty()) {
        messages += failureLine;
        return false;
    }
    const QString state = storedText(SETTINGS_NS, "RequestStatus");
    bool present = false;
    const HSharedPtr record = ns.getHIntent(QLatin1String(recordName), &present);
    if (!present || !record) {
        messages += failureLine;
        return false;
    }
    bool stored = true;
    // Words the value does not name keep the stored flags, so options
    // gather over several commands until None clears them.
    for (int i = 0; i < wordCount; ++i) {
        const OptionWord &given = words[i];
        if (!value.contains(QLatin1String(given.word), Qt::CaseInsensitive))
            continue;
        for (int j = 0; j < wordCount; ++j) {
            const OptionWord &target = words[j];
            if (target.effect != OptionWord::SetsOne)
                continue;
            if (given.effect == OptionWord::ClearsAll)
                stored = record->setBool(QLatin1String(target.member), false) && stored;
            else if (given.effect == OptionWord::SetsAll || j == i)
                stored = record->setBool(QLatin1String(target.member), true) && stored;
        }
    }
    if (!stored || !ns.setHIntentValue(QLatin1String(recordName), record)) {
        messages += failureLine;
        return false;
    }
    const char *text = same(state, "staged") ? staged : same(state, "pending") ? pending : otherwise;
    messages += QString::fromLatin1(text).arg(value);
    return true;
}

bool CSetCommandExecutor::setForceOptions(const QString &value, CZRToolsSettingsNS &ns, QString &messages)
{
    // ALL is tested after the single words and None last, so "None" in the
    // value always wins.
    static constexpr OptionWord kWords[] = {
        {"DOWNGRADE", "Downgrade", OptionWord::SetsOne},   {"REWRITE", "Rewrite", OptionWord::SetsOne},
        {"FIRMWARE", "FirmwareOnly", OptionWord::SetsOne}, {"SOFTWARE", "SoftwareOnly", OptionWord::SetsOne},
        {"ALL", nullptr, OptionWord::SetsAll},             {"None", nullptr, OptionWord::ClearsAll},
    };
    return setOptionFlags(
        value, "InstallationOptions", kWords, 6, "Failed to set ForceOptions\n",
        "Set ForceOptions: %1\nCurrent deploy status is staged. For force options to take effect reissue the stage "
        "command\n",
        "Set ForceOptions: %1\n", "Set ForceOptions: %1\nForce options will take effect during next stage/deploy operation\n",
        ns, messages);
}

bool CSetCommandExecutor::setOptionalComponents(const QString &value, CZRToolsSettingsNS &ns, QString &messages)
{
    static constexpr OptionWord kWords[] = {
        {"YLQ", "YLQ", OptionWord::SetsOne},
        {"SNMP", "SNMP", OptionWord::SetsOne},
        {"WBEM", "WBEM", OptionWord::SetsOne},
        {"None", nullptr, OptionWord::ClearsAll},
    };
    return setOptionFlags(value, "OptionalComponents", kWords, 4, "Failed to set OptionalComponents\n",
                          "Set OptionalComponents: %1\nCurrent deploy status is staged. For OptionalComponents to take "
                          "effect reissue the stage command\n",
                          "Set OptionalComponents: %1\n",
                          "Set OptionalComponents: %1\nOptionalComponents settings will take effect during next "
                          "stage/deploy operation\n",
                          ns, messages);
}

bool CSetCommandExecutor::setRebootOptions(const QString &action, const QString &message, int delay,
                                           CZRToolsSettingsNS &ns, QString &messages)
{
    const QString failure = QStringLiteral("Failed to set RebootOptions\n");
    const QString recordName = QStringLiteral("RebootOptions");
    bool present = false;
    const HSharedPtr record = ns.getHIntent(recordName, &present);
    if (!present || !record) {
        messages += failure;
        return false;
    }
    QString text;
    bool stored = true;
    if (!action.isEmpty()) {
        stored = record->setString(QStringLiteral("Action"), action);
        text += QStringLiteral("Set RebootAction: %1\n").arg(action);
    }
    if (stored && !message.isEmpty()) {
        stored = record->setString(QStringLiteral("RebootMessage"), message);
        text += QStringLiteral("Set RebootMessage: %1\n").arg(message);
    }
    if (stored && delay >= 0) {
        stored = record->setInt(QStringLiteral("DelaySeconds"), delay);
        text += QStringLiteral("Set RebootDelay: %1\n").arg(delay);
    }
    if (!stored || !ns.setHIntentValue(recordName, record)) {
        messages += failure;
        return false;
    }
    messages += text + QStringLiteral("RebootOptions settings will take effect during the next activation operation\n");
    return true;
}

// ---- baseline, mode and staging directory ----

bool CSetCommandExecutor::setBaselineUri(const QString &value, bool queuedUpdatesForm, CZRToolsSettingsNS &ns,
                                         QString &messages, bool &requestPending)
{
    // Stored as given, credentials included; only what is shown is masked.
    bool stored = ns.setString(QStringLiteral("UriBaseline"), value);
    requestPending = false;
    if (!stored) {
        messages += QStringLiteral("Failed to set Baseline URI\n");
        return false;
    }
    QString masked = value;
    CGlobal::maskUriCredentials(masked);
    messages += QStringLiteral("Set Baseline URI: %1\n").arg(masked);

    const QString state = storedText(SETTINGS_NS, "RequestStatus");
    const QString mode = storedText(PROVIDER_NAME, "Mode");
    if (!queuedUpdatesForm && !same(state, "pending") && !m_insideImport) {
        requestPending = true;
        stored = ns.setString(QStringLiteral("UriBaselineVersion"), QString());
        SET_EXECUTOR_LOG(CLogger::Info, stored ? QStringLiteral("Cleared Baseline version")
                                               : QStringLiteral("Failed to clear Baseline version"));
        messages += mode.startsWith(QLatin1String("Auto"), Qt::CaseInsensitive)
                        ? QStringLiteral("The Mode is already set to Auto. Service will pick up the new baseline "
                                         "setting automatically\n")
                        : QStringLiteral("Issue stage/deploy/deployreboot command for the new baseline setting to take "
                                         "effect\n");
    }
    // A baseline URI and the controller's queued updates exclude each other.
    if (metadataInterface->getBool(SETTINGS_NS, QStringLiteral("EnableZolQueuedUpdates")) && !same(value, "None")) {
        stored = ns.setBool(QStringLiteral("EnableZolQueuedUpdates"), false);
        SET_EXECUTOR_LOG(CLogger::Info, stored ? QStringLiteral("Succesfully disabled enablezolqueuedupdates flag")
                                               : QStringLiteral("Failed to disable enablezolqueuedupdates flag"));
    }
    return stored;
}

bool CSetCommandExecutor::setMode(const QString &value, CZRToolsNS &ns, QString &messages, bool &registerService,
                                  bool &deregisterService)
{
    const QString oldMode = storedText(PROVIDER_NAME, "Mode");
    const bool serviceDisabled = same(storedText(PROVIDER_NAME, "ServiceState"), "Disabled");
    const bool oldAuto = oldMode.contains(QLatin1String("auto"), Qt::CaseInsensitive);
    const bool newAuto = value.contains(QLatin1String("auto"), Qt::CaseInsensitive);

    if (value.compare(oldMode, Qt::CaseInsensitive) == 0) {
        if (oldAuto && serviceDisabled) {
            registerService = true;
            CGlobal::setServiceMode(true);
            SET_EXECUTOR_LOG(CLogger::Info, QStringLiteral("Current service state is disabled. Service will be started."));
            return true;
        }
        const QString already = QStringLiteral("Mode already set to %1").arg(value);
        displayMessage(already, true, true, Information, CLogger::NoAudit);
        SET_EXECUTOR_LOG(CLogger::Info, already);
        return false;
    }

    if (!ns.setString(QStringLiteral("Mode"), value)) {
        messages += QStringLiteral("Failed to set Mode");
        return false;
    }
    messages += QStringLiteral("Set Mode: %1\n").arg(value);

    const bool toService = (same(oldMode, "ondemand") && newAuto) || (oldAuto && newAuto && serviceDisabled);
    const bool fromService = oldAuto && same(value, "ondemand");
    if (!toService && !fromService)
        return true;
    // On an ESXi 7.0.0 host the daemon is not registered or removed; the
    // executor writes ServiceState from the service-mode flag instead.
    if (!CGlobal::isESXi700Host()) {
        if (toService) {
            registerService = true;
            messages += QStringLiteral("Service will be registered and started");
        } else {
            deregisterService = true;
            messages += QStringLiteral("Service will be stopped and unregistered");
        }
    }
    const QString change = QStringLiteral("PEVRA's mode of operation is changing from %1 to %2").arg(oldMode, value);
    SET_EXECUTOR_LOG_AUDIT(CLogger::Info, change, CLogger::RunAudit);
    CLogger::logToAuditLog(CGlobal::globalLogger(), change, 0, QString(), false);
    CGlobal::setServiceMode(toService);
    return true;
}

bool CSetCommandExecutor::setStagingDirectory(const QString &previous, const QString &value, CZRToolsNS &ns,
                                              QString &messages, bool &removePrevious, bool &refused)
{
    if (value.compare(previous, Qt::CaseInsensitive) == 0) {
        displayMessage(QStringLiteral("Set StagingDirectory: %1\n").arg(value), true, true, Information,
                       CLogger::NoAudit);
        return true;
    }
    const QString state = storedText(SETTINGS_NS, "RequestStatus");
    if (value.startsWith(QLatin1Char('\\'))) {
        messages += QStringLiteral("Failed to set StagingDirectory: Target directory cannot be a UNC path\n");
        return false;
    }
    // Asked before anything is made: a directory the rule refuses would be
    // made and stored only for every later stage to fail on it. An import
    // (a self-update's restore among them) keeps the stored directory and
    // goes on with its other settings; SET fails.
    const QString refusal = stagingDirectoryPathRefusal(value);
    if (!refusal.isEmpty()) {
        messages += QStringLiteral("Failed to set StagingDirectory: %1 cannot be a staging directory: %2. Choose a "
                                   "new or empty directory outside the system directories\n")
                        .arg(value, refusal);
        refused = !m_insideImport;
        return false;
    }
    const QString real = CSystemPath::resolve(value);
    if (!QFileInfo(real).isDir() && !QDir().mkdir(real)) {
        messages += QStringLiteral("Failed to set StagingDirectory: Target directory could not be created\n");
        return false;
    }
    // An import restores a directory that may already hold its files.
    if (!m_insideImport && !m_selfUpdateRequested && holdsVisibleEntries(value)) {
        messages += QStringLiteral("Failed to set StagingDirectory: Target directory is not empty\n");
        return false;
    }
    // Made here or found empty: from now on it is pevra's to clear.
    markStagingDirectoryIfEmpty(value);
    if (hasStagedComponents(state)) {
        // A copy into a directory below its own source would copy its own
        // output again, level after level.
        if (isSameOrInside(value, previous) ||
            !CGlobal::copyDirectory(previous, value, QStringList(), true, false, false, QStringList(), 0)) {
            messages += QStringLiteral("Failed to set StagingDirectory: Copy operation Failed\n");
            return false;
        }
        messages += QStringLiteral("Staged components moved to %1\n").arg(value);
    }
    if (!ns.setString(kStagingDirectory, value)) {
        messages += QStringLiteral("Failed to set StagingDirectory\n");
        return false;
    }
    messages += QStringLiteral("Set StagingDirectory: %1\n").arg(value);
    removePrevious = true;
    return true;
}
