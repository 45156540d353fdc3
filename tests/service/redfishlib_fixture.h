#pragma once
// The controller client against the simulated controller: zolsim in a
// temporary root that is also the agent's root, the main log there, the
// host-tool stand-ins first on PATH with a PCI listing that makes detection
// find the wanted controller type, the virtual NIC at zolsim's HTTPS front
// end, the app-token store with an in-process TPM, and every fixed wait of
// the agent recorded instead of slept.
#include "logentries.h"
#include "zolsimfixture.h"

#include "../controllerlib/apptoken_testsupport.h"
#include "faketpm.h"
#include "healthlogsim.h"
#include "scopedenvironment.h"
#include "standinpath.h"

#include "apptoken/apptokenstore.h"
#include "channel/kivo.h"
#include "detect/detectzol.h"
#include "platform/clock.h"
#include "platform/global.h"
#include "runtime/apptokennames.h"
#include "vnic/appaccounts.h"
#include "zol/redfishlib.h"

#include <QDir>
#include <QFile>

#include <strings.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace redfishlibtest {

typedef std::vector<std::string> Entries;
using testsupport::errorEntry;
using testsupport::infoEntry;
using testsupport::warnEntry;

const char kUser[] = "operator";
const char kPassword[] = "s3cret-Passw0rd";

// The controller client with its protected start: MaterialOnly makes one
// that detects nothing and logs in nowhere, for the pure mappings.
class BareRedfishLib : public CRedfishLib
{
public:
    BareRedfishLib() : CRedfishLib(QString(), QString(), true, QString(), QString(), QString(), Start::MaterialOnly)
    {
    }
};

// Whether want appears in entries in this order (other entries between).
inline bool inOrder(const Entries &entries, const Entries &want)
{
    auto at = entries.begin();
    for (const std::string &w : want) {
        at = std::find(at, entries.end(), w);
        if (at == entries.end())
            return false;
        ++at;
    }
    return true;
}

inline size_t count(const Entries &entries, const std::string &entry)
{
    return static_cast<size_t>(std::count(entries.begin(), entries.end(), entry));
}

struct Controller
{
    int generation = 7;          // 5, 6: over the host channel; 7: the virtual NIC
    int securityState = 4;       // 3 Production, 4 High Security
    bool channelUser = true;     // the channel knows kUser / kPassword
};

class RedfishLibSim : public ::testing::Test
{
protected:
    virtual Controller controller() const { return Controller(); }

    void SetUp() override
    {
        const Controller c = controller();
        ASSERT_TRUE(sim.Start({"0", {"generation=" + std::to_string(c.generation),
                                     "security_state=" + std::to_string(c.securityState)}}))
            << sim.LastError();
        m_root = sim.Root();
        ASSERT_TRUE(sim.Op("security", std::string("{\"users\":{\"") + kUser + "\":{\"password\":\"" + kPassword +
                                           "\"}}}"))
            << sim.LastError();
        for (const char *dir : {"/opt", "/opt/pevra", "/opt/pevra/vital", "/opt/pevra/tmp"})
            QDir().mkpath(QString::fromStdString(m_root + dir));
        ASSERT_TRUE(apptokentest::WriteFile(m_root + "/opt/pevra/vital/AppToken.dat", {}));
        ASSERT_TRUE(apptokentest::WriteSystemUuidTable(m_root, apptokentest::kUuid));
        ASSERT_TRUE(hosttools::writeToolStateFile(
            m_root, "lspci", "listing",
            hosttools::fixtureText(c.generation >= 7 ? "lspci/generation7.txt" : "lspci/oldgeneration.txt")));
        m_vnic.reset(new healthlogtest::VnicAtSimulator(sim));

        CGlobal::initializeLogging(QStringLiteral("pevra"));
        ASSERT_FALSE(CGlobal::mainLogFilePath().isEmpty());
        log.start(real(CGlobal::mainLogFilePath()));
        CClock::setFunctions(CClock::NowFunction(), [this](qint64 ms) { waits.push_back(ms); });
        // The program holds the channel module for its whole run.
        KivoInitialize(nullptr);
    }
    void TearDown() override
    {
        KivoTerminate();
        CClock::setFunctions(CClock::NowFunction(), CClock::SleepFunction());
        CGlobal::deleteGlobalLogger();
        m_vnic.reset();
        unlink(SmbiosTableBuilder::DevicePath(m_root).c_str());
        apptokentest::ReloadProcessSmbios();
    }

    QString real(const QString &systemPath) const { return QString::fromStdString(m_root) + systemPath; }
    std::string markerPath() const { return m_root + "/opt/pevra/tmp/appAccExpiryStatus.log"; }
    bool markerExists() const { return QFile::exists(QString::fromStdString(markerPath())); }

    // The agent's app account on the controller, its token in the store.
    void createAppAccount()
    {
        ASSERT_EQ(Zol::VNIC::GenerateAndSaveAppToken(AgentHostAppId(), zrsrv::String("Pevra"), AgentApplicationKey(),
                                                     zrsrv::String(kUser), zrsrv::String(kPassword)),
                  0);
    }
    void setAccountActive(bool active)
    {
        ASSERT_TRUE(sim.Op("app_account", std::string("{\"id\":1,\"active\":") + (active ? "true" : "false") + "}"))
            << sim.LastError();
    }

    std::unique_ptr<CRedfishLib> make(const QString &user = QString(), const QString &password = QString(),
                                      bool isRedfish = true)
    {
        return std::unique_ptr<CRedfishLib>(new CRedfishLib(user, password, isRedfish, QString(), QString(), QString()));
    }

    // A test route answering 200 with body, over either transport.
    bool route(const std::string &method, const std::string &path, const std::string &body = "{}")
    {
        return sim.Op("redfish_route", "{\"method\":\"" + method + "\",\"path\":\"" + path +
                                           "\",\"status\":200,\"body\":\"" + body + "\"}");
    }
    // The requests the Redfish service answered for this method and path
    // (a trailing "/" aside).
    std::vector<zolsimtest::RedfishRequest> requestsTo(const std::string &method, std::string path)
    {
        auto trimmed = [](std::string text) {
            while (!text.empty() && text.back() == '/')
                text.pop_back();
            return text;
        };
        path = trimmed(path);
        std::vector<zolsimtest::RedfishRequest> found;
        for (const zolsimtest::RedfishRequest &r : sim.RedfishRequests())
            if (r.method == method && trimmed(r.target) == path)
                found.push_back(r);
        return found;
    }
    static std::string header(const zolsimtest::RedfishRequest &request, const std::string &name)
    {
        for (const auto &pair : request.headers)
            if (strcasecmp(pair.first.c_str(), name.c_str()) == 0)
                return pair.second;
        return "(none)";
    }

    // The log's audit copies stay in the test: no health-log traffic of the
    // logger's own disturbs what the controller journals.
    testsupport::RecordingAuditLogFactory audit;
    zolsimtest::ZolSim sim;
    hosttools::StandInsOnPath tools;
    testsupport::ScopedEnvironment ids{ZRV_PCI_IDS_VARIABLE, nullptr};
    testsupport::ScopedEnvironment appId{"PEVRA_HOST_APP_ID", nullptr};
    testsupport::ScopedEnvironment appKey{"PEVRA_APP_KEY", nullptr};
    faketpm::FakeTpm tpm;
    std::unique_ptr<healthlogtest::VnicAtSimulator> m_vnic;
    testsupport::SyslogRecorder syslog;
    testsupport::LogFileReader log;
    std::vector<qint64> waits;
    std::string m_root;
};

// A client made once the simulator runs, with the journal and the log
// started afresh after it; the test works with lib.
class ClientSim : public RedfishLibSim
{
protected:
    virtual std::unique_ptr<CRedfishLib> makeClient() = 0;
    void SetUp() override
    {
        RedfishLibSim::SetUp();
        if (HasFatalFailure())
            return;
        lib = makeClient();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(lib);
        ASSERT_TRUE(sim.ClearJournal());
        log.takeEntries();
    }
    void TearDown() override
    {
        lib.reset();
        RedfishLibSim::TearDown();
    }
    std::unique_ptr<CRedfishLib> lib;
};

// A generation-7 controller with the agent's app account: the client has
// logged in over the virtual NIC.
class VnicSessionSim : public ClientSim
{
protected:
    std::unique_ptr<CRedfishLib> makeClient() override
    {
        createAppAccount();
        std::unique_ptr<CRedfishLib> client = make();
        EXPECT_TRUE(client->isSessionValid());
        return client;
    }
};

} // namespace redfishlibtest
