// STATUS serversettings: the short block of a controller outside the
// production state (with and without a USB mount holding the installation
// set), the production block from the manager's document, the local
// installation options and the manager's task settings, and the result
// that tells whether any task is pending. The adapter's security state, the
// data service's force options and the metadata reads answer as each case
// says; the USB search runs the host's mount stand-in.
#include "logentries.h"
#include "standinpath.h"

#include "app/statuscommandexecutor.h"
#include "platform/usbmountsearch.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "hosttools.h"
#include "zol/norvaadapter.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// Stands in for the adapter with a security state that the test sets; the rest is inherited from
// CNORVAAdapter.
class SecurityAdapter : public CNORVAAdapter
{
public:
    // The redfish choice is handed to the base at construction and has no setter here, so a test
    // that needs another value has to build a new adapter.
    explicit SecurityAdapter(bool redfish) : CNORVAAdapter(QStringLiteral("/opt/pevra/bin"), false, redfish) {}
    // The state is written only when the answer is 0. On a failure the caller's string stays as it
    // was, so what is printed then cannot come from securityState.
    int getSecurityState(QString &state) override
    {
        if (answer == 0)
            state = securityState;
        return answer;
    }
    int answer = 0;
    QString securityState = QStringLiteral("Production");
};

// Lets a test decide whether the downgrade and rewrite options are offered, without asking the
// adapter behind it.
class ForceOptionsDataService : public CNORVAInterface
{
public:
    explicit ForceOptionsDataService(CNORVAAdapter *adapter) : CNORVAInterface(adapter, false, false) {}
    bool hasDowngradeAndRewrite() override { return offersForceOptions; }
    bool offersForceOptions = false;
};

// Serves the documents that the executor reads from the records below. A record left null is
// answered with an empty namespace or list, which is how a row expresses that nothing is stored.
class StatusMetadata : public CPEVRAMetadataInterface
{
public:
    explicit StatusMetadata(CNORVAInterface *dataService) : CPEVRAMetadataInterface(dataService, nullptr, false) {}
    COperatingSystemSettingsNS getQNNamespace() override
    {
        COperatingSystemSettingsNS ns;
        if (manager)
            ns.assign(*manager);
        return ns;
    }
    CZRToolsSettingsNS getSettingsNamespace() override
    {
        CZRToolsSettingsNS ns;
        if (settings)
            ns.assign(*settings);
        return ns;
    }
    // Answers for one pair of key and member; any other request gets an empty list, so a read
    // under a wrong name shows up as N/A in the printed task status.
    HIntentList getHIntentList(const QString &key, const QString &member) override
    {
        if (key == QLatin1String("qntasksettings") && member == QLatin1String("TaskSettings") && tasks)
            return tasks->getHIntentList(QStringLiteral("TaskSettings"));
        return HIntentList();
    }
    HSharedPtr manager;
    HSharedPtr settings;
    HSharedPtr tasks;
};

HSharedPtr record(const char *json)
{
    return CHIntent::fromJsonString(QString::fromLatin1(json));
}

// Builds one expected line: the label filled with dots to 40 columns, a colon and a space, then
// the value filled with blanks to column 82. Task Status has 11 letters and gets 29 dots. A value
// of more than 40 characters gets no blanks and is not cut.
std::string line(const std::string &label, const std::string &value)
{
    std::string text = label;
    while (text.size() < 40)
        text += '.';
    text += ": " + value;
    while (text.size() < 42 + 40)
        text += ' ';
    return text + "\n";
}

class StatusTest : public testsupport::MainLogTest
{
protected:
    // An ASSERT that fails in the base's SetUp only leaves that function, hence the check before
    // going on. The objects are then built from the bottom up, as each takes a raw pointer to the
    // one before it.
    void SetUp() override
    {
        MainLogTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        adapter.reset(new SecurityAdapter(true));
        dataService.reset(new ForceOptionsDataService(adapter.get()));
        metadata.reset(new StatusMetadata(dataService.get()));
    }
    // Released in the reverse order, so no object outlives the one it was given a pointer to.
    void TearDown() override
    {
        metadata.reset();
        dataService.reset();
        adapter.reset();
    }

    int execute(std::string &out, bool isSilent = true)
    {
        CStatusCommandExecutor executor(true, isSilent, metadata.get(), false, true);
        testsupport::ConsoleCapture console;
        const int result = executor.execute();
        out = console.take();
        return result;
    }
    // A USB mount in the mount stand-in's table, at a directory of the root
    // holding the given files.
    void mountUsb(const std::vector<const char *> &files)
    {
        const QString target = root.real(QStringLiteral("/media/usb0"));
        ASSERT_TRUE(QDir().mkpath(target));
        // The files stay empty: the tests that use them depend on their names alone.
        for (const char *name : files) {
            QFile file(target + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // The target is the real path below the root, since the search looks into that directory
        // itself. The second entry is an ordinary disk at /boot, so the table is not empty of
        // other mounts that the search has to pass over.
        ASSERT_TRUE(hosttools::writeToolStateFile(
            root.path().toStdString(), "mount", "table.json",
            "[{\"source\": \"/dev/disk/by-path/pci-usb-0:1\", \"target\": \"" + target.toStdString() +
                "\", \"options\": [], \"copied\": []}, {\"source\": \"/dev/sda1\", \"target\": \"/boot\", "
                "\"options\": [], \"copied\": []}]"));
    }

    hosttools::StandInsOnPath standIns;
    std::unique_ptr<SecurityAdapter> adapter;
    std::unique_ptr<ForceOptionsDataService> dataService;
    std::unique_ptr<StatusMetadata> metadata;
};

const std::string kHighSecurity = line("Zol Security Mode", "High Security");

TEST_F(StatusTest, OutsideProductionTheShortBlockTellsWhetherAUsbMountHoldsTheInstallationSet)
{
    adapter->securityState = QStringLiteral("HighSecurity");
    // An empty mount table means no USB mount, which the short block reports as Uninitialized.
    ASSERT_TRUE(hosttools::writeToolStateFile(root.path().toStdString(), "mount", "table.json", "[]"));
    std::string out;
    EXPECT_EQ(execute(out), 0);
    // Longer than the field: printed whole.
    EXPECT_EQ(out, line("Task Status", "Bios:NA; LocalStorage:NA; Deploy:Uninitialized") + kHighSecurity);

    // The name's mixed case is deliberate: the installation set has to be found whatever the case
    // of its letters.
    mountUsb({"InstallSet.JSON"});
    EXPECT_EQ(execute(out, false), 0);
    // Written out in full as a check on line() itself. The value is exactly 40 characters long, so
    // it fills its field and no blank stands before the line end. The call with isSilent false has
    // to print the same text as a silent one.
    EXPECT_EQ(out, "Task Status.............................: Bios:NA; LocalStorage:NA; Deploy:Pending\n" + kHighSecurity);

    // An unreadable state counts as not production, and says so.
    adapter->answer = 1;
    // The USB mount is still in the table, so the deploy state stays Pending. The adapter did not
    // write a state this time, so High Security comes from the fallback.
    EXPECT_EQ(execute(out), 0);
    EXPECT_EQ(out, line("Task Status", "Bios:NA; LocalStorage:NA; Deploy:Pending") + kHighSecurity);
    const QByteArray whole = wholeLog();
    EXPECT_NE(whole.indexOf("Unable to fetch Security State from Zol.. Proceeding with Non Production mode"), -1);
    // The printed lines are not logged.
    EXPECT_EQ(whole.indexOf("Task Status"), -1);
}

// The return value and the mount point answer different questions: true says that a USB mount
// exists, the mount point says where the file was found. The stale text makes sure that the search
// empties the string when no mount holds the file.
TEST_F(StatusTest, AUsbMountWithoutTheFileIsFoundButNamesNoMountPoint)
{
    mountUsb({"other.json"});
    QString mountPoint = QStringLiteral("stale");
    EXPECT_TRUE(CUsbMountSearch::getUsbMountPoints(mountPoint, {QStringLiteral("installset.json")}));
    EXPECT_EQ(mountPoint, QString());
    ASSERT_TRUE(hosttools::writeToolStateFile(root.path().toStdString(), "mount", "table.json", "[]"));
    EXPECT_FALSE(CUsbMountSearch::getUsbMountPoints(mountPoint, {QStringLiteral("installset.json")}));
    EXPECT_NE(wholeLog().indexOf("No mount points available for usb"), -1);
}

// One production state as JSON documents, with the output, the result and the log line it must
// lead to. The result is 0 where a task is pending and 1 where none is; the row without an install
// state expects 0 and no output.
struct ProductionRow {
    const char *name;
    const char *manager;
    const char *settings; // nullptr: no settings record
    const char *tasks;
    bool offersForceOptions;
    bool redfish;
    int result;
    std::vector<std::string> lines;
    const char *errorLine; // nullptr: none (the log drops a trailing blank)
};

void PrintTo(const ProductionRow &row, std::ostream *out)
{
    *out << row.name;
}

// Adds the parameter through WithParamInterface because StatusTest already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class ProductionStatusTest : public StatusTest, public ::testing::WithParamInterface<ProductionRow>
{
};

TEST_P(ProductionStatusTest, PrintsTheManagersRequestAndAnswersWhetherATaskIsPending)
{
    const ProductionRow &row = GetParam();
    // SetUp built these objects with redfish set to true. They are built again for the row's own
    // value, and the later ones with them, as they hold pointers to the earlier.
    adapter.reset(new SecurityAdapter(row.redfish));
    dataService.reset(new ForceOptionsDataService(adapter.get()));
    dataService->offersForceOptions = row.offersForceOptions;
    metadata.reset(new StatusMetadata(dataService.get()));
    metadata->manager = record(row.manager);
    // The record stays null for a row without settings, which differs from an empty document; the
    // tasks, in contrast, are given by each row, if only as {}.
    if (row.settings)
        metadata->settings = record(row.settings);
    metadata->tasks = record(row.tasks);
    std::string out;
    EXPECT_EQ(execute(out), row.result);
    std::string expected;
    for (const std::string &l : row.lines)
        expected += l;
    EXPECT_EQ(out, expected);
    const QByteArray whole = wholeLog();
    if (row.errorLine)
        EXPECT_NE(whole.indexOf(row.errorLine), -1) << whole.toStdString();
    else
        EXPECT_EQ(whole.indexOf("Cannot proceed"), -1);
    // The baseline address of kStagedManager carries a user and a password. The output shows them
    // masked, and this checks that the log does not hold them either.
    EXPECT_EQ(whole.indexOf("u:p@"), -1);
}

const char kStagedManager[] =
    R"({"InstallState":{"State":"Staged"},"BaselineUri":"https://u:p@h/b","ForceInstall":true,
        "ApplianceUri":"https://manager","InstallType":"Full"})";
// The pending task stands last, after a finished one of the same type in other letter case and one
// with no type at all. The row that uses it expects Bios:Pending, so neither of the others may
// settle the state or end the search.
const char kBiosPending[] =
    R"({"TaskSettings":[{"Properties":{"BaselineSettings":{"Type":"bios"},"TaskResults":{"TaskState":"Done"}}},
        {"Properties":{"BaselineSettings":{}}},
        {"Properties":{"BaselineSettings":{"Type":"BIOS"},"TaskResults":{"TaskState":"Pending"}}}]})";

// The rows vary one influence at a time. Staged is shown as Pending with redfish but as Staged
// without it, where the result is 1. ForceInstall is true in kStagedManager, yet Force Deploy
// reads No where the force options are offered and Yes where they are not. Without the options on
// offer, a stored Rewrite of true gives Force Deploy Yes, and the Downgrade and Rewrite lines are
// absent.
const ProductionRow kProductionRows[] = {
    {"StagedWithForceOptionsOffered", kStagedManager,
     R"({"InstallationOptions":{"Downgrade":true,"Rewrite":false}})", kBiosPending, true, true, 0,
     {line("Update Manager URL", "https://manager"), line("Deploy Type", "Full"),
      line("Task Status", "Bios:Pending; LocalStorage:N/A; Deploy:Pending"),
      line("Baseline URI", "https://<********>h/b"), line("Force Deploy", "No"),
      line("Downgrade", "Yes"), line("Rewrite", "No"), line("Zol Security Mode", "Production")},
     nullptr},
    {"RewriteWithoutTheOptionsForcesTheInstall",
     R"({"InstallState":{"State":"Idle"},"ForceInstall":false})", R"({"InstallationOptions":{"Rewrite":true}})",
     R"({"TaskSettings":[{"Properties":{"BaselineSettings":{"Type":"Storage"},"TaskResults":{"TaskState":"pending"}}}]})",
     false, true, 0,
     {line("Update Manager URL", ""), line("Deploy Type", ""),
      line("Task Status", "Bios:N/A; LocalStorage:pending; Deploy:Idle"), line("Baseline URI", ""),
      line("Force Deploy", "Yes"), line("Zol Security Mode", "Production")},
     nullptr},
    {"IdleWithoutTasksIsNotPending", R"({"InstallState":{"State":"Idle"}})", nullptr, "{}", true, true, 1,
     {line("Update Manager URL", ""), line("Deploy Type", ""), line("Task Status", "Bios:N/A; LocalStorage:N/A; Deploy:Idle"),
      line("Baseline URI", ""), line("Force Deploy", "No"), line("Downgrade", "No"), line("Rewrite", "No"),
      line("Zol Security Mode", "Production")},
     "Cannot proceed offline update wit Deploy: Idle, LocalStorage: , Bios:"},
    {"StagedOnTheLegacyInterfaceIsShownAsItIs", kStagedManager, nullptr, "{}", false, false, 1,
     {line("Update Manager URL", "https://manager"), line("Deploy Type", "Full"),
      line("Task Status", "Bios:N/A; LocalStorage:N/A; Deploy:Staged"),
      line("Baseline URI", "https://<********>h/b"), line("Force Deploy", "Yes"),
      line("Zol Security Mode", "Production")},
     "Cannot proceed offline update wit Deploy: Staged, LocalStorage: , Bios:"},
    {"NoInstallStatePrintsNothing", R"({"BaselineUri":"x"})", nullptr, "{}", true, true, 0, {}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Status, ProductionStatusTest, ::testing::ValuesIn(kProductionRows),
                         [](const ::testing::TestParamInfo<ProductionRow> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
