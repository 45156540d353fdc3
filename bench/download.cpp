// The HTTPS download of a 64 MiB component from the simulated controller's
// repository route, the way the controller client fetches one (one GET of
// "/fwrepo/<name>" in the session, the body written to the destination
// file as it arrives), against curl fetching the same URL in the same session from the
// same server. Wall time, and CPU time of the fetching process.
#include "benchsupport.h"
#include "zolsimfixture.h"

#include "redfish/client.h"

#include <QCoreApplication>
#include <QFile>

namespace {

const char kUser[] = "operator";
const char kPassword[] = "s3cret-Passw0rd";

// The body into its file as it arrives, as the agent's component download
// writes it.
class FileSink : public zrsrv::HttpBodySink
{
public:
    explicit FileSink(const std::string &path) : m_file(QString::fromStdString(path)) {}
    bool Accept(const zrsrv::HttpResponse &response) override
    {
        return response.status >= 200 && response.status <= 299 &&
               m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    bool Write(const char *bytes, size_t length) override
    {
        return m_file.write(bytes, static_cast<qint64>(length)) == static_cast<qint64>(length);
    }
    bool Finish() { return m_file.isOpen() && m_file.flush(); }

private:
    QFile m_file;
};

std::string Component(size_t n)
{
    std::string s(n, '\0');
    uint32_t x = 0x2545F491u;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = static_cast<char>(x);
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    const bench::Options options = bench::ParseOptions(argc, argv);
    QCoreApplication app(argc, argv);
    // The client takes bodies up to 64 MiB unless the deployment says more.
    const size_t size = options.smoke ? (4u << 20) : (64u << 20);

    zolsimtest::ZolSim sim;
    if (!sim.Start({"0", {"generation=7"}}))
        bench::Fail("zolsim: " + sim.LastError());
    rapidjson::Document doc;
    if (!sim.Op("security", std::string("{\"users\":{\"") + kUser + "\":{\"password\":\"" + kPassword + "\"}}}") ||
        !sim.Op("journal_enabled", "{\"enabled\":false}") || !sim.Op("repository", "{}", doc))
        bench::Fail("zolsim: " + sim.LastError());
    const std::string component = Component(size);
    if (!bench::WriteFile(std::string(doc["dir"].GetString()) + "/component.bin", component))
        bench::Fail("cannot write the repository file");

    redfish::Client client(sim.HttpsUrl().c_str());
    if (client.Login(kUser, kPassword) != 0)
        bench::Fail("no session: " + std::to_string(client.lastError));
    const std::string token(client.authToken.GetText(), client.authToken.GetLength());
    const std::string url = sim.HttpsUrl() + "/fwrepo/component.bin";
    const std::string agentFile = sim.Root() + "/agent.bin", curlFile = sim.Root() + "/curl.bin";

    const bench::Pair pair = bench::Alternate(
        options.rounds,
        [&](bool agentSide) { unlink((agentSide ? agentFile : curlFile).c_str()); },
        [&] {
            zrsrv::HttpResponse response;
            FileSink file(agentFile);
            if (client.Transaction("GET", "/fwrepo/component.bin", nullptr, nullptr, 0, &response, 0, &file) != 0)
                bench::Fail("the download failed: " + std::to_string(client.lastError));
            if (!file.Finish())
                bench::Fail("cannot write the download");
        },
        [&] {
            if (bench::RunTool({"curl", "-s", "-f", "--cacert", sim.HttpsCaFile(), "-H", "X-Auth-Token: " + token,
                                "-H", "OData-Version: 4.0", "-o", curlFile, url}) != 0)
                bench::Fail("curl failed");
        });
    const std::string agentBytes = bench::ReadFile(agentFile), curlBytes = bench::ReadFile(curlFile);
    if (agentBytes != component || curlBytes != component)
        bench::Fail("download: a side did not write the component as served (agent " +
                    std::to_string(agentBytes.size()) + " bytes, curl " + std::to_string(curlBytes.size()) + ", served " +
                    std::to_string(component.size()) + ")");

    const double a = pair.Agent(&bench::Sample::wall), l = pair.Limit(&bench::Sample::wall);
    const std::string mib = bench::Format("%.0f MiB", bench::MiB(static_cast<double>(size)));
    bench::Row("HTTPS download", bench::Format("%.3f s", a) + bench::Format(" (%.3f CPU-s)", pair.AgentCpu()),
               bench::Format("%.3f s", l) + bench::Format(" (%.3f CPU-s)", pair.LimitCpu()), a / l, "<= 1.2x",
               mib + "; wall time; the body written to its file as it arrives");
    bench::Row("HTTPS download CPU", bench::Format("%.3f CPU-s", pair.AgentCpu()),
               bench::Format("%.3f CPU-s", pair.LimitCpu()), pair.AgentCpu() / pair.LimitCpu(), "<= 1.2x", mib);
    return bench::Finish();
}
