#include "state/qninstallstate.h"

namespace {

constexpr CRecordLayout::Member kMembers[] = {
    CRecordLayout::recordList("AdditionalMessageIDs"),
    CRecordLayout::text("InstallOrStageOccurredViaMode", ""),
    CRecordLayout::text("InstalledStateTimestamp", ""),
    CRecordLayout::text("MessageID", ""),
    CRecordLayout::text("State", "Uninitialized"),
};
constexpr CRecordLayout kLayout("CQNInstallState", kMembers, CRecordLayout::ActiveRecord);

} // namespace

const CRecordLayout &CQNInstallState::layout()
{
    return kLayout;
}
