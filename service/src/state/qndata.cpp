#include "state/qndata.h"
#include "state/qninstallstate.h"
#include "state/qninstallschedule.h"

namespace {

constexpr CRecordLayout::Member kMembers[] = {
    CRecordLayout::text("BaselineUri", ""),
    CRecordLayout::flag("EnableZolQueuedUpdates", true),
    CRecordLayout::nested<CQNInstallState>("InstallState"),
    CRecordLayout::nested<CQNInstallSchedule>("InstallSchedule"),
    CRecordLayout::text("InstallType", ""),
    CRecordLayout::text("etag", ""),
    CRecordLayout::flag("isWriteSynced", true),
};
constexpr CRecordLayout kLayout("CQNData", kMembers, CRecordLayout::ActiveRecord);

} // namespace

const CRecordLayout &CQNData::layout()
{
    return kLayout;
}
