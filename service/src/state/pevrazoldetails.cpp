#include "state/pevrazoldetails.h"
#include "state/recordplatform.h"

namespace {

constexpr CRecordLayout::Member kMembers[] = {
    CRecordLayout::text("zolname", "localzol"),
    CRecordLayout::text("passphrase", ""),
    CRecordLayout::text("username", ""),
    CRecordLayout::text("password", ""),
    CRecordLayout::text("certificatepath", ""),
    CRecordLayout::text("privatekeypath", ""),
    CRecordLayout::text("privatekeypassword", ""),
    CRecordLayout::integer("providertype", 0),
    CRecordLayout::text("pevraversionDB", CRecordPlatform::PROGRAM_VERSION),
    CRecordLayout::flag("isread", false),
};
constexpr CRecordLayout kLayout("CPEVRAZolDetails", kMembers, CRecordLayout::ActiveRecord);

} // namespace

const CRecordLayout &CPEVRAZolDetails::layout()
{
    return kLayout;
}
