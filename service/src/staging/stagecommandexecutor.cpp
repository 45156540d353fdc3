#include "staging/stagecommandexecutor.h"

#include "engine/zrtrelmadapter.h"
#include "staging/isomounter.h"

CStageRunContext::CStageRunContext() = default;
CStageRunContext::~CStageRunContext() = default;

CStageCommandExecutor::CStageCommandExecutor(bool isAutoMode, bool isSilent, CNORVAAdapter *adapter,
                                             CPEVRAMetadataInterface *metadataInterface,
                                             const CCommandExecutorSharedPtr &clearStagingExecutor,
                                             const CSecurityUtilitySharedPtr &securityUtility, bool quessaFlag,
                                             bool queuedUpdate)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_adapter(adapter),
      m_metadataInterface(metadataInterface), m_quessaFlag(quessaFlag), m_queuedUpdate(queuedUpdate),
      m_hasFailedDependencies(false), m_clearStagingExecutor(clearStagingExecutor),
      m_securityUtility(securityUtility)
{
}

// The members go in reverse order: the security utility, the clear-staging
// executor, then the failed-dependency list.
CStageCommandExecutor::~CStageCommandExecutor() = default;

void CStageCommandExecutor::setFailedDependencies(bool hasFailedDependencies, const HIntentList &components)
{
    m_hasFailedDependencies = hasFailedDependencies;
    if (hasFailedDependencies)
        m_failedDependencyComponents = components;
}

int CStageCommandExecutor::execute()
{
    return 1;
}

int CStageCommandExecutor::runStage()
{
    return 1;
}

void CStageCommandExecutor::finishStageRun(CStageRunContext &)
{
}

void CStageCommandExecutor::gatherStageLogs(const CStageRunContext &)
{
}

void CStageCommandExecutor::removeManagerWorkDirectories()
{
}

int CStageCommandExecutor::clearStagingDirectory()
{
    return m_clearStagingExecutor ? m_clearStagingExecutor->execute() : 1;
}
