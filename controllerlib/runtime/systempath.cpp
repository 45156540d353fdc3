#include "runtime/systempath.h"

#include <cstdlib>

namespace zrsrv {

std::string SystemPath(const std::string &path)
{
    if (path.empty() || path[0] != '/')
        return path;
    const char *env = std::getenv("PEVRA_ROOT");
    std::string prefix = env ? env : "";
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    if (prefix.empty())
        return path;
    if (path == prefix || path.compare(0, prefix.size() + 1, prefix + "/") == 0)
        return path;
    return prefix + path;
}

std::string SystemPath(const char *path)
{
    return SystemPath(std::string(path ? path : ""));
}

} // namespace zrsrv
