// CONFIGURE's precondition and its choice between the two modes.
#include "configuresupport.h"

namespace {

using namespace configuretest;
using testsupport::infoEntry;

struct OptionCase
{
    const char *name;
    bool quessa;
    std::vector<std::pair<const char *, const char *>> parameters;
    bool allowed;
    bool bios;
    bool localStorage;
    bool stage;
    const char *shown;
};

void PrintTo(const OptionCase &c, std::ostream *out) { *out << c.name; }

class ConfigureOptions : public ConfigureTest, public ::testing::WithParamInterface<OptionCase>
{
};

TEST_P(ConfigureOptions, AreReadFromTheParameters)
{
    const OptionCase &c = GetParam();
    HIntentList parameters;
    for (const auto &p : c.parameters)
        parameters << parameter(QString::fromUtf8(p.first), QString::fromUtf8(p.second));
    const std::unique_ptr<TestExecutor> configure = executor(parameters, false, c.quessa);
    testsupport::ConsoleCapture console;
    EXPECT_EQ(configure->isCommandAllowed(), c.allowed);
    // Asking again changes nothing: options are only ever set.
    EXPECT_EQ(configure->isCommandAllowed(), c.allowed);
    const std::string shown = console.take();
    EXPECT_EQ(configure->biosOption(), c.bios);
    EXPECT_EQ(configure->localStorageOption(), c.localStorage);
    EXPECT_EQ(configure->stageOption(), c.stage);
    EXPECT_EQ(shown, c.shown);
    if (!c.allowed) {
        EXPECT_EQ(configure->execute(), 1);
    }
    EXPECT_EQ(journal, Journal()) << "nothing is read for a refused or unchecked run";
}

const char *const kOnline = "Configure Command, Mode is recognised as Online. Will not continue\n"
                            "Configure Command, Mode is recognised as Online. Will not continue\n";

INSTANTIATE_TEST_SUITE_P(
    Configure, ConfigureOptions,
    ::testing::Values(
        OptionCase{"OnlineStage", false, {{"STAGE", ""}}, false, false, false, false, kOnline},
        OptionCase{"OnlineBios", false, {{"OPTIONS", "BIOS"}}, false, false, false, false, kOnline},
        OptionCase{"LowerCaseLocalStorage", true, {{"OPTIONS", "localstorage"}}, true, false, true, false, ""},
        OptionCase{"BothRunTogether", true, {{"OPTIONS", "BIOSLOCALSTORAGE"}}, true, true, true, false, ""},
        OptionCase{"StageWithOptions", true, {{"OPTIONS", "bios"}, {"stage", ""}}, true, true, false, true, ""},
        OptionCase{"ServerSettingsAlone", true, {{"SERVERSETTINGS", ""}}, false, false, false, false, ""},
        OptionCase{"NoParameters", true, {}, false, false, false, false, ""}),
    [](const ::testing::TestParamInfo<OptionCase> &info) { return std::string(info.param.name); });

TEST_F(ConfigureTest, NoOptionIsOnlyLogged)
{
    const std::unique_ptr<TestExecutor> configure = executor({parameter(QStringLiteral("SERVERSETTINGS"), QString())});
    EXPECT_EQ(configure->execute(), 1);
    EXPECT_EQ(takeEntries(), std::vector<std::string>{infoEntry(
                                 QStringLiteral("None of the flags are set. Configure operation will not do anything."))});
}

// With stage the run stages and touches no task, whatever options came.
TEST_F(ConfigureTest, StageRunsInsteadOfTheTasks)
{
    dataService.tasks = {task(QStringLiteral("bios"), 1, QStringLiteral("/tmp/biosActuatorZIP"))};
    const std::unique_ptr<TestExecutor> configure =
        executor({parameter(QStringLiteral("OPTIONS"), QStringLiteral("BIOS")), parameter(QStringLiteral("STAGE"), QString())});
    configure->execute();
    for (const std::string &entry : journal)
        EXPECT_EQ(entry.find("write"), std::string::npos) << entry;
    EXPECT_EQ(journalOf("blob"), Journal());
}

} // namespace
