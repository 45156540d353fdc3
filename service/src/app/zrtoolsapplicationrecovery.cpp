// The recoveries the update cycle and the command runner run before their
// own work: what counts as a finished initialisation, and the settling of a
// request that a dead run left in Staging or Installing.
#include "app/zrtoolsapplication.h"

#include "constants/messagecode.h"
#include "commands/commandexecutorbuilder.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "state/command.h"

#define RECOVERY_LOG(level, message)                                                                           \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/zrtoolsapplication", \
                 __LINE__, (message), CLogger::NoAudit)

const QString &CZRTOOLSApplication::recoveryMarkerFile()
{
    static const QString marker = QStringLiteral("/usr/local/pevra/pevra_recovery.dat");
    return marker;
}

bool CZRTOOLSApplication::isInitialisationRecovered(int result)
{
    return result == 0 || result == Success;
}

int CZRTOOLSApplication::recoverInterruptedRequest(const Services &services, bool serviceCaller, bool queueSync)
{
    const CCommandExecutorBuilderPtr factory = newCommandExecutorBuilder(services.metadataInterface, services.adapter,
                                                                         services.dataService, serviceCaller,
                                                                         services.quessaFlag, true, queueSync);
    const CCommandExecutorSharedPtr executor = buildHookedExecutor(*factory, RecoveryCommandIndex, HIntentList());
    if (!executor) {
        RECOVERY_LOG(CLogger::Error, QStringLiteral("Recovery command executor object creation failed"));
        return 1;
    }
    const int result = executor->execute();
    // 28 nothing to settle, 57 and 58 a request settled.
    if (result != 28 && result != RecoveryStageFailed && result != RecoveryDeployFailed)
        RECOVERY_LOG(CLogger::Error,
                     QStringLiteral("Recovery of the interrupted request failed with %1").arg(result));
    return result;
}
