// Controller command objects and the Zol:: queries against the simulated
// controller.
#include "../../controllerlib/commands/command.h"
#include "../../controllerlib/commands/wirebytes.h"
#include "../../controllerlib/commands/zol.h"
#include "commandfixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using zolsimtest::CommandTest;
using zolsimtest::JournalEntry;

const int CMD_STATUS = 0x0002;
const int CMD_LEGACY_FLASH = 0x0050;
const int CMD_PING = 0x0FFF;
const int CMD_BLOB = 0x011C;
const int CMD_OEM = 0x0129;

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + 7) % 256);
    return s;
}

TEST_F(CommandTest, SequenceNumbersStartAtOneAndSkipTheReservedValues)
{
    // Every test starts with the counter of a fresh process, so this status
    // command is the process's first.
    YOLF::CMD::GetStatus first(channel);
    ASSERT_EQ(first.transactionStatus, 0);
    // Run the counter up to 0xFFFD; the next two commands take 0xFFFE and
    // then, skipping 0xFFFF and 0, 1.
    while (YOLF::COMMAND::NextSequence() != 0xFFFD) {
    }
    YOLF::CMD::GetStatus second(channel);
    YOLF::CMD::GetStatus third(channel);
    ASSERT_TRUE(third.Execute(0));

    // The channel's own packets carry fixed numbers of their own (a secured
    // channel asks for the status while it is prepared); only the
    // commands' count here.
    std::vector<int> sequences;
    for (const JournalEntry &e : Packets(CMD_STATUS))
        if (e.sequence < 0xFF01 || e.sequence > 0xFF07)
            sequences.push_back(e.sequence);
    EXPECT_EQ(sequences, (std::vector<int>{1, 0xFFFE, 1, 2}));
}

TEST_F(CommandTest, ExecuteRefusesBadArgumentsBeforeTheChannel)
{
    YOLF::CMD::GetStatus status(nullptr);
    EXPECT_FALSE(status.Execute(channel, -1));
    EXPECT_EQ(status.transactionStatus, KIVOERR_InvalidParameter);
    EXPECT_EQ(YOLF::GetRetCode(status), 65535u);
    EXPECT_FALSE(status.Execute(0)) << "the object was built without a channel";
    EXPECT_EQ(status.transactionStatus, KIVOERR_InvalidParameter);

    KIVO::Channel closed(0);
    closed.Close();
    EXPECT_FALSE(status.Execute(&closed, 0));
    EXPECT_EQ(status.transactionStatus, KIVOERR_NotReady);
    EXPECT_TRUE(Packets(CMD_STATUS).empty());
}

TEST_F(CommandTest, ReturnCodesOfTheStatusWords)
{
    struct Case {
        const char *fault;
        YOLF::ReturnCode expected;
    } cases[] = {
        {nullptr, 0},
        {R"({"kind":"status_word","word":100})", 1},
        {R"({"kind":"status_word","word":101})", 6},
        {R"({"kind":"status_word","word":150})", 150},
        {R"({"kind":"status_word","word":200})", 0},
        {R"({"kind":"status_word","word":255})", 55},
        {R"({"kind":"error_reply","command":80})", 65535},
    };
    for (const Case &c : cases) {
        if (c.fault) {
            ASSERT_TRUE(Op("fault", c.fault));
        }
        YOLF::CMD::LegacyFlash flash(channel);
        YOLF::Wire::PutU32(flash.request, 8, 4);
        const bool ok = flash.Execute(0);
        EXPECT_EQ(ok, c.fault == nullptr) << (c.fault ? c.fault : "none");
        EXPECT_EQ(YOLF::GetRetCode(flash), c.expected) << (c.fault ? c.fault : "none");
    }
    // A status word is not a transport failure: nothing was retried.
    EXPECT_EQ(Packets(CMD_LEGACY_FLASH).size(), 7u);
    EXPECT_TRUE(Packets(CMD_PING).empty());
}

TEST_F(CommandTest, FirmwareVersionTextsAndNumbers)
{
    struct Case {
        const char *settings;
        const char *text;
        uint32_t packed;
    } cases[] = {
        {R"({"firmware_date":"2020-05-13"})", "Zol 5 version 2.30 (05/13/2020)", 0x05021E00},
        {R"({"firmware_date":""})", "Zol 5 version 2.30", 0x05021E00},
        {R"({"generation":6,"firmware_major":3,"firmware_minor":5,"firmware_date":"2031-12-01"})",
         "Zol 6 version 3.05 (12/01/2031)", 0x06030500},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(Op("set", c.settings));
        EXPECT_STREQ(Zol::GetFirmwareVersionString(channel).GetText(), c.text);
        EXPECT_EQ(Zol::GetPackedFirmwareVersion(channel), c.packed) << c.text;
    }
    Zol::FirmwareVersion version = {};
    ASSERT_TRUE(Zol::GetFirmwareVersion(channel, version));
    EXPECT_EQ(version.generation, 6u);
    EXPECT_EQ(version.year, 2031u);
    EXPECT_EQ(version.month, 12u);
    EXPECT_EQ(version.day, 1u);

    ASSERT_TRUE(Op("fault", R"({"kind":"error_reply","command":2})"));
    EXPECT_STREQ(Zol::GetFirmwareVersionString(channel).GetText(), "");
    ASSERT_TRUE(Op("fault", R"({"kind":"error_reply","command":2})"));
    EXPECT_EQ(Zol::GetPackedFirmwareVersion(channel), 0u);
}

TEST_F(CommandTest, SecurityStateAndTheCachedGeneration)
{
    ASSERT_TRUE(Op("set", R"({"generation":4,"security_state":1})"));
    EXPECT_EQ(Zol::GetSecurityState(channel), 3u) << "generation 4 is always state 3";
    ASSERT_TRUE(Op("set", R"({"generation":5,"security_state":1})"));
    EXPECT_EQ(Zol::GetSecurityState(channel), 1u);
    ASSERT_TRUE(Op("fault", R"({"kind":"error_reply","command":2})"));
    EXPECT_EQ(Zol::GetSecurityState(channel), 0u);

    // The first generation read is kept for the process: it is never asked
    // again, whatever channel is given.
    const size_t before = Packets(CMD_STATUS).size();
    EXPECT_EQ(Zol::GetGeneration(channel), 5u);
    ASSERT_TRUE(Op("set", R"({"generation":7})"));
    EXPECT_EQ(Zol::GetGeneration(channel), 5u);
    EXPECT_EQ(Zol::GetGeneration(nullptr), 5u);
    EXPECT_LE(Packets(CMD_STATUS).size(), before + 1);
}

TEST_F(CommandTest, OwnChannelForANullWrapper)
{
    ASSERT_TRUE(Op("set", R"({"firmware_date":""})"));
    EXPECT_STREQ(Zol::GetFirmwareVersionString(nullptr).GetText(), "Zol 5 version 2.30");
    // The call's own channel was opened on a second node or after ours, and
    // closed again.
    EXPECT_TRUE(sim.WaitForJournal([](const std::vector<JournalEntry> &j) {
        int opens = 0, closes = 0;
        for (const JournalEntry &e : j) {
            opens += e.event == "open" && e.result == 0;
            closes += e.event == "close";
        }
        return opens >= 1 && closes >= 1;
    }));
}

TEST_F(CommandTest, TransportFailureIsRetriedOnceAfterAResetWithANewSequence)
{
    // The controller drops the channel instead of answering.
    YOLF::CMD::LegacyFlash flash(channel);
    YOLF::Wire::PutU32(flash.request, 8, 4);
    ASSERT_TRUE(Op("fault", R"({"kind":"close","command":80})"));
    EXPECT_TRUE(flash.Execute(0));
    EXPECT_EQ(YOLF::GetRetCode(flash), 0u);
    const std::vector<JournalEntry> sent = Packets(CMD_LEGACY_FLASH);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].sequence, sent[1].sequence);
    EXPECT_FALSE(Packets(CMD_PING).empty()) << "the reset was verified with a ping";

    // The file repository command is never retried.
    ASSERT_TRUE(Op("fault", R"({"kind":"close","command":297})"));
    YOLF::CMD::GetOEM oem(channel);
    YOLF::Wire::PutU32(oem.request, 8, 7);
    EXPECT_FALSE(oem.Execute(0));
    EXPECT_NE(oem.transactionStatus, 0);
    EXPECT_EQ(Packets(CMD_OEM).size(), 1u);
}

TEST_F(CommandTest, FailedResetKeepsTheStatusOfTheFailedExchange)
{
    // No reply, then the reset finds the device node refusing to open: the
    // command reports the exchange's failure, the wrapper the reset's.
    YOLF::CMD::LegacyFlash flash(channel);
    YOLF::Wire::PutU32(flash.request, 8, 4);
    ASSERT_TRUE(flash.Execute(0)) << "the channel is open before the faults";
    ASSERT_TRUE(sim.ClearJournal());
    ASSERT_TRUE(Op("fault", R"({"kind":"no_reply","command":80})"));
    ASSERT_TRUE(Op("fault", R"({"kind":"deny","count":-1})"));
    EXPECT_FALSE(flash.Execute(0));
    EXPECT_EQ(channel->status, KIVOERR_AccessDenied);
    EXPECT_EQ(flash.transactionStatus, EAGAIN) << "the receive time-out, not the reset's status";
    EXPECT_EQ(Packets(CMD_LEGACY_FLASH).size(), 1u);
    EXPECT_EQ(YOLF::GetRetCode(flash), 65535u);
}

TEST_F(CommandTest, PassString)
{
    EXPECT_STREQ(Zol::GetPassString(channel).GetText(), "ZOL-PASS-0001");
    // A text that fills the reply without its NUL ends with the reply.
    const std::string full(123, 'p');
    ASSERT_TRUE(Op("set_pass_string", "{\"pass_string\":\"" + full + "x\"}"));
    EXPECT_EQ(std::string(Zol::GetPassString(channel).GetText()), full);
    ASSERT_TRUE(Op("fault", R"({"kind":"status_word","word":201})"));
    EXPECT_STREQ(Zol::GetPassString(channel).GetText(), "");
    // A reply cut before the text is a failure, not an empty success.
    ASSERT_TRUE(Op("fault", R"({"kind":"short_reply","length":60})"));
    EXPECT_STREQ(Zol::GetPassString(channel).GetText(), "");
}

class RepositoryTest : public CommandTest
{
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        repo = sim.StateDir() + "/repository";
        // The library puts the root in front of paths outside it.
        local = sim.Root() + "/copy.bin";
    }

    std::vector<std::string> Chunks()
    {
        std::vector<std::string> chunks;
        for (const zolsimtest::Event &e : Events("repository"))
            chunks.push_back(e.at("op") + (e.count("count") ? ":" + e.at("count") : ""));
        return chunks;
    }

    std::string repo;
    std::string local;
};

TEST_F(RepositoryTest, FileTransferredIdenticalInChunks)
{
    struct Case {
        size_t size;
        std::vector<std::string> chunks;
    } cases[] = {
        {4096, {"chunk:2048", "chunk:2048", "chunk:0"}},
        {5000, {"chunk:2048", "chunk:2048", "chunk:904"}},
        {10, {"chunk:10"}},
    };
    for (const Case &c : cases) {
        const std::string content = Pattern(c.size);
        WriteAll(repo + "/fw.bin", content);
        ASSERT_TRUE(sim.ClearJournal());
        EXPECT_FALSE(Zol::GetFileFromRepo(channel, "fw.bin", local.c_str())) << c.size;
        EXPECT_TRUE(ReadAll(local) == content) << c.size;
        EXPECT_EQ(Chunks(), c.chunks) << c.size;
    }
}

TEST_F(RepositoryTest, NotReadyAnswersAreWaitedForWithinABound)
{
    WriteAll(repo + "/fw.bin", Pattern(100));
    ASSERT_TRUE(Op("fault", R"({"kind":"repo_not_ready","count":3})"));
    EXPECT_FALSE(Zol::GetFileFromRepo(channel, "fw.bin", local.c_str()));
    EXPECT_TRUE(ReadAll(local) == Pattern(100));

    ASSERT_TRUE(Op("fault", R"({"kind":"repo_not_ready","count":-1})"));
    EXPECT_TRUE(Zol::GetFileFromRepo(channel, "fw.bin", local.c_str()));
    EXPECT_EQ(Packets(CMD_OEM).size(), 1u + 3u + static_cast<size_t>(Zol::REPOSITORY_NOT_READY_ATTEMPTS) + 1u)
        << "the first copy, three empty answers, the bounded wait and the reset";
}

TEST_F(RepositoryTest, FailuresEndWithATransferReset)
{
    WriteAll(repo + "/fw.bin", Pattern(3000));
    WriteAll(sim.Dir() + "/outside.bin", "secret");
    struct Case {
        const char *name;
        const char *file;
        const char *fault;
        std::string localPath;
    } cases[] = {
        {"missing file", "none.bin", nullptr, local},
        {"parent directory", "../../outside.bin", nullptr, local},
        {"absolute name", "/etc/passwd", nullptr, local},
        {"chunk count above the chunk", "fw.bin", R"({"kind":"repo_overcount","count":2049})", local},
        {"reply shorter than its data", "fw.bin", R"({"kind":"short_reply","length":100})", local},
        {"status word", "fw.bin", R"({"kind":"status_word","word":204})", local},
        {"local file cannot be made", "fw.bin", nullptr, sim.Root() + "/no/such/dir/copy.bin"},
    };
    for (const Case &c : cases) {
        std::remove(local.c_str());
        ASSERT_TRUE(sim.ClearJournal());
        if (c.fault) {
            ASSERT_TRUE(Op("fault", c.fault));
        }
        EXPECT_TRUE(Zol::GetFileFromRepo(channel, c.file, c.localPath.c_str())) << c.name;
        const std::vector<std::string> chunks = Chunks();
        ASSERT_FALSE(chunks.empty()) << c.name;
        EXPECT_EQ(chunks.back(), "reset") << c.name;
        struct stat info;
        EXPECT_NE(stat(local.c_str(), &info), 0) << c.name << ": no local file before a sound first answer";
    }

    // A name longer than the field would name another file: refused unsent.
    ASSERT_TRUE(sim.ClearJournal());
    EXPECT_TRUE(Zol::GetFileFromRepo(channel, std::string(128, 'n').c_str(), local.c_str()));
    EXPECT_TRUE(Packets(CMD_OEM).empty());
}

} // namespace
