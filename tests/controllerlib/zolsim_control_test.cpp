// The simulated controller's control socket refuses what it does not know,
// naming it, instead of ignoring it: a test whose fault or setting has a
// misspelt name fails at once rather than testing nothing.
#include "healthlogsim.h"
#include "zolsimfixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using zolsimtest::ZolSim;

struct Refusal
{
    const char *name;
    const char *op;
    const char *args;
    const char *error; // part of the error text
};

void PrintTo(const Refusal &c, std::ostream *os) { *os << c.name; }

class ZolSimControl : public ::testing::TestWithParam<Refusal>
{
};

TEST_P(ZolSimControl, RefusesNamingWhatIsWrong)
{
    ZolSim sim;
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    const Refusal &c = GetParam();
    EXPECT_FALSE(sim.Op(c.op, c.args));
    EXPECT_NE(sim.LastError().find(c.error), std::string::npos) << sim.LastError();
    // The simulator goes on serving.
    EXPECT_TRUE(sim.Op("ping")) << sim.LastError();
}

const Refusal kRefusals[] = {
    {"UnknownOperation", "frobnicate", "{}", "unknown operation 'frobnicate'"},
    {"UnknownParameter", "node", R"({"index":1,"presnt":false})", "node: unknown parameter 'presnt'"},
    {"MissingArgument", "node", "{}", "node: missing argument 'index'"},
    {"UnknownControllerField", "set", R"({"generaton":4})", "unknown controller field 'generaton'"},
    {"UnknownFaultKind", "fault", R"({"kind":"runts"})", "unknown fault kind 'runts'"},
    {"UnknownFaultParameter", "fault", R"({"kind":"runt","lenght":3})", "fault 'runt': unknown parameter 'lenght'"},
    {"FaultWithoutKind", "fault", R"({"count":1})", "fault: missing argument 'kind'"},
    {"ParameterOfAnotherKind", "fault", R"({"kind":"no_reply","word":200})", "fault 'no_reply': unknown parameter 'word'"},
    {"RouteHeadersNotAnObject", "redfish_route", R"({"path":"/x","headers":["Location"]})",
     "headers must map names to texts"},
    {"RouteWithoutPath", "redfish_route", R"({"status":200})", "redfish_route: missing argument 'path'"},
    {"UnknownSession", "drop_sessions", R"({"id":"99"})", "no session 99"},
    {"ReplyTextOfAnotherName", "fault", R"({"kind":"redfish_reply_text","txt":"x"})",
     "fault 'redfish_reply_text': unknown parameter 'txt'"},
};

INSTANTIATE_TEST_SUITE_P(Control, ZolSimControl, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

// A journal or model the simulator could not give is a failure of the test,
// never an empty list: read as empty, it would pass every check that nothing
// was sent, having looked at nothing.
TEST(ZolSimJournal, WhatCannotBeReadFailsEveryReader)
{
    ZolSim sim;
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    sim.Stop();
    EXPECT_THROW(sim.Journal(), std::runtime_error);
    EXPECT_THROW(sim.HttpsRequests(), std::runtime_error);
    EXPECT_THROW(sim.RedfishRequests(), std::runtime_error);
    EXPECT_THROW(sim.HttpsConnections(), std::runtime_error);
    EXPECT_THROW(healthlogtest::Requests(sim), std::runtime_error);
    EXPECT_THROW(healthlogtest::Records(sim), std::runtime_error);
}

// Sends text whole, however the socket takes it.
bool SendAll(int fd, const std::string &text)
{
    for (size_t sent = 0; sent < text.size();) {
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// A control answer comes slowly on a loaded machine (the journal of one
// command's run is most of a megabyte): a line that keeps coming is read
// whole however long it takes in all, and only silence cuts it.
TEST(ZolSimAnswer, ALineThatKeepsComingIsReadWholeAndSilenceCutsIt)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int silenceMs = 1500, pieces = 40;
    const std::string piece(32 * 1024, 'x');
    // Forty pieces a twentieth of a second apart: twice the bound in all,
    // each gap well inside it.
    std::thread writer([&] {
        for (int i = 0; i < pieces; ++i) {
            if (!SendAll(pair[1], piece))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        SendAll(pair[1], "\n");
    });
    const std::string line = zolsimtest::ReadLine(pair[0], silenceMs);
    // A writer that the read left behind finds the socket closed.
    close(pair[0]);
    writer.join();
    close(pair[1]);
    EXPECT_EQ(line.size(), piece.size() * pieces);
    EXPECT_EQ(line.find_first_not_of('x'), std::string::npos);

    // A peer that stops sending mid-line ends the read at the bound with
    // what came, rather than holding the test.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_TRUE(SendAll(pair[1], "cut"));
    EXPECT_EQ(zolsimtest::ReadLine(pair[0], silenceMs), "cut");
    close(pair[0]);
    close(pair[1]);
}

} // namespace
