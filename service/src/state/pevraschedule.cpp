#include "state/pevraschedule.h"

namespace {

constexpr CRecordLayout::Member kMembers[] = {
    CRecordLayout::text("DateTime", ""),
    CRecordLayout::integer("Recurrence", 0),
    CRecordLayout::text("ScheduleType", ""),
    CRecordLayout::text("ScheduleStatus", ""),
    CRecordLayout::text("ScheduleOptions", ""),
};
constexpr CRecordLayout kLayout("CPEVRASchedule", kMembers, CRecordLayout::ActiveRecord);

} // namespace

const CRecordLayout &CPEVRASchedule::layout()
{
    return kLayout;
}
