#pragma once
// A private temporary directory for one test, removed with everything in it
// (links are removed, never followed).
#include <ftw.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

class ScopedTempDir {
public:
    explicit ScopedTempDir(const char *tag)
    {
        std::string pattern = std::string("/tmp/") + tag + "-XXXXXX";
        if (mkdtemp(&pattern[0]))
            m_path = pattern;
    }
    ~ScopedTempDir()
    {
        if (!m_path.empty())
            nftw(m_path.c_str(), &ScopedTempDir::RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
    }
    ScopedTempDir(const ScopedTempDir &) = delete;
    ScopedTempDir &operator=(const ScopedTempDir &) = delete;

    bool Ok() const { return !m_path.empty(); }
    const std::string &Path() const { return m_path; }

private:
    static int RemoveOne(const char *path, const struct stat *, int, struct FTW *)
    {
        return remove(path);
    }

    std::string m_path;
};
