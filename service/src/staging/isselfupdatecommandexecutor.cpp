#include "staging/isselfupdatecommandexecutor.h"

#include "constants/dataservice.h"
#include "dataservice/pevrametadatainterface.h"
#include "logger/logger.h"

CIsSelfUpdateCommandExecutor::CIsSelfUpdateCommandExecutor(bool isAutoMode, bool isSilent,
                                                           CPEVRAMetadataInterface *metadataInterface)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface)
{
}

CIsSelfUpdateCommandExecutor::~CIsSelfUpdateCommandExecutor() = default;

bool CIsSelfUpdateCommandExecutor::isCommandAllowed()
{
    return true;
}

int CIsSelfUpdateCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return 1;
    // A missing member reads as false.
    const bool selfUpdate = metadataInterface->getBool(PROVIDER_NAME, QStringLiteral("IsSelfUpdate"));
    displayMessage(selfUpdate ? QStringLiteral("yes") : QStringLiteral("no"), true, true, 0, CLogger::NoAudit);
    return 1;
}
