#include "dataservice/offlineloggathering.h"

#include "engine/zrtrelmadapter.h"

bool gatherOfflineLogArchive(const QString &label, const QString &stagingDirectory, QString &archive)
{
    const bool newBuild = CZRTRELMAdapter::isNewZRTRELMBuild(stagingDirectory);
    return CZRTRELMAdapter::gatherlogs(label, false, false, stagingDirectory, archive, true, newBuild);
}
