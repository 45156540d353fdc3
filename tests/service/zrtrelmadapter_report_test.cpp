// The combined report read into the update-manager adapter and the
// inventory it makes of it: small reports in the staging directory, read in
// stage or verify mode, then getInventoryResults into a fresh record.
#include "trelmfixture.h"

#include "engine/zrtrelmadapter.h"
#include "platform/global.h"
#include "state/zrtoolssysteminventoryns.h"

using namespace trelmtest;
using testsupport::infoEntry;

namespace {

// The path read() writes to. The prefix matters: an adapter of the new layout takes up this name
// and passes over ZRTRELM_Combined_Report_1.xml in the same directory, as the last test shows.
const QString REPORT = QStringLiteral("/stage/TRELM_Combined_Report_1.xml");
// The manager's reason for a component whose signature it could not
// validate, as it may write it (letter case aside).
const char *SIGNATURE_REASON_UPPER = "SIGNATURE VALIDATION FAILED FOR THIS COMPONENT. DOWNLOAD THE COMPONENT AGAIN "
                                     "FROM THE MANUFACTURER'S SUPPORT WEB SITE.";

// The children go in as raw XML without escaping, so callers pass complete elements; a bare
// ampersand or less-than sign in a value would make the whole report malformed.
QByteArray component(const QByteArray &children)
{
    return "<component>" + children + "</component>";
}

// Placement decides what the adapter finds: needsInstall and systemFlags become children of the
// system element, while rest lands beside updatetobeappliedreport, directly under the root, where
// the failed-dependency and inventory sections belong. An empty needsInstall leaves the
// needs_install element out altogether.
QByteArray report(const QByteArray &needsInstall, const QByteArray &systemFlags = QByteArray(),
                  const QByteArray &rest = QByteArray())
{
    return "<?xml version=\"1.0\"?>\n<combinedreport><updatetobeappliedreport><system>" + needsInstall + systemFlags
           + "</system></updatetobeappliedreport>" + rest + "</combinedreport>\n";
}

// Even an empty argument gives a needs_install element here. The case of nothing to install is
// made by passing an empty first argument to report() instead.
QByteArray needsInstall(const QByteArray &components)
{
    return "<needs_install>" + components + "</needs_install>";
}

// The tests build their own adapter, hand it to read() with a report, and look at two things: the
// four outputs kept in the members below, and the inventory record the same adapter fills from
// what it remembered of the report. Reading must therefore come before getInventoryResults, on the
// same adapter object.
class ZRTRELMAdapterReport : public TrelmTest
{
protected:
    void SetUp() override
    {
        TrelmTest::SetUp();
        root.makeDirectory(STAGING);
    }

    // Reads the report (written first when given) in the mode; the answer
    // of readCombinedReport.
    int read(CZRTRELMAdapter &trelm, const QByteArray &content, bool verifyMode = false)
    {
        // Null and empty differ here: a default QByteArray() means "leave the directory as it is",
        // while an empty but non-null content would still write a file with nothing in it.
        if (!content.isNull())
            writeFile(REPORT, content);
        // The outputs are put back to their start values so that what a test sees comes from this
        // call, also when one test reads twice.
        components.clear();
        own = false;
        ownFile.clear();
        nothing = false;
        return trelm.readCombinedReport(components, own, ownFile, nothing, verifyMode);
    }

    // The member name differs by source: records straight from the report hold "filename", while
    // the inventory and failed-dependency records hold "ComponentFileName", which callers must
    // pass.
    static QStringList fileNames(const HIntentList &list, const QString &member = QStringLiteral("filename"))
    {
        QStringList names;
        for (const HSharedPtr &record : list)
            names << record->getStringValue(member);
        return names;
    }

    HIntentList components;
    // Set when the report lists the program's own package; ownFile then holds that package's file
    // name.
    bool own = false;
    QString ownFile;
    // Set when the report has no needs_install element. It stays false when the element is there
    // but its one component is skipped.
    bool nothing = false;
};

// Covers the full path for two ordinary components. The types are "DRIVER" and "Firmware", so the
// counts show that letter case does not matter, and one component asking for a reboot is enough
// for the whole record although the other says "No".
TEST_F(ZRTRELMAdapterReport, InventoryFromTheStageReport)
{
    // The last two arguments are the offline flag and the new-layout flag. The source directory is
    // the staging directory here because nothing is run, just read.
    CZRTRELMAdapter trelm(STAGING, STAGING, &metadata, false, true);
    const QByteArray content = report(
        needsInstall(component("<name>NIC driver</name><filename>nic.vib</filename><version>2.1</version>"
                               "<typeofcomponent>DRIVER</typeofcomponent><reboot_required>required</reboot_required>")
                     + component("<name>BIOS</name><filename>bios.exe</filename><version>3.0</version>"
                                 "<installedversion>2.9</installedversion><typeofcomponent>Firmware</typeofcomponent>"
                                 "<reboot_required>No</reboot_required>")),
        "<has_failed_dependencies>false</has_failed_dependencies><has_omitted_components>true</has_omitted_components>");
    ASSERT_EQ(read(trelm, content), 0);
    EXPECT_FALSE(nothing);
    EXPECT_EQ(fileNames(components), (QStringList{"nic.vib", "bios.exe"}));

    CZRToolsSystemInventoryNS inventory;
    EXPECT_EQ(trelm.getInventoryResults(inventory), 0);
    EXPECT_EQ(inventory.getInt(QStringLiteral("ComponentCount")), 2);
    // The NIC driver falls in the shared software-and-driver count and the BIOS in the firmware
    // count, so 1 + 1 gives the total of 2.
    EXPECT_EQ(inventory.getInt(QStringLiteral("SoftwareAndDriverComponentCount")), 1);
    EXPECT_EQ(inventory.getInt(QStringLiteral("FirmwareComponentCount")), 1);
    EXPECT_EQ(inventory.getString(QStringLiteral("NodeStatus")), QStringLiteral("ReadyToDeploy"));
    EXPECT_TRUE(inventory.getBool(QStringLiteral("RebootRequiredAfterDeploy")));
    EXPECT_FALSE(inventory.getBool(QStringLiteral("HasFailedDependencies")));
    // Omitted components are passed on as a flag and do not change the result, which was 0 above.
    EXPECT_TRUE(inventory.getBool(QStringLiteral("HasOmittedComponents")));
    // With no failed dependencies the lists are absent, not empty, so a reader of the record must
    // test for the member first.
    EXPECT_FALSE(inventory.hasMember(QStringLiteral("FailedDependencyComponents")));
    EXPECT_FALSE(inventory.hasMember(QStringLiteral("FailedDependencyVerificationFailedComponents")));

    const HIntentList entries = inventory.getHIntentListValue(QStringLiteral("ComponentInventory"));
    // Fatal on a wrong size, because the lines below index into the list.
    ASSERT_EQ(entries.size(), 2);
    const HSharedPtr driver = entries[0];
    EXPECT_EQ(driver->getStringValue(QStringLiteral("ComponentFileName")), QStringLiteral("nic.vib"));
    EXPECT_EQ(driver->getStringValue(QStringLiteral("ComponentName")), QStringLiteral("NIC driver"));
    // The type is kept in the report's own letters; the letter case is ignored just for counting.
    EXPECT_EQ(driver->getStringValue(QStringLiteral("ComponentType")), QStringLiteral("DRIVER"));
    EXPECT_EQ(driver->getStringValue(QStringLiteral("VersionInBaseline")), QStringLiteral("2.1"));
    // The driver has no installedversion element, which reads as "NotInstalled"; the BIOS has one
    // and keeps its 2.9.
    EXPECT_EQ(driver->getStringValue(QStringLiteral("InstalledVersion")), QStringLiteral("NotInstalled"));
    EXPECT_EQ(driver->getStringValue(QStringLiteral("RebootRequired")), QStringLiteral("required"));
    EXPECT_EQ(entries[1]->getStringValue(QStringLiteral("InstalledVersion")), QStringLiteral("2.9"));
}

// Three components count 3 in the total but 1 + 0 in the two groups, so the group counts need not
// add up to the total. The reboot flag comes from the first component alone, since the other two
// have no reboot_required.
TEST_F(ZRTRELMAdapterReport, TypesCountAndMissingElementsReadAsEmpty)
{
    // "Other" counts only in the total; the last component lacks
    // reboot_required and everything else but its file name.
    CZRTRELMAdapter trelm(STAGING, STAGING, &metadata, false, true);
    ASSERT_EQ(read(trelm, report(needsInstall(component("<filename>a</filename><typeofcomponent>Other</typeofcomponent>"
                                                         "<reboot_required>Yes</reboot_required>")
                                               + component("<filename>b</filename><typeofcomponent>software</typeofcomponent>")
                                               + component("<filename>c</filename>")))),
              0);
    CZRToolsSystemInventoryNS inventory;
    EXPECT_EQ(trelm.getInventoryResults(inventory), 0);
    EXPECT_EQ(inventory.getInt(QStringLiteral("ComponentCount")), 3);
    EXPECT_EQ(inventory.getInt(QStringLiteral("SoftwareAndDriverComponentCount")), 1);
    EXPECT_EQ(inventory.getInt(QStringLiteral("FirmwareComponentCount")), 0);
    EXPECT_TRUE(inventory.getBool(QStringLiteral("RebootRequiredAfterDeploy")));
    const HIntentList entries = inventory.getHIntentListValue(QStringLiteral("ComponentInventory"));
    ASSERT_EQ(entries.size(), 3);
    // An absent element gives an empty string for type and reboot, in contrast to the installed
    // version, which gets a word of its own.
    EXPECT_EQ(entries[2]->getStringValue(QStringLiteral("RebootRequired")), QString());
    EXPECT_EQ(entries[2]->getStringValue(QStringLiteral("ComponentType")), QString());
    EXPECT_EQ(entries[2]->getStringValue(QStringLiteral("InstalledVersion")), QStringLiteral("NotInstalled"));
    // A second call reads the same state.
    CZRToolsSystemInventoryNS again;
    // The count is again 3 and not 0 or 6: filling a record neither uses up nor adds to what the
    // adapter read.
    EXPECT_EQ(trelm.getInventoryResults(again), 0);
    EXPECT_EQ(again.getInt(QStringLiteral("ComponentCount")), 3);
}

TEST_F(ZRTRELMAdapterReport, FailedDependenciesAndSignatureFailures)
{
    // The first component carries the signature sentence in capitals, the second has no
    // failed_dependencies_list. Both are failed dependencies, but just the first is a signature
    // failure.
    const QByteArray failedSection =
        "<faileddependencyreport><system>"
        + component("<filename>x.exe</filename><name>X</name><version>1</version><failed_dependencies_list>"
                    "<failed_dependency>"
                    + QByteArray(SIGNATURE_REASON_UPPER)
                    + "</failed_dependency></failed_dependencies_list>")
        + component("<filename>y.exe</filename><name>Y</name><version>2</version>") + "</system></faileddependencyreport>";
    const QByteArray needs = needsInstall(component("<filename>n.exe</filename><typeofcomponent>Firmware</typeofcomponent>"));

    {
        SCOPED_TRACE("has_failed_dependencies true");
        CZRTRELMAdapter trelm(STAGING, STAGING, &metadata, false, true);
        ASSERT_EQ(read(trelm, report(needs, "<has_failed_dependencies>true</has_failed_dependencies>", failedSection)), 0);
        EXPECT_TRUE(trelm.hasFailedDependencies());
        const HIntentList failed = trelm.getFailedDependencyComponents();
        EXPECT_EQ(fileNames(failed, QStringLiteral("ComponentFileName")), (QStringList{"x.exe", "y.exe"}));
        ASSERT_EQ(failed.size(), 2);
        EXPECT_EQ(failed[0]->getStringValue(QStringLiteral("ReasonForFailedDependency")),
                  QString::fromLatin1(SIGNATURE_REASON_UPPER));
        // A component without a reason still gets its entry, with the reason left empty.
        EXPECT_EQ(failed[1]->getStringValue(QStringLiteral("ReasonForFailedDependency")), QString());
        EXPECT_EQ(failed[1]->getStringValue(QStringLiteral("VersionInBaseline")), QStringLiteral("2"));
        EXPECT_EQ(fileNames(trelm.signatureFailedComponents(), QStringLiteral("ComponentFileName")),
                  (QStringList{"x.exe"}));

        CZRToolsSystemInventoryNS inventory;
        // One signature failure among the failed components turns the result into 80, and the
        // record is filled all the same: two failed components, one of them in the signature list.
        EXPECT_EQ(trelm.getInventoryResults(inventory), 80);
        EXPECT_EQ(inventory.getListSize(QStringLiteral("FailedDependencyComponents")), 2);
        EXPECT_EQ(inventory.getListSize(QStringLiteral("FailedDependencyVerificationFailedComponents")), 1);
    }
    {
        // The flag governs the section: the same two failed components are in the document, but
        // with "false" they are not taken up, the result is 0 and the component to install is
        // still counted.
        SCOPED_TRACE("has_failed_dependencies false");
        CZRTRELMAdapter trelm(STAGING, STAGING, &metadata, false, true);
        ASSERT_EQ(read(trelm, report(needs, "<has_failed_dependencies>false</has_failed_dependencies>", failedSection)), 0);
        EXPECT_TRUE(trelm.getFailedDependencyComponents().isEmpty());
        CZRToolsSystemInventoryNS inventory;
        EXPECT_EQ(trelm.getInventoryResults(inventory), 0);
        EXPECT_FALSE(inventory.hasMember(QStringLiteral("FailedDependencyComponents")));
        EXPECT_EQ(inventory.getInt(QStringLiteral("ComponentCount")), 1);
    }
    {
        SCOPED_TRACE("no needs_install: nothing to install, failed dependencies still read");
        CZRTRELMAdapter trelm(STAGING, STAGING, &metadata, false, true);
        // Entries logged so far are dropped, so the search below sees what this read wrote.
        takeEntries();
        ASSERT_EQ(read(trelm, report(QByteArray(), "<has_failed_dependencies>true</has_failed_dependencies>",
                                     failedSection)),
                  0);
        EXPECT_TRUE(nothing);
        EXPECT_EQ(trelm.getFailedDependencyComponents().size(), 2);
        const std::vector<std::string> entries = takeEntries();
        EXPECT_NE(std::find(entries.begin(), entries.end(),
                            infoEntry(QStringLiteral("needs to install components is empty in the combined report"))),
                  entries.end());
        CZRToolsSystemInventoryNS inventory;
        // The signature failure is present here too, yet the result is 0 and not 80: with nothing
        // to install, that case is decided first.
        EXPECT_EQ(trelm.getInventoryResults(inventory), 0);
        EXPECT_EQ(inventory.getInt(QStringLiteral("ComponentCount")), 0);
        EXPECT_FALSE(inventory.hasMember(QStringLiteral("ComponentInventory")));
    }
}

// The inventory section supplies types by file name. n.exe has none in needs_install and has two
// rows, Software then Firmware, so it ends as Firmware; m.exe keeps its Driver because its row
// brings no type.
TEST_F(ZRTRELMAdapterReport, InventoryTypesAndTheOwnPackage)
{
    CZRTRELMAdapter trelm(STAGING, STAGING, &metadata, false, true);
    const QByteArray inventoryReport =
        "<inventoryreport>" + component("<filename>n.exe</filename><typeofcomponent>Software</typeofcomponent>")
        + component("<filename>n.exe</filename><typeofcomponent>Firmware</typeofcomponent>")
        + component("<filename>m.exe</filename>") + "</inventoryreport>";
    ASSERT_EQ(read(trelm, report(needsInstall(component("<filename>n.exe</filename><name>N</name>")
                                              + component("<filename>m.exe</filename><typeofcomponent>Driver</typeofcomponent>")
                                              + component("<filename>pevra-6.10.0-1.rpm</filename><name>The PEVRA agent</name>"
                                                          "<version>6.10.0</version>")),
                                 QByteArray(), inventoryReport)),
              0);
    // The program's own package stays in the list as a third component; the two outputs below
    // point it out in addition.
    ASSERT_EQ(components.size(), 3);
    // The later inventory row wins; a row without a type changes nothing.
    EXPECT_EQ(components[0]->getStringValue(QStringLiteral("typeofcomponent")), QStringLiteral("Firmware"));
    EXPECT_EQ(components[1]->getStringValue(QStringLiteral("typeofcomponent")), QStringLiteral("Driver"));
    EXPECT_TRUE(own);
    EXPECT_EQ(ownFile, QStringLiteral("pevra-6.10.0-1.rpm"));
}

TEST_F(ZRTRELMAdapterReport, OlderOwnPackageIsSkipped)
{
    // The build comparison with the installed package is answered from its
    // cache: "newerBuild" is what the package tool would have said.
    const struct
    {
        const char *version;
        bool newerBuild;
        bool kept;
    } cases[] = {{"6.9.0", false, false}, {"6.9.0", true, true},   {"6.10.0", false, true},
                 {"7.0.0", false, true},  {"6.9.1", false, true}, {"6.8.5", true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.newerBuild ? " newer build" : " no newer build"));
        // The cache is global and outlives the adapter, so each case clears the former answer
        // before giving its own.
        CGlobal::resetComponentBuildCache();
        CGlobal::setComponentBuildCache(c.newerBuild);
        CZRTRELMAdapter trelm(STAGING, STAGING, &metadata, false, true);
        // Takes away the audit text of the case before. The first case writes the skip line and
        // the second must not find it.
        runAuditText();
        // The file name p.rpm says nothing about the package, so the name "Pevra" is what
        // identifies it, letter case aside.
        ASSERT_EQ(read(trelm, report(needsInstall(component("<filename>p.rpm</filename><name>Pevra</name><version>"
                                                            + QByteArray(c.version) + "</version>")))),
                  0);
        EXPECT_EQ(components.size(), c.kept ? 1 : 0);
        // A skipped component leaves the list empty without raising this flag, so callers cannot
        // take an empty list and the flag for the same thing.
        EXPECT_FALSE(nothing);
        EXPECT_EQ(runAuditText().contains("Skipping PEVRA component[p.rpm] to block rewrite to lower build number"),
                  !c.kept);
        if (!c.kept) {
            CZRToolsSystemInventoryNS inventory;
            EXPECT_EQ(trelm.getInventoryResults(inventory), 0);
            EXPECT_EQ(inventory.getInt(QStringLiteral("ComponentCount")), 0);
        }
    }
}

// The directory is changed step by step, so the order counts: first the ZRTRELM name alone, then
// both names, then the TRELM name alone.
TEST_F(ZRTRELMAdapterReport, ReportNamesFollowTheLayout)
{
    const QByteArray content = report(needsInstall(component("<filename>n.exe</filename>")));
    {
        CZRTRELMAdapter trelm(STAGING, STAGING, &metadata, false, true);
        writeFile(QStringLiteral("/stage/ZRTRELM_Combined_Report_1.xml"), content);
        // No content is passed, so the file of the other name is all there is, and the read
        // answers 1.
        EXPECT_EQ(read(trelm, QByteArray()), 1);
        // Both files now lie in the directory and the read still succeeds, so the ZRTRELM one is
        // not counted as a second report.
        EXPECT_EQ(read(trelm, content), 0) << "the new name is seen";
    }
    {
        CZRTRELMAdapter trelm(STAGING, STAGING, &metadata, false, false);
        // The file from the block above must go, or the old-layout adapter would find a name it
        // accepts.
        ASSERT_TRUE(QFile::remove(real(QStringLiteral("/stage/ZRTRELM_Combined_Report_1.xml"))));
        EXPECT_EQ(read(trelm, QByteArray()), 1) << "the old layout does not see the new name";
    }
}

} // namespace
