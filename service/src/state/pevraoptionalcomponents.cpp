#include "state/pevraoptionalcomponents.h"

namespace {

constexpr CRecordLayout::Member kMembers[] = {
    CRecordLayout::flag("YLQ", false),
    CRecordLayout::flag("SNMP", false),
    CRecordLayout::flag("WBEM", false),
};
constexpr CRecordLayout kLayout("CPEVRAOptionalComponents", kMembers, CRecordLayout::ActiveRecord);

} // namespace

const CRecordLayout &CPEVRAOptionalComponents::layout()
{
    return kLayout;
}
