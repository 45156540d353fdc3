#pragma once
#include <string>

namespace zrsrv {

// The controller library's twin of the agent's path prefix (it depends on
// nothing of the agent): an absolute path gets the value of PEVRA_ROOT in
// front; relative paths and paths already under the prefix are unchanged.
std::string SystemPath(const char *path);
std::string SystemPath(const std::string &path);

} // namespace zrsrv
