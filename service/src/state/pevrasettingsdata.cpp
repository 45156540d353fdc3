#include "state/pevrasettingsdata.h"
#include "state/pevrainstallationoptions.h"
#include "state/pevraoptionalcomponents.h"
#include "state/pevrarebootoptions.h"
#include "state/pevraschedule.h"

namespace {

constexpr CRecordLayout::Member kMembers[] = {
    CRecordLayout::text("AdditionalBaseline", "None"),
    CRecordLayout::flag("IgnoreWarnings", false),
    CRecordLayout::nested<CPEVRAInstallationOptions>("InstallationOptions"),
    CRecordLayout::text("MessageID", "None"),
    CRecordLayout::text("InstallOrStageOccurredViaMode", "None"),
    CRecordLayout::nested<CPEVRAOptionalComponents>("OptionalComponents"),
    CRecordLayout::nested<CPEVRARebootOptions>("RebootOptions"),
    CRecordLayout::flag("RebootAllowed", false),
    CRecordLayout::text("RequestStatus", "Idle"),
    CRecordLayout::flag("SaveLogs", true),
    CRecordLayout::flag("TpmByPassFlag", true),
    CRecordLayout::nested<CPEVRASchedule>("Schedule"),
    CRecordLayout::text("OperationMode", "Online"),
    CRecordLayout::text("UriBaseline", "None"),
    CRecordLayout::integer("StageRetryCount", 2),
    CRecordLayout::integer("StageRetryDelay", 600),
    CRecordLayout::text("UriBaselineVersion", ""),
    CRecordLayout::recordList("InstallSet"),
    CRecordLayout::recordList("AdditionalMessageIDs"),
    CRecordLayout::flag("DirectDeploy", false),
    CRecordLayout::flag("EnableZolQueuedUpdates", true),
    CRecordLayout::integer("WaitTimeInSeconds", 0),
    CRecordLayout::text("UpdateSubOperationAllowed", "Ignore"),
    CRecordLayout::text("etag", ""),
    CRecordLayout::flag("isWriteSynced", true),
};
constexpr CRecordLayout kLayout("CPEVRASettingsData", kMembers, CRecordLayout::ActiveRecord);

} // namespace

const CRecordLayout &CPEVRASettingsData::layout()
{
    return kLayout;
}
