#include "state/pevradata.h"
#include "constants/core.h"
#include "state/recordplatform.h"

#include <QDir>

namespace {

// The prototype is built by the registration unit's static initialiser,
// which may run before this unit's own copy of the shared constants exists;
// the literals of the same list are there from the start.
#define PEVRA_STATE_LITERAL(name, literal) [[maybe_unused]] constexpr char name##_LITERAL[] = literal;
PEVRA_CORE_CONSTANTS(PEVRA_STATE_LITERAL)
#undef PEVRA_STATE_LITERAL

constexpr CRecordLayout::Member kMembers[] = {
    CRecordLayout::text("ServiceState", "Disabled"),
    CRecordLayout::text("ServiceVersion", CRecordPlatform::PROGRAM_VERSION),
    CRecordLayout::computedText("Mode", &CPEVRAData::defaultMode),
    CRecordLayout::integer("PollingIntervalInMinutes", 5),
    CRecordLayout::text("OperationRequestor", "OS Administrator"),
    CRecordLayout::computedText("StagingDirectory", &CPEVRAData::defaultStagingDirectory),
    CRecordLayout::flag("IsSelfUpdate", false),
    CRecordLayout::integer("ZRTRELMPID", 0),
    CRecordLayout::text("LastBootUptime", "None"),
    CRecordLayout::text("LastOperationTime", "None"),
    CRecordLayout::text("LastUpdatedZolTimeStamp", "None"),
    CRecordLayout::flag("IsMaintenanceModeSet", true),
    CRecordLayout::flag("IsFirewallLoaded", true),
    CRecordLayout::flag("IsFirewallEnabled", false),
    CRecordLayout::text("Verify", "autoVerify"),
    CRecordLayout::text("SelfUpdateStatus", "None"),
    CRecordLayout::text("PEVRACompName", ""),
    CRecordLayout::text("ID", "ZRPEVRA"),
    CRecordLayout::text("etag", ""),
    CRecordLayout::flag("isWriteSynced", true),
    CRecordLayout::textList("Capabilities", "BundleRuntimeUpdate"),
    CRecordLayout::flag("IsStagingPathValid", true),
};
constexpr CRecordLayout kLayout("CPEVRAData", kMembers, CRecordLayout::ActiveRecord);

} // namespace

const CRecordLayout &CPEVRAData::layout()
{
    return kLayout;
}

QString CPEVRAData::defaultMode()
{
    // Read at construction: the prototype, built before the entry point,
    // always says "autostage"; records built later follow the flag as the
    // generation check left it.
    return CRecordPlatform::newGenerationFlag() ? QStringLiteral("autostage") : QStringLiteral("ondemand");
}

QString CPEVRAData::defaultStagingDirectory()
{
    return QDir(CRecordPlatform::temporaryPath()).filePath(QString::fromLatin1(STAGING_DIRECTORY_NAME_LITERAL));
}
