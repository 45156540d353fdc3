// The staged component inventory after a deploy and after activation: the
// install details' results merged in or made into a new inventory, the
// check that every staged file is still there, and the reboot-pending
// results turned into "Success".
#include "trelmfixture.h"

#include "engine/zrtrelmadapter.h"
#include "hintent/hintent.h"
#include "state/zrtoolssysteminventoryns.h"

#include <algorithm>
#include <map>

using namespace trelmtest;
using testsupport::errorEntry;
using testsupport::infoEntry;

namespace {

using Members = std::map<QString, QString>;

// Every value is stored as a string, flags and numbers included, because the adapter is given its
// results in that form.
HSharedPtr record(const Members &members)
{
    HSharedPtr made(new CHIntent());
    for (const auto &member : members)
        made->setStringValue(member.first, member.second);
    return made;
}

// A staged entry as the combined report made it.
HSharedPtr staged(const QString &fileName, const QString &result = QString())
{
    // The values differ from those result() gives, for example installed "1.0" here against "2.0"
    // there, so a test can tell which side a merged member came from.
    Members members{{"ComponentFileName", fileName},
                    {"ComponentName", fileName + " name"},
                    {"ComponentType", "Firmware"},
                    {"VersionInBaseline", "2.0"},
                    {"InstalledVersion", "1.0"},
                    {"RebootRequired", "Yes"}};
    // Null means no DeploymentResult member at all, while an empty string still sets one. The
    // activation rows with "" in them rely on this.
    if (!result.isNull())
        members["DeploymentResult"] = result;
    return record(members);
}

// A result of the install details, every element given unless left out.
HSharedPtr result(const QString &name, const Members &changes = {}, const QStringList &leftOut = {})
{
    // The defaults describe a success without reboot. ComponentName holds the file name in a
    // result, which is what a merge compares with a staged entry's ComponentFileName; the readable
    // name is in ComponentDescription.
    Members members{{"ComponentName", name},
                    {"ComponentDescription", name + " description"},
                    {"InstalledVersion", "2.0"},
                    {"PreviousVersion", "1.0"},
                    {"ResultCode", "0"},
                    {"IsComponentSuccess", "true"},
                    {"ComponentReturnCode", "Success"},
                    {"ComponentSize", "100"},
                    {"ComponentInstallTimeInSecs", "7"},
                    {"ComponentStartTime", "10:00"},
                    {"ComponentEndTime", "10:07"}};
    for (const auto &change : changes)
        members[change.first] = change.second;
    // Removal comes after the changes, so a name given in both ends up missing. The loop variable
    // hides the parameter of the same name.
    for (const QString &name : leftOut)
        members.erase(name);
    return record(members);
}

// A null entry reads as a marker text, which turns into a readable mismatch instead of a crash on
// the null pointer.
QString member(const HSharedPtr &entry, const char *name)
{
    return entry ? entry->getStringValue(QString::fromLatin1(name)) : QStringLiteral("<no entry>");
}

// The tests share one pattern: put staged entries into the inventory record, hand that record to
// an adapter method with or without results, then read the same record back. The adapter changes
// it in place, so entries() and results() fetch the list anew on each call.
class ZRTRELMAdapterDeployResults : public TrelmTest
{
protected:
    void SetUp() override
    {
        TrelmTest::SetUp();
        root.makeDirectory(STAGING);
    }

    // A failed assertion here ends this helper but not the calling test, which would run on with
    // the former inventory.
    void setInventory(const HIntentList &entries)
    {
        ASSERT_TRUE(inventory.setHIntentListValue(QStringLiteral("ComponentInventory"), entries, true));
    }
    HIntentList entries() const { return inventory.getHIntentListValue(QStringLiteral("ComponentInventory")); }
    // One value per entry in inventory order, so a comparison also shows that the order was kept.
    QStringList results() const
    {
        QStringList out;
        for (const HSharedPtr &entry : entries())
            out << member(entry, "DeploymentResult");
        return out;
    }
    // Whole entries are compared, down to a trailing line feed where the logged text has one.
    bool logged(const std::vector<std::string> &entries, const std::string &entry)
    {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }

    CZRToolsSystemInventoryNS inventory;
};

// Four staged entries cover the four outcomes: bios.exe has one result, nic.vib has two, the
// program's own package has none and raid.exe has none either. The final list reads Success,
// SuccessRebootRequired, kept, ComponentNotSelectedForDeploy.
TEST_F(ZRTRELMAdapterDeployResults, MergeFoldsTheResultsIntoTheStagedEntries)
{
    // Names the program's own package. The staged entry spells it in capitals and still keeps its
    // former result, where another unmatched entry such as raid.exe loses its "old".
    metadata.texts["ZRPEVRA/PEVRACompName"] = "pevra-6.9.0-1.linux.zip";
    setInventory({staged("bios.exe"), staged("nic.vib", "old"), staged("PEVRA-6.9.0-1.LINUX.ZIP", "kept"),
                  staged("raid.exe", "old")});
    // Set beforehand to show that a merge with failures replaces this list: at the end it holds
    // bios.exe and no longer earlier.exe.
    ASSERT_TRUE(inventory.setStringListValue(QStringLiteral("FailedComponents"), {"earlier.exe"}));
    CZRTRELMAdapter trelm(STAGING, STAGING, &metadata, false, true);
    trelm.mergeDeploymentResults({result("nic.vib", {{"ComponentReturnCode", "first"}}),
                                  result("bios.exe", {{"PreviousVersion", ""}}, {"IsComponentSuccess", "InstalledVersion"}),
                                  result("nic.vib", {{"ComponentReturnCode", "SuccessRebootRequired"}}),
                                  result("unknown.exe")},
                                 inventory);

    const HIntentList merged = entries();
    // Still four: the result for unknown.exe matched no staged entry and was dropped.
    ASSERT_EQ(merged.size(), 4);
    // Staging's members stay; the result's fill the rest.
    const HSharedPtr bios = merged[0];
    // The staged name stays. The result's ComponentName is a file name and serves for the
    // matching, so it must not overwrite the readable one.
    EXPECT_EQ(member(bios, "ComponentName"), "bios.exe name");
    EXPECT_EQ(member(bios, "ComponentType"), "Firmware");
    EXPECT_EQ(member(bios, "VersionInBaseline"), "2.0");
    EXPECT_EQ(member(bios, "RebootRequired"), "Yes");
    EXPECT_EQ(member(bios, "PreviousInstalledVersion"), "NotInstalled");
    // The staged "1.0" does not survive: the result has no InstalledVersion, and that absence is
    // written as "NotInstalled". An empty PreviousVersion is treated alike one line up.
    EXPECT_EQ(member(bios, "InstalledVersion"), "NotInstalled");
    // The return code text and the success flag are independent. This entry reads "Success" and is
    // still listed as failed below, because its result has no flag.
    EXPECT_EQ(member(bios, "DeploymentResult"), "Success");
    EXPECT_EQ(member(bios, "ComponentSize"), "100");
    EXPECT_EQ(member(bios, "ComponentInstallTimeInSecs"), "7");
    EXPECT_EQ(member(bios, "ComponentStartTime"), "10:00");
    EXPECT_EQ(member(bios, "ComponentEndTime"), "10:07");
    // The later of two results of one name; unmatched entries are not
    // selected, except the program's own package in any case.
    EXPECT_EQ(member(merged[1], "PreviousInstalledVersion"), "1.0");
    EXPECT_EQ(results(), (QStringList{"Success", "SuccessRebootRequired", "kept", "ComponentNotSelectedForDeploy"}));
    // A result without IsComponentSuccess failed; a result that matches no
    // entry is not added.
    EXPECT_EQ(inventory.getStringListValue(QStringLiteral("FailedComponents")), QStringList{"bios.exe"});
    // The local variable hides the helper of the same name, which is why the helper is called
    // through this.
    const std::vector<std::string> logged = takeEntries();
    // A missing flag is logged as 0, the same as a false one.
    EXPECT_TRUE(this->logged(logged, infoEntry("Component bios.exe IsComponentSuccess flag is 0")));
    EXPECT_TRUE(this->logged(logged, infoEntry("Component nic.vib IsComponentSuccess flag is 1")));
}

// The counterpart to the merge above: with no failure among the results the list is not touched,
// not even emptied, so earlier.exe remains.
TEST_F(ZRTRELMAdapterDeployResults, AMergeWithoutFailuresKeepsTheFailedListAsItWas)
{
    setInventory({staged("a.exe"), staged("b.exe")});
    ASSERT_TRUE(inventory.setStringListValue(QStringLiteral("FailedComponents"), {"earlier.exe"}));
    CZRTRELMAdapter trelm(STAGING, STAGING, &metadata, false, true);
    trelm.mergeDeploymentResults({result("a.exe"), result("b.exe")}, inventory);
    EXPECT_EQ(results(), (QStringList{"Success", "Success"}));
    EXPECT_EQ(inventory.getStringListValue(QStringLiteral("FailedComponents")), QStringList{"earlier.exe"});
}

// The one result is a failure, which would otherwise make a FailedComponents list. Unchanged
// member names show that the method stops before writing anything.
TEST_F(ZRTRELMAdapterDeployResults, AMergeWithoutAnInventoryLeavesTheRecordAlone)
{
    CZRTRELMAdapter trelm(STAGING, STAGING, &metadata, false, true);
    const QStringList before = inventory.getMemberNames();
    trelm.mergeDeploymentResults({result("a.exe", {{"IsComponentSuccess", "false"}})}, inventory);
    EXPECT_EQ(inventory.getMemberNames(), before);
    EXPECT_EQ(takeEntries(), std::vector<std::string>{errorEntry("Failed to read ComponentInventory from systeminventory")});
}

// The staged entry is gone afterwards: the list is built from the three results and replaces what
// was there, in contrast to a merge, which keeps the staged entries.
TEST_F(ZRTRELMAdapterDeployResults, ANewInventoryIsMadeOfTheResultsAlone)
{
    setInventory({staged("staged.exe")});
    CZRTRELMAdapter trelm(STAGING, STAGING, &metadata, false, true);
    // The three results vary one rule each: a.exe has result code 1, b.exe has an explicit false
    // flag and an empty previous version, and c.exe lacks the code, the flag and the installed
    // version.
    trelm.createDeploymentInventory({result("a.exe", {{"ResultCode", "1"}}),
                                     result("b.exe", {{"IsComponentSuccess", "false"}, {"PreviousVersion", ""}}),
                                     result("c.exe", {}, {"ResultCode", "IsComponentSuccess", "InstalledVersion"})},
                                    inventory);
    const HIntentList made = entries();
    ASSERT_EQ(made.size(), 3);
    QStringList names = made[0]->getMemberNames();
    // Sorted because the order in which a record lists its members is not what is tested. The
    // eight names leave out size and times, which a merge does carry over.
    names.sort();
    EXPECT_EQ(names, (QStringList{"ComponentFileName", "ComponentName", "ComponentType", "DeploymentResult",
                                  "InstalledVersion", "PreviousInstalledVersion", "RebootRequired", "VersionInBaseline"}));
    // The members change names on the way: the result's ComponentName becomes the file name, and
    // its description becomes the readable name.
    EXPECT_EQ(member(made[0], "ComponentFileName"), "a.exe");
    EXPECT_EQ(member(made[0], "ComponentName"), "a.exe description");
    EXPECT_EQ(member(made[0], "InstalledVersion"), "2.0");
    EXPECT_EQ(member(made[0], "PreviousInstalledVersion"), "1.0");
    EXPECT_EQ(member(made[0], "DeploymentResult"), "Success");
    // A result knows neither type nor baseline version, so both members are made but left empty.
    EXPECT_EQ(member(made[0], "ComponentType"), "");
    EXPECT_EQ(member(made[0], "VersionInBaseline"), "");
    // Code "1" gives "Yes"; code "0" and a missing code both give "No".
    EXPECT_EQ((QStringList{member(made[0], "RebootRequired"), member(made[1], "RebootRequired"),
                           member(made[2], "RebootRequired")}),
              (QStringList{"Yes", "No", "No"}));
    EXPECT_EQ(member(made[1], "PreviousInstalledVersion"), "NotInstalled");
    EXPECT_EQ(member(made[2], "InstalledVersion"), "NotInstalled");
    // An explicit false and a missing flag both count as failed, and the names come in the order
    // of the results.
    EXPECT_EQ(inventory.getStringListValue(QStringLiteral("FailedComponents")), (QStringList{"b.exe", "c.exe"}));
}

// Two comparisons ignore letter case: bios.exe against the file BIOS.EXE, and pevra.zip against
// the PEVRA.ZIP of the skip list. The third file is not in the directory, so the first check
// succeeds just because of the skip list.
TEST_F(ZRTRELMAdapterDeployResults, TheStagingCheckComparesNamesInAnyCase)
{
    writeFile(STAGING + "/BIOS.EXE", "x");
    writeFile(STAGING + "/nic.vib", "x");
    setInventory({staged("bios.exe"), staged("nic.vib"), staged("pevra.zip")});
    CZRTRELMAdapter trelm(STAGING, STAGING, &metadata, false, true);
    takeEntries();
    EXPECT_EQ(trelm.compareComponents(inventory, {"PEVRA.ZIP"}), 0);
    const std::vector<std::string> skipped = takeEntries();
    EXPECT_TRUE(logged(skipped, infoEntry("Skipping component since it is present in exclusion list\n")));
    EXPECT_EQ(skipped.back(), infoEntry("all the components are present in staging directory\n"));

    // Without the skip list the third is missing; the check stops there.
    setInventory({staged("bios.exe"), staged("pevra.zip"), staged("nic.vib")});
    // The missing file now stands second on purpose: if the check went on after it, the name
    // nic.vib would be logged, and its absence below proves the stop.
    EXPECT_EQ(trelm.compareComponents(inventory, {}), 1);
    const std::vector<std::string> missing = takeEntries();
    EXPECT_EQ(missing.back(), infoEntry("one or more components are missing in staging directory\n"));
    EXPECT_FALSE(logged(missing, infoEntry("component names :nic.vib\n")));

    CZRToolsSystemInventoryNS empty;
    // A record without an inventory gives the same 1 as a missing file; the log entry is what
    // tells them apart.
    EXPECT_EQ(trelm.compareComponents(empty, {}), 1);
    EXPECT_EQ(takeEntries().back(), infoEntry("Failed to read ComponentInventory from systeminventory"));
}

// One row of the activation table. The before and after lists run parallel to the three files, so
// both need three values; the test indexes before[0] to before[2].
struct ActivationCase
{
    const char *name;
    // Passed to updateActivationResults, while offline goes to the adapter's constructor. Either
    // one makes the pending results change without regard to the names from the verify run.
    bool convertAll;
    bool offline;
    QStringList before;
    QStringList after;
    // With convertAll or offline this is 0 when something was changed and 1 when nothing was
    // pending. After a plain verify it is 0 in both cases.
    int result;
};

// GoogleTest finds this overload through the type's own namespace, so it has to stay beside the
// struct; it makes a failing case print its name.
void PrintTo(const ActivationCase &c, std::ostream *os) { *os << c.name; }

// The inventory's files are a.exe, b.exe, c.exe, in that order; a verify
// run has named a.exe and z.exe as still to install.
const ActivationCase kActivations[] = {
    {"AfterVerifyTheNamedKeepTheirReboot", false, false,
     {"SuccessRebootRequired", "success, reboot required to activate new version", "Failed"},
     {"SuccessRebootRequired", "Success", "Failed"}, 0},
    {"AfterVerifyNothingToChangeStillSucceeds", false, false, {"Failed", "Success", "x"}, {"Failed", "Success", "x"}, 0},
    {"ConvertAllTurnsEveryPendingOne", true, false,
     {"SUCCESSREBOOTREQUIRED", "Success, reboot required to activate new version", "Failed"},
     {"Success", "Success", "Failed"}, 0},
    {"ConvertAllWithNothingPending", true, false, {"Failed", "Success", ""}, {"Failed", "Success", ""}, 1},
    {"OfflineTurnsEveryPendingOne", false, true, {"SuccessRebootRequired", "Failed", "x"}, {"Success", "Failed", "x"}, 0},
    {"OfflineWithNothingPending", false, true, {"Failed", "Success", "x"}, {"Failed", "Success", "x"}, 1},
};

class ZRTRELMAdapterActivation : public ZRTRELMAdapterDeployResults, public ::testing::WithParamInterface<ActivationCase>
{
};

// Traces the first row: a.exe is named by the report and keeps SuccessRebootRequired, b.exe is not
// named and goes from the long reboot wording to Success, and Failed stays Failed. In the
// convert-all row a.exe changes too, named or not, and both wordings are recognised in any letter
// case.
TEST_P(ZRTRELMAdapterActivation, TurnsRebootPendingResultsIntoSuccess)
{
    const ActivationCase &c = GetParam();
    // z.exe is not in the inventory, so the names also cover a component that matches no entry.
    writeFile(STAGING + "/TRELM_Combined_Report_1.xml",
              "<r><updatetobeappliedreport><system><needs_install>"
              "<component><filename>a.exe</filename></component><component><filename>z.exe</filename></component>"
              "</needs_install></system></updatetobeappliedreport></r>");
    CZRTRELMAdapter trelm(STAGING, STAGING, &metadata, c.offline, true);
    HIntentList components;
    bool own = false;
    QString ownFile;
    bool nothing = false;
    // Verify mode is on, and the names found must be in place before updateActivationResults is
    // called, since the rows without convertAll and offline depend on them.
    ASSERT_EQ(trelm.readCombinedReport(components, own, ownFile, nothing, true), 0);
    ASSERT_EQ(trelm.needsInstallNames(), (QStringList{"a.exe", "z.exe"}));

    setInventory({staged("a.exe", c.before[0]), staged("b.exe", c.before[1]), staged("c.exe", c.before[2])});
    // Starts as reboot pending and ends as "Success" in each row, including those that return 1 or
    // hold a failed component: the node status does not follow the component results.
    ASSERT_TRUE(inventory.setStringValue(QStringLiteral("NodeStatus"), QStringLiteral("SuccessRebootRequired")));
    EXPECT_EQ(trelm.updateActivationResults(inventory, c.convertAll), c.result);
    EXPECT_EQ(results(), c.after);
    EXPECT_EQ(inventory.getStringValue(QStringLiteral("NodeStatus")), QStringLiteral("Success"));
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Engine, ZRTRELMAdapterActivation, ::testing::ValuesIn(kActivations),
                         [](const ::testing::TestParamInfo<ActivationCase> &info) { return std::string(info.param.name); });

// The status is changed even though the call fails with 1, so the result alone does not tell
// whether the record was touched.
TEST_F(ZRTRELMAdapterDeployResults, ActivationWithoutAnInventoryStillSetsTheNodeStatus)
{
    CZRTRELMAdapter trelm(STAGING, STAGING, &metadata, false, true);
    takeEntries();
    EXPECT_EQ(trelm.updateActivationResults(inventory, true), 1);
    EXPECT_EQ(inventory.getStringValue(QStringLiteral("NodeStatus")), QStringLiteral("Success"));
    // The whole log is compared: the entry line and the reason, and nothing after them.
    EXPECT_EQ(takeEntries(), (std::vector<std::string>{infoEntry("In CZRTRELMAdapter::updateActivationResults():\n"),
                                                       infoEntry("Failed to read ComponentInventory from systeminventory")}));
}

} // namespace
