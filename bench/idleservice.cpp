// The idle service: "pevra /svc" against the simulated controller for ten
// minutes at time scale 1 (the host-tool stand-ins on PATH, the virtual
// NIC at the simulator), its CPU seconds per hour once settled and its
// peak resident set, against the same process's start-up cost (its CPU
// over the first seconds). A service that ends by itself is reported with
// how long it ran and its exit status.
#include "benchsupport.h"
#include "zolsimfixture.h"

#include <csignal>

namespace {

struct ProcessFigures
{
    double cpu = 0;    // user and system seconds
    double peakMiB = 0;
};

// From /proc while the process runs.
bool ReadFigures(pid_t pid, ProcessFigures &out)
{
    std::istringstream stat(bench::ReadFile("/proc/" + std::to_string(pid) + "/stat"));
    std::string text = stat.str();
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::atof(field.c_str());
        if (i == 15) {
            stime = std::atof(field.c_str());
            break;
        }
    }
    out.cpu = (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::istringstream status(bench::ReadFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0)
            out.peakMiB = std::atof(line.c_str() + 6) / 1024.0;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const bench::Options options = bench::ParseOptions(argc, argv);
    const int seconds = options.seconds ? options.seconds : options.smoke ? 4 : 600;
    const int settle = std::max(1, std::min(30, seconds / 10));

    zolsimtest::ZolSim sim;
    if (!sim.Start({"0", {"generation=7"}}))
        bench::Fail("zolsim: " + sim.LastError());
    const std::string root = sim.Root(), source = PEVRA_SOURCE_DIR;
    const std::string program = bench::InstallAgent(root);
    if (program.empty())
        bench::Fail("cmake --install of the agent into " + root + " failed");
    for (const char *dir : {"/sim", "/sim/lspci", "/sim/esxcli", "/tmp"})
        bench::MakeDirectory(root + dir);
    bench::WriteFile(root + "/sim/lspci/listing", bench::ReadFile(source + "/sim/fixtures/lspci/newgeneration.txt"));
    bench::WriteFile(root + "/sim/esxcli/state.json", bench::ReadFile(source + "/sim/fixtures/esxcli/esxi-7.0.3.json"));

    const pid_t pid = fork();
    if (pid < 0)
        bench::Fail("fork failed");
    if (pid == 0) {
        setenv("PEVRA_ROOT", root.c_str(), 1);
        setenv("PEVRA_TIME_SCALE", "1", 1);
        setenv("ZRV_VNIC_SERVICE_IP", "127.0.0.1", 1);
        setenv("ZRV_VNIC_SERVICE_PORT", std::to_string(sim.HttpsPort()).c_str(), 1);
        const char *path = std::getenv("PATH");
        setenv("PATH", (source + "/sim/bin:" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        const int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execl(program.c_str(), "pevra", "/svc", static_cast<char *>(nullptr));
        _exit(127);
    }

    const double started = bench::MonotonicSeconds();
    ProcessFigures atSettle, atEnd;
    bool settled = false, ended = false;
    int status = 0;
    rusage usage{};
    while (bench::MonotonicSeconds() - started < seconds) {
        if (wait4(pid, &status, WNOHANG, &usage) == pid) {
            ended = true;
            break;
        }
        if (!settled && bench::MonotonicSeconds() - started >= settle)
            settled = ReadFigures(pid, atSettle);
        usleep(100000);
    }
    const double ran = bench::MonotonicSeconds() - started;
    if (!ended) {
        ReadFigures(pid, atEnd);
        kill(pid, SIGTERM);
        wait4(pid, &status, 0, &usage);
    } else {
        atEnd.cpu = bench::Seconds(usage.ru_utime) + bench::Seconds(usage.ru_stime);
        atEnd.peakMiB = usage.ru_maxrss / 1024.0;
    }

    const std::string goal = "<= 0.05 CPU-s/h, < 15 MiB";
    if (ended || !settled) {
        const std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                  : "signal " + std::to_string(WTERMSIG(status));
        bench::Row("idle service", "ended after " + bench::Format("%.1f s", ran),
                   bench::Format("start-up %.3f CPU-s", atEnd.cpu) + bench::Format(", %.1f MiB", atEnd.peakMiB), 0,
                   goal, "\"pevra /svc\" did not stay running (" + how + "): no idle figure");
        return 0;
    }
    const double idleHours = (ran - settle) / 3600.0;
    const double perHour = (atEnd.cpu - atSettle.cpu) / idleHours;
    bench::Row("idle service", bench::Format("%.3f CPU-s/h", perHour) + bench::Format(", %.1f MiB peak", atEnd.peakMiB),
               bench::Format("start-up %.3f CPU-s", atSettle.cpu) + bench::Format(" (first %.0f s)", settle * 1.0),
               atSettle.cpu > 0 ? perHour / atSettle.cpu : 0, goal,
               bench::Format("%.0f s at time scale 1; ratio: start-ups an idle hour costs", ran));
    return 0;
}
