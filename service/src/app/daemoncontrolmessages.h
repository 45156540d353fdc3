#pragma once
#include "logger/logger.h"
#include "platform/global.h"

#include <QString>

// What the start, stop, register and deregister executors share: how they
// read a request state and how they leave an audit entry.
namespace daemoncontrol {

// Display levels of CCommandExecutor::displayMessage.
enum DisplayLevel { ShowInformation = 0, ShowError = 1 };

// What start and stop say when the daemon control script is missing.
inline QString notRegisteredMessage()
{
    return QStringLiteral("Failed to get details of PEVRA Service; PEVRA may not be registered as a service");
}

// A request state naming an operation still going on ("Staging",
// "Installing", ...), letter case ignored.
inline bool namesOperationInProgress(const QString &requestStatus)
{
    return requestStatus.endsWith(QLatin1String("ing"), Qt::CaseInsensitive);
}

// One audit entry of the daemon's control; only a process that has set up
// its logger writes any.
inline void writeAuditEntry(const QString &text)
{
    if (CLogger *logger = CGlobal::globalLogger())
        CLogger::logToAuditLog(logger, text, 0, QString(), false, 3, 1);
}

} // namespace daemoncontrol
