// The health log's shared HTTPS connection when the controller fails a
// request it has already carried out: the call fails, the request is
// carried out once, and the next request goes on a new connection; the
// same over the host channel, whose reset channel takes again only a
// request that never left; and a request stalled on the shared connection
// holds no other thread's request back.
#include "channel/jzvci.h"
#include "healthlog_testsupport.h"
#include "http/httpsettings.h"
#include "scopedenvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace healthlogtest;

namespace {

std::string TextOf(const std::vector<unsigned char> &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A call that changes the controller's state each time it is carried out,
// made three times in a row: the second time under the fault.
struct Operation
{
    const char *name;
    const char *function;                           // the operation the controller takes it for
    std::function<int64_t(HealthLogPeer &)> prepare; // a handle for the calls
    std::function<int64_t(int64_t handle, int step, std::string &got)> call;
    int64_t results[3];                             // what the three calls return
    // What the controller holds afterwards, or what the caller got.
    std::function<std::string(HealthLogPeer &, const std::string &got)> outcome;
    const char *expected;
};

const char *const kPieces[] = {"abcd", "efgh", "ijkl"};

const Operation kAuditRecord = {
    "audit_record", "LogQuilletData",
    [](HealthLogPeer &) -> int64_t {
        uint32_t handle = 0;
        if (AllocateQuilletClass("PEVRA") != 1 || RegisterQuilletFeeder("PEVRA", 1, 0x2000000, 976, &handle) != 0)
            return -1;
        return handle;
    },
    [](int64_t handle, int step, std::string &) -> int64_t {
        return LogQuilletData(static_cast<uint32_t>(handle), kPieces[step], 4);
    },
    {0, -1, 0},
    [](HealthLogPeer &peer, const std::string &) {
        std::string records;
        for (const Record &r : Records(peer.sim))
            records += TextOf(r.bytes) + "|";
        return records;
    },
    "abcd|efgh|ijkl|",
};

const Operation kFileWrite = {
    "file_write", "WriteQuilletFile",
    [](HealthLogPeer &) -> int64_t { return OpenQuilletFile("out.txt", "w"); },
    [](int64_t handle, int step, std::string &) -> int64_t {
        return WriteQuilletFile(static_cast<uint32_t>(handle), kPieces[step], 4);
    },
    {4, -1, 4},
    [](HealthLogPeer &peer, const std::string &) {
        rapidjson::Document doc;
        if (!peer.sim.Op("healthlog", "{}", doc) || !doc["files"].HasMember("out.txt"))
            return std::string("(no file)");
        return TextOf(zolsimtest::ZolSim::Bytes(doc["files"]["out.txt"].GetString()));
    },
    "abcdefghijkl",
};

// The controller's read position moves once per read it carries out: the
// failed read took 4 to 7 with it, so the next read gets what follows.
const Operation kFileRead = {
    "file_read", "ReadQuilletFile",
    [](HealthLogPeer &peer) -> int64_t {
        if (!peer.sim.Op("healthlog_file", R"({"name":"in.txt","text":"0123456789"})"))
            return -1;
        return OpenQuilletFile("in.txt", "r");
    },
    [](int64_t handle, int, std::string &got) -> int64_t {
        char buffer[4];
        const int64_t read = ReadQuilletFile(static_cast<uint32_t>(handle), buffer, sizeof buffer);
        if (read > 0)
            got.append(buffer, static_cast<size_t>(read));
        return read;
    },
    {4, -1, 2},
    [](HealthLogPeer &, const std::string &got) { return got; },
    "012389",
};

// The three calls returned what they should, and the controller carried
// each out once: what it holds (or what the caller got) and its requests.
void ExpectEachCarriedOutOnce(HealthLogPeer &peer, const Operation &op, const int64_t (&results)[3],
                              const int64_t (&expected)[3], const std::string &got, const char *outcome)
{
    EXPECT_EQ(std::vector<int64_t>(results, results + 3), std::vector<int64_t>(expected, expected + 3));
    EXPECT_EQ(op.outcome(peer, got), outcome) << "each call carried out once";
    size_t carriedOut = 0;
    for (const Request &r : Requests(peer.sim))
        carriedOut += r.function == op.function;
    EXPECT_EQ(carriedOut, 3u);
}

// How the controller lets the second call down after carrying it out.
struct Failure
{
    const char *name;
    const char *fault;
    const char *readTimeout; // seconds, for the connection the call goes on; null: the default
};

const Failure kClosed = {"closed_without_an_answer", R"({"kind":"https_raw","parts":[]})", nullptr};
const Failure kReset = {"reset_without_an_answer", R"({"kind":"https_reset"})", nullptr};
const Failure kStalled = {"stalled_past_the_read_time_out", R"({"kind":"https_stall","at":"answer"})", "2"};

struct FailedRow
{
    const Operation *operation;
    const Failure *failure;
};

void PrintTo(const FailedRow &row, std::ostream *out) { *out << row.operation->name << "_" << row.failure->name; }

class RequestCarriedOutWithoutAnswer : public testing::TestWithParam<FailedRow>
{
};

TEST_P(RequestCarriedOutWithoutAnswer, FailsTheCallAndIsNotSentAgain)
{
    const Operation &op = *GetParam().operation;
    const Failure &failure = *GetParam().failure;
    HealthLogPeer peer;
    peer.Start(Transport::Https);
    const int64_t handle = op.prepare(peer);
    ASSERT_GT(handle, 0);

    std::string got;
    int64_t results[3];
    size_t connectionsBeforeTheFault = 0;
    {
        // A short read time-out holds for the connection the calls up to the
        // fault share: a new hand-over of the token opens it.
        testsupport::ScopedEnvironment readTimeout(ZRV_HTTP_READ_TIMEOUT_VARIABLE, failure.readTimeout);
        if (failure.readTimeout) {
            ClearQuilletAuthToken();
            ASSERT_TRUE(SetQuilletAuthToken(peer.token.c_str()));
        }
        results[0] = op.call(handle, 0, got);
        connectionsBeforeTheFault = peer.sim.HttpsConnections().size();
        ASSERT_TRUE(peer.sim.Fault(failure.fault)) << peer.sim.LastError();
        results[1] = op.call(handle, 1, got);
    }
    results[2] = op.call(handle, 2, got);

    ExpectEachCarriedOutOnce(peer, op, results, op.results, got, op.expected);
    EXPECT_EQ(peer.sim.HttpsConnections().size(), connectionsBeforeTheFault + 1)
        << "the call after the failure opened a new connection, the failed one none";
}

const FailedRow kFailedRows[] = {
    {&kAuditRecord, &kClosed}, {&kAuditRecord, &kReset}, {&kAuditRecord, &kStalled},
    {&kFileWrite, &kClosed},   {&kFileWrite, &kReset},   {&kFileWrite, &kStalled},
    {&kFileRead, &kClosed},    {&kFileRead, &kReset},    {&kFileRead, &kStalled},
};

INSTANTIATE_TEST_SUITE_P(HealthLogSharedConnection, RequestCarriedOutWithoutAnswer, testing::ValuesIn(kFailedRows),
                         [](const testing::TestParamInfo<FailedRow> &info) {
                             return std::string(info.param.operation->name) + "_" + info.param.failure->name;
                         });

// ---- the host channel --------------------------------------------------------

// The device node fails the next exchange's reply (read whole, so the
// controller carried the request out, then reported as an I/O error) or its
// send (nothing written); either marks the channel for a reset.
enum ChannelFault { kNoFault, kReplyLost, kSendFailed };
std::atomic<int> g_channelFault{kNoFault};

bool TakeChannelFault(int which)
{
    int armed = which;
    return g_channelFault.compare_exchange_strong(armed, kNoFault);
}

ssize_t ReadLosingTheReply(int fd, void *buffer, size_t length)
{
    const ssize_t got = JzvCiRealSystemCalls().Read(fd, buffer, length);
    if (got > 0 && TakeChannelFault(kReplyLost)) {
        errno = EIO;
        return -1;
    }
    return got;
}

ssize_t WriteFailingTheSend(int fd, const void *buffer, size_t length)
{
    if (TakeChannelFault(kSendFailed)) {
        errno = EIO;
        return -1;
    }
    return JzvCiRealSystemCalls().Write(fd, buffer, length);
}

// The node's calls for as long as the object lives: made before the channel
// opens and put back after it has closed.
class FaultyNode
{
public:
    FaultyNode()
    {
        m_calls = JzvCiRealSystemCalls();
        m_calls.Read = ReadLosingTheReply;
        m_calls.Write = WriteFailingTheSend;
        g_channelFault = kNoFault;
        JzvCiSetSystemCalls(&m_calls);
    }
    ~FaultyNode()
    {
        JzvCiSetSystemCalls(nullptr);
        g_channelFault = kNoFault;
    }

private:
    JzvCiSystemCalls m_calls;
};

struct ChannelRow
{
    const char *name;
    const Operation *operation;
    ChannelFault fault;   // under which the second call is made
    int64_t results[3];   // what the three calls return
    const char *expected; // the operation's outcome
};

void PrintTo(const ChannelRow &row, std::ostream *out) { *out << row.name; }

class HealthLogChannelFailure : public testing::TestWithParam<ChannelRow>
{
};

TEST_P(HealthLogChannelFailure, OnlyARequestThatNeverLeftGoesAgain)
{
    const ChannelRow &row = GetParam();
    const Operation &op = *row.operation;
    FaultyNode node;
    HealthLogPeer peer;
    peer.Start(Transport::HostChannel);
    const int64_t handle = op.prepare(peer);
    ASSERT_GT(handle, 0);

    std::string got;
    int64_t results[3];
    results[0] = op.call(handle, 0, got);
    g_channelFault = row.fault;
    results[1] = op.call(handle, 1, got);
    EXPECT_EQ(g_channelFault.load(), kNoFault) << "the fault was met";
    results[2] = op.call(handle, 2, got);

    ExpectEachCarriedOutOnce(peer, op, results, row.results, got, row.expected);
}

const ChannelRow kChannelRows[] = {
    {"audit_record_reply_lost", &kAuditRecord, kReplyLost, {0, -1, 0}, "abcd|efgh|ijkl|"},
    {"file_write_reply_lost", &kFileWrite, kReplyLost, {4, -1, 4}, "abcdefghijkl"},
    {"file_read_reply_lost", &kFileRead, kReplyLost, {4, -1, 2}, "012389"},
    {"audit_record_send_failed", &kAuditRecord, kSendFailed, {0, 0, 0}, "abcd|efgh|ijkl|"},
    {"file_write_send_failed", &kFileWrite, kSendFailed, {4, 4, 4}, "abcdefghijkl"},
    {"file_read_send_failed", &kFileRead, kSendFailed, {4, 4, 2}, "0123456789"},
};

INSTANTIATE_TEST_SUITE_P(HealthLogHostChannel, HealthLogChannelFailure, testing::ValuesIn(kChannelRows),
                         [](const testing::TestParamInfo<ChannelRow> &info) { return std::string(info.param.name); });

// ---- a stalled request and another thread ------------------------------------

// A call on a thread of its own, ended by the simulator's stop at the
// latest when the test leaves.
class CallOnThread
{
public:
    CallOnThread(zolsimtest::ZolSim &sim, std::function<int32_t()> call)
        : m_sim(sim), m_thread([this, call] {
              m_result = call();
              m_returned = true;
          })
    {
    }
    ~CallOnThread() { Join(); }

    bool Returned() const { return m_returned; }
    int32_t Join()
    {
        if (m_thread.joinable()) {
            m_sim.Stop();
            m_thread.join();
        }
        return m_result;
    }

private:
    zolsimtest::ZolSim &m_sim;
    std::atomic<bool> m_returned{false};
    int32_t m_result = 0;
    std::thread m_thread;
};

// What another thread does while a request stalls on the shared
// connection: none of it may wait for that request.
struct Beside
{
    const char *name;
    std::function<void(HealthLogPeer &)> first; // before the request, or null
};

void PrintTo(const Beside &row, std::ostream *out) { *out << row.name; }

class BesideAStalledRequest : public testing::TestWithParam<Beside>
{
};

TEST_P(BesideAStalledRequest, NothingWaitsForIt)
{
    // The stalled request waits for the test, not for a time-out.
    testsupport::ScopedEnvironment readTimeout(ZRV_HTTP_READ_TIMEOUT_VARIABLE, "600");
    HealthLogPeer peer;
    peer.Start(Transport::Https);
    ASSERT_EQ(AllocateQuilletClass("FIRST"), 1);
    ASSERT_TRUE(peer.sim.Fault(R"({"kind":"https_stall","at":"answer"})"));
    CallOnThread stalled(peer.sim, [] { return AllocateQuilletClass("STALLED"); });
    ASSERT_TRUE(WaitForEvent(peer.sim, "https_stall")) << "the request on the shared connection stalls";

    if (GetParam().first)
        GetParam().first(peer);
    EXPECT_EQ(AllocateQuilletClass("SECOND"), 3) << "the stalled one was carried out as class 2";
    EXPECT_FALSE(stalled.Returned()) << "the other thread went on while the request still stalled";
    EXPECT_EQ(Requests(peer.sim).size(), 3u);
    EXPECT_EQ(peer.sim.HttpsConnections().size(), 2u) << "the other thread's request on a connection of its own";

    EXPECT_EQ(stalled.Join(), -1) << "the stalled request failed when the controller went";
}

const Beside kBesideRows[] = {
    {"another_request", nullptr},
    {"the_session_handed_over_again",
     [](HealthLogPeer &peer) {
         ClearQuilletAuthToken();
         SetQuilletAuthToken(peer.token.c_str());
     }},
};

INSTANTIATE_TEST_SUITE_P(HealthLogSharedConnection, BesideAStalledRequest, testing::ValuesIn(kBesideRows),
                         [](const testing::TestParamInfo<Beside> &info) { return std::string(info.param.name); });

} // namespace
