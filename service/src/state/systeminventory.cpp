#include "state/systeminventory.h"
#include "state/faileddependencycomponents.h"
#include "state/componentinventory.h"

namespace {

constexpr CRecordLayout::Member kMembers[] = {
    CRecordLayout::nested<CFailedDependencyComponents>("FailedDependencyComponents"),
    CRecordLayout::nested<CComponentInventory>("ComponentInventory"),
    CRecordLayout::flag("IsInstallerSuccess", false),
    CRecordLayout::flag("hasFailedDependency", false),
    CRecordLayout::flag("HasOmittedComponents", false),
    CRecordLayout::text("NodeStatus", ""),
    CRecordLayout::flag("RebootRequiredAfterDeploy", false),
    CRecordLayout::integer("ComponentCount", 0),
    CRecordLayout::integer("SoftwareAndDriverComponentCount", 0),
    CRecordLayout::integer("FirmwareComponentCount", 0),
};
constexpr CRecordLayout kLayout("CSystemInventory", kMembers, CRecordLayout::ActiveRecord);

} // namespace

const CRecordLayout &CSystemInventory::layout()
{
    return kLayout;
}
