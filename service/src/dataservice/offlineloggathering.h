#pragma once
#include <QString>

// Gathers the manager's and the agent's logs into one archive for the upload
// into the controller's BLOB store, as the update engine gathers them for a
// run labelled label over stagingDirectory; archive gets the archive's path
// (empty when none was written). false when the gathering failed. The
// gathering belongs to the update engine above this folder, so the process
// entry defines this function over it.
bool gatherOfflineLogArchive(const QString &label, const QString &stagingDirectory, QString &archive);
