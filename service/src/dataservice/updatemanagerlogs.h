#pragma once
#include <QString>

#include <functional>

// The update manager's log gathering as the chunked log upload reaches it:
// whether the manager copy in a staging directory has the newer layout, and
// the run of its log-gathering script, which answers the path of the
// archive it made. The update manager's adapter takes this part once it is
// built; until then no archive is made, and tests put a fixture archive in
// its place.
class CUpdateManagerLogs
{
public:
    using NewBuildFunction = std::function<bool(const QString &stagingDirectory)>;
    // (label, prefer the staging script, move into the log directory,
    // staging directory, archive path out, program logs, debug-log
    // directory) -> whether an archive was made.
    using GatherFunction = std::function<bool(const QString &label, bool preferStagingScript, bool moveToLogDirectory,
                                              const QString &stagingDirectory, QString &archivePath, bool programLogs,
                                              bool debugLogDirectory)>;

    static bool isNewZRTRELMBuild(const QString &stagingDirectory);
    static bool gatherlogs(const QString &label, bool preferStagingScript, bool moveToLogDirectory,
                           const QString &stagingDirectory, QString &archivePath, bool programLogs,
                           bool debugLogDirectory);

    // Tests only, never the program: empty functions put the built-in
    // answers back.
    static void setFunctions(NewBuildFunction newBuild, GatherFunction gather);
};
