// One command as a user runs it: "pevra -set pollingintervalinminutes=2"
// against a seventh-generation controller on the virtual NIC (credentials
// stored by SET first, as the e2e scripts do), the command's own CPU time,
// and the TLS connections it opened beside its HTTPS requests. Most of its
// requests are the health-log records it ships, which share one connection.
#include "agentroot.h"

int main(int argc, char **argv)
{
    const bench::Options options = bench::ParseOptions(argc, argv);
    zolsimtest::ZolSim sim;
    if (!sim.Start(bench::SignedInControllerOptions()))
        bench::Fail("zolsim: " + sim.LastError());
    const std::string root = sim.Root();
    bench::PrepareSignedInRoot(sim, PEVRA_AGENT_PROGRAM);
    int status = 0;
    double withTools = 0;
    std::vector<double> cpu, cpuWithTools;
    size_t connections = 0, requests = 0;
    for (int r = 0; r < options.rounds; ++r) {
        if (!sim.ClearJournal())
            bench::Fail("zolsim: " + sim.LastError());
        const double used =
            bench::RunAgent(PEVRA_AGENT_PROGRAM, root, sim.HttpsPort(), {"-set", "pollingintervalinminutes=2"},
                            &status, &withTools);
        if (used < 0 || status != 0)
            bench::Fail("\"pevra -set pollingintervalinminutes=2\" failed: exit status " + std::to_string(status));
        cpu.push_back(used);
        cpuWithTools.push_back(withTools);
        // A journal that cannot be read measured nothing: it fails as such,
        // never as a command that sent nothing.
        try {
            connections = sim.HttpsConnections().size();
            requests = sim.HttpsRequests().size();
        } catch (const std::exception &e) {
            bench::Fail(e.what());
        }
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
