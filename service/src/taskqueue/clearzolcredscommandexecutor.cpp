#include "taskqueue/clearzolcredscommandexecutor.h"

#include "constants/dataservice.h"
#include "dataservice/pevrametadatainterface.h"
#include "logger/logger.h"

CClearZOLCredsCommandExecutor::CClearZOLCredsCommandExecutor(bool isAutoMode, bool isSilent,
                                                             CPEVRAMetadataInterface *metadataInterface)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_metadatainterface(metadataInterface)
{
}

CClearZOLCredsCommandExecutor::~CClearZOLCredsCommandExecutor() = default;

bool CClearZOLCredsCommandExecutor::isClearingAllowed(CCommandExecutor &executor, CPEVRAMetadataInterface &metadata,
                                                      const QString &what)
{
    // An update on its way may still need the stored login material.
    const QString state = metadata.getString(SETTINGS_NS, QStringLiteral("RequestStatus"));
    if (!sameText(state, "Staging") && !sameText(state, "Installing") && !sameText(state, "Activating"))
        return true;
    executor.displayMessage(
        QStringLiteral("Current deploy status is %1. Zol %2 cannot be cleared in this state").arg(state, what), true,
        true, 0, CLogger::NoAudit);
    return false;
}

bool CClearZOLCredsCommandExecutor::isCommandAllowed()
{
    return isClearingAllowed(*this, *m_metadatainterface, QStringLiteral("credentials"));
}

int CClearZOLCredsCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return 15;
    const bool removed = m_metadatainterface->removeZolCredentials() == 0;
    displayMessage(removed ? QStringLiteral("Removed Zol credentials from database.")
                           : QStringLiteral("Unable to remove Zol credentials from database."),
                   true, true, 0, CLogger::NoAudit);
    return removed ? 0 : 1;
}
