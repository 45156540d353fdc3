// Placeholders for the stage operations whose real bodies are being built
// in units of their own: each answers a failure, so a stage run that reaches
// one ends there. A unit that brings the real body deletes its placeholder
// here.
#include "staging/stagecommandexecutor.h"

// ---- the update manager into the staging directory ----

// Waiting for its real body: the manager's files, verified, version checked.
int CStageCommandExecutor::stageUpdateManager(CStageRunContext &)
{
    return 1;
}

// Waiting for its real body: the free-space check before the manager copy.
bool CStageCommandExecutor::checkSpaceForZRTRELMFiles(const QString &, const QStringList &, const QString &,
                                                      quint64 &)
{
    return false;
}

// Waiting for its real body: the manager's programs, libraries and
// signature files.
int CStageCommandExecutor::copyZRTRELMFiles(const QString &, const QString &, bool, const QStringList &,
                                            const QStringList &)
{
    return 1;
}

// Waiting for its real body: the manager's translation and dependency files.
int CStageCommandExecutor::copyRemainingZRTRELMFiles(const QString &, const QString &, bool, const QStringList &)
{
    return 1;
}

// Waiting for its real body: the packages the baseline database selects.
int CStageCommandExecutor::queryBaselineComponents(QStringList &, const QString &, const QString &)
{
    return 1;
}
