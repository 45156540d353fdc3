/*
 * Judges a baseline document member by member and translates its force and type members into
 * installation flags. The check walks the member names and sends each to accepts, which picks a
 * type test, a text test or a plain name lookup; InstallState is walked the same way one level
 * down. The first refusal ends the walk. Filling the options is a separate step that does not run
 * the check itself, so an install type it does not know simply turns no flag on.
 */
#include "dataservice/baselinedocument.h"

#include "dataservice/norvainterfacesupport.h"
#include "dataservice/recordmembers.h"

#include <QStringList>

// The document is checked on behalf of the data-service interface, so its
// entries name the interface's location (NORVA_INTERFACE_LOG).

namespace {

using norvainterface::kInstallState;
using norvainterface::kInstallType;
using norvainterface::kState;
using textmatch::same;

const QString kForceInstall = QStringLiteral("ForceInstall");
const QString kDowngrade = QStringLiteral("Downgrade");
const QString kRewrite = QStringLiteral("Rewrite");

// The members the agent knows; anything else (WaitTimeInSeconds among them)
// is a document from a manager newer than the agent.
const QStringList kKnownMembers = {
    QStringLiteral("ApplianceUri"),  QStringLiteral("BaselineUri"),
    QStringLiteral("BaselineUriTimestamp"), kForceInstall,
    QStringLiteral("InstallSchedule"), kInstallState,
    kInstallType,                    QStringLiteral("EnableZolQueuedUpdates"),
    QStringLiteral("Modified"),      QStringLiteral("Name"),
    QStringLiteral("Type"),          QStringLiteral("@odata.type"),
    kDowngrade,                      kRewrite,
};

// InstallState members besides State that are taken as they come.
const QStringList kKnownInstallStateMembers = {
    QStringLiteral("MessageID"), QStringLiteral("AdditionalMessageIDs"), QStringLiteral("InstalledStateTimestamp"),
    QStringLiteral("UpdateSubOperationAllowed"), QStringLiteral("InstallOrStageOccurredViaMode"),
};

// The accepted values of InstallState.State. A state missing here makes the whole document
// refused, so a new state has to be added before a document may carry it.
const QStringList kManagerInstallStates = {
    QStringLiteral("Uninitialized"), QStringLiteral("NotFound"),          QStringLiteral("Pending"),
    QStringLiteral("Staging"),       QStringLiteral("Staged"),            QStringLiteral("StageFailed"),
    QStringLiteral("Installing"),    QStringLiteral("InstalledPendingReboot"), QStringLiteral("InstallFailed"),
    QStringLiteral("Activating"),    QStringLiteral("Activated"),         QStringLiteral("ActivationFailed"),
    QStringLiteral("ScheduleFailed"), QStringLiteral("Scheduled"),
};

const QString kFirmwareOnly = QStringLiteral("FirmwareOnly");
const QString kFirmwareOnlyOffline = QStringLiteral("FirmwareOnlyOffline");
const QString kFirmwareAndOSDrivers = QStringLiteral("FirmwareAndOSDrivers");
const QStringList kInstallTypes = {kFirmwareOnly, kFirmwareAndOSDrivers, kFirmwareOnlyOffline};

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Looks at the stored type and not at a converted value, so a flag sent as the text "true" is
// refused.
bool isBool(const CHIntent &record, const QString &name)
{
    return record.getMemberType(name) == QMetaType::Bool;
}

bool acceptsState(const CHIntent &installState, const QString &name)
{
    // ok tells a State that could be read as text from one that could not; the list is asked only
    // in the first case.
    bool ok = false;
    const QString state = installState.getStringValue(name, &ok);
    NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("osSettingsStateStr=%1, ok=%2\n").arg(state, flag(ok)));
    return ok && kManagerInstallStates.contains(state, Qt::CaseInsensitive);
}

bool acceptsInstallState(const CHIntent &document, const QString &name)
{
    bool ok = false;
    const HSharedPtr installState = document.getHIntentValue(name, &ok);
    if (!ok || !installState)
        return false;
    for (const QString &member : installState->getMemberNames()) {
        NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("installStateMember=%1\n").arg(member));
        // The member is looked up under the document's own spelling, because the comparison with
        // kState ignores case.
        const bool accepted = same(member, kState) ? acceptsState(*installState, member)
                                                   : kKnownInstallStateMembers.contains(member, Qt::CaseInsensitive);
        if (!accepted) {
            NORVA_INTERFACE_LOG(
                CLogger::Error,
                QStringLiteral("PEVRA cannot understand member %1 in InstallState on zrserversettings\n").arg(member));
            return false;
        }
    }
    return true;
}

bool acceptsInstallType(const CHIntent &document, const QString &name)
{
    bool ok = false;
    const QString installType = document.getStringValue(name, &ok);
    NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("installType=%1, ok=%2\n").arg(installType, flag(ok)));
    return ok && kInstallTypes.contains(installType, Qt::CaseInsensitive);
}

bool accepts(const CHIntent &document, const QString &name)
{
    // These members are also in kKnownMembers, but they return here, so the name lookup at the end
    // cannot let one through with a wrong type or text.
    if (same(name, kForceInstall) || same(name, kDowngrade) || same(name, kRewrite))
        return isBool(document, name);
    if (same(name, kInstallState))
        return acceptsInstallState(document, name);
    if (same(name, kInstallType))
        return acceptsInstallType(document, name);
    return kKnownMembers.contains(name, Qt::CaseInsensitive);
}

} // namespace

int CBaselineDocument::check(const CHIntent &document)
{
    for (const QString &name : document.getMemberNames()) {
        NORVA_INTERFACE_LOG(CLogger::Info, QStringLiteral("member=%1\n").arg(name));
        if (!accepts(document, name)) {
            NORVA_INTERFACE_LOG(CLogger::Error,
                                  QStringLiteral("PEVRA cannot understand member %1 on zrserversettings\n").arg(name));
            return 1;
        }
    }
    return 0;
}

// With ForceInstall and FirmwareAndOSDrivers all four flags end up true; with ForceInstall and
// FirmwareOnly, SoftwareOnly stays false. Without ForceInstall, FirmwareOnly sets FirmwareOnly
// alone and FirmwareAndOSDrivers sets none.
void CBaselineDocument::fillInstallationOptions(const CHIntent &document, bool bothForceMembers, CHIntent &options)
{
    const QString installType = document.getStringValue(kInstallType);
    const bool firmwareOnly = same(installType, kFirmwareOnly) || same(installType, kFirmwareOnlyOffline);
    const bool firmwareAndDrivers = same(installType, kFirmwareAndOSDrivers);
    bool rewrite = false;
    bool downgrade = false;
    bool softwareOnly = false;
    bool firmware = false;
    // The two separate members carry the manager's exact wish here, so the install type decides
    // nothing but FirmwareOnly, and SoftwareOnly stays false.
    if (bothForceMembers) {
        downgrade = document.getBoolValue(kDowngrade);
        rewrite = document.getBoolValue(kRewrite);
        firmware = firmwareOnly;
    } else if (!document.getBoolValue(kForceInstall)) {
        firmware = firmwareOnly;
    } else if (firmwareOnly || firmwareAndDrivers) {
        // An install type outside the known three does not get here, so ForceInstall alone forces
        // nothing.
        rewrite = downgrade = firmware = true;
        softwareOnly = firmwareAndDrivers;
    }
    // names and values are matched by position, so a change to one order needs the same change in
    // the other.
    const QString names[] = {kRewrite, kDowngrade, kFirmwareOnly, QStringLiteral("SoftwareOnly")};
    const bool values[] = {rewrite, downgrade, firmware, softwareOnly};
    // Clearing the flags first keeps a value from an earlier request from surviving in a reused
    // options record.
    for (const QString &name : names)
        CRecordMembers::setFlag(options, name, false);
    for (int i = 0; i < 4; ++i) {
        if (values[i])
            CRecordMembers::setFlag(options, names[i], true);
    }
}
