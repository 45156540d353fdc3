#include "state/componentinventory.h"

namespace {

constexpr CRecordLayout::Member kMembers[] = {
    CRecordLayout::text("ComponentFile", ""),
    CRecordLayout::text("ComponentName", ""),
    CRecordLayout::text("ComponentType", ""),
    CRecordLayout::text("VersionInBaseline", ""),
    CRecordLayout::text("InstalledVersion", ""),
    CRecordLayout::text("PreviousInstalledVersion", ""),
    CRecordLayout::text("RebootRequired", ""),
    CRecordLayout::text("DeploymentResult", ""),
};
constexpr CRecordLayout kLayout("CComponentInventory", kMembers, CRecordLayout::ActiveRecord);

} // namespace

const CRecordLayout &CComponentInventory::layout()
{
    return kLayout;
}
