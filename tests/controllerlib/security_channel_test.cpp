// Secured host channels against the simulated controller: the handshake as
// it goes over the wire, which packets are sealed, the frame's size limit,
// damaged and unsealed replies, and a channel key that is used up.
#include "blob/blob.h"
#include "security/kivoseccontext.h"
#include "security_testsupport.h"

#include <string>
#include <vector>

namespace {

using namespace sectest;

struct WirePacket
{
    int sequence;
    int length;
    int flags;
};

std::vector<WirePacket> Packets(const std::vector<JournalEntry> &journal)
{
    std::vector<WirePacket> out;
    for (const JournalEntry &e : Only(journal, "packet"))
        out.push_back({e.sequence, e.length, e.flags});
    return out;
}

void ExpectPackets(const std::vector<JournalEntry> &journal, const std::vector<WirePacket> &expected)
{
    const std::vector<WirePacket> got = Packets(journal);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("packet " + std::to_string(i));
        EXPECT_EQ(got[i].sequence, expected[i].sequence);
        EXPECT_EQ(got[i].length, expected[i].length);
        EXPECT_EQ(got[i].flags, expected[i].flags);
    }
}

class SecuredChannel : public SecuredSim
{
};

TEST_F(SecuredChannel, HandshakeInOrderThenSealedRequestsAndLogoutOnClose)
{
    Start();
    ASSERT_EQ(UsePassword(), KIVOERR_Success);
    channel = NewChannel();
    std::vector<uint8_t> reply(64);
    const std::vector<uint8_t> request = Request(0x0101, 0x0124);
    ASSERT_EQ(Exchange(channel, request, reply), KIVOERR_Success);
    EXPECT_EQ(Field16(reply, 0), 24) << "the plain reply, the tag taken off";
    EXPECT_EQ(Field16(reply, 2), 0x0101);
    EXPECT_EQ(Field16(reply, 4), 0x8124);
    EXPECT_EQ(Field32(reply, 8), 0u);

    // The status probe of the first secured-type channel, then on the
    // channel itself status, certificate, key agreement, the sealed login
    // (268 + token + tag) and the caller's packet sealed the same way.
    const std::vector<JournalEntry> journal = sim.Journal();
    ExpectPackets(journal, {{0xFF01, 8, 0},
                            {0xFF01, 8, 0},
                            {0xFF03, 10, 1},
                            {0xFF04, 901, 1},
                            {0xFF05, 268 + 48, 1},
                            {0x0101, 8 + 48, 1}});
    const std::vector<JournalEntry> opened = Only(journal, "decrypted");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].hex, Hex(request.data(), request.size())) << "what the controller decrypted";
    EXPECT_EQ(JournalTexts("login", "user"), std::vector<std::string>{kUser});

    uint8_t token[40] = {};
    int32_t length = sizeof(token);
    ASSERT_EQ(KivoGetSessionKey(channel, token, &length), KIVOERR_Success);
    EXPECT_EQ(length, 32);
    EXPECT_EQ(Hex(token, 32), SimToken(Only(journal, "login")[0].node));
    length = 31;
    EXPECT_EQ(KivoGetSessionKey(channel, token, &length), KIVOERR_BufferTooSmall);

    ASSERT_EQ(KivoClose(channel), KIVOERR_Success);
    channel = nullptr;
    ASSERT_TRUE(WaitForCloses(2));
    const std::vector<JournalEntry> after = sim.Journal();
    const std::vector<WirePacket> packets = Packets(after);
    ASSERT_EQ(packets.size(), 7u);
    EXPECT_EQ(packets[6].sequence, 0xFF06);
    EXPECT_EQ(packets[6].length, 268 + 48);
    const std::vector<JournalEntry> logouts = Only(after, "logout");
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0].result, 0) << "the controller accepted the channel's own token";
    EXPECT_LT(logouts[0].index, Only(after, "close").back().index);
}

TEST_F(SecuredChannel, StatusPingAndHealthLogTravelInTheClear)
{
    Start();
    OpenLoggedInChannel();

    std::vector<uint8_t> reply(128);
    const std::vector<uint8_t> status = Request(0x0201, 0x0002);
    ASSERT_EQ(Exchange(channel, status, reply), KIVOERR_Success);
    EXPECT_EQ(Field16(reply, 0), 100);
    ASSERT_EQ(KivoPing(channel), KIVOERR_Success);
    // A health-log packet of the wrong size gets the error reply: it comes
    // back in the clear too and is not taken for a sealed one.
    const std::vector<uint8_t> health = Request(0x0202, 0x0001, 20, 17);
    EXPECT_EQ(Exchange(channel, health, reply), KIVOERR_CommandFailed);
    ASSERT_EQ(Ask(channel, 0x0203), KIVOERR_Success) << "the counters are untouched by plain packets";

    ExpectPackets(sim.Journal(), {{0x0201, 8, 0}, {0xFFEE, 16, 0}, {0x0202, 20, 0}, {0x0203, 8 + 48, 1}});
}

TEST_F(SecuredChannel, SealedFrameSizeLimit)
{
    Start();
    OpenLoggedInChannel();

    std::vector<uint8_t> reply(64);
    std::vector<uint8_t> largest = Request(0x0301, 0x0124, 4096 - 48);
    for (size_t i = 8; i < largest.size(); ++i)
        largest[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(Exchange(channel, largest, reply), KIVOERR_Success);
    EXPECT_EQ(Exchange(channel, Request(0x0302, 0x0124, 4096 - 47), reply), KIVOERR_InvalidSize);
    // A reply longer than the caller's buffer is opened aside and reported.
    std::vector<uint8_t> small(12);
    EXPECT_EQ(Exchange(channel, Request(0x0303, 0x0124), small), KIVOERR_BufferTooSmall);
    EXPECT_EQ(Field16(small, 2), 0x0303);
    ASSERT_EQ(Ask(channel, 0x0304), KIVOERR_Success);

    const std::vector<JournalEntry> journal = sim.Journal();
    ExpectPackets(journal, {{0x0301, 4096, 1}, {0x0303, 56, 1}, {0x0304, 56, 1}});
    const std::vector<JournalEntry> opened = Only(journal, "decrypted");
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened[0].hex, Hex(largest.data(), largest.size()));
}

TEST_F(SecuredChannel, DamagedAndUnsealedRepliesAreRefused)
{
    struct Case
    {
        const char *name;
        const char *fault;
        int32_t status;
    };
    const Case cases[] = {
        {"flipped byte", R"({"kind":"tamper_reply","command":292,"offset":3})", KIVOERR_AccessDenied},
        {"flipped tag", R"({"kind":"tamper_reply","command":292,"offset":20})", KIVOERR_AccessDenied},
        {"plain-class reply", R"({"kind":"unsealed_reply","command":292,"as":"status"})", EPROTO},
        {"bare error reply", R"({"kind":"unsealed_reply","command":292,"as":"error"})", EPROTO},
        {"truncated", R"({"kind":"truncate","command":292,"length":30})", EPROTO},
    };
    Start();
    OpenLoggedInChannel();
    uint16_t sequence = 0x0400;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sim.Fault(c.fault)) << sim.LastError();
        EXPECT_EQ(Ask(channel, ++sequence), c.status);
        if (std::string(c.name) == "truncated")
            break; // the controller's nonce moved on without ours
        // The controller's counters and ours still agree.
        EXPECT_EQ(Ask(channel, ++sequence), KIVOERR_Success);
    }
}

struct KeyUse
{
    const char *name;
    uint32_t KivoSecContext::*uses;
};

void PrintTo(const KeyUse &c, std::ostream *os) { *os << c.name; }

class UsedUpKey : public SecuredSim, public ::testing::WithParamInterface<KeyUse>
{
};

TEST_P(UsedUpKey, PreparesTheChannelAgain)
{
    Start();
    OpenLoggedInChannel();
    // One packet short of the nonce space in one direction: the next
    // exchange is the last the key may seal or open, the one after needs a
    // new key.
    ASSERT_NE(channel->secContext, nullptr) << "the channel is not secured";
    uint32_t &uses = channel->secContext->*GetParam().uses;
    uses = KIVOSEC_KEY_USE_LIMIT - 1;
    ASSERT_EQ(Ask(channel, 0x0501), KIVOERR_Success);
    ASSERT_EQ(Ask(channel, 0x0502), KIVOERR_Success);
    EXPECT_LT(channel->secContext->*GetParam().uses, 5u);

    const std::vector<JournalEntry> journal = sim.Journal();
    ExpectPackets(journal, {{0x0501, 56, 1},
                            {0xFF01, 8, 0},
                            {0xFF03, 10, 1},
                            {0xFF04, 901, 1},
                            {0xFF05, 268 + 48, 1},
                            {0x0502, 56, 1}});
    int opened = 0;
    for (const JournalEntry &e : Only(journal, "open"))
        opened += e.result == 0;
    EXPECT_EQ(opened, 1) << "a new device session for the new key";
}

INSTANTIATE_TEST_SUITE_P(Direction, UsedUpKey,
                         ::testing::Values(KeyUse{"Send", &KivoSecContext::sendUses},
                                           KeyUse{"Receive", &KivoSecContext::recvUses}),
                         [](const ::testing::TestParamInfo<KeyUse> &info) { return std::string(info.param.name); });

TEST_F(SecuredChannel, DroppedSecurityLeavesNoSessionBehind)
{
    Start();
    OpenLoggedInChannel();
    // Security switched off: the channel goes on in the clear from its next
    // preparation, and the key and session it had are over.
    KivoDisableSecurity();
    ASSERT_EQ(KivoResetSpecial(channel, 1), KIVOERR_Success);
    EXPECT_EQ(channel->bUsingSecurity, 0);
    ASSERT_NE(channel->secContext, nullptr) << "the context stays with the channel's block";
    const uint8_t zeros[KIVOSEC_TOKEN_SIZE] = {};
    EXPECT_EQ(Hex(channel->secContext->sessionToken, KIVOSEC_TOKEN_SIZE), Hex(zeros, sizeof(zeros)))
        << "the old session token stayed in memory";
    ASSERT_EQ(Ask(channel, 0x0601), KIVOERR_Success);

    ASSERT_EQ(KivoClose(channel), KIVOERR_Success);
    channel = nullptr;
    KivoEnableSecurity();
    ASSERT_TRUE(WaitForCloses(2));
    // Nothing to log out of, and no logout request in the clear.
    ExpectPackets(sim.Journal(), {{0x0601, 8, 0}});
}

TEST_F(SecuredChannel, BlobStoreRoundTripIsSealed)
{
    // Full-size chunk requests (4016 bytes) still fit the sealed frame, and
    // the store's fixed-size replies come back sealed.
    Start();
    ASSERT_EQ(UsePassword(), KIVOERR_Success);
    KIVO::Channel wrapper(0);
    ASSERT_EQ(wrapper.status, KIVOERR_Success);
    std::vector<uint8_t> data(9000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 31 + 7);
    ASSERT_EQ(Zol::BLOB::Create(&wrapper, "agent", "sealed", nullptr, nullptr), 0u);
    ASSERT_EQ(Zol::BLOB::Write(&wrapper, "agent", "sealed", data.data(), data.size(), nullptr, nullptr), 0u);
    zrsrv::ByteBuffer out;
    ASSERT_EQ(Zol::BLOB::Read(&wrapper, "agent", "sealed", out, nullptr, nullptr), 0u);
    ASSERT_EQ(out.GetLength(), data.size());
    EXPECT_EQ(std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetLength()), data);
    for (const JournalEntry &p : Only(sim.Journal(), "packet")) {
        if ((p.command & 0x7FFF) == 0x011C) {
            EXPECT_EQ(p.flags & 1, 1);
            EXPECT_EQ(p.length, 4016 + 48);
        }
    }
    EXPECT_TRUE(Only(sim.Journal(), "unsealable").empty());
}

struct NoLogin
{
    const char *name;
    const char *state;
    int32_t status;
};

void PrintTo(const NoLogin &c, std::ostream *os) { *os << c.name; }

class WithoutCredentials : public SecuredSim, public ::testing::WithParamInterface<NoLogin>
{
};

TEST_P(WithoutCredentials, NegotiatedButNotLoggedIn)
{
    Start({GetParam().state});
    channel = NewChannel();
    EXPECT_EQ(Ask(channel), GetParam().status) << "no credentials stored at all";
    ASSERT_EQ(UseNone(), KIVOERR_Success);
    EXPECT_EQ(Ask(channel, 0x0102), GetParam().status) << "credentials of type None";
    uint8_t token[32];
    int32_t length = sizeof(token);
    EXPECT_EQ(KivoGetSessionKey(channel, token, &length), KIVOERR_NotSupported);

    const std::vector<JournalEntry> journal = sim.Journal();
    EXPECT_TRUE(Only(journal, "login").empty());
    EXPECT_FALSE(Only(journal, "key_agreement").empty());
    for (const JournalEntry &p : Only(journal, "packet"))
        if (p.sequence == 0x0101 || p.sequence == 0x0102) {
            EXPECT_EQ(p.length, 8 + 48) << "sealed with an all-zero token";
        }
}

INSTANTIATE_TEST_SUITE_P(SecurityState, WithoutCredentials,
                         ::testing::Values(NoLogin{"Optional", "security_state=3", KIVOERR_Success},
                                           NoLogin{"Required", "security_state=4", KIVOERR_AccessDenied}),
                         [](const ::testing::TestParamInfo<NoLogin> &info) { return std::string(info.param.name); });

TEST_F(SecuredChannel, LegacyGenerationSpeaksPlain)
{
    Start({"generation=4"});
    ASSERT_EQ(UsePassword(), KIVOERR_Success);
    EXPECT_EQ(KivoIsSecuritySupported(), 0);
    EXPECT_EQ(KivoHasCredentials(), 1);
    EXPECT_EQ(KivoVerifyCredentials(), KIVOERR_Success);
    channel = NewChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->bUsingSecurity, 0);
    ASSERT_EQ(Ask(channel), KIVOERR_Success);
    uint8_t token[32];
    int32_t length = sizeof(token);
    EXPECT_EQ(KivoGetSessionKey(channel, token, &length), KIVOERR_NotSupported);
    const std::vector<JournalEntry> journal = sim.Journal();
    ExpectPackets(journal, {{0xFF01, 8, 0}, {0x0101, 8, 0}});
    EXPECT_TRUE(Only(journal, "login").empty());
}

} // namespace
