// The health log's file and directory calls against the simulated
// controller: each request byte for byte, what is copied back from a reply,
// and the calls refused before anything is sent.
#include "healthlog_testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace healthlogtest;

namespace {

const uint32_t FILE_GROUP = 1;

struct FileRow
{
    const char *name;
    std::function<int64_t()> call;
    const char *function;
    uint32_t number;
    Fields fields;
    int64_t result;
};

std::string Name(const QuilletDirEntry &entry) { return std::string(entry.name, entry.nameLength); }

class FileRequests : public testing::TestWithParam<Transport>
{
};

TEST_P(FileRequests, ReachTheControllerByteForByte)
{
    HealthLogPeer peer;
    peer.Start(GetParam());
    ASSERT_TRUE(peer.sim.Op("healthlog_file", R"({"name":"logs/a.txt","text":"hello world"})"));
    ASSERT_TRUE(peer.sim.ClearJournal());

    char text[1000] = {0};
    static const Bytes data = Pattern(600, 9);
    QuilletDirEntry entry;
    std::vector<std::string> listed;
    const std::string dir50(50, 'd'), dir70(70, 'd');
    const std::vector<FileRow> script = {
        {"open for reading", [] { return OpenQuilletFile("logs/a.txt", "r"); }, "OpenQuilletFile", 1,
         {{24, Nul("logs/a.txt")}, {60, Nul("r")}}, 1},
        {"a read of 1000 bytes asks for 512", [&] { return ReadQuilletFile(1, text, 1000); }, "ReadQuilletFile", 3,
         {{20, U32(1)}, {68, U32(512)}}, 11},
        {"seek from the start", [] { return SeekQuilletFile(1, 6, 0); }, "SeekQuilletFile", 5,
         {{20, U32(1)}, {72, U32(6)}, {76, U32(0)}}, 6},
        {"a short read", [&] { return ReadQuilletFile(1, text + 20, 3); }, "ReadQuilletFile", 3,
         {{20, U32(1)}, {68, U32(3)}}, 3},
        {"close", [] { return CloseQuilletFile(1); }, "CloseQuilletFile", 2, {{20, U32(1)}}, 0},
        {"open for writing", [] { return OpenQuilletFile("new.bin", "w"); }, "OpenQuilletFile", 1,
         {{24, Nul("new.bin")}, {60, Nul("w")}}, 2},
        {"a write of 600 bytes sends 512", [] { return WriteQuilletFile(2, data.data(), 600); }, "WriteQuilletFile", 4,
         {{20, U32(2)}, {68, U32(512)}, {80, Bytes(data.begin(), data.begin() + 512)}}, 512},
        {"size", [] { return GetQuilletFileSize("new.bin"); }, "GetQuilletFileSize", 11, {{24, Nul("new.bin")}}, 512},
        {"delete", [] { return DeleteQuilletFile("new.bin"); }, "DeleteQuilletFile", 6, {{24, Nul("new.bin")}}, 0},
        {"size of a file that is gone", [] { return GetQuilletFileSize("new.bin"); }, "GetQuilletFileSize", 11,
         {{24, Nul("new.bin")}}, -1},
        {"open a directory", [] { return OpenQuilletDir("logs"); }, "OpenQuilletDir", 7, {{16, Nul("logs")}}, 3},
        {"read its entry", [&] { return ReadQuilletDir(3, &entry) == 0 ? (listed.push_back(Name(entry)), 0) : -9; },
         "ReadQuilletDir", 8, {{80, U32(3)}}, 0},
        {"past the last entry", [&] { return ReadQuilletDir(3, &entry); }, "ReadQuilletDir", 8, {{80, U32(3)}}, -3},
        {"rewind", [] { return RewindQuilletDir(3); }, "RewindQuilletDir", 12, {{80, U32(3)}}, 0},
        {"the entry again", [&] { return ReadQuilletDir(3, &entry) == 0 ? (listed.push_back(Name(entry)), 0) : -9; },
         "ReadQuilletDir", 8, {{80, U32(3)}}, 0},
        {"close the directory", [] { return CloseQuilletDir(3); }, "CloseQuilletDir", 9, {{80, U32(3)}}, 0},
        {"change directory", [] { return ChangeQuilletDir("logs"); }, "ChangeQuilletDir", 10, {{16, Nul("logs")}}, 0},
        {"a name relative to it", [] { return OpenQuilletFile("a.txt", "r"); }, "OpenQuilletFile", 1,
         {{24, Nul("a.txt")}, {60, Nul("r")}}, 4},
        {"a mode over 7 characters is cut", [] { return OpenQuilletFile("b", "rwxrwxrwx"); }, "OpenQuilletFile", 1,
         {{24, Nul("b")}, {60, Nul("rwxrwxr")}}, -1},
        {"a directory name of 50 characters is sent whole", [&] { return OpenQuilletDir(dir50.c_str()); },
         "OpenQuilletDir", 7, {{16, Nul(dir50)}}, 0},
        {"one of 70 is cut to 63", [&] { return OpenQuilletDir(dir70.c_str()); }, "OpenQuilletDir", 7,
         {{16, Nul(std::string(63, 'd'))}}, 0},
    };
    for (const FileRow &row : script)
        EXPECT_EQ(row.call(), row.result) << row.name;
    EXPECT_EQ(std::string(text, 11), "hello world");
    EXPECT_EQ(std::string(text + 20, 3), "wor");
    EXPECT_EQ(listed, std::vector<std::string>({"a.txt", "a.txt"}));

    const std::vector<healthlogtest::Request> requests = healthlogtest::Requests(peer.sim);
    ASSERT_EQ(requests.size(), script.size());
    for (size_t i = 0; i < script.size(); ++i) {
        const FileRow &row = script[i];
        EXPECT_EQ(requests[i].function, row.function) << row.name;
        EXPECT_EQ(requests[i].bytes, Expected(static_cast<uint16_t>(i + 1), FILE_GROUP, row.number, row.fields))
            << row.name;
        if (GetParam() == Transport::Https) {
            EXPECT_EQ(requests[i].funcType, row.function) << row.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, FileRequests, testing::Values(Transport::HostChannel, Transport::Https),
                         [](const testing::TestParamInfo<Transport> &info) {
                             return std::string(info.param == Transport::HostChannel ? "HostChannel" : "Https");
                         });

TEST(FileReplies, ReadsCopyNoMoreThanAskedNorThanTheReplyHolds)
{
    HealthLogPeer peer;
    peer.Start(Transport::HostChannel);
    ASSERT_TRUE(peer.sim.Op("healthlog_file", R"({"name":"f","text":"0123456789"})"));
    const int32_t handle = OpenQuilletFile("f", "r");
    ASSERT_GT(handle, 0);

    struct Row
    {
        const char *name;
        uint32_t claimed; // the byte count the reply claims
        uint32_t asked;
        int64_t result;
    };
    const Row rows[] = {
        {"a count over the request", 4000, 8, 8},
        {"a count over the reply's data field", 4000, 1000, 512},
        {"a count under the request", 2, 8, 2},
    };
    for (const Row &row : rows) {
        ASSERT_TRUE(peer.sim.Op("fault", R"({"kind":"healthlog_field","function":"ReadQuilletFile","offset":16,"value":)" +
                                             std::to_string(row.claimed) + "}"));
        ASSERT_EQ(SeekQuilletFile(static_cast<uint32_t>(handle), 0, 0), 0);
        std::vector<char> buffer(row.asked + 64, '#');
        EXPECT_EQ(ReadQuilletFile(static_cast<uint32_t>(handle), buffer.data(), row.asked), row.result) << row.name;
        EXPECT_EQ(std::string(buffer.data(), 2), "01") << row.name;
        EXPECT_EQ(std::string(buffer.begin() + row.result, buffer.end()),
                  std::string(buffer.size() - static_cast<size_t>(row.result), '#'))
            << row.name << ": nothing written past the copied bytes";
    }
}

TEST(FileReplies, FailedExchangesAndRefusals)
{
    HealthLogPeer peer;
    peer.Start(Transport::HostChannel);
    char buffer[8];
    QuilletDirEntry entry;
    struct Row
    {
        const char *name;
        std::function<int64_t()> call;
    };
    const Row refused[] = {
        {"seek origin 3", [] { return SeekQuilletFile(5, 0, 3); }},
        {"read of 0 bytes", [&] { return ReadQuilletFile(5, buffer, 0); }},
        {"read without a buffer", [] { return ReadQuilletFile(5, nullptr, 4); }},
        {"write without a buffer", [] { return WriteQuilletFile(5, nullptr, 4); }},
        {"write of 0 bytes", [&] { return WriteQuilletFile(5, buffer, 0); }},
        {"handle 0 over the host channel", [&] { return ReadQuilletFile(0, buffer, 4); }},
        {"directory entry missing", [] { return ReadQuilletDir(5, nullptr); }},
        {"open without a name", [] { return OpenQuilletFile(nullptr, "r"); }},
        {"open without a mode", [] { return OpenQuilletFile("f", nullptr); }},
        {"delete without a name", [] { return DeleteQuilletFile(nullptr); }},
        {"directory without a name", [] { return OpenQuilletDir(nullptr); }},
        {"change to no name", [] { return ChangeQuilletDir(nullptr); }},
        {"size without a name", [] { return GetQuilletFileSize(nullptr); }},
        {"close of handle 0", [] { return CloseQuilletDir(0); }},
    };
    for (const Row &row : refused) {
        EXPECT_EQ(row.call(), -1) << row.name;
    }
    EXPECT_TRUE(healthlogtest::Requests(peer.sim).empty());

    // The channel's error reply is a failed exchange, whatever the call
    // would make of a reply's result.
    ASSERT_TRUE(peer.sim.Fault(R"({"kind":"error_reply","service":17,"count":-1})"));
    EXPECT_EQ(ChangeQuilletDir("x"), -1);
    EXPECT_EQ(ReadQuilletDir(5, &entry), -1);
    EXPECT_EQ(OpenQuilletDir("x"), -1);
    peer.Stop();
    EXPECT_EQ(GetQuilletFileSize("f"), -1) << "no channel";
    EXPECT_EQ(ReadQuilletFile(5, buffer, 4), -1);
}

} // namespace
