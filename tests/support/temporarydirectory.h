#pragma once
// A fresh private directory for a test's files, in TMPDIR (where a test run
// keeps its temporary files) or else in /tmp. A TMPDIR of 40 characters or
// more is passed over for /tmp: Unix socket paths made below the directory
// must stay within their 108 bytes.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

inline bool MakeTemporaryDirectory(const std::string &prefix, std::string &path)
{
    const char *tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp && std::strlen(tmp) < 40 ? tmp : "/tmp";
    const std::string pattern = base + "/" + prefix + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        return false;
    path = buffer.data();
    return true;
}

} // namespace testsupport
