#pragma once
// What the fuzz targets share: the input as text, a check that stops the
// run with a message (libFuzzer keeps the input that did it), and a
// temporary PEVRA_ROOT for targets whose reader takes a file.
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <unistd.h>

namespace fuzzsupport {

inline QString Text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
}

inline std::string Bytes(const uint8_t *data, size_t size)
{
    return std::string(reinterpret_cast<const char *>(data), size);
}

[[noreturn]] inline void Fail(const char *what, const std::string &detail)
{
    std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.c_str());
    std::abort();
}

inline void Check(bool holds, const char *what, const std::string &detail = std::string())
{
    if (!holds)
        Fail(what, detail);
}

inline std::string Utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

// A directory made once per process, set as PEVRA_ROOT, removed at exit.
inline const std::string &TemporaryRoot()
{
    static const std::string root = [] {
        char pattern[] = "/tmp/pevra-fuzz-XXXXXX";
        const char *made = mkdtemp(pattern);
        Check(made != nullptr, "mkdtemp");
        setenv("PEVRA_ROOT", made, 1);
        std::atexit([] {
            nftw(
                std::getenv("PEVRA_ROOT"),
                [](const char *path, const struct stat *, int, struct FTW *) { return remove(path); }, 16,
                FTW_DEPTH | FTW_PHYS);
        });
        return std::string(made);
    }();
    return root;
}

// Writes the input to a file (a path under the root) and answers the path.
inline std::string WriteFile(const std::string &name, const uint8_t *data, size_t size)
{
    const std::string path = TemporaryRoot() + "/" + name;
    FILE *file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr, "fopen", path);
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    return path;
}

// Readers that print their refusals on standard output are noisy under a
// fuzzer that runs them millions of times; libFuzzer writes to stderr.
inline void QuietStandardOutput()
{
    static const bool done = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)done;
}

} // namespace fuzzsupport
