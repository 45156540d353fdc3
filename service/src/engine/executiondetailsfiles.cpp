#include "engine/executiondetailsfiles.h"

#include "engine/zrtrelmconstants.h"

QList<CExecutionDetailsFiles::Entry> CExecutionDetailsFiles::list()
{
    return CFilesByAge::newestFirst(TRELM_LOG_DIRECTORY, QStringList{TRELM_EXECUTION_DETAILS_PATTERN});
}

QStringList CExecutionDetailsFiles::names()
{
    QStringList out;
    for (const Entry &entry : list())
        out << entry.name;
    return out;
}

bool CExecutionDetailsFiles::modificationTime(const QString &path, QDateTime &modified)
{
    return CFilesByAge::modificationTime(path, modified);
}
