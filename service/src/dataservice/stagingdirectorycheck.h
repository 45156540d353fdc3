#pragma once
#include <QString>
#include <QStringList>

// The staging directory is a setting the controller can change, and the
// agent empties it before every stage, so every path that clears, recreates
// or removes it goes through the rule of this unit: the agent touches a
// directory only when it made the directory for staging (its marker entry is
// there) or the directory is empty, and never a system tree, whatever the
// marker says.

// Whether a path may serve as the staging directory. The value can come
// from the controller, and clearing the staging area deletes the directory
// whole, so the path must name a place of its own: absolute, without a ".."
// part, and neither "/", nor the install directory "/opt/pevra", nor one of
// the directories directly below it, nor an ancestor of those ("/opt"), nor
// the package directory "/opt/zr/zrpevra" or an ancestor of it, nor at or
// below "/opt/pevra/vital" (the records and keys) or "/opt/pevra/config"
// (the installer's settings), nor a system tree (see
// stagingDirectoryPathRefusal).
// "." parts, doubled and trailing "/" are read as the cleaned path would be
// ("/opt/pevra/vital/" is refused like "/opt/pevra/vital"). Paths are
// system paths, compared as the file system does, with regard to case.
// The path is judged once more by where it really leads, so a link cannot
// smuggle in a protected directory: where it exists, once every link is
// followed; where it does not exist yet, by where its nearest existing
// ancestor leads, with the missing names below it (the place a directory
// made for it would appear).
bool isSafeStagingDirectory(const QString &path);

// Why the path itself can never be a staging directory the agent clears, or
// empty when it may be one. System trees: "/bin", "/boot", "/dev", "/etc",
// "/home", "/lib*", "/proc", "/root", "/sbin", "/sys", "/usr" and "/var"
// (but what lies below "/var/tmp"), each with everything below it; the
// shared temporary directories "/tmp" and "/var/tmp" themselves; "/vmfs/volumes"
// and each datastore's top directory under it; "/opt/zr", the install
// directory and the places isSafeStagingDirectory names, "/opt/pevra/vital"
// and "/opt/pevra/config" each with everything below it; and every ancestor
// of those. The path is judged by where it really leads as well (see
// isSafeStagingDirectory).
QString stagingDirectoryPathRefusal(const QString &path);

// Why the agent must leave the directory alone, or empty when it may clear
// or remove it: the path passes stagingDirectoryPathRefusal, and the
// directory, where it exists, holds the marker or no entry at all. A missing
// directory is not refused (there is nothing to clear).
QString stagingDirectoryRefusal(const QString &path);

// What the user is told when the directory was refused for reason.
QString stagingDirectoryRefusalAdvice(const QString &path, const QString &reason);

// ".pevra-staging": the agent's own entry in a directory it made or cleared
// for staging. Hidden, so the emptiness check of a new staging directory and
// the removal of the previous one's visible files pass it by.
QString stagingDirectoryMarkerName();

// Writes the marker into an existing directory that the path rule allows;
// false when it could not (a system tree, no directory, a marker that is not
// a plain file).
bool markStagingDirectory(const QString &path);

// Marks the directory when it holds no entry but the marker: a directory the
// agent has just made, or an empty one it takes on.
bool markStagingDirectoryIfEmpty(const QString &path);

// Deletes the directory with everything in it and makes it again, holding
// only the marker (recreateDirectory's semantics otherwise). Refused
// directories are not touched: false, with an ERROR line naming the path.
bool clearStagingDirectory(const QString &path);

// Removes a previous staging directory: its visible files and directories,
// then, when only the marker is left, the marker and the directory. Hidden
// entries of anyone else keep the directory. Refused directories are not
// touched; reason tells why (empty when the removal was tried).
bool removeStagingDirectory(const QString &path, QString &reason);

// Once per installation of this version: the staging directory stored by an
// earlier version holds its staged files but no marker; it is marked when it
// holds one of stagedEntries (paths relative to it that only a stage leaves
// there), unless the path rule refuses it. A directory without them is left
// as it is. Later runs do nothing. The stamp is
// "/opt/pevra/vital/stagingdirectory.adopted".
void adoptStagingDirectory(const QString &storedPath, const QStringList &stagedEntries);

// "/opt/zr/zrpevra/stagingdirectory", where the maker's former install
// directory kept the staging directory (a system path).
QString formerStagingDirectory();
