// The managed-mode STATUS over canned controller answers: what it counts
// from the task queue, what it takes from the repository, the report it
// prints, and its answer when a read fails.
#include "executorsupport.h"

#include "app/kavalorstatuscommandexecutor.h"
#include "zol/norvaadapter.h"

#include <QMap>
#include <QRegularExpression>

using namespace executortest;
using testsupport::errorEntry;
using testsupport::infoEntry;

namespace {

// The adapter looks answers up by the exact string, query part included, so these must equal the
// addresses the command asks for. Any difference turns a canned answer into a failed read.
const char kQueue[] = "/redfish/v1/UpdateService/UpdateTaskQueue/?$expand=.";
const char kRepository[] = "/redfish/v1/UpdateService/ComponentRepository/?$expand=.";
const char kMissing[] = "The component mentioned in the update queue is not present in the component repository";

// Answers the reads of the two collections from canned documents; any other
// read, and a collection without an answer, fails with 72.
class CannedAdapter : public CNORVAAdapter
{
public:
    CannedAdapter() : CNORVAAdapter(QStringLiteral("/opt/pevra/bin"), false, true) {}

    // The address is recorded before the lookup, so failed reads show up in `reads` too. There are
    // three ways to fail: no entry gives 72, an empty entry gives 1, and text that does not parse
    // gives 1 with a null `out`. The first two leave `out` as the caller passed it.
    int getUri(const QString &uri, HSharedPtr &out, QString &) override
    {
        reads << uri;
        const auto answer = answers.constFind(uri);
        if (answer == answers.constEnd())
            return 72;
        if (answer->isEmpty())
            return 1;
        out = CHIntent::fromJsonString(*answer);
        return out ? 0 : 1;
    }

    // uri -> JSON text ("" for an answer without JSON).
    QMap<QString, QString> answers;
    // Every address asked for, in call order and with repeats. It is not cleared between runs on
    // the same adapter.
    QStringList reads;
};

// A collection document of members given as JSON objects; count < 0 leaves
// "Members@odata.count" out.
QString collection(const std::vector<std::string> &members, int count)
{
    std::string json = "{";
    // The count is independent of the members really present, so a case can claim 0 while one
    // member is there and show which of the two the command trusts.
    if (count >= 0)
        json += "\"Members@odata.count\":" + std::to_string(count) + ",";
    json += "\"Members\":[";
    // The comma goes in front of every member but the first, so an empty list yields a valid
    // "Members":[].
    for (size_t i = 0; i < members.size(); ++i)
        json += (i ? "," : "") + members[i];
    return QString::fromStdString(json + "]}");
}
QString collection(const std::vector<std::string> &members)
{
    // The usual form, where the stated count agrees with the members.
    return collection(members, static_cast<int>(members.size()));
}

// The printed inventory (what follows the status report) as "key=value" for
// each key line (padding taken off) and "Component N)" for each section
// heading; the fixed heading lines and empty lines left out.
std::vector<std::string> reportLines(const std::string &printed)
{
    // The key is the leading word, the dots after it are padding, and the lazy value leaves
    // trailing blanks to the end of the pattern. "State.....: Pending  " becomes "State=Pending",
    // and a key line with nothing after the colon and blank becomes "State=".
    static const QRegularExpression keyLine(QStringLiteral("^(\\w+)\\.*: (.*?) *$"));
    std::vector<std::string> lines;
    bool inInventory = false;
    for (const QString &line : QString::fromStdString(printed).split(QLatin1Char('\n'))) {
        // This flag stays set once the heading is seen. The heading must match the whole line, and
        // key lines of the status report above it are skipped, so they cannot mix with the
        // inventory.
        inInventory = inInventory || line == QLatin1String("[ INVENTORY REPORT ]");
        if (!inInventory)
            continue;
        const QRegularExpressionMatch match = keyLine.match(line);
        if (match.hasMatch())
            lines.push_back((match.captured(1) + QLatin1Char('=') + match.captured(2)).toStdString());
        else if (line.startsWith(QLatin1String("Component ")))
            lines.push_back(line.toStdString());
    }
    return lines;
}

// Builds the five summary lines in printed order. The first number counts queued update items; the
// other three count items per kind, so they need not add up to the first.
std::vector<std::string> counts(int queued, int agent, int uefi, int bmc, const char *reboot)
{
    return {"ComponentCountInZolTaskQueue=" + std::to_string(queued), "PEVRAUpdateableComponents=" + std::to_string(agent),
            "UEFIUpdateableComponents=" + std::to_string(uefi), "ZolUpdateableComponents=" + std::to_string(bmc),
            std::string("RebootRequiredAfterDeploy=") + reboot};
}

// The expected texts of one component. Version, reboot and criticality come from the repository
// and are "" when it lacks the file; name, state and updatableBy come from the queue item.
struct Section
{
    const char *file, *name, *reboot, *version, *state, *criticality, *updatableBy;
};

// Takes the summary lines by value and appends the sections to them, so `report(counts(...),
// {...})` gives the full expected output. With no sections the summary comes back unchanged.
std::vector<std::string> report(std::vector<std::string> lines, const std::vector<Section> &sections)
{
    int number = 0;
    for (const Section &s : sections) {
        lines.push_back("Component " + std::to_string(++number) + ")");
        // The order of these seven lines matters, because the test compares the whole vector with
        // the printed report.
        for (const std::string &line :
             {std::string("ComponentFileName=") + s.file, std::string("ComponentName=") + s.name,
              std::string("RebootRequired=") + s.reboot, std::string("VersionInZolTaskQueue=") + s.version,
              std::string("State=") + s.state, std::string("Criticality=") + s.criticality,
              std::string("UpdatableBy=") + s.updatableBy})
            lines.push_back(line);
    }
    return lines;
}

// Builds one queue member. `updatableBy` is raw JSON, so the caller supplies its quotes or
// brackets: "[\"Bmc\"]" for an array, "\"RuntimeAgent\"" for a single string. Null leaves the
// member out. The other texts are quoted here but not escaped.
std::string item(const char *command, const char *file, const char *updatableBy, const char *name = "Firmware",
                 const char *state = "Pending")
{
    std::string json = std::string("{\"Command\":\"") + command + "\",\"Filename\":\"" + file + "\",\"Name\":\"" +
                       name + "\",\"State\":\"" + state + "\"";
    if (updatableBy)
        json += std::string(",\"UpdatableBy\":") + updatableBy;
    return json + "}";
}

// Builds one repository member. Unlike `updatableBy` in `item`, `activates` is plain text that
// gets its quotes here; null leaves "Activates" out, which the command must report as needing a
// reboot.
std::string component(const char *file, const char *activates, const char *version = "1.2",
                      const char *criticality = "Recommended")
{
    std::string json = std::string("{\"Filename\":\"") + file + "\",\"Version\":\"" + version +
                       "\",\"Criticality\":\"" + criticality + "\"";
    if (activates)
        json += std::string(",\"Activates\":\"") + activates + "\"";
    return json + "}";
}

// `lines` is compared after `reportLines` has reduced the output, and `missingErrors` is the exact
// number of times the error in `kMissing` must be logged.
struct InventoryCase
{
    std::string name;
    QString queue;      // empty: the read fails
    QString repository; // empty: the read fails
    std::vector<std::string> lines;
    int result;
    int missingErrors;
};

void PrintTo(const InventoryCase &c, std::ostream *os)
{
    *os << c.name;
}

class ManagedStatus : public ExecutorTest, public ::testing::WithParamInterface<InventoryCase>
{
protected:
    // The adapter, the service and the metadata are built in this order because each is handed a
    // raw pointer to the one before it.
    void SetUp() override
    {
        ExecutorTest::SetUp();
        root.makeDirectory(QStringLiteral("/opt/pevra/tmp"));
        adapter.reset(new CannedAdapter());
        adapterService.reset(new RecordingDataService(journal, adapter.get()));
        adapterMetadata.reset(new RecordingMetadata(journal, adapterService.get(), &store));
    }
    void TearDown() override
    {
        // Releases in reverse order of construction, so no object outlives the one it points to,
        // and the base fixture is taken down last.
        adapterMetadata.reset();
        adapterService.reset();
        adapter.reset();
        ExecutorTest::TearDown();
    }

    // Runs a new executor on the shared adapter and metadata. The printed text is the return
    // value, so the command's own result goes out through the reference. Only output from
    // `execute` on is captured, not that of the constructor.
    std::string run(int &result, bool serverSettings = false)
    {
        CKavalorStatusCommandExecutor status(false, false, adapterMetadata.get(), false, serverSettings);
        testsupport::ConsoleCapture console;
        result = status.execute();
        return console.take();
    }

    std::unique_ptr<CannedAdapter> adapter;
    std::unique_ptr<RecordingDataService> adapterService;
    std::unique_ptr<RecordingMetadata> adapterMetadata;
};

TEST_P(ManagedStatus, PrintsTheQueuedComponents)
{
    const InventoryCase &c = GetParam();
    // An empty text in the case adds no entry at all, so the adapter answers 72. That differs from
    // an entry holding an empty string, which a separate test plants to get 1.
    if (!c.queue.isEmpty())
        adapter->answers.insert(QString::fromLatin1(kQueue), c.queue);
    if (!c.repository.isEmpty())
        adapter->answers.insert(QString::fromLatin1(kRepository), c.repository);
    int result = -1;
    const std::string printed = run(result);
    EXPECT_EQ(reportLines(printed), c.lines);
    EXPECT_EQ(result, c.result);
    // Each collection must be read exactly once, the queue first, and the repository is still read
    // when the queue read has failed.
    EXPECT_EQ(adapter->reads, QStringList({kQueue, kRepository}));
    int missing = 0;
    // The comparison adds 1 for each exact match, so a second copy of the error for the same file
    // would be noticed.
    for (const std::string &entry : executorEntries())
        missing += entry == errorEntry(kMissing);
    EXPECT_EQ(missing, c.missingErrors);
    EXPECT_TRUE(journal.empty()) << "the command writes nothing";
}

// In the first case a.zip counts for both Bmc and Uefi and b.zip for the agent, so two items give
// 1, 1 and 1. Kinds are counted per item, but details are kept per file name: in
// ASharedFileShowsTheLaterItemTwice the kinds of both items count, while both sections show
// "Second". The missing-component error also goes by file, so two items for a.zip log it once. An
// empty repository logs that error, whereas a failed repository read logs none and turns the
// result into 1.
const InventoryCase kInventories[] = {
    {"CommandInAnyCaseAndKindsCountedPerItem",
     collection({item("APPLYUPDATE", "a.zip", "[\"Bmc\",\"Uefi\"]"), item("applyupdate", "b.zip", "\"RuntimeAgent\"")}),
     collection({component("a.zip", "Immediately"), component("b.zip", "immediately")}),
     report(counts(2, 1, 1, 1, "no"), {{"a.zip", "Firmware", "no", "1.2", "Pending", "Recommended", "Bmc,Uefi"},
                                       {"b.zip", "Firmware", "no", "1.2", "Pending", "Recommended", "RuntimeAgent"}}),
     0, 0},
    {"KindsAreCaseSensitive", collection({item("ApplyUpdate", "a.zip", "[\"uefi\",\"BMC\"]")}),
     collection({component("a.zip", "OnReset")}),
     report(counts(1, 0, 0, 0, "yes"), {{"a.zip", "Firmware", "yes", "1.2", "Pending", "Recommended", "uefi,BMC"}}), 0,
     0},
    {"ASharedFileShowsTheLaterItemTwice",
     collection({item("ApplyUpdate", "a.zip", "[\"Bmc\"]", "First", "Complete"),
                 item("ApplyUpdate", "a.zip", "[\"Uefi\"]", "Second", "InProgress")}),
     collection({component("a.zip", "Immediately")}),
     report(counts(2, 0, 1, 1, "no"), {{"a.zip", "Second", "no", "1.2", "InProgress", "Recommended", "Uefi"},
                                       {"a.zip", "Second", "no", "1.2", "InProgress", "Recommended", "Uefi"}}),
     0, 0},
    {"AComponentTheRepositoryLacks",
     collection({item("ApplyUpdate", "a.zip", "[\"Bmc\"]"), item("ApplyUpdate", "a.zip", "[\"Bmc\"]")}),
     collection({component("other.zip", "OnReset")}),
     report(counts(2, 0, 0, 2, "no"), {{"a.zip", "Firmware", "", "", "Pending", "", "Bmc"},
                                       {"a.zip", "Firmware", "", "", "Pending", "", "Bmc"}}),
     0, 1},
    {"NoActivationMeansAReboot", collection({item("ApplyUpdate", "a.zip", nullptr)}),
     collection({component("a.zip", nullptr)}),
     report(counts(1, 0, 0, 0, "yes"), {{"a.zip", "Firmware", "yes", "1.2", "Pending", "Recommended", ""}}), 0, 0},
    {"OnlyOtherTasks", collection({item("ResetServer", "", nullptr), item("Wait", "", nullptr), "{\"Name\":\"x\"}"}),
     collection({component("a.zip", "OnReset")}), report(counts(0, 0, 0, 0, "no"), {}), 0, 0},
    {"ACountOfZeroGathersNothing", collection({item("ApplyUpdate", "a.zip", "[\"Bmc\"]")}, 0),
     collection({component("a.zip", "OnReset")}), report(counts(0, 0, 0, 0, "no"), {}), 0, 0},
    {"AMissingCountGathersNothing", collection({item("ApplyUpdate", "a.zip", "[\"Bmc\"]")}, -1),
     collection({component("a.zip", "OnReset")}), report(counts(0, 0, 0, 0, "no"), {}), 0, 0},
    {"AnEmptyRepositoryLacksEveryComponent", collection({item("ApplyUpdate", "a.zip", "[\"Bmc\"]")}),
     collection({}), report(counts(1, 0, 0, 1, "no"), {{"a.zip", "Firmware", "", "", "Pending", "", "Bmc"}}), 0, 1},
    // A failed read is a failed command; the report shows what was read.
    {"AFailedQueueReadFails", QString(), collection({component("a.zip", "OnReset")}),
     report(counts(0, 0, 0, 0, "no"), {}), 1, 0},
    {"AFailedRepositoryReadFails", collection({item("ApplyUpdate", "a.zip", "[\"Bmc\"]")}), QString(),
     report(counts(1, 0, 0, 1, "no"), {{"a.zip", "Firmware", "", "", "Pending", "", "Bmc"}}), 1, 0},
};

// GoogleTest needs these names to be unique within the suite and made of letters, digits or
// underscores, so a new case must be named accordingly.
INSTANTIATE_TEST_SUITE_P(Inventories, ManagedStatus, ::testing::ValuesIn(kInventories),
                         [](const ::testing::TestParamInfo<InventoryCase> &info) { return info.param.name; });

// The queue entry exists but is empty, so the adapter returns 1 and not 72; the command must
// answer 1 for either code. The repository read succeeds here, so the failure can only stem from
// the queue.
TEST_F(ManagedStatus, AnAnswerWithoutJsonIsAFailedRead)
{
    adapter->answers.insert(QString::fromLatin1(kQueue), QString());
    adapter->answers.insert(QString::fromLatin1(kRepository), collection({}));
    int result = -1;
    EXPECT_EQ(reportLines(run(result)), report(counts(0, 0, 0, 0, "no"), {}));
    EXPECT_EQ(result, 1);
}

// The queue is filled although it must not be read: if the command asked for it, the address would
// appear in `reads` and the component in the output.
TEST_F(ManagedStatus, OutsideTheQueuedModeOnlyTheStatusReport)
{
    adapterMetadata->queuedUpdateMode = false;
    adapter->answers.insert(QString::fromLatin1(kQueue), collection({item("ApplyUpdate", "a.zip", "[\"Bmc\"]")}));
    int result = -1;
    const std::string printed = run(result);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the output begins with the report's title.
    EXPECT_EQ(printed.rfind("System Update Manager", 0), 0u) << printed;
    EXPECT_EQ(printed.find("[ INVENTORY REPORT ]"), std::string::npos);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(adapter->reads.isEmpty());
    for (const std::string &entry : executorEntries())
        EXPECT_EQ(entry.find("Kavalor"), std::string::npos) << entry;
}

// Both runs share one adapter with the same canned answers, so the flag is the only difference
// between them.
TEST_F(ManagedStatus, ServerSettingsChangeNothing)
{
    adapter->answers.insert(QString::fromLatin1(kQueue), collection({item("ApplyUpdate", "a.zip", "[\"Bmc\"]")}));
    adapter->answers.insert(QString::fromLatin1(kRepository), collection({component("a.zip", "OnReset")}));
    int plainResult = -1, withResult = -1;
    const std::string plain = run(plainResult, false);
    const std::string with = run(withResult, true);
    EXPECT_EQ(plain, with);
    EXPECT_EQ(plainResult, withResult);
}

// The queue names a.zip and the repository only b.zip, which brings out the missing-component
// error as the last entry. The ResetServer item is part of the logged total of 2, yet no component
// name is logged for it.
TEST_F(ManagedStatus, LogsWhatItReads)
{
    adapter->answers.insert(QString::fromLatin1(kQueue),
                            collection({item("ApplyUpdate", "a.zip", "[\"Bmc\"]"), item("ResetServer", "", nullptr)}));
    adapter->answers.insert(QString::fromLatin1(kRepository), collection({component("b.zip", "OnReset")}));
    int result = -1;
    run(result);
    // What the status report logs before comes first.
    settingsstore::Entries entries = executorEntries();
    // The first entry of the queue read marks where the inventory part of the log begins. The
    // assertion has to come before the erase: without the marker, the erase would empty the list
    // and hide the cause.
    const auto queued = std::find(entries.begin(), entries.end(), infoEntry("Kavalor Mode : Fetch Zol task queue directly"));
    ASSERT_NE(queued, entries.end());
    entries.erase(entries.begin(), queued);
    EXPECT_EQ(entries, settingsstore::Entries({
                                     infoEntry("Kavalor Mode : Fetch Zol task queue directly"),
                                     infoEntry("In CKavalorStatusCommandExecutor::getExpandedUpdateTask()"),
                                     infoEntry("Number of entries in the task queue is 2"),
                                     infoEntry("Component name is a.zip"),
                                     infoEntry("In CKavalorStatusCommandExecutor::getExpandedComponentInfo()"),
                                     infoEntry("Number of entries in the component repository is 1"),
                                     infoEntry("Component name is b.zip"),
                                     errorEntry(kMissing),
                                 }));
}

} // namespace
