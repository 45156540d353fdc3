#pragma once
// What every benchmark program shares: its options, stopwatches that read
// wall time and the CPU time of this process and of its waited children,
// rounds that alternate the agent's side with the limit's side so both see
// the same machine load, medians, the child runs of the limit's tools, and
// the one table row each program prints.
//
// A program prints rows as tab-separated lines on standard output
//   ROW <path> <agent figure> <limit figure> <ratio> <goal> <note>
// which scripts/bench lays out as one table. Anything else it prints goes
// to standard error. Exit status 0, or 1 when a side failed, a side gave
// no figure (a row whose ratio cannot be formed, or one NoFigure printed),
// or the two sides produced different bytes: a benchmark that measured
// nothing fails, in --smoke too.

#include <openssl/evp.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace bench {

struct Options
{
    bool smoke = false; // one short round: does each side run, same bytes?
    int rounds = 5;     // each side this many times, alternating
    int seconds = 0;    // how long a timed run lasts (0: the program's own)
};

inline Options ParseOptions(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--smoke") {
            o.smoke = true;
            o.rounds = 1;
        } else if (a == "--seconds" && i + 1 < argc) {
            o.seconds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--rounds" && i + 1 < argc) {
            o.rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--rounds N] [--seconds N]\n", argv[0]);
            std::exit(2);
        }
    }
    return o;
}

[[noreturn]] inline void Fail(const std::string &why)
{
    std::fprintf(stderr, "bench: %s\n", why.c_str());
    std::exit(1);
}

// A benchmark that runs for minutes (the idle service) ends early on an
// interrupt or a termination: it stops what it started and removes its
// temporary root instead of leaving them behind.
inline volatile sig_atomic_t &InterruptFlag()
{
    static volatile sig_atomic_t flag = 0;
    return flag;
}
inline void StopOnSignals()
{
    struct sigaction action{};
    action.sa_handler = [](int) { InterruptFlag() = 1; };
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
inline bool Interrupted() { return InterruptFlag() != 0; }

inline double Seconds(const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

inline double MonotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// CPU seconds (user and system) of this process, and of the children it
// has waited for.
inline double OwnCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}
inline double ChildrenCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

// One measured run: wall time, this process's CPU, its waited children's.
struct Sample
{
    double wall = 0;
    double cpu = 0;
    double childCpu = 0;
    double Cpu() const { return cpu + childCpu; }
};

inline Sample Measure(const std::function<void()> &run)
{
    const double w = MonotonicSeconds(), c = OwnCpuSeconds(), k = ChildrenCpuSeconds();
    run();
    Sample s;
    s.wall = MonotonicSeconds() - w;
    s.cpu = OwnCpuSeconds() - c;
    s.childCpu = ChildrenCpuSeconds() - k;
    return s;
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The two sides' samples of one path, rounds alternating which goes first
// so a slow spell of the machine falls on both.
struct Pair
{
    std::vector<Sample> agent, limit;
    double Agent(double Sample::*field) const { return Of(agent, field); }
    double Limit(double Sample::*field) const { return Of(limit, field); }
    double AgentCpu() const { return OfCpu(agent); }
    double LimitCpu() const { return OfCpu(limit); }

private:
    static double Of(const std::vector<Sample> &s, double Sample::*field)
    {
        std::vector<double> v;
        for (const Sample &x : s)
            v.push_back(x.*field);
        return Median(v);
    }
    static double OfCpu(const std::vector<Sample> &s)
    {
        std::vector<double> v;
        for (const Sample &x : s)
            v.push_back(x.Cpu());
        return Median(v);
    }
};

// before runs untimed ahead of each side's run, told which side comes
// (to clear what that side's last run left); agent and limit are timed.
inline Pair Alternate(int rounds, const std::function<void(bool agentSide)> &before,
                      const std::function<void()> &agent, const std::function<void()> &limit)
{
    Pair p;
    for (int r = 0; r < rounds; ++r) {
        for (int side = 0; side < 2; ++side) {
            const bool agentSide = (r + side) % 2 == 0;
            if (before)
                before(agentSide);
            (agentSide ? p.agent : p.limit).push_back(Measure(agentSide ? agent : limit));
        }
    }
    return p;
}

inline std::string Format(const char *format, double value)
{
    char text[512];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// Set by a row that carries no figure; Finish turns it into the exit status.
inline bool &Unmeasured()
{
    static bool value = false;
    return value;
}

// A ratio 0 prints "-" (a row without a limit to compare with); a ratio
// that is not a finite number means a side measured nothing.
inline void Row(const std::string &path, const std::string &agent, const std::string &limit, double ratio,
                const std::string &goal, const std::string &note = "")
{
    if (!std::isfinite(ratio) || ratio < 0) {
        Unmeasured() = true;
        ratio = 0;
    }
    std::printf("ROW\t%s\t%s\t%s\t%s\t%s\t%s\n", path.c_str(), agent.c_str(), limit.c_str(),
                ratio > 0 ? Format("%.2f", ratio).c_str() : "-", goal.c_str(), note.empty() ? "-" : note.c_str());
    std::fflush(stdout);
}

// The row of a path that gave no figure: printed, and the program fails.
inline void NoFigure(const std::string &path, const std::string &agent, const std::string &limit,
                     const std::string &goal, const std::string &why)
{
    Row(path, agent, limit, 0, goal, why);
    Unmeasured() = true;
    std::fprintf(stderr, "bench: %s: %s\n", path.c_str(), why.c_str());
}

// main's exit status: 1 when a row had no figure.
inline int Finish() { return Unmeasured() ? 1 : 0; }

// ---- files ---------------------------------------------------------------

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

inline bool MakeDirectory(const std::string &path) { return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

// Removes a tree without following links.
inline void RemoveTree(const std::string &path)
{
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR *d = opendir(path.c_str())) {
            while (dirent *e = readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..")
                    RemoveTree(path + "/" + name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// A fresh directory under TMPDIR (or /tmp), removed with the object.
class TemporaryDirectory
{
public:
    TemporaryDirectory()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/pevra-bench-XXXXXX";
        std::vector<char> buffer(templ.begin(), templ.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            Fail(std::string("mkdtemp: ") + std::strerror(errno));
        m_path = buffer.data();
    }
    ~TemporaryDirectory() { RemoveTree(m_path); }
    TemporaryDirectory(const TemporaryDirectory &) = delete;
    TemporaryDirectory &operator=(const TemporaryDirectory &) = delete;
    const std::string &Path() const { return m_path; }

private:
    std::string m_path;
};

inline std::string Sha256(const std::string &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Every entry below a directory, by relative name: "d" for a directory,
// the SHA-256 of a file's bytes, "l" plus the target for a link. Two sides
// that wrote the same tree give the same map.
inline void Describe(const std::string &root, const std::string &relative, std::map<std::string, std::string> &out)
{
    const std::string path = relative.empty() ? root : root + "/" + relative;
    DIR *d = opendir(path.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        struct stat st{};
        if (lstat((root + "/" + rel).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            out[rel] = "d";
            Describe(root, rel, out);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = readlink((root + "/" + rel).c_str(), target, sizeof(target));
            out[rel] = "l" + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else {
            out[rel] = Sha256(ReadFile(root + "/" + rel));
        }
    }
    closedir(d);
}
// The first entry two trees disagree on, for the failure message.
inline std::string FirstDifference(const std::map<std::string, std::string> &a,
                                   const std::map<std::string, std::string> &b)
{
    for (const auto &entry : a) {
        const auto other = b.find(entry.first);
        if (other == b.end())
            return entry.first + " only on the agent's side";
        if (other->second != entry.second)
            return entry.first + " differs";
    }
    for (const auto &entry : b)
        if (!a.count(entry.first))
            return entry.first + " only on the limit's side";
    return a.empty() ? "both empty" : "none";
}

inline std::map<std::string, std::string> DescribeTree(const std::string &root)
{
    std::map<std::string, std::string> out;
    Describe(root, "", out);
    return out;
}

// ---- the limit's tools ---------------------------------------------------

// Runs a tool and waits for it; its standard output goes to outputFile
// (empty: /dev/null), its standard error to this program's. The exit
// status, or -1 when it could not run.
inline int RunTool(const std::vector<std::string> &command, const std::string &directory = "",
                   const std::string &outputFile = "")
{
    std::vector<char *> argv;
    std::vector<std::string> copy = command;
    for (std::string &a : copy)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const int out = open(outputFile.empty() ? "/dev/null" : outputFile.c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out >= 0)
            dup2(out, 1);
        if (!directory.empty() && chdir(directory.c_str()) != 0)
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#if defined(PEVRA_BINARY_DIR) && defined(PEVRA_CMAKE_COMMAND)
// The agent installed into root as it is onto a host (cmake --install of
// this build): the installed program's path, or empty when the install failed.
inline std::string InstallAgent(const std::string &root)
{
    const int status = RunTool({"env", "DESTDIR=" + root, PEVRA_CMAKE_COMMAND, "--install", PEVRA_BINARY_DIR,
                                "--prefix", "/opt/pevra"});
    return status == 0 ? root + "/opt/pevra/bin/pevra" : std::string();
}
#endif

// A tool's whole standard output.
inline std::string ToolOutput(const std::vector<std::string> &command, const std::string &directory, int *status)
{
    TemporaryDirectory scratch;
    const std::string file = scratch.Path() + "/out";
    *status = RunTool(command, directory, file);
    return ReadFile(file);
}

// Peak resident set of a waited child (ru_maxrss is in KiB).
inline double MiB(double bytes) { return bytes / (1024.0 * 1024.0); }

} // namespace bench
