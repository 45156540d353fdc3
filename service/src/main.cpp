#include "usage.h"

#include "logger/log.h"
#include "logger/loggingconstants.h"

#include <cstdio>
#include <cstdlib>
#include <syslog.h>

int main(int argc, char **argv)
{
    ::openlog("pevra", LOG_PID, LOG_DAEMON);

    // Only the first argument chooses the run; none (or an empty one) is the service.
    QString argumentText = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
    if (argumentText.isEmpty())
        argumentText = QStringLiteral("/svc");
    ::setenv("LANG", "en_US.utf8", 1);

    const bool serviceRun = argumentText.contains(QStringLiteral("/svc"), Qt::CaseInsensitive);
    CGlobal::setServiceMode(serviceRun);
    CGlobal::initializeLogging(serviceRun ? SERVICE_RUN_IDENTITY : COMMAND_RUN_IDENTITY);
    PEVRA_LOG(CLogger::Info, QStringLiteral("Arguments=%1").arg(argumentText));

    const QByteArray text = pevraUsageText().toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);

    CGlobal::closeLogging();
    return 0;
}
