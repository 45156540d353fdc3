// Logins against the simulated controller: the certificate login over
// HTTPS, and the host channel's logins through the BLOB store (a secured
// channel's own token, or a session of the session service where the
// channel has no security). Each session ends with its client.
#include "redfish/client.h"
#include "redfish/transport.h"
#include "security/kivosecurity.h"
#include "zolsimfixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const char kUser[] = "operator";
const char kPassword[] = "s3cret-Passw0rd";
const char kSessions[] = "/redfish/v1/SessionService/Sessions/";

std::string Text(const zrsrv::String &s) { return std::string(s.GetText(), s.GetLength()); }

struct OpenSession
{
    std::string user, kind, transport;
};

class LoginSim : public testing::Test
{
protected:
    void StartSim(const std::vector<std::string> &settings = {})
    {
        ASSERT_TRUE(sim.Start({"0", settings})) << sim.LastError();
        ASSERT_TRUE(sim.Op("security", std::string("{\"users\":{\"") + kUser + "\":{\"password\":\"" + kPassword +
                                           "\"}}}"))
            << sim.LastError();
    }

    std::vector<OpenSession> Sessions()
    {
        std::vector<OpenSession> sessions;
        rapidjson::Document doc;
        EXPECT_TRUE(sim.Op("sessions", "{}", doc)) << sim.LastError();
        if (doc.IsObject() && doc.HasMember("sessions"))
            for (const auto &s : doc["sessions"].GetArray())
                sessions.push_back({s["user"].GetString(), s["kind"].GetString(), s["transport"].GetString()});
        return sessions;
    }

    size_t LoginPosts()
    {
        size_t posts = 0;
        for (const zolsimtest::RedfishRequest &r : sim.RedfishRequests())
            posts += r.method == "POST" && r.target == kSessions;
        return posts;
    }

    zolsimtest::ZolSim sim;
};

TEST_F(LoginSim, CertificateLoginOpensASessionForTheClientCertificate)
{
    StartSim();
    rapidjson::Document doc;
    ASSERT_TRUE(sim.Op("client_cert", R"({"name":"pevra-host"})", doc)) << sim.LastError();
    std::string certificate = doc["certificate"].GetString(), key = doc["key"].GetString();
    Credentials credentials{};
    credentials.CredentialType = KIVO_CredentialType_Certificate;
    credentials.pszCertificateFile = &certificate[0];
    credentials.pszPrivateKeyFile = &key[0];
    {
        redfish::Client client(sim.HttpsUrl().c_str());
        ASSERT_EQ(client.Login(&credentials), 0);
        EXPECT_EQ(Text(client.sessionLocation).rfind("/redfish/v1/SessionService/Sessions/", 0), 0u);
        const std::vector<OpenSession> sessions = Sessions();
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions[0].user, "pevra-host");
        EXPECT_EQ(sessions[0].kind, "certificate");
        // The session serves requests without the certificate's help.
        zrsrv::HttpResponse response;
        EXPECT_EQ(client.Transaction("GET", Text(client.sessionLocation).c_str(), nullptr, nullptr, 0, &response), 0);
    }
    EXPECT_TRUE(Sessions().empty());

    // Without a certificate the page refuses.
    redfish::Client plain(sim.HttpsUrl().c_str());
    zrsrv::HttpResponse response;
    EXPECT_EQ(plain.Transaction("GET", "/html/login_cert.html", nullptr, nullptr, 0, &response),
              ZRSRV_RC_AccessDenied);
    EXPECT_TRUE(response.headers.GetValue("X-Auth-Token").IsEmpty());
}

TEST_F(LoginSim, PasswordLoginOverHttpsEndsWithTheClient)
{
    StartSim();
    {
        redfish::Client client(sim.HttpsUrl().c_str());
        ASSERT_EQ(client.Login(kUser, kPassword), 0);
        const std::vector<OpenSession> sessions = Sessions();
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions[0].user, kUser);
        EXPECT_EQ(sessions[0].kind, "password");
        // A second login while the session is held is refused.
        EXPECT_EQ(client.Login(kUser, kPassword), ZRSRV_RC_NotSupported);
    }
    EXPECT_TRUE(Sessions().empty());
    redfish::Client refused(sim.HttpsUrl().c_str());
    EXPECT_EQ(refused.Login(kUser, "wrong"), ZRSRV_RC_AccessDenied);
    EXPECT_TRUE(Sessions().empty());
}

TEST_F(LoginSim, SecuredChannelsTokenIsTheSession)
{
    StartSim();
    KivoInitialize(nullptr);
    Credentials channel{};
    channel.CredentialType = KIVO_CredentialType_UserAndPassword;
    channel.pszUserName = const_cast<char *>(kUser);
    channel.pszPassword = const_cast<char *>(kPassword);
    {
        redfish::Client client("kivo:");
        ASSERT_TRUE(sim.ClearJournal());
        ASSERT_EQ(client.Login(&channel), 0);
        EXPECT_EQ(client.authToken.GetLength(), 64u);
        EXPECT_EQ(client.logoutOnDestroy, 0);
        EXPECT_EQ(LoginPosts(), 0u);
        zrsrv::HttpResponse response;
        EXPECT_EQ(client.Transaction("GET", "/redfish/v1/SessionService/Sessions", nullptr, nullptr, 0, &response),
                  0);
    }
    EXPECT_TRUE(Sessions().empty());
    KivoTerminate();
}

TEST_F(LoginSim, ChannelWithoutSecurityLogsInToTheSessionService)
{
    StartSim({"generation=4"});
    KivoInitialize(nullptr);
    KivoDisableSecurity();
    {
        redfish::Client client("kivo:");
        ASSERT_TRUE(sim.ClearJournal());
        // The controller takes empty names while security is off; this one
        // has an account for them.
        ASSERT_TRUE(sim.Op("security", R"({"users":{"":{"password":""}}})")) << sim.LastError();
        ASSERT_EQ(client.Login(kUser, kPassword), 0);
        EXPECT_EQ(client.m_SecurityDisabled, 1);
        EXPECT_EQ(LoginPosts(), 1u);
        const std::vector<OpenSession> sessions = Sessions();
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions[0].transport, "blob");
        EXPECT_EQ(client.logoutOnDestroy, 1);
    }
    EXPECT_TRUE(Sessions().empty());
    KivoTerminate();
}

} // namespace
