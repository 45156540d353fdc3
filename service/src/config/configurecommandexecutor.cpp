#include "config/configurecommandexecutor.h"

#include "config/configureexecutorlog.h"

using namespace configureexecutor;

CConfigureCommandExecutor::CConfigureCommandExecutor(bool isAutoMode, bool isSilent, const HIntentList &parameters,
                                                     CPEVRAMetadataInterface *metadataInterface,
                                                     CNORVAInterface *dataService, CNORVAAdapter *adapter,
                                                     bool quessaFlag, bool serverSettingsRequested)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_parameters(parameters), m_dataService(dataService),
      m_adapter(adapter), m_quessaFlag(quessaFlag), m_serverSettingsRequested(serverSettingsRequested)
{
}

CConfigureCommandExecutor::~CConfigureCommandExecutor() = default;

bool CConfigureCommandExecutor::isCommandAllowed()
{
    if (!m_quessaFlag) {
        displayMessage(QStringLiteral("Configure Command, Mode is recognised as Online. Will not continue"), false,
                       true, Information, CLogger::NoAudit);
        return false;
    }
    for (const HSharedPtr &parameter : m_parameters) {
        if (!parameter)
            continue;
        const QString value = parameter->getString(QStringLiteral("parameter_value"));
        const QString name = parameter->getString(QStringLiteral("parameter_name"));
        if (value.contains(QStringLiteral("LOCALSTORAGE"), Qt::CaseInsensitive))
            m_localStorageOption = true;
        if (value.contains(QStringLiteral("BIOS"), Qt::CaseInsensitive))
            m_biosOption = true;
        if (name.contains(QStringLiteral("STAGE"), Qt::CaseInsensitive))
            m_stageOption = true;
    }
    if (m_biosOption || m_localStorageOption || m_stageOption)
        return true;
    CONFIGURE_LOG(CLogger::Info, QStringLiteral("None of the flags are set. Configure operation will not do anything."));
    return false;
}

int CConfigureCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return 1;
    // With STAGE the options name what a later run applies, not this one.
    return m_stageOption ? runStagingMode() : runTaskMode();
}

int CConfigureCommandExecutor::runStagingMode()
{
    return 1;
}
