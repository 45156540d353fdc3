/*
 * Answers two questions about an update manager's logs, each from a replaceable function when one
 * is set and from built-in behaviour otherwise. The built-in layout check compares the version
 * read from the staging directory; the built-in gathering reports that no archive was made and
 * leaves archivePath as it was.
 */
#include "dataservice/updatemanagerlogs.h"

#include "constants/messagecode.h"
#include "platform/global.h"

#include <QStringList>

namespace {

struct Functions
{
    CUpdateManagerLogs::NewBuildFunction newBuild;
    CUpdateManagerLogs::GatherFunction gather;
};

Functions &functions()
{
    static Functions held;
    return held;
}

} // namespace

bool CUpdateManagerLogs::isNewZRTRELMBuild(const QString &stagingDirectory)
{
    if (functions().newBuild)
        return functions().newBuild(stagingDirectory);
    // Filled only because the call asks for it; the returned version alone decides.
    QStringList buildNumbers;
    return CGlobal::readTRELMVersion(stagingDirectory, buildNumbers) == TRELMDebrandedVersion;
}

bool CUpdateManagerLogs::gatherlogs(const QString &label, bool preferStagingScript, bool moveToLogDirectory,
                                    const QString &stagingDirectory, QString &archivePath, bool programLogs,
                                    bool debugLogDirectory)
{
    if (functions().gather)
        return functions().gather(label, preferStagingScript, moveToLogDirectory, stagingDirectory, archivePath,
                                  programLogs, debugLogDirectory);
    // The update manager's script runs once its adapter is built.
    return false;
}

void CUpdateManagerLogs::setFunctions(NewBuildFunction newBuild, GatherFunction gather)
{
    // Both are replaced together, so an empty one loses its earlier replacement.
    functions() = Functions{std::move(newBuild), std::move(gather)};
}
