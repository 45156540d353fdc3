#pragma once
#include "engine/filesbyage.h"

#include <QList>
#include <QString>
#include <QStringList>

// The update manager's execution-details reports: the regular files of
// "/var/log/trelm" whose names match "TRELM_Execution_Details*.xml" (letter
// case ignored). The manager rewrites them as a run progresses and may leave
// several; the newest is the one that counts.
class CExecutionDetailsFiles
{
public:
    using Entry = CFilesByAge::Entry; // path: "/var/log/trelm/<name>"

    // Newest first; equal times ordered by name, ascending, letter case
    // counting. Empty when the directory is missing.
    static QList<Entry> list();
    // The names of list(), in its order.
    static QStringList names();
    // Whether a regular file is at the system path, and when it was last
    // modified, measured as list() measures it.
    static bool modificationTime(const QString &path, QDateTime &modified);
};
