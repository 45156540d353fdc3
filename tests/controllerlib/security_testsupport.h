#pragma once
// A secured controller (generation 5 by default) in zolsim with one user,
// and the helpers the security tests share: requests, credentials, the
// journal filtered by event.
#include "channel/kivo.h"
#include "channel/kivochannel.h"
#include "security/kivosecurity.h"
#include "zolsimfixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace sectest {

using zolsimtest::JournalEntry;
using zolsimtest::ZolSim;

const char kUser[] = "operator";
const char kPassword[] = "s3cret-Passw0rd";
const uint32_t kUserPrivileges = 0x155;

inline std::vector<uint8_t> Request(uint16_t sequence, uint16_t command, uint16_t size = 8, uint8_t service = 0)
{
    std::vector<uint8_t> packet(size, 0);
    const KIVOHDR header = {size, sequence, command, service, 0};
    std::memcpy(packet.data(), &header, sizeof(header));
    return packet;
}

inline uint16_t Field16(const std::vector<uint8_t> &p, size_t at) { return static_cast<uint16_t>(p[at] | p[at + 1] << 8); }
inline uint32_t Field32(const std::vector<uint8_t> &p, size_t at)
{
    return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
}

inline std::vector<JournalEntry> Only(const std::vector<JournalEntry> &all, const std::string &event)
{
    std::vector<JournalEntry> out;
    for (const JournalEntry &e : all)
        if (e.event == event)
            out.push_back(e);
    return out;
}

inline std::string Hex(const uint8_t *bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

class SecuredSim : public ::testing::Test
{
public:
    // Starts the simulator with the controller fields given and one user.
    void Start(std::vector<std::string> settings = {})
    {
        ASSERT_TRUE(sim.Start({"0,1", settings})) << sim.LastError();
        ASSERT_TRUE(sim.Op("security", std::string("{\"users\":{\"") + kUser + "\":{\"password\":\"" + kPassword +
                                           "\",\"privileges\":" + std::to_string(kUserPrivileges) + "}}}"))
            << sim.LastError();
        KivoInitialize(nullptr);
        initialised = true;
    }
    void TearDown() override
    {
        if (channel)
            KivoClose(channel);
        if (initialised)
            KivoTerminate();
    }

    int32_t UsePassword(const char *user = kUser, const char *password = kPassword)
    {
        Credentials c = {};
        c.CredentialType = KIVO_CredentialType_UserAndPassword;
        c.pszUserName = const_cast<char *>(user);
        c.pszPassword = const_cast<char *>(password);
        return KivoUseCredentials(&c);
    }
    int32_t UseNone()
    {
        Credentials c = {};
        c.CredentialType = KIVO_CredentialType_None;
        return KivoUseCredentials(&c);
    }
    // A client certificate issued by the simulator, trusted or not.
    int32_t UseClientCertificate(bool trusted, const char *key = "ec")
    {
        rapidjson::Document doc;
        const std::string args = std::string("{\"name\":\"host") + (trusted ? "" : "x") + "\",\"trusted\":" +
                                 (trusted ? "true" : "false") + ",\"key\":\"" + key + "\"}";
        if (!sim.Op("client_cert", args, doc)) {
            ADD_FAILURE() << sim.LastError();
            return -1;
        }
        std::string certificate = doc["certificate"].GetString(), privateKey = doc["key"].GetString();
        Credentials c = {};
        c.CredentialType = KIVO_CredentialType_Certificate;
        c.pszCertificateFile = &certificate[0];
        c.pszPrivateKeyFile = &privateKey[0];
        return KivoUseCredentials(&c);
    }

    HCHANNEL NewChannel(uint32_t type = 0)
    {
        HCHANNEL made = nullptr;
        EXPECT_EQ(KivoCreateSpecial(&made, type), KIVOERR_Success);
        return made;
    }
    int32_t Exchange(HCHANNEL on, const std::vector<uint8_t> &request, std::vector<uint8_t> &reply)
    {
        return KivoPacketExchange(on, request.data(), reply.data(), static_cast<int32_t>(reply.size()));
    }
    // An information request (command 0x0124): sealed on a secured channel,
    // answered with a 24-byte status reply.
    int32_t Ask(HCHANNEL on, uint16_t sequence = 0x0101)
    {
        std::vector<uint8_t> reply(64);
        return Exchange(on, Request(sequence, 0x0124), reply);
    }

    // A channel prepared and logged in by password, with the journal
    // cleared behind the handshake.
    void OpenLoggedInChannel()
    {
        ASSERT_EQ(UsePassword(), KIVOERR_Success);
        channel = NewChannel();
        ASSERT_EQ(Ask(channel), KIVOERR_Success);
        ASSERT_TRUE(sim.ClearJournal());
    }

    // The session the simulator holds for a node ("token" in hex, "user").
    std::string SimToken(int node = 0)
    {
        rapidjson::Document doc;
        if (!sim.Op("security", "{}", doc))
            return "";
        for (const auto &s : doc["sessions"].GetArray())
            if (s["node"].GetInt() == node)
                return s["token"].GetString();
        return "";
    }

    // One text member of every journal entry of an event ("" where absent).
    std::vector<std::string> JournalTexts(const std::string &event, const char *member)
    {
        std::vector<std::string> out;
        rapidjson::Document doc;
        for (const auto &e : sim.JournalList(event.c_str(), doc).GetArray())
            out.push_back(e.HasMember(member) && e[member].IsString() ? e[member].GetString() : "");
        return out;
    }

    // Waits until the simulator has seen as many closes as given.
    bool WaitForCloses(size_t count)
    {
        return sim.WaitForJournal([count](const std::vector<JournalEntry> &j) { return Only(j, "close").size() >= count; });
    }

    ZolSim sim;
    HCHANNEL channel = nullptr;
    bool initialised = false;
};

} // namespace sectest
