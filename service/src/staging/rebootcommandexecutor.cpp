#include "staging/rebootcommandexecutor.h"

#include "app/zrtoolsapplication.h"
#include "constants/dataservice.h"
#include "dataservice/pevrametadatainterface.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "shared/boottime.h"

#include <cerrno>
#include <unistd.h>

#define REBOOT_LOG_AUDIT(level, message, channel)                                                              \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level),                                \
                 "service/src/rebootcommandexecutor", __LINE__, (message), (channel))
#define REBOOT_LOG(level, message) REBOOT_LOG_AUDIT(level, message, CLogger::NoAudit)

namespace {

enum DisplayLevel { ShowInformation = 0, ShowError = 1 };

const char *const kRebootLogFile = "pevrasystemreboot.log";
const char *const kEsxcli = "esxcli";
const char *const kShutdownReason = "ShutdownMessage";
// esxcli only registers the request; a host tool that hangs must not hold
// the command for ever.
const int kEsxcliTimeLimitMs = 300000;

bool contains(const QString &text, const char *part)
{
    return text.contains(QLatin1String(part), Qt::CaseInsensitive);
}

// An environment switch counts only when it reads as the number 1 ("01"
// does, "yes" does not).
bool environmentFlag(const char *name)
{
    bool isNumber = false;
    return qgetenv(name).toInt(&isNumber, 10) == 1 && isNumber;
}

// One line of standard input, read unbuffered up to its line end or the end
// of input; the text ends at its first NUL.
QString readAnswerLine()
{
    QByteArray line;
    for (;;) {
        char byte = 0;
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1 || byte == '\n')
            break;
        line.append(byte);
    }
    const int nul = line.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? line : line.left(nul));
}

// The reboot options' actions that let a reboot go on, letter case as the
// managers write them.
bool isRebootAction(const QString &action)
{
    static const char *const accepted[] = {"Always", "IfNeeded", "Yes", "No"};
    for (const char *word : accepted)
        if (action == QLatin1String(word))
            return true;
    return false;
}

void auditRequest(const QString &text)
{
    if (CLogger *logger = CGlobal::globalLogger()) {
        CLogger::logToAuditLog(logger, text, 0, QString(), false, 3, 1);
        CLogger::flushAuditLog(logger);
    }
}

QString stagingFile(const QString &stagingDirectory, const char *name)
{
    return stagingDirectory.isEmpty() ? QString::fromLatin1(name)
                                      : stagingDirectory + QLatin1Char('/') + QLatin1String(name);
}

// What differs between the reboot and the power-off command.
struct ShutdownKind {
    const char *word;
    const char *startText;
    const char *failureText;
};

const ShutdownKind kReboot = {"reboot", "Rebooting the system using command (%1)",
                              "Rebooting the system using command (%1) failed"};
const ShutdownKind kPowerOff = {"poweroff", "Shutting down the system using command (%1)",
                                "Shutting down the system using command (%1) failed"};

// The esxcli shutdown from an argument vector, so the reason reaches esxcli
// as one argument whatever it holds; its output goes to the reboot log. A
// failure is diagnosed: the command's output, then whether the host is in
// maintenance mode, which the managers are told when it is not.
bool runShutdownCommand(CPEVRAMetadataInterface *metadata, const ShutdownKind &kind, const QString &message,
                        int delaySeconds)
{
    const QString stagingDirectory = metadata->getString(PROVIDER_NAME, QStringLiteral("StagingDirectory"));
    const QString logPath = stagingFile(stagingDirectory, kRebootLogFile);
    const QStringList arguments = {QStringLiteral("system"), QStringLiteral("shutdown"), QLatin1String(kind.word),
                                   QStringLiteral("-d"), QString::number(delaySeconds), QStringLiteral("-r"),
                                   message};
    const QString commandText = QLatin1String(kEsxcli) + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    REBOOT_LOG_AUDIT(CLogger::Info, QString::fromLatin1(kind.startText).arg(commandText), CLogger::RunAudit);

    QByteArray standardOutput;
    QByteArray standardError;
    int exitCode = -1;
    const bool finished = CGlobal::runProcessWithExitCode(QString(), QLatin1String(kEsxcli), arguments, standardOutput,
                                                          standardError, exitCode, kEsxcliTimeLimitMs);
    QByteArray console = standardOutput;
    if (!standardError.isEmpty())
        console += (console.isEmpty() ? "" : "\n") + standardError;
    CGlobal::writeStringToFile(QString::fromUtf8(console), logPath);
    if (finished && exitCode == 0)
        return true;

    REBOOT_LOG(CLogger::Error, QString::fromLatin1(kind.failureText).arg(commandText));
    QString logged;
    if (CGlobal::readFileToString(logged, logPath))
        REBOOT_LOG_AUDIT(CLogger::Info, QStringLiteral("Console log content for the command is : [%1]").arg(logged),
                         CLogger::RunAudit);
    if (!CGlobal::isMaintenanceModeEnabled(stagingDirectory)) {
        metadata->setString(SETTINGS_NS, QStringLiteral("MessageID"), getAuditEventName(SystemNotInMaintenanceMode));
        if (metadata->syncPEVRAToQN(true, false) != 0)
            REBOOT_LOG(CLogger::Error, QStringLiteral("Failed to patch Maintenance mode information to QN"));
    }
    return false;
}

} // namespace

CRebootCommandExecutor::CRebootCommandExecutor(bool isAutoMode, bool isSilent,
                                               CPEVRAMetadataInterface *metadataInterface, bool confirmReboot,
                                               bool taskQueueMode)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_confirmReboot(confirmReboot),
      m_taskQueueMode(taskQueueMode)
{
    // Called on this class's own override: the object is not derived yet.
    CRebootCommandExecutor::setIntArgument(true);
}

CRebootCommandExecutor::~CRebootCommandExecutor() = default;

bool CRebootCommandExecutor::isCommandAllowed()
{
    const QString requestor = metadataInterface->getString(PROVIDER_NAME, QStringLiteral("OperationRequestor"));
    if (m_resetServerRequest)
        return true;

    const bool miniIso = environmentFlag("MINISOQUESSA");
    if (miniIso) {
        CZRTOOLSApplication::setMiniIsoQuessa(true);
        REBOOT_LOG_AUDIT(CLogger::Info, QStringLiteral("MINISOQUESSA flag is enabled\n"), CLogger::RunAudit);
    }

    const QString requestStatus = metadataInterface->getString(SETTINGS_NS, QStringLiteral("RequestStatus"));
    const QString lastBoot = metadataInterface->getString(PROVIDER_NAME, QStringLiteral("LastBootUptime"));
    const QString allowed = metadataInterface->getString(SETTINGS_NS, QStringLiteral("UpdateSubOperationAllowed"));
    const QString mode = metadataInterface->getString(PROVIDER_NAME, QStringLiteral("Mode"));
    const CBootTime::Comparison boot = CBootTime::compare(CBootTime::fromRecord(lastBoot), CBootTime::currentBoot());

    if (sameText(requestor, "OS Administrator") && !miniIso && m_taskQueueMode)
        return m_activationAllowed;

    if (sameText(requestStatus, "InstalledPendingReboot")) {
        if (boot == CBootTime::LaterBoot) {
            displayMessage(QStringLiteral("Reboot detected. Use -verify command to move the state to activated"), true,
                           true, ShowInformation, CLogger::RunAudit);
            return false;
        }
        if (contains(mode, "Auto") && !contains(allowed, "Ignore")) {
            // The request stays as it is; the code tells the managers what
            // the reboot waits for.
            MessageCode waitingFor = Success;
            if (!contains(allowed, "Reboot"))
                waitingFor = WaitingForUpdateManagerInstruction;
            else if (!contains(mode, "Reboot"))
                waitingFor = HigherPEVRAModeIsNeeded;
            if (waitingFor == Success)
                return true;
            MessageCodeList ids;
            MessageArgumentLists arguments;
            setStatusFromReturnCode(requestStatus, waitingFor, ids, false, arguments, QString());
            return false;
        }
        return true;
    }

    if (miniIso) {
        REBOOT_LOG_AUDIT(CLogger::Info, QStringLiteral("MINISOQUESSA flag is enabled\n"), CLogger::RunAudit);
        return true;
    }
    displayMessage(QStringLiteral("Current deploy status is %1. Activation cannot be performed.").arg(requestStatus),
                   true, true, ShowInformation, CLogger::NoAudit);
    return false;
}

int CRebootCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return 1;
    metadataInterface->syncFromNORVA(true, false, false, true);

    // A request without reboot options is treated like one whose members
    // are empty: no accepted action, so a manual reboot.
    const HSharedPtr options = metadataInterface->getHIntent(SETTINGS_NS, QStringLiteral("RebootOptions"));
    const QString action = options ? options->getString(QStringLiteral("Action")) : QString();
    m_updateRequestState = !m_taskQueueMode;
    if (!isRebootAction(action)) {
        displayMessage(QStringLiteral("Manual reboot is required as Operation requestor requested a manual reboot"),
                       true, true, ShowError, CLogger::NoAudit);
        return 1;
    }

    if (m_confirmReboot && !isAutoMode) {
        displayMessage(QStringLiteral("Ready to activate\nneed to reboot the server\nproceed with reboot?[yes/no]:"),
                       true, false, ShowInformation, CLogger::NoAudit);
        if (!readAnswerLine().contains(QLatin1String("yes"), Qt::CaseInsensitive)) {
            displayMessage(QStringLiteral("Activate aborted"), true, true, ShowError, CLogger::NoAudit);
            return 1;
        }
    }

    const int announced = announceActivation("PEVRA is requesting system reboot", " in order to perform reset server task");
    if (announced != 0)
        return announced;

    const QString message = options ? options->getStringValue(QStringLiteral("RebootMessage")) : QString();
    if (performReboot(message)) {
        displayMessage(QStringLiteral("System is going to be rebooted in %1 seconds").arg(kDelaySeconds), true, true,
                       ShowInformation, CLogger::NoAudit);
        return Success;
    }
    return reportFailure(RebootError, "Reboot Failed");
}

int CRebootCommandExecutor::preExecute(bool)
{
    metadataInterface->syncFromNORVA(true, false, false, true);
    m_updateRequestState = !m_taskQueueMode;
    const int announced =
        announceActivation("PEVRA is requesting system shutdown", " in order to perform host power off task");
    if (announced != 0)
        return announced;

    if (performShutdown(QLatin1String(kShutdownReason))) {
        displayMessage(QStringLiteral("System is going to be Shutdown in %1 seconds").arg(kDelaySeconds), true, true,
                       ShowInformation, CLogger::NoAudit);
        return Success;
    }
    return reportFailure(ShutDownError, "Shutdown Failed");
}

void CRebootCommandExecutor::applyRequestOverrides(bool resetServerRequest)
{
    m_resetServerRequest = resetServerRequest;
    REBOOT_LOG_AUDIT(CLogger::Info,
                     QStringLiteral("Overriding the present PEVRA settings to perform reboot action due to reset server task"),
                     CLogger::RunAudit);
    REBOOT_LOG_AUDIT(CLogger::Info,
                     QStringLiteral("The present PEVRA mode value is (%1)")
                         .arg(metadataInterface->getString(PROVIDER_NAME, QStringLiteral("Mode"))),
                     CLogger::RunAudit);
    REBOOT_LOG_AUDIT(CLogger::Info,
                     QStringLiteral("The present suboperation allowed value is (%1)")
                         .arg(metadataInterface->getString(SETTINGS_NS, QStringLiteral("UpdateSubOperationAllowed"))),
                     CLogger::RunAudit);
}

void CRebootCommandExecutor::setIntArgument(bool flag)
{
    m_activationAllowed = flag;
}

bool CRebootCommandExecutor::performReboot(const QString &message)
{
    setGranularStatus(RebootingSystem, QString(), true);
    return rebootSystem(message, kDelaySeconds);
}

bool CRebootCommandExecutor::performShutdown(const QString &message)
{
    setGranularStatus(ShuttingDown, QString(), true);
    return shutdownSystem(message, kDelaySeconds);
}

bool CRebootCommandExecutor::rebootSystem(const QString &message, int delaySeconds)
{
    return runShutdownCommand(metadataInterface, kReboot, message, delaySeconds);
}

bool CRebootCommandExecutor::shutdownSystem(const QString &message, int delaySeconds)
{
    return runShutdownCommand(metadataInterface, kPowerOff, message, delaySeconds);
}

int CRebootCommandExecutor::recordRequestState(const char *state, MessageCode code)
{
    MessageCodeList ids;
    MessageArgumentLists arguments;
    return setStatusFromReturnCode(QLatin1String(state), code, ids, false, arguments, QString());
}

int CRebootCommandExecutor::announceActivation(const char *auditText, const char *resetServerReason)
{
    if (m_updateRequestState) {
        const int recorded = recordRequestState("Activating", Success);
        if (recorded != 0)
            return recorded;
    }
    QString audit = QLatin1String(auditText);
    if (m_resetServerRequest)
        audit += QLatin1String(resetServerReason);
    auditRequest(audit);
    return 0;
}

int CRebootCommandExecutor::reportFailure(MessageCode code, const char *failureText)
{
    if (m_updateRequestState) {
        const int recorded = recordRequestState("ActivateFailed", code);
        if (recorded != 0)
            return recorded;
    }
    displayMessage(QLatin1String(failureText), true, true, ShowError, CLogger::NoAudit);
    return code;
}
