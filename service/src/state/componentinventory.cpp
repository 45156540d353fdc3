#include "state/componentinventory.h"

#include "state/componentrecordmembers.h"

namespace {

constexpr CRecordLayout::Member kOwnMembers[] = {
    CRecordLayout::text("PreviousInstalledVersion", ""),
    CRecordLayout::text("RebootRequired", ""),
    CRecordLayout::text("DeploymentResult", ""),
};
constexpr auto kMembers = CRecordLayout::joined(kComponentRecordMembers, kOwnMembers);
constexpr CRecordLayout kLayout("CComponentInventory", kMembers, CRecordLayout::ActiveRecord);

} // namespace

const CRecordLayout &CComponentInventory::layout()
{
    return kLayout;
}
