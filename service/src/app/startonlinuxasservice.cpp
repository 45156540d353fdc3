#include "app/startonlinuxasservice.h"

#include "app/zrtoolsapplication.h"
#include "logger/logger.h"
#include "platform/global.h"

#include <QCoreApplication>

namespace
{

// The running application object, the process's one core application.
CZRTOOLSApplication *pZRToolsApplication = nullptr;

void logStart(int level, const QString &message)
{
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), level, "service/src/zrtoolsapplication",
                 __LINE__, message, CLogger::NoAudit);
}

} // namespace

void startOnLinuxAsService()
{
    logStart(CLogger::Info, QStringLiteral("PEVRA: startOnLinuxAsService\n"));
    pZRToolsApplication = dynamic_cast<CZRTOOLSApplication *>(QCoreApplication::instance());
    if (!pZRToolsApplication) {
        logStart(CLogger::Error, QStringLiteral("startOnLinuxAsService:pZRToolsApplication is NULL\n"));
        return;
    }
    CZRTOOLSApplication::runService(pZRToolsApplication->services());
}
