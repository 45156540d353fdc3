// The command runner of command mode: from the argument words to the
// executor of one command, with the refusals, the credentials taken off the
// command line, the reachability check, the recovery of an interrupted
// initialisation, the preparation of the controller data and the update
// mode's verdict on firmware requests around it.
#include "app/zrtoolsapplication.h"

#include "commands/commandlineparser.h"
#include "constants/dataservice.h"
#include "dataservice/norvainterface.h"
#include "commands/commandexecutorbuilder.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "platform/systempath.h"
#include "shared/appaccountcommand.h"
#include "state/command.h"

#include <QFileInfo>

#include <memory>
#include <optional>

#define RUNNER_LOG_AUDIT(level, message, channel)                                                                      \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/zrtoolsapplication",       \
                 __LINE__, (message), (channel))
#define RUNNER_LOG(message) RUNNER_LOG_AUDIT(CLogger::Info, message, CLogger::NoAudit)

namespace
{

const QString kInvalidCommand = QStringLiteral(
    "Command or parameter(s) is invalid or out-of-range. Use pevra /help to get available commands and syntax.");
const QString kNotSupported = QStringLiteral("Command not supported");
const QString kInitialisationInProgress =
    QStringLiteral("PEVRA initialization is in progress, please retry the command later.");
const QString kNothingQueued =
    QStringLiteral("No action needed, firmware deployment request and Zol task queue both are empty.");
const QString kLegacyUpdate = QStringLiteral("A legacy update is initiated on a VMWare system. Skipping the request");
const QString kLegacyUpdateRefused = QStringLiteral("Firmware update request is not supported");

using namespace norvaupdatemode;

// Whole entries, ignoring case.
bool listContains(const QStringList &words, const char *word)
{
    return words.contains(QLatin1String(word), Qt::CaseInsensitive);
}

bool isOneOf(int commandIndex, std::initializer_list<int> indices)
{
    for (int index : indices)
        if (commandIndex == index)
            return true;
    return false;
}

void printLine(const QString &message)
{
    CGlobal::printToConsole(message, true);
}

// What the runner does about the recovery marker and the controller data.
struct Route {
    bool checkRecoveryMarker;
    bool prepare;
};

Route routeFor(int commandIndex, const QStringList &words)
{
    if (isOneOf(commandIndex, {HelpCommandIndex, DeployFinishCommandIndex, VersionCommandIndex,
                               ClearZolCredsCommandIndex, AddCertificateCommandIndex, ClearCertificateCommandIndex,
                               AppAccountDeleteCommandIndex, AppAccountCreateCommandIndex}))
        return {false, false};
    // The controller login leaves the expiry marker (in the log directory,
    // where the app-account commands look too) when the app account has
    // expired; START then runs on its own to let the operator recover.
    if (commandIndex == StartCommandIndex && appaccountcommand::expiryMarkerExists())
        return {false, false};
    if (listContains(words, "offlinehighsecurity") || listContains(words, "serversettings"))
        return {false, false};
    if (commandIndex == RegisterCommandIndex || commandIndex == DeregisterCommandIndex)
        return {true, false};
    return {true, true};
}

// Whether the controller's REST data service must answer before the
// command runs.
bool needsReachabilityCheck(int commandIndex, const QStringList &words, bool installer, bool newGenerationFlag,
                            bool quessaFlag, bool miniIsoFlag)
{
    if (!newGenerationFlag || quessaFlag || miniIsoFlag || installer)
        return false;
    if (isOneOf(commandIndex,
                {HelpCommandIndex, VersionCommandIndex, AppAccountDeleteCommandIndex, AppAccountCreateCommandIndex}))
        return false;
    // A certificate is how a controller that lets in no one else is
    // reached: the command that sets it up cannot wait for access first.
    if (commandIndex == AddCertificateCommandIndex)
        return false;
    // Credentials given with SET are the way out of an unreachable service.
    const QString joined = words.join(QString());
    if (commandIndex == SetCommandIndex && joined.contains(QLatin1String("zolusername"), Qt::CaseInsensitive) &&
        joined.contains(QLatin1String("zolpassword"), Qt::CaseInsensitive))
        return false;
    if (listContains(words, "/svc"))
        return false;
    if (commandIndex == StartCommandIndex && appaccountcommand::expiryMarkerExists())
        return false;
    return true;
}

// The update mode's verdict: false when a firmware request is refused.
// queueSync tells the factory whether the controller's queue drives the run.
bool applyUpdateMode(CPEVRAMetadataInterface &metadata, int commandIndex, bool &queueSync)
{
    const int mode = metadata.refreshUpdateMode();
    RUNNER_LOG(QStringLiteral("Mode of update is detected as %1.").arg(mode));
    const bool firmwareRequest =
        isOneOf(commandIndex, {StageCommandIndex, DeployCommandIndex, DeployRebootCommandIndex});
    queueSync = false;
    switch (mode) {
    case NoQueuedUpdate:
        // Nothing is queued: a firmware request has nothing to act on only
        // when no baseline waits either. The queue-sync flag stays clear,
        // as there is no queue to follow.
        if (firmwareRequest && metadata.isBaselineEmpty()) {
            RUNNER_LOG(kNothingQueued);
            printLine(kNothingQueued);
            return false;
        }
        metadata.syncQNToPEVRA(true);
        return true;
    case LegacyController:
        if (firmwareRequest) {
            RUNNER_LOG(kLegacyUpdate);
            printLine(kLegacyUpdateRefused);
            return false;
        }
        metadata.syncQNToPEVRA(false);
        return true;
    case QueuedUpdateWaiting:
        metadata.syncQNToPEVRA(true);
        // A request an operator left behind gives way to the queued update.
        if (metadata.getString(PROVIDER_NAME, QStringLiteral("OperationRequestor"))
                .compare(QLatin1String("OS Administrator"), Qt::CaseInsensitive) == 0)
            metadata.resetRequest();
        queueSync = true;
        return true;
    case QueuedUpdateNotConcluded:
    case QueuedUpdateRunning:
    case QueuedUpdateConcluded:
        metadata.syncQNToPEVRA(true);
        queueSync = true;
        return true;
    default:
        return true;
    }
}

} // namespace

int CZRTOOLSApplication::runOnDemandCommand()
{
    QStringList arguments;
    getArguments(arguments);
    return runOnDemandCommand(services(), m_newGenerationFlag, m_miniIsoFlag, arguments);
}

int CZRTOOLSApplication::runOnDemandCommand(const Services &services, bool newGenerationFlag, bool miniIsoFlag,
                                            QStringList words)
{
    RUNNER_LOG(QStringLiteral("Executing OnDemand mode command"));
    CPEVRAMetadataInterface &metadata = *services.metadataInterface;
    CNORVAAdapter &adapter = *services.adapter;
    std::unique_ptr<CCommandLineParser> parser(new CCommandLineParser(&metadata));

    if (adapter.isZolTypeDetected() && adapter.isZolSevenOrLater())
        adapter.setQuilletAuthToken();
    else if (CGlobal::globalLogger())
        CLogger::resumeAuditForwarding(CGlobal::globalLogger());

    if (listContains(words, "/svc") && !services.quessaFlag &&
        metadata.getOperationMode().compare(QLatin1String("Offline"), Qt::CaseInsensitive) == 0)
        startup(services, false);

    if (!words.isEmpty())
        words.removeFirst();
    // There is no silent mode behind the word; it is only kept away from the
    // parser, and only where it is written exactly so.
    if (listContains(words, "--silent"))
        words.removeOne(QStringLiteral("--silent"));
    const bool installer = listContains(words, "-installer");
    if (installer) {
        words.removeAll(QStringLiteral("-installer"));
        // The words may carry a password.
        RUNNER_LOG(QStringLiteral("Detected Installer parameter, truncating it to %1")
                       .arg(CCommand::maskForLog(words.join(QLatin1Char(' ')))));
    }

    // Paths that end before a command index is known: no mini-image step,
    // but the audit log is flushed and the session ended.
    const auto endWithoutCommand = [&](int result) {
        parser.reset();
        if (CGlobal::globalLogger())
            CLogger::flushAuditLog(CGlobal::globalLogger());
        QString response;
        adapter.deleteSession(response);
        return result;
    };

    if (!parser->parse(words.join(QLatin1Char(' ')))) {
        QString message;
        if (CGlobal::isESXi700Host())
            for (const char *word : {"/start", "-start", "/stop", "-stop", "/register", "-register"})
                if (listContains(words, word)) {
                    message = QStringLiteral("Command not allowed.");
                    break;
                }
        if (message.isEmpty())
            message = kInvalidCommand;
        printLine(message);
        RUNNER_LOG(message);
        return endWithoutCommand(1);
    }
    const HSharedPtr commandRecord = parser->getCommand();
    if (!commandRecord) {
        printLine(kNotSupported);
        RUNNER_LOG(kNotSupported);
        return endWithoutCommand(1);
    }
    bool indexRead = false;
    const int commandIndex = commandRecord->getInt(QStringLiteral("command_index"), &indexRead);
    RUNNER_LOG(QStringLiteral("Executing command %1").arg(commandIndex));
    if (!indexRead) {
        printLine(kNotSupported);
        RUNNER_LOG(QStringLiteral("Failed to retrieve command index"));
        return endWithoutCommand(1);
    }
    const HSharedPtr parametersRecord = commandRecord->getHIntent(QStringLiteral("parameters"));
    HIntentList parameters =
        parametersRecord ? parametersRecord->getHIntentList(QStringLiteral("parameter")) : HIntentList();

    // Logs of a controller older than the seventh generation cannot be
    // forwarded as the run goes: they are uploaded when it ends.
    if ((commandIndex == DeployCommandIndex || commandIndex == ConfigureCommandIndex) &&
        adapter.isZolTypeDetected() && !adapter.isZolSevenOrLater())
        setOfflineLogUploadRequested(true);
    if (commandIndex != AppAccountDeleteCommandIndex && commandIndex != AppAccountCreateCommandIndex)
        handleZOLCredentials(services, newGenerationFlag, commandIndex, parameters);

    if (needsReachabilityCheck(commandIndex, words, installer, newGenerationFlag, services.quessaFlag,
                               miniIsoFlag)) {
        std::optional<QString> etag;
        if (metadata.getZRPEVRAProviderType(etag).isEmpty()) {
            RUNNER_LOG(QStringLiteral("Command %1 execution will not proceed as NORVA is not accessible.")
                           .arg(commandIndex));
            return 1;
        }
    }

    const Route route = routeFor(commandIndex, words);
    int result = route.prepare ? 28 : 1;
    bool runExecutor = true;
    bool queueSync = false;
    if (route.checkRecoveryMarker && QFileInfo(CSystemPath::resolve(CZRTOOLSApplication::recoveryMarkerFile())).exists()) {
        if (CGlobal::isServiceProcessRunning()) {
            // The service is finishing the initialisation itself.
            printLine(kInitialisationInProgress);
            result = 1;
            runExecutor = false;
        } else if (!isInitialisationRecovered(recoverInitialisation(services))) {
            result = 1;
            runExecutor = false;
        }
    }
    if (runExecutor && route.prepare) {
        importInstallingBackup(false, &metadata, &adapter, services.dataService, services.quessaFlag);
        startup(services, false);
        metadata.syncFromNORVA(true, true, true, true);
        logSystemDetails(adapter);
        runExecutor = applyUpdateMode(metadata, commandIndex, queueSync);
        if (services.quessaFlag)
            metadata.readQNTaskSettings();
    }
    // A request a dead run left in Staging or Installing would refuse this
    // command and every later one: settle it first. A live run is left
    // alone, and a failed recovery only leaves the request as it was.
    if (runExecutor && route.prepare)
        recoverInterruptedRequest(services, false, queueSync);

    if (runExecutor) {
        const CCommandExecutorBuilderPtr factory = newCommandExecutorBuilder(&metadata, &adapter, services.dataService,
                                                                             false, services.quessaFlag, false,
                                                                             queueSync);
        CCommandExecutorSharedPtr executor;
        if (factory->createCommandExecutor(commandIndex, parameters, executor, installer))
            showExecutorToHook(commandIndex, parameters, executor);
        if (!executor) {
            RUNNER_LOG(QStringLiteral("Object creation failed for command command %1").arg(commandIndex));
        } else {
            RUNNER_LOG(
                QStringLiteral("Object creation successfull, executing the command %1").arg(commandIndex));
            result = executor->execute();
            if (commandIndex == ConfigureCommandIndex && result == 0)
                setOfflineLogUploadRequested(false);
        }
    }
    parser.reset();

    if (miniIsoFlag && commandIndex != DeregisterCommandIndex) {
        RUNNER_LOG_AUDIT(CLogger::Info,
                         QStringLiteral("Setting operation mode to offline after command completion in MINI ISO"),
                         CLogger::RunAudit);
        metadata.setString(SETTINGS_NS, QStringLiteral("OperationMode"), QStringLiteral("Offline"));
    }
    if (CGlobal::globalLogger())
        CLogger::flushAuditLog(CGlobal::globalLogger());
    if (!isOneOf(commandIndex, {HelpCommandIndex, VersionCommandIndex, ClearZolCredsCommandIndex})) {
        QString response;
        adapter.deleteSession(response);
    }
    return result;
}
