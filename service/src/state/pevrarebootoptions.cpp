#include "state/pevrarebootoptions.h"

namespace {

constexpr CRecordLayout::Member kMembers[] = {
    CRecordLayout::text("Action", "IfNeeded"),
    CRecordLayout::integer("DelaySeconds", 60),
    CRecordLayout::text("RebootMessage", "Rebooting this server"),
};
constexpr CRecordLayout kLayout("CPEVRARebootOptions", kMembers, CRecordLayout::ActiveRecord);

} // namespace

const CRecordLayout &CPEVRARebootOptions::layout()
{
    return kLayout;
}
