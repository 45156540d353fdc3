// The health-log client against the simulated controller: every feeder
// request as the controller receives it over the host channel and over
// HTTPS, the parameter checks that send nothing, the answers to refused and
// failed requests, the counted lifetime of the host channel, and the
// platform UUID and request key the HTTPS side is opened with.
#include "channel/kivo.h"
#include "healthlog/quillet.h"
#include "healthlog_testsupport.h"
#include "scopedenvironment.h"
#include "security/kivosecurity.h"
#include "standinpath.h"
#include "zolsimfixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace healthlogtest;

// ---- every feeder request, byte for byte ------------------------------------

struct CallRow
{
    const char *name;
    std::function<int64_t()> call;
    const char *function; // the operation the controller took it for
    const char *funcType; // X-FUNC-TYPE over HTTPS
    uint32_t number;
    Fields fields;
    int64_t result;
};

// A script of calls on one controller: class 1 and feeder 1 come from its
// first two answers.
std::vector<CallRow> FeederScript(uint32_t *handle, uint32_t *arrayHandle)
{
    static const Bytes code = Pattern(96, 1), fields = Pattern(192, 7), klass = Pattern(96, 11),
                       record = Pattern(976, 5), small = {1, 2, 3};
    static const uint32_t filter[] = {10, 20};
    return {
        {"AllocateQuilletClass", [] { return AllocateQuilletClass("PEVRA"); }, "AllocateQuilletClass",
         "AllocateQuilletClass", 13, {{20, Nul("PEVRA")}}, 1},
        {"a class name over 31 characters is cut", [] { return AllocateQuilletClass(std::string(40, 'c').c_str()); },
         "AllocateQuilletClass", "AllocateQuilletClass", 13, {{20, Nul(std::string(31, 'c'))}}, 2},
        {"RegisterQuilletFeeder", [=] { return RegisterQuilletFeeder("PEVRA", 1, 0x2000000, 976, handle); },
         "RegisterQuilletFeeder", "RegisterQuilletFeeder", 1,
         {{16, Nul("PEVRA")}, {48, U32(1)}, {52, U32(0x2000000)}, {56, U32(976)}, {60, U32(0)}}, 0},
        {"RegisterQuilletArrayFeeder", [=] { return RegisterQuilletArrayFeeder("ARRAY", 1, 0x10, 16, 4, arrayHandle); },
         "RegisterQuilletArrayFeeder", "RegisterQuilletArrayFeeder", 1,
         {{16, Nul("ARRAY")}, {48, U32(1)}, {52, U32(0x08000010)}, {56, U32(16)}, {60, U32(4)}}, 0},
        {"SetQuilletFeederCode", [=] { return SetQuilletFeederCode(*handle, 7, 1); }, "SetQuilletFeederCode",
         "SetQuilletFeederCode", 3, {{16, U32(1)}, {20, U32(2)}, {24, U32(1)}, {28, U32(7)}}, 0},
        {"DescribeQuilletCode", [=] { return DescribeQuilletCode(*handle, 96, code.data()); }, "DescribeQuilletCode",
         "DescribeCore", 4, {{16, U32(1)}, {20, U32(2)}, {24, U32(96)}, {28, code}}, 0},
        {"DescribeQuilletField", [=] { return DescribeQuilletField(*handle, 192, fields.data()); },
         "DescribeQuilletField", "DescribeCore", 4, {{16, U32(1)}, {20, U32(3)}, {24, U32(192)}, {28, fields}}, 0},
        {"DescribeQuilletClass", [=] { return DescribeQuilletClass(*handle, 96, klass.data()); },
         "DescribeQuilletClass", "DescribeCore", 4, {{16, U32(1)}, {20, U32(1)}, {24, U32(96)}, {28, klass}}, 0},
        {"SetQuilletFilter", [=] { return SetQuilletFilter(*handle, 3, 2, filter); }, "SetQuilletFilter",
         "SetQuilletFilter", 5, {{16, U32(1)}, {20, U32(3)}, {24, U32(2)}, {28, U32(10)}, {32, U32(20)}}, 0},
        {"LogQuilletText", [=] { return LogQuilletText(*handle, "hello"); }, "LogQuilletData", "LogCore", 6,
         {{12, U32(6)}, {16, U32(1)}, {20, U32(6)}, {32, Nul("hello")}}, 0},
        {"LogQuilletData of 976 bytes", [=] { return LogQuilletData(*handle, record.data(), 976); }, "LogQuilletData",
         "LogCore", 6, {{12, U32(6)}, {16, U32(1)}, {20, U32(976)}, {32, record}}, 0},
        {"LogQuilletDataArray", [=] { return LogQuilletDataArray(*handle, small.data(), 3); }, "LogQuilletDataArray",
         "LogCore", 7, {{12, U32(7)}, {16, U32(1)}, {20, U32(3)}, {32, small}}, 0},
        {"LogQuilletDataInstance", [=] { return LogQuilletDataInstance(*handle, 5, small.data(), 3); },
         "LogQuilletDataInstance", "LogCore", 9, {{12, U32(9)}, {16, U32(1)}, {20, U32(3)}, {24, U32(5)}, {32, small}}, 0},
        {"LogQuilletDataInstanceField", [=] { return LogQuilletDataInstanceField(*handle, 5, 2, small.data(), 3); },
         "LogQuilletDataInstanceField", "LogCore", 8,
         {{12, U32(8)}, {16, U32(1)}, {20, U32(3)}, {24, U32(5)}, {28, U32(2)}, {32, small}}, 0},
        {"LogQuilletDataStatic", [=] { return LogQuilletDataStatic(*handle, small.data(), 3); }, "LogQuilletDataStatic",
         "LogCore", 11, {{12, U32(11)}, {16, U32(1)}, {20, U32(3)}, {32, small}}, 0},
        {"UnregisterQuilletFeeder", [=] { return UnregisterQuilletFeeder(*handle); }, "UnregisterQuilletFeeder",
         "UnregisterQuilletFeeder", 2, {{16, U32(1)}}, 0},
        {"a feeder the controller does not know", [=] { return UnregisterQuilletFeeder(*handle); },
         "UnregisterQuilletFeeder", "UnregisterQuilletFeeder", 2, {{16, U32(1)}}, 5},
    };
}

class FeederRequests : public testing::TestWithParam<Transport>
{
};

TEST_P(FeederRequests, ReachTheControllerByteForByte)
{
    HealthLogPeer peer;
    peer.Start(GetParam());
    uint32_t handle = 0, arrayHandle = 0;
    const std::vector<CallRow> script = FeederScript(&handle, &arrayHandle);
    for (const CallRow &row : script)
        EXPECT_EQ(row.call(), row.result) << row.name;
    EXPECT_EQ(handle, 1u);
    EXPECT_EQ(arrayHandle, 2u);

    const std::vector<healthlogtest::Request> requests = healthlogtest::Requests(peer.sim);
    ASSERT_EQ(requests.size(), script.size());
    for (size_t i = 0; i < script.size(); ++i) {
        const CallRow &row = script[i];
        EXPECT_EQ(requests[i].transport, TransportName(GetParam())) << row.name;
        EXPECT_EQ(requests[i].function, row.function) << row.name;
        EXPECT_EQ(requests[i].bytes, Expected(static_cast<uint16_t>(i + 1), 2, row.number, row.fields)) << row.name;
        if (GetParam() == Transport::Https) {
            EXPECT_EQ(requests[i].funcType, row.funcType) << row.name;
        }
    }

    if (GetParam() == Transport::HostChannel) {
        // On the wire the request is the packet itself, and one packet each.
        std::vector<std::string> packets;
        for (const zolsimtest::JournalEntry &e : peer.sim.Journal("packet")) {
            if (e.service == 17)
                packets.push_back(e.hex);
        }
        ASSERT_EQ(packets.size(), script.size());
        EXPECT_EQ(zolsimtest::ZolSim::Bytes(packets.front()), requests.front().bytes);
    } else {
        const std::vector<zolsimtest::HttpsRequest> posts = peer.sim.HttpsRequests();
        ASSERT_EQ(posts.size(), script.size());
        for (const zolsimtest::HttpsRequest &post : posts) {
            EXPECT_EQ(post.method, "POST");
            EXPECT_EQ(post.target, "/okvwrite");
            int tokens = 0;
            for (const auto &h : post.headers) {
                if (h.first == "X-Auth-Token") {
                    ++tokens;
                    EXPECT_EQ(h.second, peer.token);
                }
                if (h.first == "Content-Type") {
                    EXPECT_EQ(h.second, "application/octet-stream");
                }
            }
            EXPECT_EQ(tokens, 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, FeederRequests, testing::Values(Transport::HostChannel, Transport::Https),
                         [](const testing::TestParamInfo<Transport> &info) {
                             return std::string(info.param == Transport::HostChannel ? "HostChannel" : "Https");
                         });

// ---- what is refused before anything is sent --------------------------------

struct LimitRow
{
    const char *name;
    std::function<int64_t()> call;
    bool sent;
};

TEST(HealthLogLimits, InvalidCallsSendNothing)
{
    HealthLogPeer peer;
    peer.Start(Transport::HostChannel);
    static const Bytes data(977, 'd'), descriptors(11 * 96, 'x');
    static const std::string text975(975, 't'), text976(976, 't');
    static const std::vector<uint32_t> values(246, 1);
    uint32_t handle = 0;
    const LimitRow rows[] = {
        {"976 bytes of data are sent", [] { return LogQuilletData(9, data.data(), 976); }, true},
        {"977 bytes are not", [] { return LogQuilletData(9, data.data(), 977); }, false},
        {"data missing for a size", [] { return LogQuilletData(9, nullptr, 4); }, false},
        {"no data and size 0 are sent", [] { return LogQuilletData(9, nullptr, 0); }, true},
        {"negative instance", [] { return LogQuilletDataInstance(9, -1, data.data(), 4); }, false},
        {"negative field", [] { return LogQuilletDataInstanceField(9, 0, -1, data.data(), 4); }, false},
        {"text of 975 characters and its NUL are sent", [] { return LogQuilletText(9, text975.c_str()); }, true},
        {"text of 976 characters is not", [] { return LogQuilletText(9, text976.c_str()); }, false},
        {"handle 0 over the host channel", [] { return LogQuilletData(0, data.data(), 4); }, false},
        {"class 0", [&] { return RegisterQuilletFeeder("F", 0, 0, 976, &handle); }, false},
        {"class 256", [&] { return RegisterQuilletFeeder("F", 256, 0, 976, &handle); }, false},
        {"class 255 is sent", [&] { return RegisterQuilletFeeder("F", 255, 0, 976, &handle); }, true},
        {"flags with the array bit", [&] { return RegisterQuilletFeeder("F", 1, 0x08000000, 976, &handle); }, false},
        {"record size 0", [&] { return RegisterQuilletFeeder("F", 1, 0, 0, &handle); }, false},
        {"no out handle", [] { return RegisterQuilletFeeder("F", 1, 0, 976, nullptr); }, false},
        {"no feeder name", [&] { return RegisterQuilletFeeder(nullptr, 1, 0, 976, &handle); }, false},
        {"array feeder of no records", [&] { return RegisterQuilletArrayFeeder("F", 1, 0, 16, 0, &handle); }, false},
        {"no class name", [] { return AllocateQuilletClass(nullptr); }, false},
        {"code 256", [] { return SetQuilletFeederCode(9, 256, 1); }, false},
        {"code 255 is sent", [] { return SetQuilletFeederCode(9, 255, 1); }, true},
        {"descriptor list of 100 bytes", [] { return DescribeQuilletCode(9, 100, descriptors.data()); }, false},
        {"descriptor list under 96 bytes", [] { return DescribeQuilletField(9, 0, descriptors.data()); }, false},
        {"ten descriptors are sent", [] { return DescribeQuilletField(9, 960, descriptors.data()); }, true},
        {"eleven descriptors are not", [] { return DescribeQuilletField(9, 1056, descriptors.data()); }, false},
        {"no descriptor list", [] { return DescribeQuilletCode(9, 96, nullptr); }, false},
        {"245 filter values are sent", [] { return SetQuilletFilter(9, 1, 245, values.data()); }, true},
        {"246 are not", [] { return SetQuilletFilter(9, 1, 246, values.data()); }, false},
        {"negative filter count", [] { return SetQuilletFilter(9, 1, -1, values.data()); }, false},
        {"filter values missing", [] { return SetQuilletFilter(9, 1, 2, nullptr); }, false},
    };
    for (const LimitRow &row : rows) {
        ASSERT_TRUE(peer.sim.ClearJournal());
        const int64_t result = row.call();
        const size_t sent = healthlogtest::Requests(peer.sim).size();
        EXPECT_EQ(sent, row.sent ? 1u : 0u) << row.name;
        if (!row.sent) {
            EXPECT_EQ(result, -1) << row.name;
        }
    }
}

TEST(HealthLogLimits, HandleZeroIsTakenOnlyOverHttps)
{
    HealthLogPeer peer;
    peer.Start(Transport::Https);
    const unsigned char data[4] = {1, 2, 3, 4};
    EXPECT_EQ(LogQuilletData(0, data, 4), 5); // sent; the controller knows no feeder 0
    EXPECT_EQ(healthlogtest::Requests(peer.sim).size(), 1u);
}

// ---- answers of the web service ---------------------------------------------

struct AnswerRow
{
    const char *name;
    const char *fault;  // injected before the call, or null
    int32_t classResult; // what AllocateQuilletClass answers
};

class HttpsAnswers : public testing::TestWithParam<AnswerRow>
{
};

void PrintTo(const AnswerRow &row, std::ostream *out) { *out << row.name; }

TEST_P(HttpsAnswers, BecomeTheCallsResult)
{
    HealthLogPeer peer;
    peer.Start(Transport::Https);
    ASSERT_EQ(AllocateQuilletClass("FIRST"), 1); // class 2 is the next one
    if (GetParam().fault) {
        ASSERT_TRUE(peer.sim.Fault(GetParam().fault)) << peer.sim.LastError();
    }
    EXPECT_EQ(AllocateQuilletClass("PEVRA"), GetParam().classResult);
}

const AnswerRow kAnswerRows[] = {
    {"octet_stream", nullptr, 2},
    {"forbidden_is_refused", R"({"kind":"https_status","status":403})", -61},
    {"server_error_fails", R"({"kind":"https_status","status":500})", -1},
    {"not_found_fails", R"({"kind":"https_status","status":404})", -1},
    {"media_type_parameter_counts",
     R"({"kind":"healthlog_https_reply","content_type":"Application/Octet-Stream ; charset=binary"})", 2},
    {"other_media_type_leaves_zeros", R"({"kind":"healthlog_https_reply","content_type":"text/plain"})", 0},
    {"no_media_type_leaves_zeros", R"({"kind":"healthlog_https_reply","content_type":""})", 0},
    {"empty_body_leaves_zeros", R"({"kind":"healthlog_https_reply","length":0})", 0},
    {"short_body_is_copied_whole", R"({"kind":"healthlog_https_reply","length":12})", 2},
    {"cut_result_field", R"({"kind":"healthlog_https_reply","length":9})", 2},
};

INSTANTIATE_TEST_SUITE_P(Statuses, HttpsAnswers, testing::ValuesIn(kAnswerRows),
                         [](const testing::TestParamInfo<AnswerRow> &info) { return std::string(info.param.name); });

TEST(HttpsAnswers, RefusedRegistrationLeavesTheHandle)
{
    HealthLogPeer peer;
    peer.Start(Transport::Https);
    ASSERT_EQ(AllocateQuilletClass("PEVRA"), 1);
    ASSERT_TRUE(peer.sim.Fault(R"({"kind":"https_status","status":403})"));
    uint32_t handle = 77;
    EXPECT_EQ(RegisterQuilletFeeder("PEVRA", 1, 0x2000000, 976, &handle), -61);
    EXPECT_EQ(handle, 77u);
}

TEST(HttpsAnswers, RequestsWithoutKeyOrSessionAreRefused)
{
    HealthLogPeer peer;
    peer.Start(Transport::Https, false); // the token is handed over, not yet initialised
    EXPECT_EQ(AllocateQuilletClass("PEVRA"), -1) << "no request key yet";
    ASSERT_TRUE(InitQuilletLibrary());
    EXPECT_EQ(AllocateQuilletClass("PEVRA"), 1);
    ASSERT_TRUE(SetQuilletAuthToken("0123456789abcdef"));
    EXPECT_EQ(AllocateQuilletClass("PEVRA"), -1) << "no such session";
    EXPECT_EQ(peer.sim.HttpsRequests().size(), 3u);
    EXPECT_EQ(healthlogtest::Requests(peer.sim).size(), 1u) << "only the good one reached the health log";
}

// ---- one kept-alive connection ------------------------------------------------

TEST(HttpsConnection, RequestsShareOneConnection)
{
    HealthLogPeer peer;
    peer.Start(Transport::Https);
    const uint64_t before = QuilletConnectionsOpened();
    for (int32_t expected = 1; expected <= 6; ++expected)
        ASSERT_EQ(AllocateQuilletClass(("CLASS" + std::to_string(expected)).c_str()), expected);
    EXPECT_EQ(peer.sim.HttpsConnections().size(), 1u) << "one handshake for every request";
    EXPECT_EQ(QuilletConnectionsOpened() - before, 1u);
    EXPECT_EQ(healthlogtest::Requests(peer.sim).size(), 6u);
}

// How the controller ends the connection after answering one request; the
// next request, made once the connection has ended, must still arrive,
// whole, in order and once, on a new connection.
struct CloseRow
{
    const char *name;
    const char *fault;
};

class HttpsConnectionClosed : public testing::TestWithParam<CloseRow>
{
};

void PrintTo(const CloseRow &row, std::ostream *out) { *out << row.name; }

TEST_P(HttpsConnectionClosed, NextRequestOpensAnother)
{
    HealthLogPeer peer;
    peer.Start(Transport::Https);
    ASSERT_EQ(AllocateQuilletClass("FIRST"), 1);
    ASSERT_TRUE(peer.sim.Fault(GetParam().fault)) << peer.sim.LastError();
    AllocateQuilletClass("SECOND"); // answered, then the connection ends
    // A request sent while the controller's close is on its way fails:
    // the controller may have carried it out.
    ASSERT_TRUE(WaitUntil([] { return !QuilletConnectionKept(); })) << "the client sees the connection end";
    const int32_t third = AllocateQuilletClass("THIRD");
    EXPECT_GT(third, 1);

    const std::vector<healthlogtest::Request> requests = healthlogtest::Requests(peer.sim);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().bytes, Expected(3, 2, 13, {{20, Nul("THIRD")}})) << "the third request as it was made";
    const std::vector<zolsimtest::HttpsRequest> posts = peer.sim.HttpsRequests();
    ASSERT_EQ(posts.size(), 3u) << "each request sent once";
    EXPECT_EQ(peer.sim.HttpsConnections().size(), 2u);
}

const CloseRow kCloseRows[] = {
    {"answer_without_keep_alive", R"({"kind":"https_no_keep_alive"})"},
    // The answer says the connection stays, then the controller closes it.
    {"closed_after_promising_to_keep_it",
     R"({"kind":"https_raw","parts":[["HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n)"
     R"(Connection: Keep-Alive\r\nContent-Length: 592\r\n\r\n",1],["\u0000",592]]})"},
    // The controller's idle time-out: closed without a TLS close while the
    // connection waits for the next request.
    {"closed_while_idle", R"({"kind":"https_idle_close","idle":0})"},
};

INSTANTIATE_TEST_SUITE_P(Closes, HttpsConnectionClosed, testing::ValuesIn(kCloseRows),
                         [](const testing::TestParamInfo<CloseRow> &info) { return std::string(info.param.name); });

// ---- the request key --------------------------------------------------------

TEST(HealthLogKey, MadeFromThePlatformUuidAndTheKeySetting)
{
    // Computed apart from the library (HMAC-SHA-384, base64) for the
    // stand-in's default platform UUID and this key message.
    const testsupport::ScopedEnvironment message(ZRV_QUILLET_KEY_MESSAGE_VARIABLE,
                                                  "healthlog test key message 0123456789abcdefghijklmnopqrstuvwxyz!");
    HealthLogPeer peer;
    peer.Start(Transport::Https);
    ASSERT_EQ(AllocateQuilletClass("PEVRA"), 1) << "the controller took the key";
    const std::vector<zolsimtest::HttpsRequest> posts = peer.sim.HttpsRequests();
    ASSERT_EQ(posts.size(), 1u);
    std::string key;
    for (const auto &h : posts[0].headers) {
        if (h.first == "X-OKV-KEY")
            key = h.second;
    }
    EXPECT_EQ(key, "TPNJI8mkt9nBHjpGyi/3Bj7jpUDJJRjSYWcdgDoRXq1COfkeQ/vzKYrFVCsZOFyi");
}

TEST(HealthLogKey, KnownAnswersAndSettingsThatAreNotUsed)
{
    struct Row
    {
        const char *name;
        const char *setting;
        const char *key;
    };
    const Row rows[] = {
        {"built-in message", nullptr, "m/UB/ybZxbVz0r88D2AJzHFJEr9bFd9etFbzqLxJ4p2FoT1sC5VpHlllx+Z4PeSQ"},
        {"message from the setting", "healthlog test key message 0123456789abcdefghijklmnopqrstuvwxyz!",
         "ktihCC59YMLGpTsGRlRT0Owdlkeho4W5ONQJvRS8RhXKpUtNISHC+itLxxxj0qjG"},
        {"63 characters are not used", "healthlog test key message 0123456789abcdefghijklmnopqrstuvwxyz",
         "m/UB/ybZxbVz0r88D2AJzHFJEr9bFd9etFbzqLxJ4p2FoT1sC5VpHlllx+Z4PeSQ"},
        {"a control character is not used", "healthlog test key message 0123456789abcdefghijklmnopqrstuvwxy\t!",
         "m/UB/ybZxbVz0r88D2AJzHFJEr9bFd9etFbzqLxJ4p2FoT1sC5VpHlllx+Z4PeSQ"},
    };
    for (const Row &row : rows) {
        const testsupport::ScopedEnvironment message(ZRV_QUILLET_KEY_MESSAGE_VARIABLE, row.setting);
        zrsrv::String key;
        // Lower-case digits are upper-cased for the key, as the UUID text is.
        ASSERT_TRUE(ComputeQuilletKeyToken("00010203-0405-0607-0809-0a0b0c0d0e0f", key)) << row.name;
        EXPECT_EQ(std::string(key.GetText()), row.key) << row.name;
    }
}

TEST(HealthLogKey, PlatformUuidFromTheEsxcliReport)
{
    struct Row
    {
        const char *name;
        std::string output;
        const char *uuid; // null: not read
    };
    std::string sixteen = "   UUID:";
    for (int i = 0; i < 16; ++i)
        sixteen += " 0x0" + std::string(1, "0123456789abcdef"[i]);
    const Row rows[] = {
        {"sixteen bytes", "Platform Information\n" + sixteen + "\n   Product Name: X\n",
         "00010203-0405-0607-0809-0A0B0C0D0E0F"},
        {"upper-case digits and long words keep their low byte", "UUID: 0xAb 0x1ff 0x7\n", "ABFF07"},
        {"words without 0x are skipped", "   UUID: 0x01 junk 0x02 x0x3\n", "0102"},
        {"the first word is skipped whatever it is", "0x11 UUID: 0x22\n", "22"},
        {"only the first UUID line counts", "UUID: 0x01\nUUID: 0x02\n", "01"},
        {"twelve bytes", "UUID: 0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0a 0x0b",
         "00010203-0405-0607-0809-0A0B"},
        {"no UUID line", "Platform Information\n   Product Name: X\n", nullptr},
        {"no byte on the line", "   UUID: none\n", nullptr},
        {"a word that is no number", "   UUID: 0x01 0xZZ\n", nullptr},
        {"a bare 0x", "   UUID: 0x01 0x\n", nullptr},
        {"a NUL inside a word makes it no number", std::string("UUID: 0x01\0 0x02\n", 17), nullptr},
    };
    for (const Row &row : rows) {
        zrsrv::String uuid("unchanged");
        const bool read = ParseSystemUUID(row.output.data(), row.output.size(), uuid);
        EXPECT_EQ(read, row.uuid != nullptr) << row.name;
        EXPECT_EQ(std::string(uuid.GetText()), row.uuid ? row.uuid : "unchanged") << row.name;
    }
}

TEST(HealthLogKey, HttpsInitialisationNeedsThePlatformUuid)
{
    HealthLogPeer peer;
    peer.Start(Transport::Https, false);
    ASSERT_TRUE(hosttools::writeToolStateFile(peer.sim.Root(), "esxcli", "status", "1"));
    EXPECT_FALSE(InitQuilletLibrary());
    ASSERT_EQ(std::remove((peer.sim.Root() + "/sim/esxcli/status").c_str()), 0);
    EXPECT_TRUE(InitQuilletLibrary());
}

// ---- the host channel's lifetime --------------------------------------------

int Count(zolsimtest::ZolSim &sim, const char *event)
{
    int count = 0;
    for (const zolsimtest::JournalEntry &e : sim.Journal(event))
        count += e.service == -1 || e.service == 17;
    return count;
}

TEST(HealthLogLifetime, OneChannelForAllInitialisations)
{
    HealthLogPeer peer;
    peer.Start(Transport::HostChannel, false);
    zolsimtest::ZolSim &sim = peer.sim;
    ASSERT_TRUE(InitQuilletLibrary());
    EXPECT_EQ(AllocateQuilletClass("PEVRA"), 1);
    // (The channel opens its device at its first exchange; the process's
    // first channel reads the controller's status on one of its own first.)
    const int opened = Count(sim, "open");
    ASSERT_TRUE(InitQuilletLibrary());
    EXPECT_EQ(AllocateQuilletClass("PEVRA"), 1);
    EXPECT_EQ(Count(sim, "open"), opened);

    TerminateQuilletLibrary();
    EXPECT_EQ(AllocateQuilletClass("PEVRA"), 1) << "the first termination keeps the channel";
    TerminateQuilletLibrary();
    EXPECT_TRUE(sim.WaitForJournal([](const std::vector<zolsimtest::JournalEntry> &j) {
        for (const auto &e : j)
            if (e.event == "close")
                return true;
        return false;
    }));
    EXPECT_EQ(AllocateQuilletClass("PEVRA"), -1) << "no channel after the last termination";

    TerminateQuilletLibrary(); // the count stays at 0
    ASSERT_TRUE(InitQuilletLibrary());
    EXPECT_EQ(AllocateQuilletClass("PEVRA"), 1);
    EXPECT_EQ(Count(sim, "open"), opened + 1);
    TerminateQuilletLibrary();
}

TEST(HealthLogLifetime, FailedInitialisationHoldsNothing)
{
    zolsimtest::ZolSim sim;
    ASSERT_TRUE(sim.Start({"0", {"generation=4"}})) << sim.LastError();
    // The channel module is not up: no channel, and no count kept for it.
    EXPECT_FALSE(InitQuilletLibrary());
    KivoInitialize(nullptr);
    EXPECT_TRUE(InitQuilletLibrary()) << "the next initialisation tries the channel again";
    EXPECT_EQ(AllocateQuilletClass("PEVRA"), 1);
    TerminateQuilletLibrary();
    KivoTerminate();
}

TEST(HealthLogLifetime, HttpsTerminationReturnsToTheHostChannel)
{
    HealthLogPeer peer;
    peer.Start(Transport::Https);
    KivoInitialize(nullptr);
    KivoDisableSecurity();
    ASSERT_EQ(AllocateQuilletClass("PEVRA"), 1);
    TerminateQuilletLibrary(); // empties the token
    ASSERT_TRUE(InitQuilletLibrary());
    EXPECT_EQ(AllocateQuilletClass("PEVRA"), 1);
    TerminateQuilletLibrary();
    KivoTerminate();
    const std::vector<healthlogtest::Request> requests = healthlogtest::Requests(peer.sim);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].transport, "https");
    EXPECT_EQ(requests[1].transport, "kivo");
    EXPECT_EQ(requests[1].bytes[2], 2) << "one sequence for both transports";
}

// The request went out before the controller dropped the channel: whether
// it was carried out the host cannot tell, so it is not sent again; the
// call fails and the next request goes on the reset channel.
TEST(HealthLogLifetime, ChannelResetByTheControllerFailsTheCallAndTheNextGoesOnTheResetChannel)
{
    HealthLogPeer peer;
    peer.Start(Transport::HostChannel);
    ASSERT_TRUE(peer.sim.Fault(R"({"kind":"close","service":17})"));
    EXPECT_EQ(AllocateQuilletClass("PEVRA"), -1);
    EXPECT_EQ(Count(peer.sim, "reset"), 1);
    EXPECT_EQ(Count(peer.sim, "packet"), 1) << "sent once";
    EXPECT_EQ(AllocateQuilletClass("PEVRA"), 1) << "the dropped request was not carried out";
    EXPECT_EQ(healthlogtest::Requests(peer.sim).size(), 1u);
    EXPECT_EQ(Count(peer.sim, "packet"), 2);
}

TEST(HealthLogLifetime, SecuredChannelCarriesTheRequests)
{
    zolsimtest::ZolSim sim;
    ASSERT_TRUE(sim.Start()) << sim.LastError(); // generation 5: the channel is encrypted
    KivoInitialize(nullptr);
    ASSERT_TRUE(InitQuilletLibrary());
    EXPECT_EQ(AllocateQuilletClass("PEVRA"), 1);
    TerminateQuilletLibrary();
    KivoTerminate();
    const std::vector<healthlogtest::Request> requests = healthlogtest::Requests(sim);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].bytes, Expected(1, 2, 13, {{20, Nul("PEVRA")}}));
}

TEST(HealthLogLifetime, ThreadsShareTheChannelWhileEitherHoldsIt)
{
    HealthLogPeer peer;
    peer.Start(Transport::HostChannel, false);
    const int rounds = 15;
    std::vector<int32_t> results[2];
    auto feed = [&](int t) {
        for (int i = 0; i < rounds; ++i) {
            if (!InitQuilletLibrary()) {
                results[t].push_back(-100);
                continue;
            }
            results[t].push_back(AllocateQuilletClass("SHARED"));
            TerminateQuilletLibrary();
        }
    };
    std::thread first(feed, 0), second(feed, 1);
    first.join();
    second.join();
    for (const std::vector<int32_t> &r : results)
        EXPECT_EQ(r, std::vector<int32_t>(rounds, 1));
}

} // namespace
