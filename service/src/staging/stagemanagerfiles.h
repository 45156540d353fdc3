#pragma once
// The update manager's files as the stage copies them out of the manager
// directory of a service-pack image into the staging directory: the name
// filters of each copy and the places in the two trees. The manager's own
// program names come from the update-manager input family, the tool and
// driver folders from the adapter's names, so each name has one spelling.
#include "constants/constantfamily.h"

#include <QString>
#include <QStringList>

#define PEVRA_STAGE_MANAGER_CONSTANTS(X) \
    X(TRELM_REST_TOOL_CONFIGURATION, "zolrest.conf") \
    X(TRELM_TRANSLATION_CN, "lumi_cn.qm") \
    X(TRELM_TRANSLATION_EN, "lumi_en.qm") \
    X(TRELM_TRANSLATION_JA, "lumi_ja.qm") \
    X(TRELM_MASTER_DEPENDENCY, "masterdependency.xml") \
    X(TRELM_PLATFORM_DEPENDENCY, "platformdependency.xml") \
    X(TRELM_HASH_SIGNATURE, "trelm_linux64.compsig") \
    X(TRELM_AGGREGATE_HASH_SIGNATURE, "trelm_aggr_linux64.compsig") \
    X(TRELM_ASSETS_DIRECTORY, "assets") \
    X(TRELM_SIGNATURE_DIRECTORY, "signature") \
    X(TRELM_DRIVER_DIRECTORY, "kivodriver") \
    X(TRELM_MESSAGE_REGISTRY, "TRELMRegistryEN.json") \
    X(TRELM_BASELINE_DATABASE_DIRECTORY, "db") \
    X(TRELM_BASELINE_DATABASE, "BaselineDB.pdb")

PEVRA_STAGE_MANAGER_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)

namespace stagemanagerfiles {

// The manager's programs, libraries and build files, for the top level and
// "x64" alike.
QStringList managerFileSet(bool newBuild);
// The controller REST tool's files of "x64/rest"; none for an older build.
QStringList restToolFileSet(bool newBuild);
// The translations and dependency lists of the top level.
QStringList remainingFileSet();
// The hash lists and their signatures of "assets/signature".
QStringList signatureFileSet();

// directory + "/" + name, cleaned.
QString joinPath(const QString &directory, const QString &name);

} // namespace stagemanagerfiles
