#include "state/faileddependencycomponents.h"

namespace {

constexpr CRecordLayout::Member kMembers[] = {
    CRecordLayout::text("ComponentFile", ""),
    CRecordLayout::text("ComponentName", ""),
    CRecordLayout::text("ComponentType", ""),
    CRecordLayout::text("VersionInBaseline", ""),
    CRecordLayout::text("InstalledVersion", ""),
    CRecordLayout::text("ReasonForFailedDependency", ""),
};
constexpr CRecordLayout kLayout("CFailedDependencyComponents", kMembers, CRecordLayout::ActiveRecord);

} // namespace

const CRecordLayout &CFailedDependencyComponents::layout()
{
    return kLayout;
}
