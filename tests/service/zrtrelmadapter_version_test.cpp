// The update-manager adapter's version read against the stand-in manager:
// what "-v" prints decides the answer and the stored major and minor, and on
// a newer-generation controller the security state decides whether a
// manager older than 8.1 may run.
#include "trelmfixture.h"

#include "engine/zrtrelmadapter.h"
#include "platform/global.h"

#include <QJsonArray>

using namespace trelmtest;

namespace {

struct VersionCase
{
    // Becomes the gtest parameter name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string name;
    trelmcopy::Layout layout;
    bool withProgram;
    const char *scenario;
    bool newGeneration;
    // The controller's security state; empty: it cannot be read.
    QString securityState;
    // 0 where the manager may be used. In the table 49 goes with a version below 7.4 or none
    // found, 108 with a FIPS refusal, and 101 or 46 with a missing program in the new or old
    // layout.
    int answer;
    // Empty when nothing was stored, which can go with answer 0: "8" alone is usable yet leaves
    // this empty.
    QString trelmVersion;
    // Needs both the flag and a version that passed the age check: 7.3.2 is refused with 49 before
    // the state is asked.
    bool stateAsked;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of VersionCase;
// without it a failure would show the row as raw bytes.
void PrintTo(const VersionCase &c, std::ostream *os)
{
    *os << c.name;
}

const trelmcopy::Layout NEW = trelmcopy::Layout::New;
const trelmcopy::Layout OLD = trelmcopy::Layout::Old;
// These strings must stay above VERSION_CASES, which copies them during static initialization, in
// order of definition.
const QString FIPS = QStringLiteral("FIPS");
const QString PRODUCTION = QStringLiteral("Production");

// Minors compare as whole numbers: 7.10.0 gives 10, which is not below 4, so it passes, while a
// decimal reading of 7.1 would fall under 7.4.
const VersionCase VERSION_CASES[] = {
    {"v810_in_FIPS_is_usable", NEW, true, R"({"version": "8.1.0"})", true, FIPS, 0, "8.1", true},
    {"v810_in_production", NEW, true, R"({"version": "8.1.0"})", true, PRODUCTION, 0, "8.1", true},
    {"v810_old_layout", OLD, true, R"({"version": "8.1.0"})", false, PRODUCTION, 0, "8.1", false},
    {"v732_is_too_old", NEW, true, R"({"version": "7.3.2"})", true, PRODUCTION, 49, "7.3", false},
    {"v7100_minor_read_as_a_number", NEW, true, R"({"version": "7.10.0"})", false, PRODUCTION, 0, "7.10", false},
    {"v740_is_the_oldest_usable", NEW, true, R"({"version": "7.4.0"})", false, PRODUCTION, 0, "7.4", false},
    {"v65_is_too_old", NEW, true, R"({"version": "6.5"})", false, PRODUCTION, 49, "6.5", false},
    {"no_version_after_the_name", NEW, true, R"({"version": null})", false, PRODUCTION, 49, "", false},
    {"major_alone_is_usable_but_not_stored", NEW, true, R"({"version": "8"})", false, PRODUCTION, 0, "", false},
    {"name_in_other_case_amid_other_text", NEW, true, R"({"versionOutput": "  build: TRELM 7.5.1\n"})", false,
     PRODUCTION, 0, "7.5", false},
    {"text_without_the_name_loses_as_many_characters", NEW, true, R"({"versionOutput": "10.2.0-build"})", false,
     PRODUCTION, 49, "", false},
    {"no_program_new_layout", NEW, false, "{}", false, PRODUCTION, 101, "", false},
    {"no_program_old_layout", OLD, false, "{}", false, PRODUCTION, 46, "", false},
    {"v760_in_FIPS_is_refused", NEW, true, R"({"version": "7.6.0"})", true, FIPS, 108, "7.6", true},
    {"v809_in_FIPS_is_refused", NEW, true, R"({"version": "8.0.9"})", true, FIPS, 108, "8.0", true},
    {"v760_production_in_other_case", NEW, true, R"({"version": "7.6.0"})", true, QStringLiteral("pRODUCTION"), 0, "7.6",
     true},
    {"v760_state_unreadable", NEW, true, R"({"version": "7.6.0"})", true, QString(), 0, "7.6", true},
    {"v760_without_the_flag_no_state_is_asked", NEW, true, R"({"version": "7.6.0"})", false, FIPS, 0, "7.6", false},
};

class ZRTRELMAdapterVersion : public TrelmTest, public ::testing::WithParamInterface<VersionCase>
{
protected:
    trelmcopy::Journal journal;
};

TEST_P(ZRTRELMAdapterVersion, AnswerAndStoredVersion)
{
    const VersionCase &c = GetParam();
    trelmcopy::Copy copy;
    copy.layout = c.layout;
    copy.withProgram = c.withProgram;
    layOut(copy);
    scenario(c.scenario);
    // Static state that outlasts a test, so each row sets it, even to false.
    CGlobal::setNewGenerationController(c.newGeneration);
    adapter.readable = !c.securityState.isEmpty();
    adapter.state = c.securityState;

    CZRTRELMAdapter trelm(STAGING, STAGING, &metadata, false, c.layout == NEW);
    // Must run before the checks below, since this call fills the stored version and asks for the
    // state.
    EXPECT_EQ(trelm.getZRTRELMVersion(), c.answer);
    EXPECT_EQ(trelm.trelmVersion(), c.trelmVersion);
    EXPECT_EQ(adapter.asked, c.stateAsked ? 1 : 0);

    const std::vector<QJsonObject> calls = journal.entries();
    // An ASSERT, because calls[0] below would read past the end of an empty list.
    ASSERT_EQ(calls.size(), c.withProgram ? 1u : 0u);
    if (c.withProgram) {
        EXPECT_EQ(calls[0].value(QStringLiteral("argv")).toArray(), QJsonArray{QStringLiteral("-v")});
        // The same directory is expected for both layouts; only the program name differs.
        EXPECT_EQ(calls[0].value(QStringLiteral("cwd")).toString(), QStringLiteral("/stage/x64"));
        EXPECT_EQ(calls[0].value(QStringLiteral("program")).toString(), trelmcopy::programName(c.layout));
    }
}

INSTANTIATE_TEST_SUITE_P(StandIn, ZRTRELMAdapterVersion, ::testing::ValuesIn(VERSION_CASES),
                         [](const ::testing::TestParamInfo<VersionCase> &info) { return info.param.name; });

using ZRTRELMAdapterSecurityGate = TrelmTest;

TEST_F(ZRTRELMAdapterSecurityGate, ReadsTheStoredVersionAsADecimal)
{
    // The gate alone, on versions the read stores: a text that is no number
    // is 0, and "8.10" reads as 8.1.
    adapter.state = FIPS;
    const struct
    {
        const char *name;
        const char *version;
        bool allowed;
    } cases[] = {
        {"8.1 is allowed", "8.1.0", true},
        {"8.10 is 8.1", "8.10.0", true},
        {"9.0 is allowed", "9.0", true},
        {"a minor that is no number", "8.x", false},
    };
    trelmcopy::Copy copy;
    layOut(copy);
    // With the flag off the version read does not ask for the state, yet "8.x" must still be
    // refused below: the gate itself does not depend on the flag.
    CGlobal::setNewGenerationController(false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scenario((std::string(R"({"version": ")") + c.version + "\"}").c_str());
        // A new adapter for each case, so no version stored by the previous one carries over.
        CZRTRELMAdapter trelm(STAGING, STAGING, &metadata, false, true);
        // Called only to store the version; its answer does not matter here.
        trelm.getZRTRELMVersion();
        EXPECT_EQ(trelm.isVersionAllowedForSecurityState(), c.allowed);
    }
}

} // namespace
