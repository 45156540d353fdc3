// The simulated controller's control socket refuses what it does not know,
// naming it, instead of ignoring it: a test whose fault or setting has a
// misspelt name fails at once rather than testing nothing.
#include "zolsimfixture.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
