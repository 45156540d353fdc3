// App accounts against the simulated controller over the virtual NIC
// (HTTPS to its loopback port), with the app-token store in the
// simulator's root and an in-process TPM: create, find, log in with the
// token and its rotation, reactivate and remove; every session ended when
// an operation returns, and no secret in the library's debug log.
#include "apptoken/apptokenstore.h"
#include "vnic/appaccounts.h"
#include "vnic/vnic.h"

#include "apptoken_testsupport.h"
#include "faketpm.h"
#include "redfish/client.h"
#include "scopedenvironment.h"
#include "smbiostablebuilder.h"
#include "zolsimfixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using apptokentest::kAgentId;
using apptokentest::kOtherAgentId;
using apptokentest::kSalt;
using apptokentest::kToolId;

const char kUser[] = "operator";
const char kPassword[] = "s3cret-Passw0rd";
const char kName[] = "pevra";
const char kSessions[] = "/redfish/v1/SessionService/Sessions/";
const char kAnyToken[] = "0123456789abcdef0123456789abcdef";

bool AlwaysRoot() { return true; }

std::string Text(const zrsrv::String &s) { return std::string(s.GetText(), s.GetLength()); }

struct Account
{
    std::string id, appId, name;
    bool active = false;
    int rotations = 0;
};

StringQuad AppTokenQuad()
{
    StringQuad login;
    login.first = kSalt;
    login.flag = 1;
    return login;
}

StringQuad UserQuad(const char *password = kPassword)
{
    StringQuad login;
    login.second = kUser;
    login.third = password;
    return login;
}

// The fixture's helpers are public: the rows of the tables below use them.
class AppAccountSim : public testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        m_root = sim.Root();
        ASSERT_TRUE(sim.Op("security", std::string("{\"users\":{\"") + kUser + "\":{\"password\":\"" + kPassword +
                                           "\"}}}"))
            << sim.LastError();
        for (const char *dir : {"/opt", "/opt/pevra", "/opt/pevra/vital", "/opt/zolrest", "/opt/zolrest/vital"})
            ASSERT_TRUE(mkdir((m_root + dir).c_str(), 0755) == 0 || errno == EEXIST) << dir;
        ASSERT_TRUE(apptokentest::WriteFile(AgentVitalFile(), {}));
        ASSERT_TRUE(apptokentest::WriteFile(m_root + "/opt/zolrest/vital/AppToken.dat", {}));
        ASSERT_TRUE(apptokentest::WriteSystemUuidTable(m_root, apptokentest::kUuid));
        m_address = "127.0.0.1:" + std::to_string(sim.HttpsPort());
        m_default = std::make_unique<testsupport::ScopedEnvironment>(ZRV_VNIC_DEFAULT_ADDRESS_VARIABLE,
                                                                     m_address.c_str());
        Zol::VNIC::SetRootCheck(AlwaysRoot);
        m_log = std::make_unique<apptokentest::DebugLogCapture>(m_root + "/debug.log");
    }
    void TearDown() override
    {
        m_log.reset();
        Zol::VNIC::SetRootCheck(nullptr);
        unlink(SmbiosTableBuilder::DevicePath(m_root).c_str());
        apptokentest::ReloadProcessSmbios();
    }

    std::string AgentVitalFile() const { return m_root + "/opt/pevra/vital/AppToken.dat"; }
    static zrsrv::String Z(const char *text) { return zrsrv::String(text); }

    int Create(const char *id = kAgentId, const char *name = kName)
    {
        return Zol::VNIC::GenerateAndSaveAppToken(Z(id), Z(name), Z(kSalt), Z(kUser), Z(kPassword));
    }

    std::vector<Account> Accounts()
    {
        std::vector<Account> accounts;
        rapidjson::Document doc;
        EXPECT_TRUE(sim.Op("app_accounts", "{}", doc)) << sim.LastError();
        if (!doc.IsObject() || !doc.HasMember("accounts"))
            return accounts;
        for (const auto &a : doc["accounts"].GetArray()) {
            Account account;
            account.id = a["id"].GetString();
            account.appId = a["HostAppId"].GetString();
            account.name = a["HostAppName"].GetString();
            account.active = a["active"].GetBool();
            account.rotations = a["rotations"].GetInt();
            accounts.push_back(account);
        }
        return accounts;
    }

    size_t OpenSessions()
    {
        rapidjson::Document doc;
        EXPECT_TRUE(sim.Op("sessions", "{}", doc)) << sim.LastError();
        return doc.IsObject() && doc.HasMember("sessions") ? doc["sessions"].Size() : 999;
    }

    std::string Stored(const char *id = kAgentId)
    {
        zrsrv::String token;
        const int rc = Zol::VNIC::RetrieveAppToken(Z(id), Z(kSalt), token);
        return rc == 0 ? Text(token) : "(code " + std::to_string(rc) + ")";
    }

    // Whether the store holds the id (false too when its file is gone).
    bool InStore(const char *id = kAgentId)
    {
        bool exists = false;
        return Zol::VNIC::AppIdExistsInTPM(Z(id), exists) == 0 && exists;
    }

    // The statuses the session service answered logins with, in order.
    std::vector<int> LoginStatuses()
    {
        std::vector<int> statuses;
        for (const zolsimtest::RedfishRequest &r : sim.RedfishRequests())
            if (r.method == "POST" && r.target == kSessions)
                statuses.push_back(r.status);
        return statuses;
    }

    // Logs in with the stored app token as the agent's Redfish access
    // does, and ends the session again.
    int AppTokenLogin()
    {
        redfish::Client client;
        return Zol::VNIC::RedfishLogin(Z(kAgentId), Z(kName), AppTokenQuad(), client);
    }

    bool Op(const std::string &op, const std::string &args)
    {
        const bool ok = sim.Op(op, args);
        EXPECT_TRUE(ok) << sim.LastError();
        return ok;
    }

    zolsimtest::ZolSim sim;
    std::string m_root, m_address;
    std::unique_ptr<testsupport::ScopedEnvironment> m_default;
    testsupport::ScopedEnvironment m_ip{ZRV_VNIC_SERVICE_IP_VARIABLE, nullptr};
    testsupport::ScopedEnvironment m_port{ZRV_VNIC_SERVICE_PORT_VARIABLE, nullptr};
    faketpm::FakeTpm m_tpm;
    std::unique_ptr<apptokentest::DebugLogCapture> m_log;
};

TEST_F(AppAccountSim, CreateFindReactivateRemove)
{
    std::vector<std::string> secrets = {kPassword, kSalt};

    ASSERT_EQ(Create(), 0);
    std::vector<Account> accounts = Accounts();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].appId, kAgentId);
    EXPECT_EQ(accounts[0].name, kName);
    EXPECT_TRUE(accounts[0].active);
    EXPECT_TRUE(InStore());
    secrets.push_back(Stored());
    EXPECT_EQ(OpenSessions(), 0u);

    bool registered = false;
    EXPECT_EQ(Zol::VNIC::IsHostAppRegisteredWithTPMAndZol(Z(kAgentId), Z(kName), UserQuad(), registered), 0);
    EXPECT_TRUE(registered);
    // Found with the app token itself: that login rotates the token.
    bool exists = false;
    EXPECT_EQ(Zol::VNIC::AppIdExistsInZOL(Z(kAgentId), Z(kName), AppTokenQuad(), exists), 0);
    EXPECT_TRUE(exists);
    EXPECT_EQ(Accounts().at(0).rotations, 1);
    EXPECT_NE(Stored(), secrets.back());
    secrets.push_back(Stored());
    EXPECT_EQ(OpenSessions(), 0u);

    ASSERT_EQ(Zol::VNIC::ReactivateAppToken(Z(kAgentId), Z(kName), Z(kSalt), Z(kUser), Z(kPassword)), 0);
    EXPECT_NE(Stored(), secrets.back());
    secrets.push_back(Stored());
    ASSERT_TRUE(sim.ClearJournal());
    EXPECT_EQ(AppTokenLogin(), 0);
    EXPECT_EQ(LoginStatuses(), (std::vector<int>{201}));
    secrets.push_back(Stored());
    EXPECT_EQ(OpenSessions(), 0u);

    // Removal logs in with the app token and deletes the account, then the
    // stored token.
    EXPECT_EQ(Zol::VNIC::RemoveAppToken(Z(kAgentId), Z(kName), Z(kSalt)), 0);
    EXPECT_TRUE(Accounts().empty());
    EXPECT_FALSE(InStore());
    EXPECT_EQ(OpenSessions(), 0u);

    // Whatever went over the wire as a session token is a secret too.
    for (const zolsimtest::RedfishRequest &r : sim.RedfishRequests())
        for (const auto &h : r.headers)
            if (h.first == "X-Auth-Token")
                secrets.push_back(h.second);
    m_log->Stop();
    const std::string log = m_log->Text();
    EXPECT_NE(log.find("TPMLOG VNIC::GenerateAndSaveAppToken"), std::string::npos);
    EXPECT_EQ(log.find("RemoveAppTokenZOL failed"), std::string::npos);
    for (const std::string &secret : secrets)
        EXPECT_EQ(log.find(secret), std::string::npos) << "secret in the debug log: " << secret;
}

struct CreateRow
{
    const char *name;
    void (*prepare)(AppAccountSim &t, faketpm::FakeTpm &tpm);
    int rc;
    size_t accountsAfter;
    bool storedAfter;
};

void PrintTo(const CreateRow &row, std::ostream *os) { *os << row.name; }

class CreateRefusal : public AppAccountSim, public testing::WithParamInterface<CreateRow>
{
};

const CreateRow kCreateRows[] = {
    {"AlreadyRegistered", [](AppAccountSim &t, faketpm::FakeTpm &) { ASSERT_EQ(t.Create(), 0); },
     ZRSRV_RC_AppIdAlreadyRegistered, 1, true},
    {"OnlyInTheStore",
     [](AppAccountSim &, faketpm::FakeTpm &) {
         ASSERT_EQ(Zol::VNIC::SaveAppToken(zrsrv::String(kAgentId), zrsrv::String(kAnyToken), zrsrv::String(kSalt),
                                           zrsrv::String()),
                   0);
     },
     ZRSRV_RC_AppIdPresentInTpm, 0, true},
    {"OnlyOnTheController",
     [](AppAccountSim &t, faketpm::FakeTpm &) {
         ASSERT_EQ(t.Create(), 0);
         ASSERT_EQ(Zol::VNIC::RemoveAppTokenTPM(zrsrv::String(kAgentId)), 0);
     },
     ZRSRV_RC_AppIdPresentInZol, 1, false},
    // Another application ending in the same four characters is the
    // same account to the controller.
    {"SameFourCharactersOnTheController",
     [](AppAccountSim &t, faketpm::FakeTpm &) {
         ASSERT_EQ(t.Create(kOtherAgentId, "other"), 0);
         ASSERT_EQ(Zol::VNIC::RemoveAppTokenTPM(zrsrv::String(kOtherAgentId)), 0);
     },
     ZRSRV_RC_AppIdPresentInZol, 1, false},
    {"VitalFileMissing", [](AppAccountSim &t, faketpm::FakeTpm &) { unlink(t.AgentVitalFile().c_str()); },
     ZRSRV_RC_InvalidVitalFilePath, 0, false},
    {"WrongPassword",
     [](AppAccountSim &, faketpm::FakeTpm &) {},
     ZRSRV_RC_AccessDenied, 0, false},
    // The account made without its token reaching the host goes again.
    {"TokenNotReturned",
     [](AppAccountSim &t, faketpm::FakeTpm &) { ASSERT_TRUE(t.Op("fault", R"({"kind":"app_account_no_token"})")); },
     ZRSRV_RC_NotFound, 0, false},
    // The first token of an application makes its blob from TPM random
    // bytes; without them the token cannot be kept and the account goes.
    {"TokenNotStored", [](AppAccountSim &, faketpm::FakeTpm &tpm) { tpm.failures[TPM2_CC_GetRandom] = 0x101; },
     ZRSRV_RC_ExceptionCaught, 0, false},
};

TEST_P(CreateRefusal, LeavesNoAccountItCannotUseAndNoSession)
{
    const CreateRow &row = GetParam();
    row.prepare(*this, m_tpm);
    if (HasFatalFailure())
        return;
    const bool wrongPassword = std::string(row.name) == "WrongPassword";
    EXPECT_EQ(Zol::VNIC::GenerateAndSaveAppToken(Z(kAgentId), Z(kName), Z(kSalt), Z(kUser),
                                                 Z(wrongPassword ? "wrong" : kPassword)),
              row.rc);
    EXPECT_EQ(Accounts().size(), row.accountsAfter);
    EXPECT_EQ(InStore(), row.storedAfter);
    EXPECT_EQ(OpenSessions(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CreateRefusal, testing::ValuesIn(kCreateRows),
                         [](const testing::TestParamInfo<CreateRow> &info) { return std::string(info.param.name); });

TEST_F(AppAccountSim, LoginCatchesUpWithARotationThisHostMissed)
{
    ASSERT_EQ(Create(), 0);
    const std::string issued = Stored();
    // The controller moved on once, as after a login whose new token was
    // never saved here.
    ASSERT_TRUE(Op("app_account", R"({"id":"1","advance":1})"));
    ASSERT_TRUE(sim.ClearJournal());
    EXPECT_EQ(AppTokenLogin(), 0);
    EXPECT_EQ(LoginStatuses(), (std::vector<int>{401, 201}));

    // What was saved is the token derived twice from the one issued.
    redfish::Client derive;
    zrsrv::String once, twice;
    ASSERT_EQ(derive.KeyBasedKeyDeriveAppToken(issued.c_str(), issued.size(), kName, sizeof kName - 1, kAgentId,
                                               sizeof kAgentId - 1, once),
              0);
    ASSERT_EQ(derive.KeyBasedKeyDeriveAppToken(once.GetText(), once.GetLength(), kName, sizeof kName - 1, kAgentId,
                                               sizeof kAgentId - 1, twice),
              0);
    EXPECT_EQ(Stored(), Text(twice));
    EXPECT_EQ(Accounts().at(0).rotations, 2);

    // In step again: the next login needs one request.
    ASSERT_TRUE(sim.ClearJournal());
    EXPECT_EQ(AppTokenLogin(), 0);
    EXPECT_EQ(LoginStatuses(), (std::vector<int>{201}));
    EXPECT_EQ(OpenSessions(), 0u);
}

TEST_F(AppAccountSim, ControllerWithoutComputedTokensTakesTheStoredOne)
{
    ASSERT_EQ(Create(), 0);
    const std::string issued = Stored();
    ASSERT_TRUE(Op("app_tokens", R"({"computed":false})"));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(sim.ClearJournal());
        EXPECT_EQ(AppTokenLogin(), 0) << round;
        EXPECT_EQ(LoginStatuses(), (std::vector<int>{400, 201})) << round;
        EXPECT_EQ(Stored(), issued) << round;
    }
    EXPECT_EQ(Accounts().at(0).rotations, 0);
    EXPECT_EQ(OpenSessions(), 0u);
}

TEST_F(AppAccountSim, InactiveAccountIsRefusedAfterOneRequestUntilReactivated)
{
    ASSERT_EQ(Create(), 0);
    const std::string issued = Stored();
    ASSERT_TRUE(Op("app_account", R"({"id":"1","active":false})"));
    ASSERT_TRUE(sim.ClearJournal());
    EXPECT_EQ(AppTokenLogin(), ZRSRV_RC_InactiveAppAccount);
    EXPECT_EQ(LoginStatuses(), (std::vector<int>{403}));
    EXPECT_EQ(Stored(), issued);

    ASSERT_EQ(Zol::VNIC::ReactivateAppToken(Z(kAgentId), Z(kName), Z(kSalt), Z(kUser), Z(kPassword)), 0);
    EXPECT_TRUE(Accounts().at(0).active);
    ASSERT_TRUE(sim.ClearJournal());
    EXPECT_EQ(AppTokenLogin(), 0);
    EXPECT_EQ(LoginStatuses(), (std::vector<int>{201}));
    EXPECT_EQ(OpenSessions(), 0u);
}

TEST_F(AppAccountSim, ReactivationAndRemovalFindTheirAccount)
{
    ASSERT_EQ(Create(), 0);
    const std::string issued = Stored();
    // Another name is another account: nothing to recreate.
    EXPECT_EQ(Zol::VNIC::ReactivateAppToken(Z(kAgentId), Z("other"), Z(kSalt), Z(kUser), Z(kPassword)),
              ZRSRV_RC_AppIdNotPresentInZol);
    EXPECT_EQ(Stored(), issued);
    // Removal under another name leaves the account, but the local token
    // goes: a missing account counts as removed.
    EXPECT_EQ(Zol::VNIC::RemoveAppToken(Z(kAgentId), Z("other"), UserQuad()), 0);
    EXPECT_EQ(Accounts().size(), 1u);
    EXPECT_FALSE(InStore());
    EXPECT_EQ(OpenSessions(), 0u);
}

TEST_F(AppAccountSim, RemovalWhileTheControllerIsUnreachableStillRemovesTheToken)
{
    ASSERT_EQ(Create(), 0);
    {
        // A port nobody listens on.
        testsupport::ScopedEnvironment unreachable(ZRV_VNIC_DEFAULT_ADDRESS_VARIABLE, "127.0.0.1:1");
        EXPECT_EQ(Zol::VNIC::RemoveAppToken(Z(kAgentId), Z(kName), Z(kSalt)), 0);
    }
    EXPECT_FALSE(InStore());
    EXPECT_EQ(Accounts().size(), 1u);
    m_log->Stop();
    EXPECT_NE(m_log->Text().find("TPMLOG VNIC::RemoveAppToken : hostAppId:\"XX06f8\", WarnMessage:\"RemoveAppTokenZOL "
                                 "failed\""),
              std::string::npos);
}

TEST_F(AppAccountSim, RemovalWithControllerCredentialsMatchesByTheIdAlone)
{
    ASSERT_EQ(Create(), 0);
    EXPECT_EQ(Zol::VNIC::RemoveAppTokenWithZolCredentials(Z(kAgentId), Z(kUser), Z(kPassword)), 0);
    EXPECT_TRUE(Accounts().empty());
    EXPECT_FALSE(InStore());
    EXPECT_EQ(OpenSessions(), 0u);
}

TEST_F(AppAccountSim, CompareAppIdsListsBothSides)
{
    ASSERT_EQ(Create(), 0);
    ASSERT_EQ(Create(kToolId, "zolrest"), 0);
    // The tool's account only on the controller; a second id of this
    // agent's file only in the store.
    ASSERT_EQ(Zol::VNIC::RemoveAppTokenTPM(Z(kToolId)), 0);
    ASSERT_EQ(Zol::VNIC::SaveAppToken(Z(kOtherAgentId), Z(kAnyToken), Z(kSalt), zrsrv::String()), 0);
    std::vector<StringPairFlags> listing;
    ASSERT_EQ(Zol::VNIC::CompareAppIds(Z(kAgentId), Z(kName), Z(kSalt), listing), 0);
    std::vector<std::string> rows;
    for (const StringPairFlags &r : listing)
        rows.push_back(Text(r.first) + " " + Text(r.second) + " " + std::to_string(r.flag1) +
                       std::to_string(r.flag2));
    // The second id ends in the same four characters as the first, so the
    // controller's account stands for both.
    EXPECT_EQ(rows, (std::vector<std::string>{std::string(kAgentId) + " pevra 11",
                                              std::string(kOtherAgentId) + " pevra 11",
                                              std::string(kToolId) + " zolrest 01"}));
    EXPECT_EQ(OpenSessions(), 0u);
}

} // namespace
