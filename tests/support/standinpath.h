#pragma once
// The host-tool stand-ins of sim/bin first on PATH for an object's
// lifetime, and their state files under a test root, without anything but
// the standard library (the controller-library tests link no Qt).
#include "scopedenvironment.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace hosttools {

// PATH with sim/bin in front of what it was.
inline std::string pathWithStandIns()
{
    const char *old = std::getenv("PATH");
    return std::string(PEVRA_SOURCE_DIR) + "/sim/bin" + (old ? std::string(":") + old : std::string());
}

class StandInsOnPath
{
public:
    StandInsOnPath() : m_path("PATH", pathWithStandIns().c_str()) {}

private:
    testsupport::ScopedEnvironment m_path;
};

// A sample file of sim/fixtures, or "" when it cannot be read.
inline std::string fixtureText(const std::string &relativePath)
{
    std::ifstream in(std::string(PEVRA_SOURCE_DIR) + "/sim/fixtures/" + relativePath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes "<root>/sim/<tool>/<name>", making its folders.
inline bool writeToolStateFile(const std::string &root, const std::string &tool, const std::string &name,
                               const std::string &content)
{
    const std::string folder = root + "/sim/" + tool;
    mkdir((root + "/sim").c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out.flush());
}

} // namespace hosttools
