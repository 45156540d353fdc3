#include "staging/stagecommandexecutor.h"

int CStageCommandExecutor::setStageStatus(QString &, const QString &, int code, bool, int, const QStringList &,
                                          const QString &)
{
    return code;
}

bool CStageCommandExecutor::isPevraComponentNewer(const QString &, QString &, bool &ownComponent)
{
    ownComponent = false;
    return false;
}

bool CStageCommandExecutor::findPevraComponent(const HIntentList &, const QString &, QString &)
{
    return false;
}

bool CStageCommandExecutor::checkSelfUpdateComponent(bool &, QString &, HIntentList &, const QString &, bool &)
{
    return false;
}

bool CStageCommandExecutor::copyCompsigFiles(const QString &, const QString &, const QStringList &)
{
    return false;
}

bool CStageCommandExecutor::checkSpaceForComponentFiles(const QString &, const QStringList &, const QString &,
                                                        quint64 &)
{
    return false;
}

bool CStageCommandExecutor::checkSpaceForComponents(const QString &, const HIntentList &, const QString &)
{
    return false;
}

int CStageCommandExecutor::deleteInapplicableComponents(const QString &, const HIntentList &)
{
    return 1;
}
