// ISSELFUPDATE: the printed word is the answer, the result is 1 either way,
// and the command writes nothing.
#include "executorsupport.h"

#include "staging/isselfupdatecommandexecutor.h"

using namespace executortest;
using settingsstore::kPevraData;
using settingsstore::kSettings;
using testsupport::infoEntry;

namespace {

struct SelfUpdateCase
{
    std::string name;
    const char *stored; // "true", "false", or nullptr for a missing member
    bool isAutoMode;
    bool isSilent;
    const char *word;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case is reported by
// its name and not as a dump of the struct's bytes.
void PrintTo(const SelfUpdateCase &c, std::ostream *os) { *os << c.name; }

class IsSelfUpdate : public ExecutorTest, public ::testing::WithParamInterface<SelfUpdateCase>
{
};

TEST_P(IsSelfUpdate, PrintsTheFlagAsAWordAndAnswersOneWritingNothing)
{
    const SelfUpdateCase &c = GetParam();
    plantDefaults(kSettings, [](CHIntent &r) { r.setString("RequestStatus", "Installing"); });
    plantDefaults(kPevraData, [&](CHIntent &r) {
        // A null `stored` takes the member out altogether, which keeps "missing" apart from a
        // planted false although both must print "no".
        if (c.stored)
            r.setBool("IsSelfUpdate", std::string(c.stored) == "true");
        else
            r.removeMember("IsSelfUpdate");
    });
    // Both snapshots are taken after planting and before the command runs, so the comparisons at
    // the end see only what the command itself changed.
    const QByteArray pevraBefore = fileText(kPevraData);
    const QByteArray settingsBefore = fileText(kSettings);
    testsupport::LogFileReader reader;
    reader.start(logPath());

    CIsSelfUpdateCommandExecutor executor(c.isAutoMode, c.isSilent, &metadata);
    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor.execute(), 1);
    // Either flag alone silences the console. In SetInAnAutomaticRunIsOnlyLogged isAutoMode is
    // true, so the console must stay empty while the log still holds "yes"; with both flags false
    // the console must hold "yes" and a newline.
    const bool quiet = c.isAutoMode || c.isSilent;
    EXPECT_EQ(console.take(), quiet ? std::string() : std::string(c.word) + "\n");
    EXPECT_EQ(reader.takeEntriesOf(QStringLiteral("commandexecutor")),
              settingsstore::Entries{infoEntry(QString::fromUtf8(c.word))})
        << "the word is logged also when it is not printed";
    EXPECT_EQ(fileText(kPevraData), pevraBefore);
    EXPECT_EQ(fileText(kSettings), settingsBefore);
    EXPECT_TRUE(journal.empty()) << "nothing reaches the controller";
}

// Each flag is tried on its own, one with a set member and one with a clear one.
const SelfUpdateCase kSelfUpdateCases[] = {
    {"SetPrintsYes", "true", false, false, "yes"},
    {"ClearPrintsNo", "false", false, false, "no"},
    {"MissingPrintsNo", nullptr, false, false, "no"},
    {"SetInAnAutomaticRunIsOnlyLogged", "true", true, false, "yes"},
    {"ClearInASilentRunIsOnlyLogged", "false", false, true, "no"},
};

INSTANTIATE_TEST_SUITE_P(Cases, IsSelfUpdate, ::testing::ValuesIn(kSelfUpdateCases),
                         [](const ::testing::TestParamInfo<SelfUpdateCase> &info) { return info.param.name; });

} // namespace
