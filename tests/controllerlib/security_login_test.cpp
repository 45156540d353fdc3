// Logging secured channels in, the refusals of the handshake, what the
// controller's status says about security, and the credential functions.
#include "runtime/debuglog.h"
#include "scopedenvironment.h"
#include "security_testsupport.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace sectest;

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HasPacket(const std::vector<JournalEntry> &journal, int sequence)
{
    for (const JournalEntry &e : Only(journal, "packet"))
        if (e.sequence == sequence)
            return true;
    return false;
}

class SecuredLogin : public SecuredSim
{
protected:
    // The library's debug log into a file of the simulator's directory.
    std::string StartDebugLog()
    {
        // The log's path is a system path: it lands under the root.
        DebugLogInit(nullptr, "/debug.log", nullptr);
        return sim.Root() + "/debug.log";
    }
    void TearDown() override
    {
        SecuredSim::TearDown();
        DebugLogReset();
    }
};

struct Refusal
{
    const char *name;
    std::vector<std::string> settings;
    std::function<void(SecuredSim &)> arrange;
    int32_t status;
    int missingSequence; // a handshake packet that must never have been sent
};

const Refusal kRefusals[] = {
    {"BadSignatureOverTheControllersKey", {},
     [](SecuredSim &t) { ASSERT_TRUE(t.sim.Fault(R"({"kind":"bad_key_signature"})")); }, KIVOERR_AccessDenied, 0xFF04},
    {"LoginRefused", {}, [](SecuredSim &t) { ASSERT_TRUE(t.sim.Fault(R"({"kind":"refuse_login"})")); },
     KIVOERR_AccessDenied, 0x0101},
    {"WrongPassword", {}, [](SecuredSim &t) { ASSERT_EQ(t.UsePassword(kUser, "guess"), 0); }, KIVOERR_AccessDenied,
     0x0101},
    {"UntrustedClientCertificate", {}, [](SecuredSim &t) { ASSERT_EQ(t.UseClientCertificate(false), 0); },
     KIVOERR_AccessDenied, 0x0101},
    {"CnsaStateOnFirmware139", {"security_state=6", "firmware_major=1", "firmware_minor=39"}, [](SecuredSim &) {},
     KIVOERR_AccessDenied, 0xFF03},
    {"CnsaStateOnFirmware140", {"security_state=6", "firmware_major=1", "firmware_minor=40"}, [](SecuredSim &) {},
     KIVOERR_Success, -1},
};

void PrintTo(const Refusal &c, std::ostream *os) { *os << c.name; }

class SecurityRefusal : public SecuredSim, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(SecurityRefusal, DuringPreparation)
{
    const Refusal &c = GetParam();
    Start(c.settings);
    ASSERT_EQ(UsePassword(), KIVOERR_Success);
    c.arrange(*this);
    channel = NewChannel();
    EXPECT_EQ(Ask(channel), c.status);
    if (c.missingSequence >= 0) {
        EXPECT_FALSE(HasPacket(sim.Journal(), c.missingSequence));
    }
    if (c.status != KIVOERR_Success) {
        EXPECT_EQ(KivoNeedsReset(channel), 1) << "a failed preparation leaves no device open";
    }
}

INSTANTIATE_TEST_SUITE_P(Handshake, SecurityRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

struct Profile
{
    const char *name;
    const char *profile;
    bool installCa;
    const char *strict;
    int32_t status;
    const char *logLine;
};

const Profile kProfiles[] = {
    {"TrustedCaStrict", "ca", true, "1", KIVOERR_Success, "controller certificate validated"},
    {"UnknownCa", "ca", false, nullptr, KIVOERR_Success, "Unable to validate certificate"},
    {"UnknownCaStrict", "ca", false, "1", KIVOERR_AccessDenied, "Unable to validate certificate"},
    {"SelfSigned", "self", true, nullptr, KIVOERR_Success, "Certificate is self-signed and can't be validated"},
    {"SelfSignedStrict", "self", false, "1", KIVOERR_AccessDenied, "Certificate is self-signed and can't be validated"},
    {"Factory", "factory", false, nullptr, KIVOERR_Success, "Default Zol certificate can't be validated"},
    {"FactoryStrict", "factory", true, "1", KIVOERR_AccessDenied, "Default Zol certificate can't be validated"},
};

void PrintTo(const Profile &c, std::ostream *os) { *os << c.name; }

class CertificateProfile : public SecuredLogin, public ::testing::WithParamInterface<Profile>
{
};

TEST_P(CertificateProfile, WarnsOrRefuses)
{
    const Profile &c = GetParam();
    // The factory issuer is a deployment setting: both sides read the same
    // variable, here set to a text unlike the built-in one.
    testsupport::ScopedEnvironment issuer(KIVO_FACTORY_ISSUER_VARIABLE,
                                          "C=DE, O=Test Lab, OU=Factory, CN=Lab Default Issuer");
    testsupport::ScopedEnvironment strict(KIVO_STRICT_CERTIFICATE_VARIABLE, c.strict);
    Start();
    rapidjson::Document doc;
    ASSERT_TRUE(sim.Op("security", std::string("{\"profile\":\"") + c.profile + "\"}", doc)) << sim.LastError();
    if (c.installCa) {
        const std::string etc = sim.Root() + "/etc";
        mkdir(etc.c_str(), 0700);
        std::ofstream(etc + "/zol-ca.pem") << ReadFile(doc["ca"].GetString());
    }
    const std::string log = StartDebugLog();
    ASSERT_EQ(UsePassword(), KIVOERR_Success);
    channel = NewChannel();
    EXPECT_EQ(Ask(channel), c.status);
    EXPECT_NE(ReadFile(log).find(c.logLine), std::string::npos) << ReadFile(log);
}

INSTANTIATE_TEST_SUITE_P(Controller, CertificateProfile, ::testing::ValuesIn(kProfiles),
                         [](const ::testing::TestParamInfo<Profile> &info) { return std::string(info.param.name); });

class CertificateLogin : public SecuredSim, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(CertificateLogin, LogsInWithAllPrivileges)
{
    Start();
    ASSERT_EQ(UseClientCertificate(true, GetParam()), KIVOERR_Success);
    channel = NewChannel();
    ASSERT_EQ(Ask(channel), KIVOERR_Success);
    const std::vector<JournalEntry> journal = sim.Journal();
    const std::vector<JournalEntry> logins = Only(journal, "login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].result, 0);
    EXPECT_EQ(JournalTexts("login", "kind"), std::vector<std::string>{"certificate"});
    EXPECT_TRUE(HasPacket(journal, 0xFF07));
    for (const JournalEntry &p : Only(journal, "packet"))
        if (p.sequence == 0xFF07) {
            EXPECT_EQ(p.length, 3600 + 48);
        }
    uint32_t bits = 0;
    EXPECT_EQ(KivoGetUserPrivileges(&bits), KIVOERR_Success);
    EXPECT_EQ(bits, 0x7FFFFFFFu);
}

INSTANTIATE_TEST_SUITE_P(ClientKey, CertificateLogin, ::testing::Values("ec", "rsa"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

TEST_F(SecuredLogin, CredentialFileLogsIn)
{
    Start({"security_state=4"});
    const std::string path = sim.Dir() + "/channel.cred";
    Credentials plain = {};
    plain.CredentialType = KIVO_CredentialType_UserAndPassword;
    plain.pszUserName = const_cast<char *>(kUser);
    plain.pszPassword = const_cast<char *>(kPassword);
    ASSERT_EQ(KivoSaveCredentials(&plain, path.c_str()), KIVOERR_Success);
    EXPECT_EQ(ReadFile(path).find(kPassword), std::string::npos) << "the file holds obscured texts only";

    Credentials loaded = {};
    ASSERT_EQ(KivoLoadCredentials(&loaded, path.c_str()), KIVOERR_Success);
    EXPECT_EQ(loaded.CredentialType, KIVO_CredentialType_ObscuredUserAndPassword);
    ASSERT_EQ(KivoUseCredentials(&loaded), KIVOERR_Success);
    KivoFreeCredentials(&loaded);
    EXPECT_EQ(KivoVerifyCredentials(), KIVOERR_Success);
    EXPECT_EQ(JournalTexts("login", "user"), std::vector<std::string>{kUser});
    EXPECT_EQ(KivoLoadCredentials(&loaded, (sim.Dir() + "/missing").c_str()), KIVOERR_GeneralFailure);
}

TEST_F(SecuredLogin, UserNameIsCutTo127Characters)
{
    const std::string longName(200, 'u');
    const std::string sent(127, 'u');
    Start();
    ASSERT_TRUE(sim.Op("security", "{\"users\":{\"" + sent + "\":{\"password\":\"pw\"}}}")) << sim.LastError();
    ASSERT_EQ(UsePassword(longName.c_str(), "pw"), KIVOERR_Success);
    channel = NewChannel();
    EXPECT_EQ(Ask(channel), KIVOERR_Success);
    EXPECT_EQ(JournalTexts("login", "user"), std::vector<std::string>{sent});
}

TEST_F(SecuredLogin, VerifyCredentialsAndPrivileges)
{
    Start({"security_state=4"});
    EXPECT_EQ(KivoHasCredentials(), 0) << "nothing stored yet";
    EXPECT_EQ(KivoVerifyCredentials(), KIVOERR_AccessDenied) << "this controller requires a login";

    ASSERT_EQ(UsePassword(), KIVOERR_Success);
    EXPECT_EQ(KivoHasCredentials(), 1);
    uint32_t bits = 0;
    EXPECT_EQ(KivoGetUserPrivileges(nullptr), KIVOERR_InvalidParameter);
    ASSERT_EQ(KivoGetUserPrivileges(&bits), KIVOERR_Success);
    EXPECT_EQ(bits, kUserPrivileges);
    const size_t logins = Only(sim.Journal(), "login").size();
    ASSERT_EQ(KivoGetUserPrivileges(&bits), KIVOERR_Success);
    EXPECT_EQ(Only(sim.Journal(), "login").size(), logins) << "known privileges need no new login";

    ASSERT_EQ(UsePassword(kUser, "wrong"), KIVOERR_Success);
    EXPECT_EQ(KivoGetUserPrivileges(&bits), KIVOERR_AccessDenied) << "new credentials are verified first";
    EXPECT_EQ(KivoVerifyCredentials(), KIVOERR_AccessDenied);
    EXPECT_EQ(KivoUseCredentials(nullptr), KIVOERR_InvalidParameter);

    // Every verification logged out again when its channel closed.
    ASSERT_TRUE(sim.WaitForJournal([](const std::vector<JournalEntry> &j) { return !Only(j, "logout").empty(); }));
    for (const JournalEntry &e : Only(sim.Journal(), "logout"))
        EXPECT_EQ(e.result, 0);
}

struct StatusCase
{
    const char *name;
    std::vector<std::string> settings;
    bool disabled;
    int32_t supported, required, support;
};

// The generation, once read, stays for the process; every row starts from a
// fresh process's state (tests/support/freshprocess.h).
const StatusCase kStatusCases[] = {
    {"Generation4", {"generation=4"}, false, 0, 0, 1},
    {"Generation5Optional", {"generation=5", "security_state=3"}, false, 1, 0, 2},
    {"Generation5Required", {"generation=5", "security_state=4"}, false, 1, 1, 3},
    {"Generation6Cnsa", {"generation=6", "security_state=6", "firmware_major=2"}, false, 1, 1, 3},
    {"Disabled", {"generation=5", "security_state=4"}, true, 0, 0, 1},
};

void PrintTo(const StatusCase &c, std::ostream *os) { *os << c.name; }

class SecurityStatus : public SecuredSim, public ::testing::WithParamInterface<StatusCase>
{
};

TEST_P(SecurityStatus, Answers)
{
    const StatusCase &c = GetParam();
    Start(c.settings);
    if (c.disabled)
        KivoDisableSecurity();
    EXPECT_EQ(KivoIsSecuritySupported(), c.supported);
    EXPECT_EQ(KivoIsSecurityRequired(), c.required);
    EXPECT_EQ(KivoGetSecuritySupport(), c.support);
    channel = NewChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->bUsingSecurity != 0, c.supported == 1);
    EXPECT_EQ(KivoHasCredentials(), c.supported == 1 ? 0 : 1);
    if (c.disabled) {
        EXPECT_EQ(KivoVerifyCredentials(), KIVOERR_NotSupported);
        // Plain packets where the controller requires security: refused.
        EXPECT_EQ(Ask(channel), KIVOERR_AccessDenied);
        KivoEnableSecurity();
    }
}

INSTANTIATE_TEST_SUITE_P(Controller, SecurityStatus, ::testing::ValuesIn(kStatusCases),
                         [](const ::testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

TEST_F(SecuredLogin, SecretsStayOutOfTheDebugLog)
{
    Start();
    const std::string log = StartDebugLog();
    ASSERT_EQ(UsePassword(), KIVOERR_Success);
    channel = NewChannel();
    ASSERT_EQ(Ask(channel), KIVOERR_Success);
    uint8_t token[32];
    int32_t length = sizeof(token);
    ASSERT_EQ(KivoGetSessionKey(channel, token, &length), KIVOERR_Success);
    KivoClose(channel);
    channel = nullptr;

    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("LoginWithPassword() start"), std::string::npos) << "the log was on";
    EXPECT_NE(text.find("(hidden)"), std::string::npos);
    EXPECT_EQ(text.find(kPassword), std::string::npos);
    EXPECT_EQ(text.find(Hex(token, 32)), std::string::npos);
    EXPECT_EQ(text.find(std::string(reinterpret_cast<const char *>(token), 8)), std::string::npos);
}

} // namespace
