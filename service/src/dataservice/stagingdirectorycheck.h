#pragma once
#include <QString>

// Whether a path may serve as the staging directory. The value can come
// from the controller, and clearing the staging area deletes the directory
// whole, so the path must name a place of its own: absolute, without a ".."
// part, and neither "/", nor the install directory "/opt/pevra", nor one of
// the directories directly below it, nor an ancestor of those ("/opt"), nor
// the package directory "/opt/zr/zrpevra" or an ancestor of it.
// "." parts, doubled and trailing "/" are read as the cleaned path would be
// ("/opt/pevra/vital/" is refused like "/opt/pevra/vital"). Paths are
// system paths, compared as the file system does, with regard to case.
// Where the path exists it is judged once more by where it really leads, so
// a link cannot smuggle in a protected directory.
bool isSafeStagingDirectory(const QString &path);

// "/opt/zr/zrpevra/stagingdirectory", where the maker's former install
// directory kept the staging directory (a system path).
QString formerStagingDirectory();
