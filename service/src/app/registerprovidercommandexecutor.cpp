#include "app/registerprovidercommandexecutor.h"

#include "dataservice/pevrametadatainterface.h"
#include "logger/logger.h"
#include "platform/global.h"

CRegisterProviderCommandExecutor::CRegisterProviderCommandExecutor(bool isAutoMode, bool isSilent,
                                                                   CPEVRAMetadataInterface *metadataInterface)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface)
{
}

CRegisterProviderCommandExecutor::~CRegisterProviderCommandExecutor() = default;

bool CRegisterProviderCommandExecutor::isCommandAllowed()
{
    return true;
}

int CRegisterProviderCommandExecutor::execute()
{
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), CLogger::Info,
                 "service/src/registerprovidercommandexecutor", __LINE__,
                 QStringLiteral("Performing provider registration"), CLogger::NoAudit);
    return metadataInterface->initializeNamespaces(true);
}
