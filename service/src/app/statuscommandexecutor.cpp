#include "app/statuscommandexecutor.h"

#include "config/report.h"

CStatusCommandExecutor::CStatusCommandExecutor(bool isAutoMode, bool isSilent,
                                               CPEVRAMetadataInterface *metadataInterface, bool quessaFlag,
                                               bool serverSettingsRequested)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_quessaFlag(quessaFlag),
      m_serverSettingsRequested(serverSettingsRequested)
{
}

CStatusCommandExecutor::~CStatusCommandExecutor() = default;

int CStatusCommandExecutor::execute()
{
    // The server-settings lines are their own work, not the report's.
    if (m_serverSettingsRequested)
        return 1;
    {
        CReport report(metadataInterface, QString(), false);
        report.generateReport(m_quessaFlag);
    }
    return 0;
}
