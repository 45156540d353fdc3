// The Redfish client against the simulated controller, over HTTPS and
// through the BLOB store: what the controller's Redfish service received,
// the statuses as return codes, the one redirect, logout, and the local
// transport's probe, channel token and failures.
#include "redfish/localtransport.h"
#include "redfish_testsupport.h"
#include "security/kivosecurity.h"
#include "zolsimfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using redfishtest::Headers;
using redfishtest::Text;
using zolsimtest::RedfishRequest;

const char kUser[] = "operator";
const char kPassword[] = "s3cret-Passw0rd";
const char kSessions[] = "/redfish/v1/SessionService/Sessions";
const int kInformationCommand = 0x0124;
const int kBlobCommand = 0x011C;

enum class Way { Https, Blob };

std::string NameOf(Way way) { return way == Way::Https ? "Https" : "Blob"; }

class RedfishSim : public testing::Test
{
protected:
    // A controller of the given fields with one account, for the Redfish
    // sessions and the host channel's login alike.
    void StartSim(const std::vector<std::string> &settings = {}, bool channelLogin = true)
    {
        ASSERT_TRUE(sim.Start({"0", settings})) << sim.LastError();
        ASSERT_TRUE(sim.Op("security", std::string("{\"users\":{\"") + kUser + "\":{\"password\":\"" + kPassword +
                                           "\"}}}"))
            << sim.LastError();
        KivoInitialize(nullptr);
        initialised = true;
        if (channelLogin) {
            Credentials credentials = {};
            credentials.CredentialType = KIVO_CredentialType_UserAndPassword;
            credentials.pszUserName = const_cast<char *>(kUser);
            credentials.pszPassword = const_cast<char *>(kPassword);
            ASSERT_EQ(KivoUseCredentials(&credentials), KIVOERR_Success);
        } else {
            KivoDisableSecurity();
        }
    }
    void TearDown() override
    {
        if (initialised)
            KivoTerminate();
    }

    std::unique_ptr<redfish::Client> NewClient(Way way)
    {
        const std::string name = way == Way::Https ? sim.HttpsUrl() : "kivo:";
        auto client = std::make_unique<redfish::Client>(name.c_str());
        EXPECT_EQ(client->lastError, 0);
        return client;
    }

    bool Route(const std::string &json)
    {
        const bool ok = sim.Op("redfish_route", json);
        EXPECT_TRUE(ok) << sim.LastError();
        return ok;
    }

    std::vector<std::string> Targets()
    {
        std::vector<std::string> targets;
        for (const RedfishRequest &r : sim.RedfishRequests())
            targets.push_back(r.method + " " + r.target);
        return targets;
    }

    // The host-channel session tokens of the channels logged in, as hex.
    std::vector<std::string> ChannelTokens()
    {
        std::vector<std::string> tokens;
        rapidjson::Document doc;
        if (!sim.Op("security", "{}", doc))
            return tokens;
        for (const auto &s : doc["sessions"].GetArray())
            if (s["logged_in"].IsTrue())
                tokens.push_back(s["token"].GetString());
        return tokens;
    }

    // Commands of one kind the host sent, in order (plain or, on a secured
    // channel, as the controller decrypted them).
    std::vector<int> Commands(const std::vector<int> &wanted)
    {
        std::vector<int> commands;
        for (const zolsimtest::JournalEntry &e : sim.Journal()) {
            if (e.event != "packet" && e.event != "decrypted")
                continue;
            for (int w : wanted)
                if ((e.command & 0x7FFF) == w && (e.event == "decrypted" || (e.flags & 1) == 0))
                    commands.push_back(w);
        }
        return commands;
    }

    zolsimtest::ZolSim sim;
    bool initialised = false;
};

class EitherWay : public RedfishSim, public testing::WithParamInterface<Way>
{
protected:
    void SetUp() override { StartSim(); }
};

std::string WayName(const testing::TestParamInfo<Way> &info) { return NameOf(info.param); }

TEST_P(EitherWay, PostReachesTheServiceAsSent)
{
    auto client = NewClient(GetParam());
    ASSERT_TRUE(sim.ClearJournal());
    const std::string body = std::string("{\n\"UserName\":\"") + kUser + "\",\n\"Password\":\"" + kPassword + "\"\n}";
    zrsrv::HttpResponse response;
    ASSERT_EQ(client->Post(kSessions, body.c_str(), &response), ZRSRV_RC_Success);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(Text(response.headers.GetValue("Location")).rfind(std::string(kSessions) + "/", 0), 0u);
    EXPECT_EQ(Text(response.headers.GetValue("X-Auth-Token")).size(), 32u);

    const std::vector<RedfishRequest> requests = sim.RedfishRequests();
    ASSERT_EQ(requests.size(), 1u);
    const RedfishRequest &seen = requests[0];
    EXPECT_EQ(seen.transport, GetParam() == Way::Https ? "https" : "blob");
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, kSessions);
    const std::string sentBody = std::string("{\r\n\"UserName\":\"") + kUser + "\",\r\n\"Password\":\"" + kPassword +
                                 "\"\r\n}";
    EXPECT_EQ(seen.body, sentBody);
    const Headers common = {
        {"Host", "127.0.0.1"},
        {"Accept", "*/*"},
        {"Accept-Encoding", "identity"},
        {"Connection", "Keep-Alive"},
        {"User-Agent", "libzrsrv/4.1.0.0 (VMware)"},
    };
    Headers expected;
    if (GetParam() == Way::Https) {
        expected = common;
        expected.insert(expected.end(), {{"Content-Type", "application/json"},
                                         {"Content-Length", std::to_string(sentBody.size())},
                                         {"OData-Version", "4.0"}});
    } else {
        // Through the BLOB store the channel's session token is the session;
        // the transport takes it with the first request, after the client
        // set its own headers.
        const std::string token = Text(client->authToken);
        EXPECT_EQ(token.size(), 64u);
        const std::vector<std::string> channels = ChannelTokens();
        EXPECT_NE(std::find(channels.begin(), channels.end(), token), channels.end());
        EXPECT_EQ(client->logoutOnDestroy, 0);
        expected = {{"Content-Type", "application/json"},
                    {"Content-Length", std::to_string(sentBody.size())},
                    {"OData-Version", "4.0"}};
        expected.insert(expected.end(), common.begin(), common.end());
        expected.emplace_back("X-Auth-Token", token);
    }
    EXPECT_EQ(seen.headers, expected);
}

struct StatusRow
{
    const char *name;
    const char *route;     // a redfish_route to set first, or null
    const char *path;
    const char *token;     // a token to use instead of the transport's own, or null
    ZRSRV_RC rc;
    int status;
    const char *bodyPart;  // found in the response body
};

const StatusRow kStatusRows[] = {
    {"ServiceRoot", nullptr, "/redfish/v1", nullptr, 0, 200, "RootService"},
    {"UnknownResource", nullptr, "/redfish/v1/Nothing", nullptr, -12, 404, "no route"},
    {"UnknownSession", nullptr, "/redfish/v1/SessionService/Sessions", "not-a-session", -8, 401,
     "authentication required"},
    {"ServerError", R"({"path":"/redfish/v1/Failing","status":500,"body":"{\"broken\":true}"})", "/redfish/v1/Failing",
     nullptr, -12, 500, "broken"},
    {"Forbidden", R"({"path":"/redfish/v1/Closed","status":403,"body":"{\"closed\":1}"})", "/redfish/v1/Closed", nullptr,
     -12, 403, "closed"},
    {"NoContent", R"({"path":"/redfish/v1/Empty","status":204})", "/redfish/v1/Empty", nullptr, 0, 204, ""},
};

TEST_P(EitherWay, StatusesBecomeReturnCodes)
{
    for (const StatusRow &row : kStatusRows) {
        if (row.route) {
            ASSERT_TRUE(Route(row.route));
        }
        auto client = NewClient(GetParam());
        if (row.token) {
            ASSERT_EQ(client->UseAuthToken(row.token, nullptr), 0);
        }
        zrsrv::HttpResponse response;
        EXPECT_EQ(client->Transaction("GET", row.path, nullptr, nullptr, 0, &response), row.rc) << row.name;
        EXPECT_EQ(response.result, row.rc) << row.name;
        EXPECT_EQ(response.status, row.status) << row.name;
        EXPECT_NE(Text(response.body).find(row.bodyPart), std::string::npos) << row.name;
    }
}

TEST_P(EitherWay, RedirectIsFollowedOnceToTheSameService)
{
    ASSERT_TRUE(Route(R"({"path":"/redfish/v1/Old","status":308,"headers":{"Location":"https://other.example:4443/redfish/v1/New"}})"));
    ASSERT_TRUE(Route(R"({"path":"/redfish/v1/New","body":"{\"moved\":true}"})"));
    ASSERT_TRUE(Route(R"({"path":"/redfish/v1/Relative","status":308,"headers":{"Location":"/redfish/v1/New"}})"));
    ASSERT_TRUE(Route(R"({"path":"/redfish/v1/Loop","status":308,"headers":{"Location":"https://127.0.0.1/redfish/v1/Loop"}})"));
    const struct {
        const char *name;
        const char *path;
        ZRSRV_RC rc;
        int status;
        std::vector<std::string> targets;
    } cases[] = {
        {"absolute Location", "/redfish/v1/Old", 0, 200, {"GET /redfish/v1/Old", "GET /redfish/v1/New"}},
        {"relative Location", "/redfish/v1/Relative", -12, 308, {"GET /redfish/v1/Relative"}},
        {"redirect to a redirect", "/redfish/v1/Loop", -12, 308, {"GET /redfish/v1/Loop", "GET /redfish/v1/Loop"}},
    };
    auto client = NewClient(GetParam());
    for (const auto &c : cases) {
        ASSERT_TRUE(sim.ClearJournal());
        zrsrv::HttpResponse response;
        EXPECT_EQ(client->Transaction("GET", c.path, nullptr, nullptr, 0, &response), c.rc) << c.name;
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(Targets(), c.targets) << c.name;
    }
}

TEST_P(EitherWay, LogoutEndsTheSessionAndClearsTheToken)
{
    std::string token, location;
    {
        auto opener = NewClient(GetParam());
        zrsrv::HttpResponse response;
        const std::string login = std::string("{\"UserName\":\"") + kUser + "\",\"Password\":\"" + kPassword + "\"}";
        ASSERT_EQ(opener->Post(kSessions, login.c_str(), &response), 0);
        token = Text(response.headers.GetValue("X-Auth-Token"));
        location = Text(response.headers.GetValue("Location"));
    }
    auto client = NewClient(GetParam());
    ASSERT_EQ(client->UseAuthToken(token.c_str(), location.c_str()), 0);
    zrsrv::HttpResponse response;
    ASSERT_EQ(client->Transaction("GET", location.c_str(), nullptr, nullptr, 0, &response), 0);
    EXPECT_NE(Text(response.body).find(kUser), std::string::npos);

    ASSERT_TRUE(sim.ClearJournal());
    EXPECT_EQ(client->Logout(), 0);
    EXPECT_TRUE(client->authToken.IsEmpty());
    EXPECT_TRUE(client->sessionLocation.IsEmpty());
    const std::vector<RedfishRequest> requests = sim.RedfishRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "DELETE");
    EXPECT_EQ(requests[0].target, location);
    EXPECT_EQ(requests[0].status, 204);
    EXPECT_EQ(requests[0].user, kUser);
    rapidjson::Document doc;
    ASSERT_TRUE(sim.Op("sessions", "{}", doc)) << sim.LastError();
    EXPECT_EQ(doc["sessions"].Size(), 0u);

    // The token is worth nothing now.
    auto late = NewClient(GetParam());
    ASSERT_EQ(late->UseAuthToken(token.c_str(), location.c_str()), 0);
    EXPECT_EQ(late->Transaction("GET", location.c_str(), nullptr, nullptr, 0, &response), ZRSRV_RC_AccessDenied);
}

TEST_P(EitherWay, SessionServiceRefusesBadLogins)
{
    const struct {
        const char *name;
        std::string body;
        ZRSRV_RC rc;
        int status;
    } cases[] = {
        {"wrong password", std::string("{\"UserName\":\"") + kUser + "\",\"Password\":\"wrong\"}", -8, 401},
        {"unknown user", "{\"UserName\":\"nobody\",\"Password\":\"x\"}", -8, 401},
        {"no JSON object", "[1,2]", -12, 400},
        {"no login of that form", "{\"Token\":\"x\"}", -12, 400},
    };
    auto client = NewClient(GetParam());
    for (const auto &c : cases) {
        zrsrv::HttpResponse response;
        EXPECT_EQ(client->Post(kSessions, c.body.c_str(), &response), c.rc) << c.name;
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_TRUE(response.headers.GetValue("X-Auth-Token").IsEmpty()) << c.name;
    }
    rapidjson::Document doc;
    ASSERT_TRUE(sim.Op("sessions", "{}", doc)) << sim.LastError();
    EXPECT_EQ(doc["sessions"].Size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, EitherWay, testing::Values(Way::Https, Way::Blob), WayName);

class BothWays : public RedfishSim
{
protected:
    void SetUp() override { StartSim(); }
};

TEST_F(BothWays, TheSameRequestGetsTheSameAnswer)
{
    ASSERT_TRUE(Route(R"({"method":"PATCH","path":"/redfish/v1/Echo","echo":true})"));
    const struct {
        const char *method;
        const char *path;
        const char *body;
    } requests[] = {
        {"GET", "/redfish/v1", nullptr},
        {"GET", "/redfish/v1/Nothing", nullptr},
        {"PATCH", "/redfish/v1/Echo", "{\"Setting\":\"x\"}"},
    };
    auto https = NewClient(Way::Https);
    auto blob = NewClient(Way::Blob);
    for (const auto &r : requests) {
        zrsrv::HttpResponse overHttps, overBlob;
        const size_t length = r.body ? std::strlen(r.body) : 0;
        const ZRSRV_RC rc = https->Transaction(r.method, r.path, nullptr, r.body, length, &overHttps);
        EXPECT_EQ(blob->Transaction(r.method, r.path, nullptr, r.body, length, &overBlob), rc) << r.path;
        EXPECT_EQ(overBlob.status, overHttps.status) << r.path;
        EXPECT_EQ(Text(overBlob.body), Text(overHttps.body)) << r.path;
        EXPECT_EQ(Text(overBlob.headers.GetValue("Content-Type")), Text(overHttps.headers.GetValue("Content-Type")));
    }
}

// ---- the local transport on its own ------------------------------------------

class LocalTransportSim : public RedfishSim
{
};

TEST_F(LocalTransportSim, ProbesEachNewChannelBeforeItsFirstRequest)
{
    StartSim({"generation=4"}, false);
    auto client = NewClient(Way::Blob);
    zrsrv::HttpResponse response;
    ASSERT_TRUE(sim.ClearJournal());
    ASSERT_EQ(client->Transaction("GET", "/redfish/v1", nullptr, nullptr, 0, &response), 0);
    ASSERT_EQ(client->Transaction("GET", "/redfish/v1", nullptr, nullptr, 0, &response), 0);
    EXPECT_EQ(Commands({kInformationCommand, kBlobCommand}),
              (std::vector<int>{kInformationCommand, kBlobCommand, kBlobCommand}));

    // Logging out closes the transport's own channel; the next request opens
    // and probes a new one.
    ASSERT_TRUE(sim.ClearJournal());
    EXPECT_EQ(client->Logout(), 0);
    EXPECT_EQ(client->pTransport->IsConnected(), false);
    ASSERT_EQ(client->Transaction("GET", "/redfish/v1", nullptr, nullptr, 0, &response), 0);
    EXPECT_EQ(Commands({kInformationCommand, kBlobCommand}), (std::vector<int>{kInformationCommand, kBlobCommand}));
}

TEST_F(LocalTransportSim, FailuresOfTheChannelAndOfTheReply)
{
    StartSim({"generation=4"}, false);
    const struct {
        const char *name;
        const char *fault;
        ZRSRV_RC rc;
        bool blobSent;
    } cases[] = {
        {"probe refused", R"({"kind":"error_reply","command":292,"code":4294901764})", ZRSRV_RC_AccessDenied, false},
        {"probe failed", R"({"kind":"error_reply","command":292,"code":7})", ZRSRV_RC_IOError, false},
        {"probe lost once, then asked again", R"({"kind":"no_reply","command":292})", ZRSRV_RC_Success, true},
        {"reply without a header line", R"({"kind":"redfish_reply_text","text":"HTTP/1.1 200 OK\r\n\r\n{}"})",
         ZRSRV_RC_InvalidDataFormat, true},
        {"reply of another protocol", R"({"kind":"redfish_reply_text","text":"HTTP/2 200\r\nA: 1\r\n\r\n"})",
         ZRSRV_RC_InvalidDataFormat, true},
        {"controller refuses the BLOB", R"({"kind":"blob_status.7","word":232})", ZRSRV_RC_GeneralFailure, true},
        // The channel itself is well; the reply is no answer all the same.
        {"inline reply longer than it may be", R"({"kind":"redfish_inline_overlength","length":4077})",
         ZRSRV_RC_InvalidDataFormat, true},
        {"BLOB request lost twice", R"({"kind":"no_reply","command":284,"count":2})", ZRSRV_RC_IOError, true},
    };
    for (const auto &c : cases) {
        auto client = NewClient(Way::Blob);
        ASSERT_TRUE(sim.ClearJournal());
        ASSERT_TRUE(sim.Fault(c.fault)) << sim.LastError();
        zrsrv::HttpResponse response;
        EXPECT_EQ(client->Transaction("GET", "/redfish/v1", nullptr, nullptr, 0, &response), c.rc) << c.name;
        EXPECT_EQ(response.result, c.rc) << c.name;
        EXPECT_EQ(!Commands({kBlobCommand}).empty(), c.blobSent) << c.name;
        ASSERT_TRUE(sim.Op("clear_faults"));
    }
}

TEST_F(LocalTransportSim, UsesTheCallersChannelAndLeavesItOpen)
{
    StartSim({"generation=4"}, false);
    KIVO::Channel channel(0);
    ASSERT_EQ(channel.status, 0);
    {
        redfish::Client client;
        ASSERT_EQ(client.UseLocalServer(&channel), 0);
        zrsrv::HttpResponse response;
        ASSERT_TRUE(sim.ClearJournal());
        ASSERT_EQ(client.Transaction("GET", "/redfish/v1", nullptr, nullptr, 0, &response), 0);
        // An open channel is not probed again.
        EXPECT_EQ(Commands({kInformationCommand, kBlobCommand}), (std::vector<int>{kBlobCommand}));
        EXPECT_EQ(client.Logout(), 0);
    }
    EXPECT_NE(channel.hChannel, nullptr);
    EXPECT_EQ(channel.Close(), 0);
}

struct TokenRow
{
    const char *name;
    std::vector<std::string> settings;
    bool channelLogin;
    ZRSRV_RC rc;
    size_t tokenLength;
    const char *user;
};

void PrintTo(const TokenRow &r, std::ostream *os) { *os << r.name; }

const TokenRow kTokenRows[] = {
    {"SecuredChannelsTokenIsTheSession", {}, true, 0, 64, "host channel operator"},
    {"UnsecuredChannelOfASecuringController", {}, false, ZRSRV_RC_AccessDenied, 0, ""},
    {"ControllerWithoutChannelSecurity", {"generation=4"}, false, 0, 0, "host channel"},
};

class ChannelToken : public RedfishSim, public testing::WithParamInterface<TokenRow>
{
};

TEST_P(ChannelToken, AuthenticatesRequestsThroughTheBlobStore)
{
    const TokenRow &row = GetParam();
    StartSim(row.settings, row.channelLogin);
    auto client = NewClient(Way::Blob);
    zrsrv::HttpResponse response;
    ASSERT_TRUE(sim.ClearJournal());
    EXPECT_EQ(client->Transaction("GET", kSessions, nullptr, nullptr, 0, &response), row.rc);
    EXPECT_EQ(client->authToken.GetLength(), row.tokenLength);
    const std::vector<RedfishRequest> requests = sim.RedfishRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].user, row.user);
}

INSTANTIATE_TEST_SUITE_P(Channels, ChannelToken, testing::ValuesIn(kTokenRows),
                         [](const testing::TestParamInfo<TokenRow> &info) { return std::string(info.param.name); });

} // namespace
