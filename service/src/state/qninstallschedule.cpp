#include "state/qninstallschedule.h"

namespace {

constexpr CRecordLayout::Member kMembers[] = {
    CRecordLayout::text("DateTime", ""),
    CRecordLayout::text("ScheduleOptions", ""),
    CRecordLayout::text("ScheduleType", ""),
    CRecordLayout::text("ScheduledDelayedDateTime", ""),
};
constexpr CRecordLayout kLayout("CQNInstallSchedule", kMembers, CRecordLayout::ActiveRecord);

} // namespace

const CRecordLayout &CQNInstallSchedule::layout()
{
    return kLayout;
}
