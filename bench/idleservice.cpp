// The idle service: "pevra /svc" for ten minutes at time scale 1 in a root
// a registered host gives it (agentroot.h: the controller's credentials
// stored, the program's namespaces on the simulated controller, the pid
// file's directory), sampled once a second. A second in which the service
// used more than a busy share of CPU belongs to a cycle (start-up and the
// update cycles); the rest is the idle between cycles, given as CPU
// seconds per hour. Beside it: the CPU of one cycle, the peak and the
// steady resident set, against the resident set of a small program of the
// same libraries (support/rssfloor.cpp) run beside it. A service that ends
// by itself, or a run with no idle second after its first cycle, gave no
// figure: the program fails.
#include "agentroot.h"

#include <csignal>

namespace {

struct ProcessFigures
{
    double cpu = 0;     // user and system seconds, whole process (clock ticks)
    double runNs = 0;   // time on the CPU of the threads alive now (nanoseconds)
    double peakMiB = 0;
    double residentMiB = 0;
};

// The summed run time of the process's threads, from each one's schedstat:
// nanoseconds, where the clock-tick figures of stat are 10 ms coarse.
double ThreadRunNs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    if (DIR *d = opendir(tasks.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            total += std::atof(bench::ReadFile(tasks + "/" + e->d_name + "/schedstat").c_str());
        }
        closedir(d);
    }
    return total;
}

// From /proc while the process runs.
bool ReadFigures(pid_t pid, ProcessFigures &out)
{
    out.cpu = bench::StatCpuSeconds(pid);
    if (out.cpu < 0)
        return false;
    std::istringstream status(bench::ReadFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0)
            out.peakMiB = std::atof(line.c_str() + 6) / 1024.0;
        else if (line.compare(0, 6, "VmRSS:") == 0)
            out.residentMiB = std::atof(line.c_str() + 6) / 1024.0;
    out.runNs = ThreadRunNs(pid);
    return true;
}

// Starts the resident-set floor program and waits for its "ready" line:
// its pid, or the benchmark fails.
pid_t StartFloor(const std::string &database)
{
    int out[2];
    if (pipe(out) != 0)
        bench::Fail("pipe failed");
    const pid_t pid = fork();
    if (pid < 0)
        bench::Fail("fork failed");
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(PEVRA_RSS_FLOOR_PROGRAM, "rssfloor", database.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    if (line != "ready") {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        bench::Fail("the resident-set floor program did not come up");
    }
    return pid;
}

} // namespace

int main(int argc, char **argv)
{
    const bench::Options options = bench::ParseOptions(argc, argv);
    const int seconds = options.seconds ? options.seconds : options.smoke ? 4 : 600;
    // A second with more CPU than this is part of a cycle.
    const double busyShare = 0.01;

    setenv("PEVRA_TIME_SCALE", "1", 1);
    bench::StopOnSignals();
    zolsimtest::ZolSim sim;
    if (!sim.Start(bench::SignedInControllerOptions()))
        bench::Fail("zolsim: " + sim.LastError());
    const std::string root = sim.Root();
    const std::string program = bench::InstallAgent(root);
    if (program.empty())
        bench::Fail("cmake --install of the agent into " + root + " failed");
    bench::PrepareSignedInRoot(sim, program);

    const pid_t floorPid = StartFloor(root + "/tmp/rssfloor.db");
    ProcessFigures floorAtStart;
    const double floorStarted = bench::MonotonicSeconds();
    ReadFigures(floorPid, floorAtStart);
    const pid_t pid = bench::SpawnAgent(program, root, sim.HttpsPort(), {"/svc"});
    if (pid < 0)
        bench::Fail("fork failed");

    const double started = bench::MonotonicSeconds();
    std::vector<ProcessFigures> samples;
    std::vector<double> times;
    bool ended = false;
    int status = 0;
    rusage usage{};
    double next = started;
    while (bench::MonotonicSeconds() - started < seconds && !bench::Interrupted()) {
        if (wait4(pid, &status, WNOHANG, &usage) == pid) {
            ended = true;
            break;
        }
        ProcessFigures now;
        if (bench::MonotonicSeconds() >= next && ReadFigures(pid, now)) {
            samples.push_back(now);
            times.push_back(bench::MonotonicSeconds());
            next += 1.0;
        }
        usleep(50000);
    }
    const double ran = bench::MonotonicSeconds() - started;
    ProcessFigures floorFigures;
    const bool floorRead = ReadFigures(floorPid, floorFigures);
    const double floorPerHour =
        (floorFigures.runNs - floorAtStart.runNs) / 1e9 / (bench::MonotonicSeconds() - floorStarted) * 3600;
    kill(floorPid, SIGKILL);
    waitpid(floorPid, nullptr, 0);
    ProcessFigures atEnd;
    if (!ended) {
        ReadFigures(pid, atEnd);
        kill(pid, SIGTERM);
        wait4(pid, &status, 0, &usage);
    } else {
        atEnd.cpu = bench::Seconds(usage.ru_utime) + bench::Seconds(usage.ru_stime);
        atEnd.peakMiB = usage.ru_maxrss / 1024.0;
    }

    if (bench::Interrupted()) {
        std::fprintf(stderr, "idle service: interrupted after %.0f s, nothing measured\n", ran);
        return 1;
    }
    const std::string path = "idle service", goal = "<= 0.05 CPU-s/h";
    const std::string memoryPath = "idle service memory", memoryGoal = "<= 1.2x the floor";
    if (ended) {
        const std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                  : "signal " + std::to_string(WTERMSIG(status));
        bench::NoFigure(path, "ended after " + bench::Format("%.1f s", ran),
                        bench::Format("%.3f CPU-s", atEnd.cpu) + bench::Format(", %.1f MiB", atEnd.peakMiB), goal,
                        "\"pevra /svc\" did not stay running (" + how + "): no idle figure");
        return bench::Finish();
    }
    if (samples.size() < 2) {
        bench::NoFigure(path, "-", "-", goal, "the running service could not be sampled: no idle figure");
        return bench::Finish();
    }

    // Seconds sorted into cycles (runs of busy seconds) and idle ones; the
    // idle seconds before the first cycle ends do not count.
    double idleNs = 0, idleSeconds = 0;
    std::vector<double> cycles;
    bool inCycle = true;
    for (size_t i = 1; i < samples.size(); ++i) {
        const double wall = times[i] - times[i - 1];
        const double runNs = std::max(0.0, samples[i].runNs - samples[i - 1].runNs);
        const double cpu = std::max(samples[i].cpu - samples[i - 1].cpu, runNs / 1e9);
        const bool busy = cpu > busyShare * wall;
        if (busy) {
            if (!inCycle)
                cycles.push_back(0);
            if (cycles.empty())
                cycles.push_back(0);
            cycles.back() += cpu;
            inCycle = true;
        } else {
            if (!cycles.empty()) {
                idleNs += runNs;
                idleSeconds += wall;
            }
            inCycle = false;
        }
    }
    const double startUp = cycles.empty() ? 0 : cycles.front();
    std::vector<double> later(cycles.size() > 1 ? cycles.begin() + 1 : cycles.end(), cycles.end());
    const std::string cycleText = later.empty() ? std::string("no cycle after the first")
                                                : bench::Format("%.3f CPU-s a cycle", bench::Median(later)) +
                                                      bench::Format(" (%.0f after the first)",
                                                                    static_cast<double>(later.size()));
    const std::string memory = bench::Format("%.1f MiB peak", atEnd.peakMiB) +
                               bench::Format(", %.1f MiB steady", atEnd.residentMiB);
    const std::string limit = bench::Format("start-up and first cycle %.3f CPU-s", startUp);
    if (idleSeconds <= 0 && !options.smoke) {
        bench::NoFigure(path, memory, limit, goal, "no idle second after the first cycle: no idle figure");
        return bench::Finish();
    }
    const double perHour = idleSeconds > 0 ? idleNs / 1e9 / idleSeconds * 3600 : 0;
    const std::string note = bench::Format("%.0f s at time scale 1", ran) +
                             bench::Format(", %.0f s of them idle", idleSeconds) +
                             bench::Format("; a second above %.0f%% CPU counts to a cycle", busyShare * 100);
    bench::Row(path, bench::Format("%.3f CPU-s/h between cycles", perHour),
               bench::Format("floor %.3f CPU-s/h", floorPerHour), perHour > 0 ? perHour / 0.05 : 0, goal,
               limit + "; " + cycleText + "; " + note +
                   "; the floor: a program of the same libraries waking every 5 s to sleep again");
    if (!floorRead || floorFigures.residentMiB <= 0) {
        bench::NoFigure(memoryPath, memory, "-", memoryGoal, "the floor program could not be sampled: no figure");
        return bench::Finish();
    }
    bench::Row(memoryPath, memory, bench::Format("floor %.1f MiB", floorFigures.residentMiB),
               atEnd.residentMiB / floorFigures.residentMiB, memoryGoal,
               "steady resident set; the floor: a Qt Core program with OpenSSL (a TLS client context, the trust "
               "store) and an open SQLite database, waiting");
    return bench::Finish();
}
