#pragma once
// A host root in which the agent finds what a registered host gives it: a
// seventh-generation controller in a higher security mode holding the
// program's namespaces with their shipped defaults and one user, the
// host-tool stand-ins' answers, and the controller's credentials stored by
// SET as a user stores them. The agent's runs in that root see the
// stand-ins first on PATH and reach the simulated controller on loopback.
#include "benchsupport.h"
#include "zolsimfixture.h"

#include <signal.h>

namespace bench {

// The simulator's start for such a root.
inline zolsimtest::ZolSimOptions SignedInControllerOptions() { return {"0", {"generation=7", "security_state=3"}}; }

// Starts program with args in the root, its output discarded: the pid, or
// -1 when it could not be started.
inline pid_t SpawnAgent(const std::string &program, const std::string &root, int port,
                        const std::vector<std::string> &args)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    setenv("PEVRA_ROOT", root.c_str(), 1);
    setenv("ZRV_VNIC_DEFAULT_ADDRESS", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    unsetenv("ZRV_VNIC_SERVICE_IP");
    unsetenv("ZRV_VNIC_SERVICE_PORT");
    const char *path = std::getenv("PATH");
    setenv("PATH", (std::string(PEVRA_SOURCE_DIR) + "/sim/bin:" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    const int quiet = open("/dev/null", O_RDWR);
    dup2(quiet, 0);
    dup2(quiet, 1);
    dup2(quiet, 2);
    std::vector<char *> argv{const_cast<char *>("pevra")};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

// The CPU seconds (user and system) of a process from its stat line, in
// clock ticks; -1 when it cannot be read.
inline double StatCpuSeconds(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> field && i <= 15; ++i) {
        if (i == 14)
            utime = std::atof(field.c_str());
        if (i == 15)
            stime = std::atof(field.c_str());
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The CPU seconds of a finished child, apart from the children it ran,
// read before it is reaped; -1 when they cannot be read.
inline double FinishedOwnCpu(pid_t pid)
{
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    return StatCpuSeconds(pid);
}

// Runs program with args in the root to its end: its own CPU seconds (the
// host-tool stand-ins it ran are Python programs, whose cost a real host's
// tools do not have), or -1 when it could not run; the exit status and the
// CPU with the tools it ran through the pointers.
inline double RunAgent(const std::string &program, const std::string &root, int port,
                       const std::vector<std::string> &args, int *status, double *withTools)
{
    const pid_t pid = SpawnAgent(program, root, port, args);
    if (pid < 0)
        return -1;
    const double own = FinishedOwnCpu(pid);
    rusage usage{};
    int raw = 0;
    while (wait4(pid, &raw, 0, &usage) < 0 && errno == EINTR) {
    }
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    *withTools = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    return own;
}

// Lays the host's side of the root out and gives the started simulator
// its user and the program's namespaces, then stores the credentials with
// program; fails the benchmark when any of it does not work.
inline void PrepareSignedInRoot(zolsimtest::ZolSim &sim, const std::string &program)
{
    const std::string root = sim.Root(), source = PEVRA_SOURCE_DIR;
    for (const char *dir : {"/opt", "/opt/pevra", "/opt/pevra/tmp", "/opt/pevra/vital", "/var", "/var/run",
                            "/var/run/vmware", "/sim", "/sim/lspci", "/sim/esxcli", "/tmp", "/dev"})
        MakeDirectory(root + dir);
    WriteFile(root + "/sim/lspci/listing", ReadFile(source + "/sim/fixtures/lspci/generation7.txt"));
    WriteFile(root + "/sim/esxcli/state.json", ReadFile(source + "/sim/fixtures/esxcli/esxi-7.0.3.json"));
    if (symlink("/dev/urandom", (root + "/dev/urandom").c_str()) != 0 && errno != EEXIST)
        Fail("cannot link the root's random device");
    std::string namespaceDefaults = ReadFile(source + "/data/PEVRA_Vyr10.json");
    std::string settings = ReadFile(source + "/data/PEVRASettings_Vyr10.json");
    if (namespaceDefaults.empty() || settings.empty())
        Fail("the shipped namespace defaults are missing");
    // A control request is one line; JSON strings hold no raw line breaks.
    for (std::string *document : {&namespaceDefaults, &settings})
        std::replace_if(document->begin(), document->end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    if (!sim.Op("security", R"({"users":{"admin":{"password":"s3cret","privileges":255}}})") ||
        !sim.Op("dataservice_store", R"({"path":"/redfish/v1/systems/1/zrpevra/","body":)" + namespaceDefaults + "}") ||
        !sim.Op("dataservice_store", R"({"path":"/redfish/v1/systems/1/zrpevra/Settings/","body":)" + settings + "}"))
        Fail("zolsim: " + sim.LastError());
    int status = 0;
    double withTools = 0;
    if (RunAgent(program, root, sim.HttpsPort(), {"-set", "zolusername=admin", "zolpassword=s3cret"}, &status,
                 &withTools) < 0 ||
        status != 0)
        Fail("the credentials were not stored: exit status " + std::to_string(status));
}

} // namespace bench
