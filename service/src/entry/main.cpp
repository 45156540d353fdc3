#include "app/startonlinuxasservice.h"
#include "apptoken/vitalfilelock.h"
#include "app/zrtoolsapplication.h"
#include "dataservice/norvainterface.h"
#include "hintent/hintent.h"
#include "logger/log.h"
#include "migration/migrationsequence.h"
#include "platform/clock.h"
#include "platform/global.h"
#include "platform/lockwait.h"
#include "platform/processsignals.h"
#include "platform/systempath.h"
#include "state/command.h"

#include <QFileInfo>
#include <QString>

#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <syslog.h>

namespace
{

// What the application object is built from when the process was started
// without a (non-empty) first argument. Qt keeps the count by reference and
// the vector by pointer for the object's whole life, so both live in static
// storage.
char serviceProgramName[] = "pevra ";
char serviceSwitch[] = "/svc";
char *serviceArgumentVector[] = {serviceProgramName, serviceSwitch, nullptr};
int serviceArgumentCount = 2;

// The installation may take this long before a waiting run gives up.
const qint64 kUpgradeWaitLimitMs = 1199999;
const qint64 kUpgradeWaitStepMs = 10000;

enum InstanceKind { ServiceInstance = 0, CommandInstance = 1 };

bool environmentFlag(const char *name)
{
    bool isNumber = false;
    return qgetenv(name).toInt(&isNumber, 10) == 1 && isNumber;
}

bool argumentHolds(const QString &argumentText, const char *word)
{
    return argumentText.contains(QLatin1String(word), Qt::CaseInsensitive);
}

void printAndLog(const QString &message)
{
    CGlobal::printToConsole(message, true);
    PEVRA_LOG_AUDIT(CLogger::Info, message, CLogger::RunAudit);
}

void waitWhileInstallerRuns()
{
    const qint64 start = CClock::nowMs();
    while (CClock::nowMs() - start <= kUpgradeWaitLimitMs && CGlobal::isInstallerRunning())
        CClock::sleepMs(kUpgradeWaitStepMs);
}

// The pre-run refusals of a command run; ends the process when one applies.
void refuseCommandRunWhenBlocked(const QString &argumentText)
{
    QString temporaryDirectory;
    if (CGlobal::getTempPath(temporaryDirectory)) {
        const bool exempt = argumentHolds(argumentText, "-installer") || argumentHolds(argumentText, "-migratedb") ||
                            argumentHolds(argumentText, "-detectzol") || argumentHolds(argumentText, "-getapptoken");
        // Only tested: the installer makes and removes the file.
        if (!exempt &&
            QFileInfo::exists(CSystemPath::resolve(temporaryDirectory + QStringLiteral("/installer.lock")))) {
            PEVRA_LOG_AUDIT(CLogger::Info,
                            QStringLiteral("PEVRA installation is in progress, please retry the command later\n"),
                            CLogger::RunAudit);
            CGlobal::printToConsole(
                QStringLiteral("PEVRA installation is in progress, please retry the command later."), true);
            std::exit(1);
        }
    }
    if (CGlobal::isAnotherInstanceRunning(CommandInstance)) {
        printAndLog(QStringLiteral("Another Instance of Pevra ondemand instance is running already / update through "
                                   "Pevra is happening in background. Please retry the command later"));
        std::exit(1);
    }
}

// One service per root: a second one ends here, before it has touched the
// records, the stage, the queue or the pid file. From here on the lock is
// this process's until its pid file is gone.
void refuseServiceRunWhenAnotherHoldsTheRoot()
{
    QString lockFailure;
    if (!CGlobal::isAnotherInstanceRunning(ServiceInstance, &lockFailure))
        return;
    if (lockFailure.isEmpty()) {
        printAndLog(QStringLiteral("Another Instance of Pevra service is running already."));
    } else {
        CGlobal::printToConsole(lockFailure, true);
        PEVRA_LOG(CLogger::Error, lockFailure);
    }
    std::exit(1);
}

// Runs step; an exception that escapes it is logged and printed. Answers
// whether step returned normally.
template <typename Step> bool runReportingExceptions(const Step &step)
{
    try {
        step();
        return true;
    } catch (...) {
        CZRTOOLSApplication::reportEscapedException(std::current_exception());
    }
    return false;
}

// Runs the command; its result code as the exit status. The abnormal-end
// marker stays set when the command ended through an exception.
int runCommand(CZRTOOLSApplication &application, bool &abnormalEnd)
{
    int result = 1;
    if (runReportingExceptions([&] { result = application.runOnDemandCommand(); }))
        abnormalEnd = false;
    if (CGlobal::releaseLockFileForConcurrency(CommandInstance) != 0)
        PEVRA_LOG(CLogger::Error, QStringLiteral("Unable to release onDemand lock file\n"));
    // 34 is the message code Success.
    return !abnormalEnd && (result == 0 || result == 34) ? 0 : 1;
}

// Everything after logging is set up: the application object, the pre-run
// checks, the migration and the run itself, then the tear-down.
int runProcess(int &argc, char **argv, const QString &argumentText, bool noArgument, bool serviceRun)
{
    bool quessaFlag = environmentFlag("QUESSA");
    if (quessaFlag)
        PEVRA_LOG_AUDIT(CLogger::Info, QStringLiteral("QUESSA flag is enabled"), CLogger::RunAudit);
    const bool miniIsoFlag = environmentFlag("MINISOQUESSA");
    if (miniIsoFlag) {
        PEVRA_LOG_AUDIT(CLogger::Info, QStringLiteral("MINISOQUESSA flag is enabled"), CLogger::RunAudit);
        CZRTOOLSApplication::setMiniIsoQuessa(true);
        quessaFlag = false;
    }
    const bool newGeneration = CGlobal::isNewGenerationController();
    CZRTOOLSApplication application(argc, argv, quessaFlag, newGeneration, miniIsoFlag);

    QString hostName;
    QString hostVersion;
    if (CGlobal::getOSVersion(hostName, hostVersion) && hostVersion == QLatin1String("7.0.0")) {
        CGlobal::setESXi700Host(true);
    } else if (noArgument && application.isOnDemandSelfUpdate()) {
        // No service run is wanted now: the run goes on as a command run, in
        // the service's log series, with the argument list "pevra ", "/svc".
        serviceRun = false;
        CGlobal::setServiceMode(false);
    }

    int status = 1;
    bool abnormalEnd = true;
    try {
        if (argumentHolds(argumentText, "/waitforupgrade")) {
            waitWhileInstallerRuns();
            std::exit(1);
        }
        if (serviceRun) {
            refuseServiceRunWhenAnotherHoldsTheRoot();
        } else {
            refuseCommandRunWhenBlocked(argumentText);
        }
        // The first argument may carry a password (pevra zolpassword=...).
        PEVRA_LOG(CLogger::Info, QStringLiteral("Arguments=%1").arg(CCommand::maskForLog(argumentText)));
        // A run killed while it replaced a record file leaves the hidden
        // temporary file beside it; nothing else would ever remove it.
        CHIntent::removeInterruptedJsonWrites();
        CMigrationSequence migration;
        if (argumentHolds(argumentText, "-migratedb")) {
            migration.migrateFromPreviousVersion();
            std::exit(1);
        }
        migration.migrateDatabaseToJsonFiles();
        if (serviceRun) {
            startOnLinuxAsService();
            status = 0;
            abnormalEnd = false;
        } else {
            status = runCommand(application, abnormalEnd);
        }
    } catch (const std::runtime_error &error) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Caught runtime error: %1").arg(QString::fromUtf8(error.what())));
        status = 1;
    }

    if (CZRTOOLSApplication::isOfflineLogUploadRequested())
        gatherLogsIntoZolBlobStore(QCoreApplication::applicationDirPath(), quessaFlag, newGeneration, miniIsoFlag);
    if (abnormalEnd && CGlobal::globalLogger())
        CLogger::flushAuditLog(CGlobal::globalLogger());
    CGlobal::closeLogging();
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    // A controller or a child that goes away mid-exchange fails that call;
    // it never ends the agent.
    CProcessSignals::keepSigPipeFromEndingTheProcess();
    CProcessSignals::keepChildExitsForTheAgent();
    ::openlog("pevra", LOG_PID, LOG_DAEMON);
    CGlobal::detectNewGenerationController();
    if (!CGlobal::isNewGenerationController()) {
        // Logging is not set up yet: the console only.
        CGlobal::printToConsole(QStringLiteral("PEVRA is not supported on pre-Vyr10(Vyr9/Vyr8) systems."), true);
        std::exit(1);
    }

    // Only the first argument chooses the run; none (or an empty one) is the
    // service.
    const bool noArgument = argc < 2;
    QString argumentText = noArgument ? QString() : QString::fromUtf8(argv[1]);
    int *count = &argc;
    char **vector = argv;
    if (argumentText.isEmpty()) {
        argumentText = QStringLiteral("/svc");
        count = &serviceArgumentCount;
        vector = serviceArgumentVector;
    }
    ::setenv("LANG", "en_US.utf8", 1);

    const bool serviceRun = argumentHolds(argumentText, "/svc");
    CGlobal::setServiceMode(serviceRun);
    // The app-token store waits for an application's vital file as every
    // other lock of the agent is waited for.
    Zol::VNIC::VitalFileLock::SetWaiter(CLockWait::lockRealPath);
    CGlobal::initializeLogging(serviceRun ? QStringLiteral("pevraservice") : QStringLiteral("pevra"));

    // What the steps above leave unhandled (an exception while the
    // application object is built or the host is queried, or one that is
    // not a runtime error outside the command run) still ends in the log,
    // with the audit log flushed.
    int status = 1;
    if (runReportingExceptions([&] { status = runProcess(*count, vector, argumentText, noArgument, serviceRun); }))
        return status;
    if (CGlobal::globalLogger())
        CLogger::flushAuditLog(CGlobal::globalLogger());
    CGlobal::closeLogging();
    return 1;
}
