#include "state/faileddependencycomponents.h"

#include "state/componentrecordmembers.h"

namespace {

constexpr CRecordLayout::Member kOwnMembers[] = {
    CRecordLayout::text("ReasonForFailedDependency", ""),
};
constexpr auto kMembers = CRecordLayout::joined(kComponentRecordMembers, kOwnMembers);
constexpr CRecordLayout kLayout("CFailedDependencyComponents", kMembers, CRecordLayout::ActiveRecord);

} // namespace

const CRecordLayout &CFailedDependencyComponents::layout()
{
    return kLayout;
}
