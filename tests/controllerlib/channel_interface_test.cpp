// The host channel interface against the simulated controller: preparation,
// exchanges and their failures, resets, termination, and the status tables.
#include "channel/kivo.h"
#include "channel/kivochannel.h"
#include "channel/kivosec.h"
#include "runtime/debuglog.h"
#include "zolsimfixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using zolsimtest::JournalEntry;
using zolsimtest::ZolSim;

std::vector<uint8_t> Request(uint16_t sequence, uint16_t command = 0x0002, uint16_t size = 8, uint8_t service = 0)
{
    std::vector<uint8_t> packet((size & 0x3FFF) < 8 ? 8 : (size & 0x3FFF), 0);
    const KIVOHDR header = {size, sequence, command, service, 0};
    std::memcpy(packet.data(), &header, sizeof(header));
    return packet;
}

std::string Hex(const std::vector<uint8_t> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

uint16_t Field16(const uint8_t *p, int offset) { return static_cast<uint16_t>(p[offset] | p[offset + 1] << 8); }

std::vector<JournalEntry> Only(const std::vector<JournalEntry> &all, const std::string &event, int sequence = -1)
{
    std::vector<JournalEntry> out;
    for (const JournalEntry &e : all)
        if (e.event == event && (sequence < 0 || e.sequence == sequence))
            out.push_back(e);
    return out;
}

// Legacy generation throughout: these channels carry no security, so the
// journal holds only the packets the tests send.
class ChannelOnSim : public ::testing::Test
{
protected:
    void Start(const std::string &nodes = "0")
    {
        ASSERT_TRUE(sim.Start({nodes, {"generation=4"}})) << sim.LastError();
        KivoInitialize(nullptr);
        initialised = true;
        // The first secured-type channel would probe the controller's status
        // on a channel of its own; probe now so the tests see only theirs.
        KivoIsSecuritySupported();
        ASSERT_TRUE(sim.WaitForJournal([](const std::vector<JournalEntry> &j) {
            for (const JournalEntry &e : j)
                if (e.event == "close")
                    return true;
            return j.empty() || j.front().event != "open" || j.front().result != 0;
        }));
        ASSERT_TRUE(sim.ClearJournal());
    }
    void TearDown() override
    {
        if (channel)
            KivoClose(channel);
        if (initialised)
            KivoTerminate();
    }
    HCHANNEL NewChannel(uint32_t type = 0)
    {
        HCHANNEL made = nullptr;
        EXPECT_EQ(KivoCreateSpecial(&made, type), KIVOERR_Success);
        return made;
    }
    int32_t Exchange(HCHANNEL on, const std::vector<uint8_t> &request, std::vector<uint8_t> &response,
                     int32_t timeoutMs = 0)
    {
        return KivoPacketExchangeSpecifyTimeout(on, request.data(), response.data(),
                                                static_cast<int32_t>(response.size()), timeoutMs);
    }

    ZolSim sim;
    HCHANNEL channel = nullptr;
    bool initialised = false;
};

TEST_F(ChannelOnSim, FirstExchangePreparesAndTheSecondDoesNot)
{
    Start();
    channel = NewChannel();
    EXPECT_EQ(KivoNeedsReset(channel), 1) << "a new channel has no device yet";
    EXPECT_TRUE(Only(sim.Journal(), "open").empty()) << "creating a channel opens nothing";

    std::vector<uint8_t> reply(100);
    const std::vector<uint8_t> first = Request(0x0101), second = Request(0x0102);
    ASSERT_EQ(Exchange(channel, first, reply), KIVOERR_Success);
    EXPECT_EQ(Field16(reply.data(), 2), 0x0101);
    EXPECT_EQ(Field16(reply.data(), 4), 0x8002);
    EXPECT_EQ(reply[71], 4) << "generation byte";
    ASSERT_EQ(Exchange(channel, second, reply), KIVOERR_Success);
    EXPECT_EQ(Field16(reply.data(), 2), 0x0102);
    EXPECT_EQ(KivoNeedsReset(channel), 0);

    const std::vector<JournalEntry> journal = sim.Journal();
    const std::vector<JournalEntry> opens = Only(journal, "open");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].result, 0);
    const std::vector<JournalEntry> packets = Only(journal, "packet");
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].hex, Hex(first));
    EXPECT_EQ(packets[1].hex, Hex(second));
    for (const JournalEntry &p : packets) {
        EXPECT_EQ(p.length, 8);
        EXPECT_EQ(p.size, 8);
        EXPECT_EQ(p.command, 2);
        EXPECT_EQ(p.service, 0);
        EXPECT_EQ(p.flags, 0);
    }
}

TEST_F(ChannelOnSim, RequestSizeFieldIsCheckedBeforeAnythingIsWritten)
{
    Start();
    channel = NewChannel();
    std::vector<uint8_t> reply(100);
    struct
    {
        uint16_t size;
        int32_t status;
        int wireLength; // -1: nothing written
    } cases[] = {
        {7, KIVOERR_InvalidSize, -1},
        {4097, KIVOERR_InvalidSize, -1},
        {0xC010, KIVOERR_Success, 16}, // the top two bits do not count for sending
    };
    uint16_t sequence = 0x0200;
    for (const auto &c : cases) {
        ++sequence;
        std::vector<uint8_t> request = Request(sequence, 0x0FFF, c.size);
        request.resize(4200);
        EXPECT_EQ(Exchange(channel, request, reply), c.status) << std::hex << c.size;
        const std::vector<JournalEntry> sent = Only(sim.Journal(), "packet", sequence);
        if (c.wireLength < 0) {
            EXPECT_TRUE(sent.empty()) << std::hex << c.size;
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].length, c.wireLength);
            EXPECT_EQ(sent[0].size, c.size);
        }
    }
}

struct ReplyCase
{
    const char *name;
    std::vector<std::string> faults;
    size_t responseLength;
    int32_t timeoutMs;
    int32_t status;
    int replies; // replies the simulator sent to the request
};

TEST_F(ChannelOnSim, RepliesThatDoNotFitTheRequest)
{
    Start();
    const ReplyCase cases[] = {
        {"wrong sequence once is recovered", {R"({"kind":"wrong_sequence"})"}, 100, 0, KIVOERR_Success, 2},
        {"wrong sequence three times", {R"({"kind":"wrong_sequence","times":3})"}, 100, 0, EPROTO, 4},
        {"error reply", {R"({"kind":"error_reply","code":4294901761})"}, 100, 0, KIVOERR_CommandFailed, 1},
        {"access denied", {R"({"kind":"error_reply","code":4294901764})"}, 100, 0, KIVOERR_AccessDenied, 1},
        {"error reply of 8 bytes", {R"({"kind":"error_reply","code":4294901764})", R"({"kind":"truncate","length":8})"},
         100, 0, KIVOERR_CommandFailed, 1},
        {"runt", {R"({"kind":"runt","length":5})"}, 100, 0, EPROTO, 1},
        {"incomplete", {R"({"kind":"truncate","length":60})"}, 4096, 0, EPROTO, 1},
        {"longer than the buffer", {}, 50, 0, KIVOERR_BufferTooSmall, 1},
        {"no reply", {R"({"kind":"no_reply"})"}, 100, 1000, EAGAIN, 0},
    };
    uint16_t sequence = 0x0300;
    for (const ReplyCase &c : cases) {
        ++sequence;
        for (const std::string &fault : c.faults)
            ASSERT_TRUE(sim.Fault(fault)) << sim.LastError();
        HCHANNEL on = NewChannel();
        std::vector<uint8_t> reply(c.responseLength);
        EXPECT_EQ(Exchange(on, Request(sequence), reply, c.timeoutMs), c.status) << c.name;
        EXPECT_EQ(KivoNeedsReset(on), 0) << c.name << ": a bad reply leaves the channel as it was";
        const std::vector<JournalEntry> journal = sim.Journal();
        EXPECT_EQ(Only(journal, "packet", sequence).size(), 1u) << c.name;
        int replies = 0;
        for (const JournalEntry &e : Only(journal, "reply"))
            replies += e.toSequence == sequence;
        EXPECT_EQ(replies, c.replies) << c.name;
        EXPECT_EQ(KivoClose(on), KIVOERR_Success);
        ASSERT_TRUE(sim.Op("clear_faults")) << sim.LastError();
    }
}

TEST_F(ChannelOnSim, IoErrorNeedsAResetUnlessAutoReset)
{
    Start();
    channel = NewChannel();
    std::vector<uint8_t> reply(100);
    ASSERT_EQ(Exchange(channel, Request(0x0401), reply), KIVOERR_Success);

    ASSERT_TRUE(sim.Fault(R"({"kind":"close"})")) << sim.LastError();
    EXPECT_EQ(Exchange(channel, Request(0x0402), reply), KIVOERR_BrokenPipe);
    EXPECT_EQ(KivoNeedsReset(channel), 1);
    EXPECT_EQ(Exchange(channel, Request(0x0403), reply), KIVOERR_BrokenPipe);
    EXPECT_TRUE(Only(sim.Journal(), "packet", 0x0403).empty()) << "nothing is sent until the reset";

    EXPECT_EQ(KivoReset(channel), KIVOERR_Success);
    EXPECT_EQ(KivoNeedsReset(channel), 0);
    EXPECT_EQ(Exchange(channel, Request(0x0404), reply), KIVOERR_Success);
    EXPECT_EQ(Only(sim.Journal(), "open").size(), 2u);

    // With auto-reset the exchange re-prepares and sends once more itself.
    ASSERT_EQ(KivoSetAutoReset(channel, 1), KIVOERR_Success);
    uint32_t flag = 0;
    EXPECT_EQ(KivoGetAutoReset(channel, &flag), KIVOERR_Success);
    EXPECT_EQ(flag, 1u);
    ASSERT_TRUE(sim.Fault(R"({"kind":"close"})")) << sim.LastError();
    EXPECT_EQ(Exchange(channel, Request(0x0405), reply), KIVOERR_Success);
    EXPECT_EQ(Only(sim.Journal(), "packet", 0x0405).size(), 2u);
    EXPECT_EQ(Only(sim.Journal(), "open").size(), 3u);
}

// A forced reset on the only node: while the channel's old descriptor holds
// it every open is busy; once that descriptor is closed the node must open at
// the first try. Repeated, because the close and the next open reach the
// simulator as two events that it may see in either order.
TEST_F(ChannelOnSim, ForcedResetOnTheOnlyNodeReopensIt)
{
    Start();
    channel = NewChannel();
    std::vector<uint8_t> reply(100);
    ASSERT_EQ(Exchange(channel, Request(0x0451), reply), KIVOERR_Success);
    for (int round = 0; round < 40; ++round) {
        ASSERT_TRUE(sim.ClearJournal());
        ASSERT_EQ(KivoResetSpecial(channel, 1), KIVOERR_Success) << round;
        std::vector<int> results;
        for (const JournalEntry &e : Only(sim.Journal(), "open"))
            results.push_back(e.result);
        ASSERT_EQ(results, (std::vector<int>{EBUSY, EBUSY, EBUSY, EBUSY, EBUSY, 0})) << "round " << round;
    }
    EXPECT_EQ(Exchange(channel, Request(0x0452), reply), KIVOERR_Success);
}

TEST_F(ChannelOnSim, NodesThatCannotBeOpened)
{
    Start("0,1");
    std::vector<uint8_t> reply(100);

    ASSERT_TRUE(sim.Fault(R"({"kind":"busy","count":-1})")) << sim.LastError();
    channel = NewChannel();
    EXPECT_EQ(Exchange(channel, Request(0x0501), reply), ENOENT);
    const std::vector<JournalEntry> busy = Only(sim.Journal(), "open");
    EXPECT_EQ(busy.size(), 10u) << "five attempts over both nodes";
    for (const JournalEntry &e : busy)
        EXPECT_EQ(e.result, EBUSY);
    EXPECT_TRUE(Only(sim.Journal(), "packet").empty());

    ASSERT_TRUE(sim.Op("clear_faults"));
    ASSERT_TRUE(sim.ClearJournal());
    ASSERT_TRUE(sim.Fault(R"({"kind":"deny","count":-1})")) << sim.LastError();
    EXPECT_EQ(Exchange(channel, Request(0x0502), reply), KIVOERR_AccessDenied);
    EXPECT_EQ(Only(sim.Journal(), "open").size(), 1u) << "access denied is not tried again";
}

TEST_F(ChannelOnSim, NoDeviceNodeAtAll)
{
    Start("");
    channel = NewChannel();
    std::vector<uint8_t> reply(100);
    EXPECT_EQ(Exchange(channel, Request(0x0601), reply), ENODEV);
    EXPECT_EQ(KivoResetAndVerify(channel, 0), ENODEV);
}

TEST_F(ChannelOnSim, ResetAndVerifyAfterAControllerReset)
{
    Start();
    channel = NewChannel();
    std::vector<uint8_t> reply(100);
    ASSERT_EQ(Exchange(channel, Request(0x0701), reply), KIVOERR_Success);

    // The controller drops the channel and refuses the next twelve opens:
    // more than one reset attempt (two device creations of five) is needed.
    ASSERT_TRUE(sim.Op("reset", R"({"down":12})")) << sim.LastError();
    ASSERT_TRUE(sim.ClearJournal());
    // The limit is given in full: the default minute is only tens of real
    // milliseconds at the test time scale, which a busy machine's twelve
    // refused opens can outlast.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(KivoResetAndVerify(channel, 3600), KIVOERR_Success);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "waits go through the clock";

    const std::vector<JournalEntry> journal = sim.Journal();
    const std::vector<JournalEntry> opens = Only(journal, "open");
    ASSERT_EQ(opens.size(), 13u);
    EXPECT_EQ(opens.back().result, 0);
    const std::vector<JournalEntry> pings = Only(journal, "packet", 0xFFEE);
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_EQ(pings[0].hex, "1000eeffff0f00000000000000000000");
    EXPECT_EQ(Exchange(channel, Request(0x0702), reply), KIVOERR_Success);

    // A controller that never comes back: the time limit ends it.
    ASSERT_TRUE(sim.Op("reset", "{}")) << sim.LastError();
    ASSERT_TRUE(sim.Fault(R"({"kind":"fail_open","count":-1})")) << sim.LastError();
    EXPECT_EQ(KivoResetAndVerify(channel, 5), ETIMEDOUT);
}

TEST_F(ChannelOnSim, TerminateClosesChannelsLeftOpen)
{
    Start("0,1");
    HCHANNEL a = NewChannel(), b = NewChannel(2);
    std::vector<uint8_t> reply(100);
    ASSERT_EQ(Exchange(a, Request(0x0801), reply), KIVOERR_Success);
    ASSERT_EQ(Exchange(b, Request(0x0802), reply), KIVOERR_Success);

    KivoInitialize(nullptr); // a nested user: its terminate closes nothing
    KivoTerminate();
    EXPECT_TRUE(Only(sim.Journal(), "close").empty());

    KivoTerminate();
    initialised = false;
    EXPECT_TRUE(sim.WaitForJournal([](const std::vector<JournalEntry> &j) { return Only(j, "close").size() == 2; }))
        << "both devices closed";
    HCHANNEL late = nullptr;
    EXPECT_EQ(KivoCreate(&late), KIVOERR_NotReady);
    KivoTerminate(); // once too often: harmless
    KivoInitialize(nullptr);
    initialised = true;
    channel = NewChannel();
    EXPECT_EQ(Exchange(channel, Request(0x0803), reply), KIVOERR_Success);
}

TEST_F(ChannelOnSim, ArgumentChecks)
{
    std::vector<uint8_t> request = Request(1), reply(100);
    HCHANNEL none = nullptr;
    EXPECT_EQ(KivoCreate(&none), KIVOERR_NotReady);
    EXPECT_EQ(KivoPacketExchange(nullptr, request.data(), reply.data(), 100), KIVOERR_NotReady);
    EXPECT_EQ(KivoClose(nullptr), KIVOERR_InvalidParameter);

    Start();
    channel = NewChannel();
    CHANNEL forged;
    std::memset(&forged, 0, sizeof(forged));
    forged.Signature = KIVO_CHANNEL_FREED;
    struct
    {
        const char *name;
        HCHANNEL channel;
        const void *request;
        void *response;
        int32_t length;
        int32_t timeout;
    } cases[] = {
        {"null handle", nullptr, request.data(), reply.data(), 100, 0},
        {"bad signature", &forged, request.data(), reply.data(), 100, 0},
        {"null request", channel, nullptr, reply.data(), 100, 0},
        {"null response", channel, request.data(), nullptr, 100, 0},
        {"response under a header", channel, request.data(), reply.data(), 7, 0},
        {"negative timeout", channel, request.data(), reply.data(), 100, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KivoPacketExchangeSpecifyTimeout(c.channel, c.request, c.response, c.length, c.timeout),
                  KIVOERR_InvalidParameter)
            << c.name;
    EXPECT_EQ(KivoClose(&forged), KIVOERR_InvalidParameter);
    EXPECT_EQ(KivoCreateSpecial(nullptr, 0), KIVOERR_InvalidParameter);
    EXPECT_TRUE(Only(sim.Journal(), "open").empty());
}

TEST_F(ChannelOnSim, PlainSendReceiveAndSettings)
{
    Start();
    channel = NewChannel();
    const std::vector<uint8_t> request = Request(0x0901);
    ASSERT_EQ(KivoSend(channel, request.data()), KIVOERR_Success);
    std::vector<uint8_t> reply(100);
    ASSERT_EQ(KivoRecv(channel, reply.data(), 100), KIVOERR_Success);
    EXPECT_EQ(Field16(reply.data(), 0), 100);
    EXPECT_EQ(Field16(reply.data(), 2), 0x0901);
    ASSERT_EQ(KivoSend(channel, request.data()), KIVOERR_Success);
    EXPECT_EQ(KivoRecv(channel, reply.data(), 50), KIVOERR_BufferTooSmall);
    EXPECT_EQ(KivoRecv(channel, reply.data(), 7), KIVOERR_InvalidParameter);

    uint8_t key[32];
    int32_t keyLength = sizeof(key);
    EXPECT_EQ(KivoGetSessionKey(channel, key, &keyLength), KIVOERR_NotSupported) << "no security on this channel";

    uint32_t ms = 0;
    EXPECT_EQ(KivoGetDefaultRecvTimeout(&ms), KIVOERR_Success);
    EXPECT_EQ(ms, 60000u);
    EXPECT_EQ(KivoSetDefaultRecvTimeout(0), KIVOERR_InvalidParameter);
    EXPECT_EQ(KivoSetDefaultRecvTimeout(5000), KIVOERR_Success);
    HCHANNEL later = NewChannel();
    EXPECT_EQ(KivoGetRecvTimeout(later, &ms), KIVOERR_Success);
    EXPECT_EQ(ms, 5000u);
    EXPECT_EQ(KivoSetRecvTimeout(channel, -1), KIVOERR_InvalidParameter);
    EXPECT_EQ(KivoSetRecvTimeout(channel, 0), KIVOERR_Success);
    EXPECT_EQ(KivoGetRecvTimeout(channel, &ms), KIVOERR_Success);
    EXPECT_EQ(ms, 5000u);
    EXPECT_EQ(KivoClose(later), KIVOERR_Success);
    // The default is the library's for the process: later tests start from
    // the one it had (a terminated library keeps it and refuses a change).
    EXPECT_EQ(KivoSetDefaultRecvTimeout(60000), KIVOERR_Success);
}

// ---- debug log -------------------------------------------------------------

// The entries of the library debug log without their time stamps.
std::set<std::string> LogEntries(const std::string &path)
{
    std::set<std::string> entries;
    std::ifstream in(path);
    const std::regex stamp("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)");
    std::smatch m;
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, m, stamp))
            entries.insert(m[1]);
    return entries;
}

TEST_F(ChannelOnSim, TraceAndFailureLinesReachTheDebugLog)
{
    Start();
    const std::string log = sim.Root() + "/channel.log";
    setenv("ZRVDEBUGLOG", log.c_str(), 1);
    DebugLogReset();
    DebugLogInit(nullptr, nullptr, nullptr); // as a host program does: the variable only names the file

    HCHANNEL on = nullptr;
    ASSERT_EQ(KivoCreate(&on), KIVOERR_Success);
    uint32_t value = 0;
    KivoNeedsReset(on);
    KivoGetDefaultRecvTimeout(&value);
    KivoSetDefaultRecvTimeout(60000);
    KivoGetRecvTimeout(on, &value);
    KivoSetRecvTimeout(on, 0);
    KivoGetAutoReset(on, &value);
    KivoSetAutoReset(on, 0);
    KivoSetAbortEvent(on, nullptr);
    KivoSetInitCallback(on, nullptr, nullptr);
    TranslateErrorCode(0);
    std::vector<uint8_t> reply(100);
    ASSERT_TRUE(sim.Fault(R"({"kind":"wrong_sequence"})")) << sim.LastError();
    std::vector<uint8_t> request = Request(0x0461);
    EXPECT_EQ(KivoPacketExchange(on, request.data(), reply.data(), 100), KIVOERR_Success);
    ASSERT_TRUE(sim.Fault(R"({"kind":"runt","length":5})")) << sim.LastError();
    EXPECT_EQ(Exchange(on, Request(0x0462), reply), EPROTO);
    EXPECT_EQ(Exchange(on, Request(0x0463), reply, -1), KIVOERR_InvalidParameter);
    EXPECT_EQ(KivoPacketExchange(on, request.data(), reply.data(), 7), KIVOERR_InvalidParameter);
    ASSERT_TRUE(sim.Fault(R"({"kind":"close"})")) << sim.LastError();
    EXPECT_EQ(Exchange(on, Request(0x0464), reply), KIVOERR_BrokenPipe);
    EXPECT_EQ(Exchange(on, Request(0x0465), reply), KIVOERR_BrokenPipe);
    EXPECT_EQ(KivoSend(on, request.data()), KIVOERR_BrokenPipe);
    EXPECT_EQ(KivoRecv(on, reply.data(), 100), KIVOERR_BrokenPipe);
    EXPECT_EQ(KivoReset(on), KIVOERR_Success);
    EXPECT_EQ(KivoPing(on), KIVOERR_Success);
    EXPECT_EQ(KivoClose(nullptr), KIVOERR_InvalidParameter);
    EXPECT_EQ(KivoClose(on), KIVOERR_Success);
    KivoTerminate();
    KivoTerminate(); // once too often
    initialised = false;

    const std::set<std::string> entries = LogEntries(log);
    DebugLogReset();
    unsetenv("ZRVDEBUGLOG");
    const char *const traced[] = {
        "KivoCreate", "KivoCreateSpecial", "KivoNeedsReset", "KivoGetDefaultRecvTimeout",
        "KivoSetDefaultRecvTimeout", "KivoGetRecvTimeout", "KivoSetRecvTimeout", "KivoGetAutoReset",
        "KivoSetAutoReset", "KivoSetAbortEvent", "KivoSetInitCallback", "TranslateErrorCode",
        "KivoPacketExchange", "KivoPacketExchangeSpecifyTimeout", "KivoSend", "KivoRecv",
        "KivoRecvSpecifyTimeout", "KivoReset", "KivoResetSpecial", "KivoPing", "KivoClose", "KivoTerminate",
    };
    for (const char *name : traced) {
        EXPECT_EQ(entries.count(std::string(name) + ": start"), 1u) << name;
        EXPECT_EQ(entries.count(std::string(name) + ": end"), 1u) << name;
    }
    const char *const quoted[] = {
        "Sequence number mismatch (Sent=0461, Recv=0462)",
        "Runt packet (Size=5)",
        "ResponseBufferLength < sizeof(KIVOHDR)",
        "Channel needs to be reset, returning 32",
        "Channel needs to be reset, returning KIVOERR_BrokenPipe (32)",
        "KivoClose: Invalid HCHANNEL: (nil), returning 22",
        "KivoTerminate: Negative init count!",
    };
    for (const char *line : quoted)
        EXPECT_EQ(entries.count(line), 1u) << line;
}

// ---- preparation hook ------------------------------------------------------

struct CallbackScript
{
    int32_t result = 0;
    int calls = 0;
    int32_t resetFromInside = -1;
    int32_t exchangeFromInside = -1;
};

int32_t Callback(HCHANNEL channel, void *context)
{
    CallbackScript *script = static_cast<CallbackScript *>(context);
    ++script->calls;
    script->resetFromInside = KivoReset(channel);
    std::vector<uint8_t> request = Request(0x0AAA), reply(100);
    script->exchangeFromInside =
        KivoPacketExchange(channel, request.data(), reply.data(), static_cast<int32_t>(reply.size()));
    return script->result;
}

TEST_F(ChannelOnSim, InitCallbackRunsInsidePreparation)
{
    Start();
    struct
    {
        int32_t result;
        int32_t status;
    } cases[] = {{KIVOERR_Success, KIVOERR_Success},
                 {KIVOERR_AccessDenied, KIVOERR_AccessDenied},
                 {KIVOERR_GeneralFailure, KIVOERR_BrokenPipe}};
    for (const auto &c : cases) {
        ASSERT_TRUE(sim.ClearJournal());
        CallbackScript script;
        script.result = c.result;
        HCHANNEL on = NewChannel();
        ASSERT_EQ(KivoSetInitCallback(on, Callback, &script), KIVOERR_Success);
        std::vector<uint8_t> reply(100);
        EXPECT_EQ(Exchange(on, Request(0x0A01), reply), c.status) << c.result;
        EXPECT_EQ(script.calls, 1);
        EXPECT_EQ(script.resetFromInside, KIVOERR_InvalidParameter) << "no reset during preparation";
        EXPECT_EQ(script.exchangeFromInside, KIVOERR_Success);
        const std::vector<JournalEntry> journal = sim.Journal();
        const std::vector<JournalEntry> packets = Only(journal, "packet");
        ASSERT_FALSE(packets.empty());
        EXPECT_EQ(packets[0].sequence, 0x0AAA) << "the hook's packet goes first";
        if (c.status == KIVOERR_Success) {
            ASSERT_EQ(packets.size(), 2u);
            EXPECT_EQ(packets[1].sequence, 0x0A01);
        } else {
            EXPECT_EQ(packets.size(), 1u);
            EXPECT_TRUE(sim.WaitForJournal(
                [](const std::vector<JournalEntry> &j) { return Only(j, "close").size() == 1; }))
                << "a failed preparation closes the device";
        }
        EXPECT_EQ(KivoClose(on), KIVOERR_Success);
    }
}

// A second thread must wait for a channel's preparation to end instead of
// slipping its packet onto the device in between.
std::atomic<bool> g_inCallback{false};

int32_t SlowCallback(HCHANNEL channel, void *)
{
    g_inCallback = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<uint8_t> request = Request(0x0BBB), reply(100);
    return KivoPacketExchange(channel, request.data(), reply.data(), static_cast<int32_t>(reply.size()));
}

TEST_F(ChannelOnSim, NoOtherThreadInterleavesDuringPreparation)
{
    Start();
    // A repeat in the same process starts from a callback not yet entered.
    g_inCallback = false;
    channel = NewChannel();
    ASSERT_EQ(KivoSetInitCallback(channel, SlowCallback, nullptr), KIVOERR_Success);
    int32_t firstStatus = -1, secondStatus = -1;
    std::thread first([&] {
        std::vector<uint8_t> reply(100);
        firstStatus = Exchange(channel, Request(0x0B01), reply);
    });
    while (!g_inCallback)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread second([&] {
        std::vector<uint8_t> reply(100);
        secondStatus = Exchange(channel, Request(0x0B02), reply);
    });
    first.join();
    second.join();
    EXPECT_EQ(firstStatus, KIVOERR_Success);
    EXPECT_EQ(secondStatus, KIVOERR_Success);
    std::vector<int> order;
    for (const JournalEntry &e : Only(sim.Journal(), "packet"))
        order.push_back(e.sequence);
    EXPECT_EQ(order, (std::vector<int>{0x0BBB, 0x0B01, 0x0B02}));
}

// ---- wrapper ---------------------------------------------------------------

TEST_F(ChannelOnSim, WrapperOwnsOnlyWhatItCreated)
{
    Start();
    {
        KIVO::Channel owned(0);
        EXPECT_EQ(owned.status, KIVOERR_Success);
        ASSERT_NE(owned.hChannel, nullptr);
        EXPECT_TRUE(owned.closeTheHandle);
        EXPECT_EQ(owned.Create(2), KIVOERR_Success) << "re-creating closes the old channel first";
        EXPECT_NE(owned.hChannel, nullptr);
        EXPECT_EQ(owned.Close(), KIVOERR_Success);
        EXPECT_EQ(owned.hChannel, nullptr);
        EXPECT_EQ(owned.Close(), KIVOERR_Success);
    }
    channel = NewChannel();
    KIVO::Channel borrowed(0);
    borrowed.Close();
    borrowed.hChannel = channel;
    borrowed.closeTheHandle = false;
    EXPECT_EQ(borrowed.Create(0), KIVOERR_NotSupported);
    EXPECT_EQ(borrowed.hChannel, channel);
    EXPECT_EQ(borrowed.Close(), KIVOERR_NotSupported);
    EXPECT_EQ(borrowed.hChannel, channel);
    borrowed.hChannel = nullptr; // the test closes it
}

// ---- tables ----------------------------------------------------------------

TEST(ChannelStatusTables, DeviceStatusTranslation)
{
    const int32_t expected[42] = {0,  19, 19, 12, 5, 22, 22, 12,  12, 12, 12, 22, 2, 2,  12, 12, 12, 12, 12, 5,  16,
                                  11, 5,  5,  13, 32, 5, 5,  5,  5,  5,  95, 5, 5, 110, 5,  32, 5,  32, 22, 5,  5};
    for (uint32_t status = 0; status < 42; ++status)
        EXPECT_EQ(KivoDeviceStatusToChannelStatus(status), expected[status]) << status;
    for (uint32_t status : {42u, 100u, 0xFFFFFFFFu})
        EXPECT_EQ(KivoDeviceStatusToChannelStatus(status), 5) << status;
}

TEST(ChannelStatusTables, ReturnCodeTranslation)
{
    const struct
    {
        ZRSRV_RC rc;
        int32_t status;
    } cases[] = {{0, 0},   {-2, 22},  {-14, 22}, {-15, 71}, {-16, 71}, {-4, 95},
                 {-31, 84}, {-8, 13}, {-1, 5},   {1, 5},    {-30, 5},  {-68, 5}};
    for (const auto &c : cases)
        EXPECT_EQ(TranslateErrorCode(c.rc), c.status) << c.rc;
}

} // namespace
