#include "state/pevrainstallationoptions.h"

namespace {

constexpr CRecordLayout::Member kMembers[] = {
    CRecordLayout::flag("Downgrade", false),
    CRecordLayout::flag("FirmwareOnly", false),
    CRecordLayout::flag("Rewrite", false),
    CRecordLayout::flag("SoftwareOnly", false),
};
constexpr CRecordLayout kLayout("CPEVRAInstallationOptions", kMembers, CRecordLayout::ActiveRecord);

} // namespace

const CRecordLayout &CPEVRAInstallationOptions::layout()
{
    return kLayout;
}
