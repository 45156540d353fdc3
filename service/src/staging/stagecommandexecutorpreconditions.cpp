#include "staging/stagecommandexecutor.h"

bool CStageCommandExecutor::isCommandAllowed()
{
    return false;
}
