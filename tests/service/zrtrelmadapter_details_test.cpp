// The reports the manager leaves on the host: the error code of its newest
// execution details, the removal of those files before a deploy, the
// install details read into the system-inventory record, and the node
// status of the manager's node return code.
#include "trelmfixture.h"

#include "engine/zrtrelmadapter.h"
#include "hintent/hintent.h"
#include "state/zrtoolssysteminventoryns.h"

#include <QDir>

#include <utility>

using namespace trelmtest;
using testsupport::infoEntry;
using testsupport::warnEntry;

namespace {

const QString DETAILS_DIRECTORY = QStringLiteral("/var/log/trelm");
const QString INSTALL_DETAILS = QStringLiteral("/var/log/trelm/localhost/TRELM_InstallDetails.xml");

QByteArray node(const QByteArray &name, const QByteArray &code = QByteArray())
{
    return "<node><name>" + name + "</name>" + (code.isNull() ? QByteArray() : "<error><code>" + code + "</code></error>")
           + "</node>";
}

QByteArray executionDetails(const QByteArray &children)
{
    return "<?xml version=\"1.0\"?>\n<executiondetails>" + children + "</executiondetails>\n";
}

class ZRTRELMAdapterDetails : public TrelmTest
{
protected:
    void SetUp() override
    {
        TrelmTest::SetUp();
        root.makeDirectory(STAGING);
        root.makeDirectory(DETAILS_DIRECTORY);
    }
};

TEST_F(ZRTRELMAdapterDetails, NodeReturnCodesBecomeNodeStatusTexts)
{
    const struct
    {
        int code;
        const char *status;
    } table[] = {{-4, "CommandFailed"},        {252, "CommandFailed"},       {-3, "FailedToRunComponent"},
                 {253, "FailedToRunComponent"}, {-2, "BadParameter"},        {254, "BadParameter"},
                 {-1, "GeneralFailure"},       {255, "GeneralFailure"},      {0, "Success"},
                 {1, "SuccessRebootRequired"}, {3, "UptoDate"},              {2, "Unknown"},
                 {-3276890, "Unknown"},        {256, "Unknown"},             {-5, "Unknown"}};
    for (const auto &row : table) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(CZRTRELMAdapter::convertToNORVANodeStatus(row.code), QString::fromLatin1(row.status));
    }
}

struct ExecutionCase
{
    const char *name;
    std::vector<QByteArray> files; // oldest first, one second apart
    const char *code;
    // Entries after the "exists" line, level and message; "%1" is the
    // newest file's path.
    std::vector<std::pair<int, const char *>> entries;
};

void PrintTo(const ExecutionCase &c, std::ostream *os) { *os << c.name; }

const ExecutionCase kExecutionCases[] = {
    {"TheNewerFileCounts",
     {executionDetails("<noderesults>" + node("localhost", "1") + "</noderesults>"),
      executionDetails("<noderesults>" + node("localhost", "2") + "</noderesults>")},
     "2",
     {}},
    {"AStartUpErrorTakesTheErrorReport",
     {executionDetails("<startuperror>true</startuperror><errorreport><errorcode>5</errorcode></errorreport>"
                       "<noderesults>"
                       + node("localhost", "9") + "</noderesults>")},
     "5",
     {}},
    {"AStartUpErrorWithoutAReport",
     {executionDetails("<startuperror>true</startuperror><noderesults>" + node("localhost", "9") + "</noderesults>")},
     "",
     {{CLogger::Info, "<errorreport> element does not exist in file %1"}}},
    {"TheLocalNodeInCapitals", {executionDetails("<noderesults>" + node("LOCALHOST", "-2") + "</noderesults>")}, "-2", {}},
    {"TheLastLocalNodeWithAnErrorDecides",
     {executionDetails("<noderesults>" + node("localhost", "3") + node("localhost") + node("other", "8")
                       + "</noderesults>")},
     "3",
     {{CLogger::Info, "<error> element does not exist in file %1 for localhost node."}}},
    {"OnlyAnotherNode", {executionDetails("<noderesults>" + node("server2", "4") + "</noderesults>")}, "", {}},
    {"NoNodeResults", {executionDetails("<startuperror>false</startuperror>")}, "",
     {{CLogger::Info, "<noderesults> element does not exist in file %1"}}},
    {"NotXml", {QByteArray("not <xml")}, "",
     {{CLogger::Warn, "Error in reading the file or the file  %1 is not xml formatted file.\n"}}},
};

class ZRTRELMAdapterExecutionDetails : public ZRTRELMAdapterDetails, public ::testing::WithParamInterface<ExecutionCase>
{
};

TEST_P(ZRTRELMAdapterExecutionDetails, ReadsTheManagersErrorCode)
{
    const ExecutionCase &c = GetParam();
    const QDateTime start = QDateTime::currentDateTime().addSecs(-100);
    QString newest;
    for (size_t i = 0; i < c.files.size(); ++i) {
        // Names run against the times, so the order is by time, not name.
        newest = DETAILS_DIRECTORY + QStringLiteral("/TRELM_Execution_Details_%1.xml").arg(9 - static_cast<int>(i));
        writeFileAt(newest, c.files[i], start.addSecs(static_cast<qint64>(i)));
    }
    takeEntries();
    EXPECT_EQ(CZRTRELMAdapter::readExecutionDetails(), QString::fromLatin1(c.code));
    std::vector<std::string> expected{infoEntry(QStringLiteral("TRELM_Execution_Details xml %1 exists.\n").arg(newest))};
    for (const auto &entry : c.entries)
        expected.push_back(testsupport::logEntry(entry.first, QString::fromLatin1(entry.second).arg(newest)));
    EXPECT_EQ(takeEntries(), expected);
}

INSTANTIATE_TEST_SUITE_P(Engine, ZRTRELMAdapterExecutionDetails, ::testing::ValuesIn(kExecutionCases),
                         [](const ::testing::TestParamInfo<ExecutionCase> &info) { return std::string(info.param.name); });

TEST_F(ZRTRELMAdapterDetails, NoExecutionDetailsReadAsEmptyWithoutAnEntry)
{
    writeFile(DETAILS_DIRECTORY + "/Other_Execution_Details.xml", executionDetails("<noderesults/>"));
    takeEntries();
    EXPECT_EQ(CZRTRELMAdapter::readExecutionDetails(), QString());
    EXPECT_TRUE(takeEntries().empty());
}

TEST_F(ZRTRELMAdapterDetails, EveryExecutionDetailsFileIsRemovedThatCanBe)
{
    EXPECT_FALSE(CZRTRELMAdapter::removeExecutionDetailsFiles());
    writeFile(DETAILS_DIRECTORY + "/TRELM_Execution_Details_a.xml", "a");
    writeFile(DETAILS_DIRECTORY + "/trelm_execution_details_c.XML", "c");
    writeFile(DETAILS_DIRECTORY + "/TRELM_Combined_Report.xml", "keep");
    EXPECT_FALSE(CZRTRELMAdapter::removeExecutionDetailsFiles());
    EXPECT_EQ(QDir(real(DETAILS_DIRECTORY)).entryList(QDir::Files), QStringList{"TRELM_Combined_Report.xml"});

    // A directory under the name cannot be unlinked: the others still go.
    writeFile(DETAILS_DIRECTORY + "/TRELM_Execution_Details_a.xml", "a");
    root.makeDirectory(DETAILS_DIRECTORY + "/TRELM_Execution_Details_b.xml");
    writeFile(DETAILS_DIRECTORY + "/TRELM_Execution_Details_c.xml", "c");
    EXPECT_TRUE(CZRTRELMAdapter::removeExecutionDetailsFiles());
    EXPECT_EQ(QDir(real(DETAILS_DIRECTORY)).entryList(QDir::Files), QStringList{"TRELM_Combined_Report.xml"});
    EXPECT_TRUE(QFileInfo(real(DETAILS_DIRECTORY + "/TRELM_Execution_Details_b.xml")).isDir());
}

// ---- install details ----

QByteArray resultComponent(const QByteArray &name, const QByteArray &success = "true")
{
    return "<Component><ComponentName>" + name + "</ComponentName><ComponentDescription>" + name
           + " description</ComponentDescription><InstalledVersion>2</InstalledVersion><IsComponentSuccess>" + success
           + "</IsComponentSuccess><ComponentReturnCode>Success</ComponentReturnCode></Component>";
}

QByteArray installDetails(const QByteArray &nodeReturnCode, const QByteArray &rest)
{
    return "<?xml version=\"1.0\"?>\n<InstallDetails><IsInstallerSuccess>true</IsInstallerSuccess>"
           "<HasOmittedComponents>true</HasOmittedComponents>"
           + (nodeReturnCode.isNull() ? QByteArray() : "<NodeReturnCode>" + nodeReturnCode + "</NodeReturnCode>")
           + "<ComponentCount>9</ComponentCount><HasFailedDependencies>true</HasFailedDependencies>" + rest
           + "</InstallDetails>\n";
}

class ZRTRELMAdapterInstallDetails : public ZRTRELMAdapterDetails
{
protected:
    void SetUp() override
    {
        ZRTRELMAdapterDetails::SetUp();
        HSharedPtr entry(new CHIntent());
        entry->setStringValue(QStringLiteral("ComponentFileName"), QStringLiteral("bios.exe"));
        ASSERT_TRUE(inventory.setHIntentListValue(QStringLiteral("ComponentInventory"), {entry}, true));
        ASSERT_TRUE(inventory.setIntValue(QStringLiteral("FirmwareComponentCount"), 2));
        ASSERT_TRUE(inventory.setIntValue(QStringLiteral("SoftwareAndDriverComponentCount"), 3));
        ASSERT_TRUE(inventory.setBoolValue(QStringLiteral("HasFailedDependencies"), false));
    }
    int read(const QByteArray &report)
    {
        if (!report.isNull())
            writeFile(INSTALL_DETAILS, report);
        CZRTRELMAdapter trelm(STAGING, STAGING, &metadata, false, true);
        return trelm.updateDeployResults(inventory);
    }
    QStringList inventoryFiles() const
    {
        QStringList names;
        for (const HSharedPtr &entry : inventory.getHIntentListValue(QStringLiteral("ComponentInventory")))
            names << entry->getStringValue(QStringLiteral("ComponentFileName"));
        return names;
    }
    int member(const char *name) const { return inventory.getInt(QString::fromLatin1(name)); }

    CZRToolsSystemInventoryNS inventory;
};

TEST_F(ZRTRELMAdapterInstallDetails, TheNodeReturnCodeGivesStatusRebootAndResult)
{
    const struct
    {
        const char *code; // nullptr: no element
        const char *status;
        bool reboot;
        int result;
    } table[] = {{"0", "Success", false, 2},        {"1", "SuccessRebootRequired", true, 3},
                 {"3", "UptoDate", false, 4},       {"253", "FailedToRunComponent", false, 7},
                 {"2", "Unknown", false, 1},        {nullptr, "Unknown", false, 1},
                 {"x", "Success", false, 2}};
    for (const auto &row : table) {
        SCOPED_TRACE(row.code ? row.code : "none");
        EXPECT_EQ(read(installDetails(row.code ? QByteArray(row.code) : QByteArray(), QByteArray())), row.result);
        EXPECT_EQ(inventory.getString(QStringLiteral("NodeStatus")), QString::fromLatin1(row.status));
        EXPECT_EQ(inventory.getBool(QStringLiteral("RebootRequiredAfterDeploy")), row.reboot);
        EXPECT_TRUE(inventory.getBool(QStringLiteral("IsInstallerSuccess")));
        EXPECT_TRUE(inventory.getBool(QStringLiteral("HasOmittedComponents")));
        // Without component results the report's count stands, and the
        // staged inventory is left as it was.
        EXPECT_EQ(member("ComponentCount"), 9);
        EXPECT_EQ(inventoryFiles(), QStringList{"bios.exe"});
        EXPECT_FALSE(inventory.getBool(QStringLiteral("HasFailedDependencies")));
    }
}

TEST_F(ZRTRELMAdapterInstallDetails, AMissingOrUnreadableReportLeavesTheRecordAlone)
{
    const QStringList before = inventory.getMemberNames();
    takeEntries();
    EXPECT_EQ(read(QByteArray()), 1);
    EXPECT_EQ(takeEntries().back(), infoEntry(QStringLiteral("The %1 file does not exists.\n").arg(INSTALL_DETAILS)));
    EXPECT_EQ(read("<InstallDetails><NodeReturnCode>0"), 1);
    EXPECT_EQ(takeEntries().back(), infoEntry(QStringLiteral("Error in reading the file %1\n").arg(INSTALL_DETAILS)));
    EXPECT_EQ(inventory.getMemberNames(), before);
    EXPECT_FALSE(inventory.hasMember(QStringLiteral("NodeStatus")));
}

TEST_F(ZRTRELMAdapterInstallDetails, AStagedDeployMergesAndCountsTheStagedTypes)
{
    EXPECT_EQ(read(installDetails("0", "<ComponentResults>" + resultComponent("bios.exe", "false") + resultComponent("x.exe")
                                           + "</ComponentResults>")),
              2);
    EXPECT_EQ(inventoryFiles(), QStringList{"bios.exe"});
    EXPECT_EQ(inventory.getStringListValue(QStringLiteral("FailedComponents")), QStringList{"bios.exe"});
    EXPECT_EQ(member("ComponentCount"), 5);
    EXPECT_EQ(member("FirmwareComponentCount"), 2);
    EXPECT_FALSE(inventory.getBool(QStringLiteral("HasFailedDependencies")));

    // Present but empty: no merge, the staged counts still make the total.
    takeEntries();
    EXPECT_EQ(read(installDetails("0", "<ComponentResults></ComponentResults>")), 2);
    EXPECT_EQ(member("ComponentCount"), 5);
}

TEST_F(ZRTRELMAdapterInstallDetails, ADeployThatStagedNothingHereMakesANewInventory)
{
    const struct
    {
        const char *name;
        bool directDeploy;
        const char *requestor;
    } table[] = {{"direct deploy", true, "ZRQuinsar"}, {"the fleet appliance, in lower case", false, "fenlow"}};
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        SetUp();
        metadata.flags["Settings/DirectDeploy"] = row.directDeploy;
        metadata.texts["ZRPEVRA/OperationRequestor"] = row.requestor;
        EXPECT_EQ(read(installDetails("1", "<ComponentResults>" + resultComponent("a.exe") + resultComponent("b.exe")
                                               + resultComponent("c.exe") + "</ComponentResults>")),
                  3);
        EXPECT_EQ(inventoryFiles(), (QStringList{"a.exe", "b.exe", "c.exe"}));
        EXPECT_EQ(member("FirmwareComponentCount"), 0);
        EXPECT_EQ(member("SoftwareAndDriverComponentCount"), 0);
        EXPECT_EQ(member("ComponentCount"), 0);
        EXPECT_TRUE(inventory.getBool(QStringLiteral("HasFailedDependencies")));
        EXPECT_TRUE(inventory.getBool(QStringLiteral("RebootRequiredAfterDeploy")));
    }
}

TEST_F(ZRTRELMAdapterInstallDetails, MissingPerTypeCountsCountNothing)
{
    CZRToolsSystemInventoryNS bare;
    inventory = bare;
    EXPECT_EQ(read(installDetails("0", "<ComponentResults/>")), 2);
    EXPECT_EQ(member("ComponentCount"), 0);
}

} // namespace
