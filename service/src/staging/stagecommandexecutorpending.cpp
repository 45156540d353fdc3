// Placeholders for the stage operations whose real bodies are being built
// in units of their own: each answers a failure, so a stage run that reaches
// one ends there. A unit that brings the real body deletes its placeholder
// here.
#include "staging/stagecommandexecutor.h"

// ---- the components, the manager's stage run and the stage result ----

// Waiting for its real body: the components and the final state of the run.
int CStageCommandExecutor::stageComponents(CStageRunContext &)
{
    return 1;
}

// Waiting for its real body: the image's packages by name pattern.
int CStageCommandExecutor::copyComponentsToStaging(const QString &, const QString &, HIntentList &,
                                                   const QStringList &, bool, bool, bool &)
{
    return 45;
}

// Waiting for its real body: the install set's packages one by one.
int CStageCommandExecutor::copyInstallSetToStaging(HIntentList &, const QString &, const QString &, const QString &,
                                                   bool &, bool &)
{
    return 45;
}
