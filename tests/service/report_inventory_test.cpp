// The inventory section and the assembly of the whole report: which variant
// a request state gets, what each variant writes, and the report's callers
// (STATUS and the deploy results file).
#include "reportsupport.h"

#include "app/statuscommandexecutor.h"

using namespace reporttest;
using settingsstore::kInventory;
using settingsstore::kPevraData;
using settingsstore::kSettings;
using testsupport::infoEntry;

namespace {

// Each rule is as wide as the title it frames: kStagingTitle has 71 characters and the plain "[
// INVENTORY REPORT ]" has 20. Changing a title means changing the matching length here.
const std::string kLong(71, '-');
const std::string kShort(20, '-');
const std::string kStagingTitle = "[ INVENTORY REPORT ] <The report is based on the staging results alone>";

// Expected lines go through the report's own formatter, so a change of padding alters both sides
// of a comparison alike. The column layout itself is pinned only by the literal check in
// StagedShowsTheStagingVariant.
std::string line(const std::string &key, const std::string &value)
{
    return CReport::keyValueLine(QString::fromStdString(key), QString::fromStdString(value)).toStdString();
}

class InventoryReport : public ReportTest
{
protected:
    // Leaves every test with a "Staged" request, so a test that never calls state() gets the
    // staging variant. The base SetUp runs first because the planting below builds on it.
    void SetUp() override
    {
        ReportTest::SetUp();
        ownRegistry(registry({}));
        plantDefaults(kPevraData, [](CHIntent &r) {
            // Comes back as the value of the report's first line, "System Update Manager", which
            // both caller tests check.
            r.setString(QStringLiteral("OperationRequestor"), QStringLiteral("OS Administrator"));
            r.setString(QStringLiteral("Mode"), QStringLiteral("ondemand"));
        });
        state(QStringLiteral("Staged"));
    }
    // Sets what the choice of variant depends on. A test may call it again after SetUp: the
    // message list is replaced on each call, so leaving out messageIds clears earlier ones instead
    // of keeping them.
    void state(const QString &requestState, bool directDeploy = false, const QStringList &messageIds = {})
    {
        plantDefaults(kSettings, [&](CHIntent &r) {
            r.setString(QStringLiteral("RequestStatus"), requestState);
            r.setString(QStringLiteral("OperationMode"), QStringLiteral("Online"));
            r.setBool(QStringLiteral("DirectDeploy"), directDeploy);
            HIntentList messages;
            for (const QString &id : messageIds) {
                HSharedPtr m(new CHIntent());
                m->setString(QStringLiteral("MessageID"), id);
                messages << m;
            }
            // Replaced whole: the default list refuses records of another class.
            r.removeMember(QStringLiteral("AdditionalMessageIDs"));
            // An ASSERT inside a lambda leaves only the lambda. A refused list therefore marks the
            // test as failed, but the test body still runs on.
            ASSERT_TRUE(r.setHIntentList(QStringLiteral("AdditionalMessageIDs"), messages));
        });
    }
    // The lines after the status section (which ends with the security
    // line).
    Lines inventory(bool quessa = false)
    {
        // The status section is cut off at its last line, recognised by the security label with an
        // empty value. The remainder starts with a blank line and a rule, which is why tests look
        // for the title at index 2.
        const Lines all = generate(quessa);
        const std::string last = line("Zol Security Mode", "");
        const auto end = std::find(all.begin(), all.end(), last);
        EXPECT_NE(end, all.end()) << "no status section";
        // When the marker is missing, the whole report is returned, since end + 1 would step past
        // the end of the vector. The expectation above has already recorded the failure.
        return end == all.end() ? all : Lines(end + 1, all.end());
    }
};

// Covers one component of each outcome: "driver" and "Firmware" differ in case yet both find their
// section, while "bios" fits neither. There is no IsInstallerSuccess, which is what brings up the
// long staging title.
const char kStagedInventory[] = R"({
  "ComponentCount": 3, "SoftwareAndDriverComponentCount": 1, "FirmwareComponentCount": 1,
  "HasFailedDependencies": true, "HasOmittedComponents": false, "RebootRequiredAfterDeploy": true,
  "ComponentInventory": [
    {"ComponentFileName": "drv.zip", "ComponentName": "Driver", "ComponentType": "driver",
     "InstalledVersion": "1.0", "VersionInBaseline": "1.1", "RebootRequired": "yes", "DeploymentResult": "Done"},
    {"ComponentFileName": "fw.rpm", "ComponentName": "Firmware", "ComponentType": "Firmware",
     "InstalledVersion": "2.0", "VersionInBaseline": "", "RebootRequired": "no"},
    {"ComponentFileName": "x.bin", "ComponentType": "bios"}],
  "FailedDependencyComponents": [
    {"ComponentFileName": "app.zip", "ComponentName": "App", "VersionInBaseline": "",
     "ReasonForFailedDependency": "liba,libb"},
    {"ComponentFileName": "b.zip", "ReasonForFailedDependency": ""}]})";

// Pins the full staging layout. Numbering restarts at 1 in each section. An empty
// VersionInBaseline drops the line for fw.rpm but is printed for app.zip in the failed
// dependencies, where only a missing member (b.zip) leaves the line out. "liba,libb" is split at
// the comma into two lines under a blank key; an empty reason still gives one such line.
TEST_F(InventoryReport, StagedShowsTheStagingVariant)
{
    plant(kInventory, QByteArray(kStagedInventory));
    // Drops the log entries made by the setup, so that the check at the end sees only those from
    // generating the report.
    takeEntries();
    EXPECT_EQ(inventory(), Lines({"",
                                  kLong,
                                  kStagingTitle,
                                  kLong,
                                  "",
                                  line("ComponentCount", "3"),
                                  line("HasFailedDependencies", "Yes"),
                                  line("HasOmittedComponents", "No"),
                                  line("RebootRequiredAfterDeploy", "Yes"),
                                  line("SoftwareAndDriverComponentCount", "1"),
                                  line("FirmwareComponentCount", "1"),
                                  "",
                                  "SOFTWARE AND DRIVER COMPONENTS",
                                  "",
                                  "Component 1)",
                                  "",
                                  line("ComponentFileName", "drv.zip"),
                                  line("ComponentName", "Driver"),
                                  line("InstalledVersion", "1.0"),
                                  line("VersionInBaseline", "1.1"),
                                  line("RebootRequired", "yes"),
                                  "",
                                  "FIRMWARE COMPONENTS",
                                  "",
                                  "Component 1)",
                                  "",
                                  line("ComponentFileName", "fw.rpm"),
                                  line("ComponentName", "Firmware"),
                                  line("InstalledVersion", "2.0"),
                                  line("RebootRequired", "no"),
                                  "",
                                  "FAILED DEPENDENCY COMPONENTS",
                                  "",
                                  "Component 1)",
                                  "",
                                  line("ComponentFileName", "app.zip"),
                                  line("ComponentName", "App"),
                                  line("VersionInBaseline", ""),
                                  line("ReasonForFailedDependency",
                                       "Following components or libraries are not installed on the system"),
                                  line(std::string(30, ' '), "liba"),
                                  line(std::string(30, ' '), "libb"),
                                  "Component 2)",
                                  "",
                                  line("ComponentFileName", "b.zip"),
                                  line("ReasonForFailedDependency",
                                       "Following components or libraries are not installed on the system"),
                                  line(std::string(30, ' '), "")}));
    // Checks the padding literally: a key of 30 characters is filled up with 10 dots to column 40,
    // then ": " follows, 42 characters before the value.
    EXPECT_EQ(line(std::string(30, ' '), "liba").substr(0, 42), std::string(30, ' ') + std::string(10, '.') + ": ");
    const settingsstore::Entries entries = takeEntries();
    // The bios component appears in no section, yet ComponentCount still reads 3, so this log
    // entry is the only trace of why it is not listed.
    EXPECT_NE(std::find(entries.begin(), entries.end(), infoEntry("Component x.bin is not Software or Driver or Firmware")),
              entries.end());
}

// Holds deliberate contradictions: a firmware component beside a firmware count of 0, and a failed
// dependency beside HasFailedDependencies false. Neither fw.rpm nor never.zip may reach the
// report.
const char kDeployedInventory[] = R"({
  "IsInstallerSuccess": false, "NodeStatus": "Failed", "ComponentCount": 1,
  "SoftwareAndDriverComponentCount": 1, "FirmwareComponentCount": 0, "HasFailedDependencies": false,
  "ComponentInventory": [
    {"ComponentFileName": "drv.zip", "ComponentType": "software", "DeploymentResult": "Success",
     "PreviousInstalledVersion": "0.9"},
    {"ComponentFileName": "fw.rpm", "ComponentType": "firmware", "DeploymentResult": "Failed"}],
  "FailedDependencyComponents": [{"ComponentFileName": "never.zip"}]})";

// IsInstallerSuccess is present, so the title is the short one even though its value is false:
// presence counts, not success.
TEST_F(InventoryReport, AfterADeployTheDeployVariant)
{
    plant(kInventory, QByteArray(kDeployedInventory));
    state(QStringLiteral("InstalledPendingReboot"));
    // The per-kind copies hold every member, empty where the record lacks it.
    EXPECT_EQ(inventory(), Lines({"", kShort, "[ INVENTORY REPORT ]", kShort, "", line("ComponentCount", "1"),
                                  line("HasFailedDependencies", "No"), line("IsInstallerSuccess", "No"),
                                  line("NodeStatus", "Failed"), line("SoftwareAndDriverComponentCount", "1"),
                                  line("FirmwareComponentCount", "0"), "", "SOFTWARE AND DRIVER COMPONENTS", "",
                                  "Component 1)", "", line("ComponentFileName", "drv.zip"), line("ComponentName", ""),
                                  line("DeploymentResult", "Success"), line("InstalledVersion", ""),
                                  line("PreviousInstalledVersion", "0.9"), line("RebootRequired", "")}));
}

// Title and lines are decided separately. The title follows the record, which has
// IsInstallerSuccess, while the lines follow the request state, here "installing", which still
// gets the staging variant.
TEST_F(InventoryReport, StagingVariantLeavesOutTheDeployLines)
{
    plant(kInventory, QByteArray(kDeployedInventory));
    state(QStringLiteral("installing"));
    const Lines lines = inventory();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "[ INVENTORY REPORT ]") << "the inventory has IsInstallerSuccess";
    for (const char *label : {"IsInstallerSuccess", "NodeStatus", "DeploymentResult", "PreviousInstalledVersion"})
        EXPECT_EQ(value(lines, label), "absent") << label;
}

// The reverse mix: the deploy variant, shown by the NodeStatus line, under the staging title
// because IsInstallerSuccess is missing. The flag reads "Yes", yet a.zip is not listed, so this
// variant writes no section for failed dependencies.
TEST_F(InventoryReport, DeployVariantWithoutInstallerResult)
{
    plant(kInventory, QByteArray(R"({"NodeStatus": "Done", "ComponentCount": 0, "HasFailedDependencies": true,
                                      "FailedDependencyComponents": [{"ComponentFileName": "a.zip"}]})"));
    state(QStringLiteral("Activated"));
    takeEntries();
    EXPECT_EQ(inventory(), Lines({"", kLong, kStagingTitle, kLong, "", line("ComponentCount", "0"),
                                  line("HasFailedDependencies", "Yes"), line("NodeStatus", "Done")}));
    const settingsstore::Entries entries = takeEntries();
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        infoEntry("Field IsInstallerSuccess does not exist in CSystemInventory namespace")),
              entries.end());
}

// With DirectDeploy set, components are not sorted by kind: the bios record, which the two-section
// form skips, becomes "Component 3)" here, and both per-kind counts disappear.
TEST_F(InventoryReport, DirectDeployListsOneSection)
{
    plant(kInventory, QByteArray(kStagedInventory));
    state(QStringLiteral("Staged"), true);
    const Lines lines = inventory();
    EXPECT_EQ(value(lines, "SoftwareAndDriverComponentCount"), "absent");
    EXPECT_EQ(value(lines, "FirmwareComponentCount"), "absent");
    // Searched as one unbroken run, so the heading, its blank lines and the first number must
    // follow each other directly.
    const Lines expected = {"", "Components", "", "Component 1)", ""};
    const auto at = std::search(lines.begin(), lines.end(), expected.begin(), expected.end());
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("SOFTWARE AND DRIVER COMPONENTS")), 0);
    // The inventory's own records, in order; the third one has no name.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("Component 3)")), 1);
    // The records are read directly, so a missing name gives no line at all; the per-kind copies
    // would print it with an empty value.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line("ComponentName", "")), 0);
}

// The counts decide which headings are written, and the records decide what stands below them.
// With software at 1 and firmware at 0, the only record, a firmware one, is left out and the
// software heading stays empty.
TEST_F(InventoryReport, ACountOfZeroLeavesOutItsSection)
{
    plant(kInventory, QByteArray(R"({"ComponentCount": 2, "SoftwareAndDriverComponentCount": 1,
        "FirmwareComponentCount": 0, "ComponentInventory": [
          {"ComponentFileName": "fw.rpm", "ComponentType": "firmware"}]})"));
    const Lines lines = inventory();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("FIRMWARE COMPONENTS")), 0);
    // Written even though no component of that kind is listed.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("SOFTWARE AND DRIVER COMPONENTS")), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("Component 1)")), 0);
}

// The rows of kVariants fill these members by position, so a new member must be added at the same
// place in each row.
struct VariantCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    std::string name;
    QString state;
    QStringList messageIds;
    bool queuedMode;
    const char *heading; // the inventory's title line, "" for none
    // Compared only when a heading is expected; for a row with an empty heading it has no effect.
    bool deployLines;
};

// GoogleTest finds this through the argument's namespace and prints the case's name in place of
// the object's raw bytes.
void PrintTo(const VariantCase &c, std::ostream *os)
{
    *os << c.name;
}

// Adds only the parameter interface, because InventoryReport already brings in the GoogleTest base
// class; TestWithParam would bring it in a second time.
class ReportVariant : public InventoryReport, public ::testing::WithParamInterface<VariantCase>
{
};

TEST_P(ReportVariant, TheRequestStateChoosesTheInventory)
{
    const VariantCase &c = GetParam();
    // This record has both IsInstallerSuccess and NodeStatus, so each variant shows the same short
    // title. Only the presence of the NodeStatus line tells the deploy variant from the staging
    // one.
    plant(kInventory, QByteArray(kDeployedInventory));
    state(c.state, false, c.messageIds);
    metadata.queuedUpdateMode = c.queuedMode;
    takeEntries();
    const Lines lines = inventory();
    if (!*c.heading) {
        EXPECT_EQ(lines, Lines()) << "only the status section";
    } else {
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[2], c.heading);
        EXPECT_EQ(value(lines, "NodeStatus") != "absent", c.deployLines);
    }
    const settingsstore::Entries entries = takeEntries();
    const bool logged = std::find(entries.begin(), entries.end(),
                                  infoEntry("Kavalor Mode : Fetch Zol task queue directly")) != entries.end();
    // Checked in both directions: the entry must appear in queued mode and must not appear in any
    // other case.
    EXPECT_EQ(logged, c.queuedMode);
}

// States are compared without regard to case, and so is the retry message ID. "Scheduled" alone
// does not settle the outcome: with the retry ID the inventory is dropped, with another ID it
// stays. An empty state falls through to the deploy variant. The last row repeats the state of
// PendingReboot, so its missing inventory is due to queued mode alone.
const VariantCase kVariants[] = {
    {"Staged", "Staged", {}, false, "[ INVENTORY REPORT ]", false},
    {"StagedInLowerCase", "staged", {}, false, "[ INVENTORY REPORT ]", false},
    {"Scheduled", "Scheduled", {"ZRPEVRA.6.9.0.StagingTimeOutOccurred"}, false, "[ INVENTORY REPORT ]", false},
    {"ScheduledRetryingTheStage", "Scheduled", {"zrpevra.6.9.0.retrystageatscheduletime"}, false, "", false},
    {"Idle", "Idle", {}, false, "", false},
    {"Pending", "Pending", {}, false, "", false},
    {"StagingFailed", "StageFailed", {}, false, "", false},
    {"ScheduleFailed", "SCHEDULEFAILED", {}, false, "", false},
    {"PendingReboot", "InstalledPendingReboot", {}, false, "[ INVENTORY REPORT ]", true},
    {"InstallFailed", "InstallFailed", {}, false, "[ INVENTORY REPORT ]", true},
    {"AnEmptyState", "", {}, false, "[ INVENTORY REPORT ]", true},
    {"QueuedModeOnlyTheStatus", "InstalledPendingReboot", {}, true, "", false},
};

INSTANTIATE_TEST_SUITE_P(States, ReportVariant, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<VariantCase> &info) { return info.param.name; });

// "Activated" normally selects the deploy variant, but without a single count or flag in the
// record even the title and its rules are left out.
TEST_F(InventoryReport, AnInventoryWithoutFiguresWritesNothing)
{
    plant(kInventory, QByteArray(R"({"ComponentInventory": []})"));
    state(QStringLiteral("Activated"));
    EXPECT_EQ(inventory(), Lines());
}

// ---- the callers ----

TEST_F(InventoryReport, StatusPrintsTheReportAndSucceeds)
{
    plant(kInventory, QByteArray(kStagedInventory));
    CStatusCommandExecutor status(true, true, &metadata, false, false);
    // Must exist before execute() runs, since the report is read back from what it captured.
    testsupport::ConsoleCapture console;
    EXPECT_EQ(status.execute(), 0);
    const Lines printed = lines(QByteArray::fromStdString(console.take()));
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.front(), line("System Update Manager", "OS Administrator"));
    EXPECT_NE(std::find(printed.begin(), printed.end(), kStagingTitle), printed.end());
}

// Checks the returned message and the file separately. The message names the path as the program
// knows it, while the file is read through root.real(), which maps that path into the test's own
// root.
TEST_F(InventoryReport, TheDeployResultsFile)
{
    plant(kInventory, QByteArray(kDeployedInventory));
    state(QStringLiteral("InstalledPendingReboot"));
    const QString path = QStringLiteral("/opt/pevra/tmp/logs/pevra_deploy_results.txt");
    ASSERT_EQ(CReport::deployResultsFilePath(), path);
    writeSystemFile(QStringLiteral("/opt/pevra/tmp/stale.txt"), "");
    testsupport::ConsoleCapture console;
    EXPECT_EQ(CReport::writeDeployResultsFile(&metadata),
              QStringLiteral("For more details use pevra -status command or review %1").arg(path));
    EXPECT_EQ(console.take(), "") << "the file only";
    const Lines written = lines(testsupport::readAll(root.real(path)));
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), line("System Update Manager", "OS Administrator"));
    EXPECT_EQ(value(written, "DeploymentResult"), "Success");
    // This advice belongs to the InstalledPendingReboot state set above, and shows that the file
    // holds the status section as well as the inventory.
    EXPECT_EQ(value(written, "User Action Needed"),
              "Execute \"activate\" or \"deployreboot\" command to reboot the system to activate the components");

    // A folder that cannot be made: no file, and the message without a path.
    QDir(root.real(QStringLiteral("/opt/pevra/tmp/logs"))).removeRecursively();
    // A plain file now occupies the folder's path, so the folder cannot be created. The real
    // folder has to be removed first, or this file could not take its name.
    writeSystemFile(QStringLiteral("/opt/pevra/tmp/logs"), "a file in the folder's place");
    EXPECT_EQ(CReport::writeDeployResultsFile(&metadata), QStringLiteral("For more details use pevra -status command"));
}

} // namespace
