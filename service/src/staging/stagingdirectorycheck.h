#pragma once
#include <QString>

// Whether path may serve as the staging directory and so be emptied or
// removed whole: an absolute system path, not "/", without a ".." part, and
// neither the program's own directories, a directory below them, nor one of
// their ancestors. Where the path exists it is judged once more by where it
// really leads, so a link cannot smuggle in a protected directory.
bool isSafeStagingDirectory(const QString &path);
