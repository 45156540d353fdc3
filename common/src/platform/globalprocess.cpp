#include "platform/global.h"

#include "logger/log.h"
#include "platform/childprocess.h"
#include "platform/clock.h"

#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>

namespace {

// Runs one child and hands back its outputs only when it finished in time,
// so failed calls leave the caller's variables as they were.
bool runDirect(const CChildProcess::Options &options, QByteArray *standardOutput,
               QByteArray *standardError, int *exitCode, bool logTimeout)
{
    const CChildProcess::Result result = CChildProcess::run(options);
    if (!result.started)
        return false;
    if (!result.finished) {
        if (logTimeout)
            PEVRA_LOG(CLogger::Info, QStringLiteral("Timeout occurred = %1 \n").arg(options.finishTimeoutMs));
        return false;
    }
    if (standardOutput)
        *standardOutput = CChildProcess::trimmed(result.standardOutput);
    if (standardError)
        *standardError = CChildProcess::trimmed(result.standardError);
    if (exitCode)
        *exitCode = result.exitCode;
    return true;
}

CChildProcess::Options directRun(const QString &workingDirectory, const QString &program,
                                 const QStringList &arguments, int finishTimeoutMs)
{
    CChildProcess::Options options;
    options.workingDirectory = workingDirectory;
    options.program = program;
    options.arguments = arguments;
    options.finishTimeoutMs = finishTimeoutMs;
    return options;
}

} // namespace

bool CGlobal::runProcess(const QString &workingDirectory, const QString &program,
                         const QStringList &arguments, QByteArray &standardOutput,
                         int finishTimeoutMs)
{
    return runDirect(directRun(workingDirectory, program, arguments, finishTimeoutMs),
                     &standardOutput, nullptr, nullptr, false);
}

bool CGlobal::runProcessWithOutputs(const QString &workingDirectory, const QString &program,
                                    const QStringList &arguments, QByteArray &standardOutput,
                                    QByteArray &standardError, int finishTimeoutMs)
{
    CChildProcess::Options options = directRun(workingDirectory, program, arguments, finishTimeoutMs);
    options.mergeChannels = true;
    return runDirect(options, &standardOutput, &standardError, nullptr, false);
}

bool CGlobal::runProcessWithExitCode(const QString &workingDirectory, const QString &program,
                                     const QStringList &arguments, QByteArray &standardOutput,
                                     QByteArray &standardError, int &exitCode,
                                     int finishTimeoutMs)
{
    return runDirect(directRun(workingDirectory, program, arguments, finishTimeoutMs),
                     &standardOutput, &standardError, &exitCode, true);
}

bool CGlobal::runZRTRELMProcess(const QString &workingDirectory, const QString &program,
                                const QStringList &arguments, const QByteArray &inputData,
                                QByteArray &standardOutput, QByteArray &standardError,
                                int &exitCode, int finishTimeoutMs, const QString &rootPath,
                                bool newNaming)
{
    CChildProcess::Options options = directRun(workingDirectory, program, arguments, finishTimeoutMs);
    if (!rootPath.isEmpty())
        options.environmentAdditions.insert(newNaming ? QStringLiteral("TRELM_ROOT") : QStringLiteral("ZRTRELM_ROOT"), rootPath);
    options.input = inputData + '\n';
    return runDirect(options, &standardOutput, &standardError, &exitCode, true);
}

bool CGlobal::runProcessWithTerminalType(const QString &workingDirectory, const QString &program,
                                         const QStringList &arguments, int finishTimeoutMs)
{
    CChildProcess::Options options = directRun(workingDirectory, program, arguments, finishTimeoutMs);
    options.environmentAdditions.insert(QStringLiteral("TERM"), QStringLiteral("vt100"));
    return runDirect(options, nullptr, nullptr, nullptr, false);
}

bool CGlobal::startDetachedProcess(const QString &workingDirectory, const QString &program,
                                   const QStringList &arguments, qint64 &processId)
{
    return CChildProcess::startDetached(workingDirectory, program, arguments, &processId);
}

int CGlobal::executeSystemCommand(const QString &commandLine, bool log)
{
    const int status = std::system(commandLine.toLatin1().constData());
    if (log)
        PEVRA_LOG(CLogger::Info, QStringLiteral("System command completed with return code (%1)").arg(status));
    int result = 1;
    if (status != -1 && WIFEXITED(status))
        result = WEXITSTATUS(status);
    else if (status != -1 && WIFSIGNALED(status) && WTERMSIG(status) >= 1 && WTERMSIG(status) <= 126)
        result = WTERMSIG(status);
    if (log)
        PEVRA_LOG(CLogger::Info, QStringLiteral("The operation return code is : (%1)").arg(result));
    return result;
}

bool CGlobal::isProcessAlive(int processId)
{
    // 0 and negative ids name process groups, not a process: kill() would
    // "succeed" for them and make a missing pid look alive.
    if (processId <= 0)
        return false;
    if (::kill(processId, 0) == 0)
        return true;
    return errno != ESRCH;
}

void CGlobal::sleepMilliseconds(int milliseconds)
{
    CClock::sleepMs(milliseconds);
}

QString CGlobal::shellQuote(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
