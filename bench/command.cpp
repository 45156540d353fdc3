// One command as a user runs it: "pevra -set pollingintervalinminutes=2"
// against a seventh-generation controller on the virtual NIC (credentials
// stored by SET first, as the e2e scripts do), the command's own CPU time,
// and the TLS connections it opened beside its HTTPS requests. Most of its
// requests are the health-log records it ships, which share one connection.
#include "benchsupport.h"
#include "zolsimfixture.h"

namespace {

// Runs the built program with the given arguments in the root: its own CPU
// seconds (user and system), or -1 when it could not run; the exit status
// and the CPU with the tools it ran through the pointers.
double RunAgent(const std::string &root, int port, const std::vector<std::string> &args, int *status,
                double *withTools)
{
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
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
        execv(PEVRA_AGENT_PROGRAM, argv.data());
        _exit(127);
    }
    // Its own CPU, apart from the host-tool stand-ins it ran (Python
    // programs, whose cost a real host's tools do not have): read from the
    // finished process before it is reaped.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    const std::string stat = bench::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    double own = -1;
    const size_t close = stat.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; fields >> field && i <= 15; ++i) {
            if (i == 14)
                utime = std::atof(field.c_str());
            if (i == 15)
                stime = std::atof(field.c_str());
        }
        own = (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    rusage usage{};
    int raw = 0;
    while (wait4(pid, &raw, 0, &usage) < 0 && errno == EINTR) {
    }
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    *withTools = bench::Seconds(usage.ru_utime) + bench::Seconds(usage.ru_stime);
    return own;
}

} // namespace

int main(int argc, char **argv)
{
    const bench::Options options = bench::ParseOptions(argc, argv);
    const std::string source = PEVRA_SOURCE_DIR;
    zolsimtest::ZolSim sim;
    if (!sim.Start({"0", {"generation=7", "security_state=3"}}))
        bench::Fail("zolsim: " + sim.LastError());
    const std::string root = sim.Root();
    for (const char *dir : {"/opt", "/opt/pevra", "/opt/pevra/tmp", "/opt/pevra/vital", "/var", "/var/run",
                            "/var/run/vmware", "/sim", "/sim/lspci", "/sim/esxcli", "/tmp", "/dev"})
        bench::MakeDirectory(root + dir);
    bench::WriteFile(root + "/sim/lspci/listing", bench::ReadFile(source + "/sim/fixtures/lspci/generation7.txt"));
    bench::WriteFile(root + "/sim/esxcli/state.json", bench::ReadFile(source + "/sim/fixtures/esxcli/esxi-7.0.3.json"));
    if (symlink("/dev/urandom", (root + "/dev/urandom").c_str()) != 0 && errno != EEXIST)
        bench::Fail("cannot link the root's random device");
    std::string program = bench::ReadFile(source + "/data/PEVRA_Vyr10.json");
    std::string settings = bench::ReadFile(source + "/data/PEVRASettings_Vyr10.json");
    if (program.empty() || settings.empty())
        bench::Fail("the shipped namespace defaults are missing");
    // A control request is one line; JSON strings hold no raw line breaks.
    for (std::string *document : {&program, &settings})
        std::replace_if(document->begin(), document->end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    if (!sim.Op("security", R"({"users":{"admin":{"password":"s3cret","privileges":255}}})") ||
        !sim.Op("dataservice_store", R"({"path":"/redfish/v1/systems/1/zrpevra/","body":)" + program + "}") ||
        !sim.Op("dataservice_store", R"({"path":"/redfish/v1/systems/1/zrpevra/Settings/","body":)" + settings + "}"))
        bench::Fail("zolsim: " + sim.LastError());
    int status = 0;
    double withTools = 0;
    if (RunAgent(root, sim.HttpsPort(), {"-set", "zolusername=admin", "zolpassword=s3cret"}, &status, &withTools) < 0)
        bench::Fail("the credentials were not stored");

    std::vector<double> cpu, cpuWithTools;
    size_t connections = 0, requests = 0;
    for (int r = 0; r < options.rounds; ++r) {
        if (!sim.ClearJournal())
            bench::Fail("zolsim: " + sim.LastError());
        const double used =
            RunAgent(root, sim.HttpsPort(), {"-set", "pollingintervalinminutes=2"}, &status, &withTools);
        if (used < 0 || status != 0)
            bench::Fail("\"pevra -set pollingintervalinminutes=2\" failed: exit status " + std::to_string(status));
        cpu.push_back(used);
        cpuWithTools.push_back(withTools);
        connections = sim.HttpsConnections().size();
        requests = sim.HttpsRequests().size();
    }
    if (requests == 0)
        bench::Fail("the command sent no HTTPS request: nothing was measured");

    const double median = bench::Median(cpu), goal = 0.1;
    bench::Row("any one command", bench::Format("%.3f CPU-s", median), bench::Format("goal %.3f CPU-s", goal),
               median / goal, "<= 1.0x (0.1 CPU-s)",
               "\"pevra -set pollingintervalinminutes=2\", median of " + std::to_string(options.rounds) +
                   " runs; the agent's own CPU (" + bench::Format("%.3f CPU-s", bench::Median(cpuWithTools)) +
                   " with the host-tool stand-ins it ran)");
    const double allowed = static_cast<double>(requests) / 20;
    bench::Row("its TLS handshakes", std::to_string(connections) + " connections",
               std::to_string(requests) + " HTTPS requests", static_cast<double>(connections) / allowed,
               "<= 1.0x (requests / 20)", "handshakes against a twentieth of the requests");
    return bench::Finish();
}
