#pragma once
#include "commands/commandexecutor.h"
#include "logger/logger.h"
#include "platform/global.h"

// Every entry of the deploy command, whichever of its units writes it, names
// this one location.
#define INSTALL_LOG_AUDIT(level, message, channel)                                                             \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level),                                \
                 "service/src/installcommandexecutor", __LINE__, (message), (channel))
#define INSTALL_LOG(level, message) INSTALL_LOG_AUDIT(level, message, CLogger::NoAudit)

namespace installcommand {

// The display levels of CCommandExecutor::displayMessage.
enum DisplayLevel { ShowInformation = 0, ShowError = 1 };

// The deploy's dates, local time.
inline QString timeFormat()
{
    return QStringLiteral("yyyyMMddhhmmss");
}

// How the deploy shows its messages: whitespace simplified, a line end, no
// audit channel. An empty text shows nothing.
inline void show(CCommandExecutor &acting, const QString &message, int level = ShowInformation)
{
    acting.displayMessage(message, true, true, level, CLogger::NoAudit);
}

// setStatusFromReturnCode with the lists it takes by reference.
inline int recordStatus(CCommandExecutor &acting, const QString &state, int code,
                        MessageCodeList additionalCodes = MessageCodeList(),
                        MessageArgumentLists additionalArguments = MessageArgumentLists(),
                        const QString &managerMessageId = QString())
{
    return acting.setStatusFromReturnCode(state, code, additionalCodes, false, additionalArguments,
                                          managerMessageId);
}

// A non-zero answer of a status write stands in for the code the caller
// meant to return; after a zero one the error is shown and code returned.
inline int recordFailure(CCommandExecutor &acting, const QString &state, int code, const QString &shown,
                         MessageCodeList additionalCodes = MessageCodeList(),
                         MessageArgumentLists additionalArguments = MessageArgumentLists(),
                         const QString &managerMessageId = QString())
{
    const int written = recordStatus(acting, state, code, additionalCodes, additionalArguments, managerMessageId);
    if (written != 0)
        return written;
    show(acting, shown, ShowError);
    return code;
}

} // namespace installcommand
