#include "staging/stagecommandexecutor.h"

int CStageCommandExecutor::mountBaseline(CStageRunContext &)
{
    return 1;
}
