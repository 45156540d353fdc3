// The task list moved between the manager's task settings and the
// program's: manager to program only when the manager's list passes its
// check, program to manager only for a task index inside the list, and
// always the whole list.
#include "norvainterface_fixture.h"

#include <algorithm>
#include <ostream>

namespace {

using namespace interfacetest;
using testsupport::warnEntry;

// The manager's task settings, put into the cache as the request intake
// would after reading them.
bool cacheManagerTaskSettings(CNORVAInterface &norva, const std::string &document)
{
    // Text that does not parse gives a null record. The helper then answers false, and the
    // caller's ASSERT stops the test before it runs with an empty cache.
    const HSharedPtr content = record(document);
    if (!content)
        return false;
    CQNTaskSettingsNS settings;
    settings.assign(*content);
    std::optional<QString> etag;
    return norva.setQNTaskSettingsNamespace(settings, etag) == 0;
}

// A named string at namespace scope because the table below keeps pointers into it. It must also
// be defined before the table, since the objects of one source file are initialized in the order
// they are written.
const std::string kValidManagerSettings = std::string(R"({"TaskSettings":)") + kTaskList + "}";

// In each row exactly one of warning and written is set, and the test picks its branch by warning.
struct ToProgramCase
{
    const char *name;
    const char *managerSettings; // nullptr: nothing cached
    const char *warning;         // nullptr: the list is written
    const char *written;         // what the program's namespace then holds
};

// Defined ahead of the table for the same reason as the valid document: its c_str() is taken while
// the table is initialized.
const std::string kInvalid = "Invalid data found in zrserversetting/tasksettings";

// An empty list and a missing list are different cases: the empty one passes the check and
// replaces the program's list, the missing one is refused.
const ToProgramCase kToProgram[] = {
    // An object never read has no task list, and that fails the check.
    {"NothingCachedFailsTheCheck", nullptr, kInvalid.c_str(), nullptr},
    {"AListFailingTheCheckIsNotCopied",
     R"({"TaskSettings":[{"Properties":{"BaselineSettings":{"Type":"network"},"TaskResults":{"TaskState":"Bogus"}}}]})",
     kInvalid.c_str(), nullptr},
    {"AValidListIsCopiedWhole", kValidManagerSettings.c_str(), nullptr, kValidManagerSettings.c_str()},
    {"AnEmptyListIsCopiedToo", R"({"TaskSettings":[]})", nullptr, R"({"TaskSettings":[]})"},
};

void PrintTo(const ToProgramCase &c, std::ostream *os) { *os << c.name; }

class ManagerTasksToProgram : public InterfaceTest, public ::testing::WithParamInterface<ToProgramCase>
{
};

TEST_P(ManagerTasksToProgram, CopyOnlyAListThatPassesItsCheck)
{
    const ToProgramCase &c = GetParam();
    // The null check is needed as well as meaningful, since building a std::string from a null
    // pointer is undefined.
    if (c.managerSettings) {
        ASSERT_TRUE(cacheManagerTaskSettings(*norva, c.managerSettings));
    }
    // The journal and the log are emptied after the setup, so that what follows counts only the
    // sync itself.
    ASSERT_TRUE(sim.ClearJournal());
    log.takeEntries();
    const int result = norva->syncQNToTaskSettings();
    const Entries entries = log.takeEntries();
    if (c.warning) {
        // A refused list also returns 0. The caller cannot learn of the refusal from the result,
        // only from the warning and the missing PUT.
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(sim.HttpsRequests().empty());
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back(), warnEntry(c.warning));
        // Leaves before the checks of the written document, because written is null in these rows.
        return;
    }
    EXPECT_EQ(result, 0);
    // The list goes out with a PUT, and the namespace is then read back with a GET.
    EXPECT_EQ(requestLines(), (std::vector<std::string>{line("PUT", kTaskSettings), line("GET", kTaskSettings)}));
    EXPECT_EQ(stored(kTaskSettings), json(c.written));
}

INSTANTIATE_TEST_SUITE_P(Interface, ManagerTasksToProgram, ::testing::ValuesIn(kToProgram),
                         [](const ::testing::TestParamInfo<ToProgramCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(InterfaceTest, LoadingTheProgramTaskSettingsCarriesTheManagerListFirst)
{
    ASSERT_TRUE(sim.Op("dataservice_fixture", R"({"name":"tasksettings"})"));
    HSharedPtr fixture;
    QString tag;
    // Reads the manager's document through the adapter and not through norva, so it enters the
    // cache only by the explicit set below.
    ASSERT_EQ(adapter->getUri(QString::fromStdString(kManagerTaskSettings), fixture, tag), 0);
    ASSERT_TRUE(fixture);
    CQNTaskSettingsNS managerSettings;
    managerSettings.assign(*fixture);
    // A precondition of the test: a list that fails this check would not be copied, and the PUT
    // expected below would be missing.
    EXPECT_TRUE(managerSettings.validate());
    std::optional<QString> etag;
    ASSERT_EQ(norva->setQNTaskSettingsNamespace(managerSettings, etag), 0);
    ASSERT_TRUE(sim.ClearJournal());

    // A plain read is enough to start the copy. The first PUT and GET belong to the sync, and the
    // last GET is the load of the program's namespace that the read asked for.
    const HIntentList tasks = norva->getHIntentList("tasksettings", "TaskSettings", etag);
    EXPECT_EQ(tasks.size(), 2);
    EXPECT_EQ(requestLines(), (std::vector<std::string>{line("PUT", kTaskSettings), line("GET", kTaskSettings),
                                                        line("GET", kTaskSettings)}));
    EXPECT_EQ(stored(kTaskSettings)["TaskSettings"], stored(kManagerTaskSettings)["TaskSettings"]);
    // A load that succeeds asks for no pre-check, unlike the failed load of the same namespace in
    // the read tests.
    EXPECT_EQ(adapter->prechecks, 0);
}

struct ToManagerCase
{
    const char *name;
    // Checked against the list's length only. With two tasks 0 and 1 are accepted, while -1 and 2
    // are not.
    int index;
    bool written;
};

// The program's list holds two tasks.
const ToManagerCase kToManager[] = {
    {"BeforeTheList", -1, false},
    {"TheFirstTask", 0, true},
    {"TheLastTask", 1, true},
    {"IndexEqualToTheLength", 2, false},
};

void PrintTo(const ToManagerCase &c, std::ostream *os) { *os << c.name; }

class ProgramTasksToManager : public InterfaceTest, public ::testing::WithParamInterface<ToManagerCase>
{
};

TEST_P(ProgramTasksToManager, WriteTheWholeListForAnIndexInsideIt)
{
    const ToManagerCase &c = GetParam();
    // The manager's object has a name but no task list. Loading the program's settings tries the
    // copy from the manager first, and without a list that copy is refused, so the program's
    // stored list stays in place.
    ASSERT_TRUE(cacheManagerTaskSettings(*norva, R"({"Name":"manager tasks"})"));
    ASSERT_TRUE(store(kTaskSettings, kValidManagerSettings));
    ASSERT_EQ(primed("tasksettings"), 0);
    log.takeEntries();
    // The result is 0 for an index outside the list too, so the log entry and the requests have to
    // tell the cases apart.
    EXPECT_EQ(norva->syncTaskSettingsToQN(c.index), 0);
    const Entries entries = log.takeEntries();
    const bool nothing = std::find(entries.begin(), entries.end(), errorEntry("Nothing to sync")) != entries.end();
    // Checked in both directions: the entry must appear when nothing is written and must be absent
    // when the list goes out.
    EXPECT_EQ(nothing, !c.written);
    if (!c.written) {
        EXPECT_TRUE(sim.HttpsRequests().empty());
        return;
    }
    // Indexes 0 and 1 lead to the same request, because the index only permits the transfer and
    // does not select a task.
    EXPECT_EQ(requestLines(),
              (std::vector<std::string>{line("PATCH", kManagerTaskSettings), line("GET", kManagerTaskSettings)}));
    // The manager's whole cached object goes, with the program's list.
    EXPECT_EQ(bodyOf("PATCH", kManagerTaskSettings), json(std::string(R"({"Name":"manager tasks","TaskSettings":)") +
                                                           kTaskList + "}"));
}

INSTANTIATE_TEST_SUITE_P(Interface, ProgramTasksToManager, ::testing::ValuesIn(kToManager),
                         [](const ::testing::TestParamInfo<ToManagerCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
