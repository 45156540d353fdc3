#include "taskqueue/deletecertificatecommandexecutor.h"

#include "logger/logger.h"
#include "taskqueue/clearzolcredscommandexecutor.h"
#include "zol/norvaadapter.h"

CDeleteCertificateCommandExecutor::CDeleteCertificateCommandExecutor(bool isAutoMode, bool isSilent,
                                                                     CPEVRAMetadataInterface *metadataInterface,
                                                                     CNORVAAdapter *adapter)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_metadatainterface(metadataInterface),
      m_adapter(adapter)
{
}

CDeleteCertificateCommandExecutor::~CDeleteCertificateCommandExecutor() = default;

bool CDeleteCertificateCommandExecutor::isCommandAllowed()
{
    return CClearZOLCredsCommandExecutor::isClearingAllowed(*this, *m_metadatainterface,
                                                            QStringLiteral("certificates"));
}

int CDeleteCertificateCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return 15;
    const bool removed = m_adapter && m_adapter->removeZolCertificate() == 0;
    displayMessage(removed ? QStringLiteral("Removed Zol certificate details from database.")
                           : QStringLiteral("Unable to remove Zol certificate details from database."),
                   true, true, 0, CLogger::NoAudit);
    return removed ? 0 : 1;
}
