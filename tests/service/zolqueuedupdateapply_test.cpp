// Applying one queued component: the refusals before and after the
// download, the program's own component judged by its release, the list of
// switches and the size handed to the install, the outcome written into the
// item update record, the component log and the reboot flag.
#include "zolqueuedupdateapply_support.h"

#include "dataservice/zoltaskqueueaccessor.h"

#include <ostream>

namespace {

using namespace queuedapplytest;
using testsupport::errorEntry;
using testsupport::infoEntry;

HSharedPtr itemWith(const std::string &componentJson)
{
    const std::string json = componentJson.empty() ? std::string(R"({"command":"ApplyUpdate"})")
                                                   : R"({"command":"ApplyUpdate","component":)" + componentJson + "}";
    return CHIntent::fromJsonString(QString::fromStdString(json));
}

struct ApplyCase {
    const char *name;
    const char *component; // the item's component record; "" for none
    const char *offered; // the repository file; "" for none
    int drops; // downloads cut short
    bool stagingMissing;
    int installResult;
    const char *installMessageId;
    // expected
    int result;
    const char *state;
    const char *messageId;
    bool installed;
    bool downloadAsked;
    bool keptInStaging;
    bool failureFlag;
    int entryLevel; // and message: one entry of the run's log
    const char *entry;
};

void PrintTo(const ApplyCase &c, std::ostream *os)
{
    *os << c.name;
}

const ApplyCase kApplyCases[] = {
    {"NoComponent", "", "", 0, false, 0, "Success", 96, "Exception", "UpdateBadParameter", false, false, false, true,
     CLogger::Error, "component entry is NULL"},
    {"ControllerOnly", R"({"filename":"c.zip","updatableby":["ZOL"]})", "c.zip", 0, false, 0, "Success", 96,
     "Exception", "UpdateBadParameter", false, false, false, true, CLogger::Info,
     "Component state is set to Exception, Component not to be updated by "
     "Agent"},
    {"AgentInLowerCase", R"({"filename":"c.zip","updatableby":["runtimeagent"]})", "c.zip", 0, false, 0, "Success", 0,
     "Complete", "Success", true, true, true, false, CLogger::Info,
     "Component (c.zip) deployment completed with (Success)"},
    {"NotAZip", R"({"filename":"c.ZIP","updatableby":["TRELM/PEVRA"]})", "c.ZIP", 0, false, 0, "Success", 96,
     "Exception", "UpdateInvalidOS", false, true, true, true, CLogger::Error,
     "The component is not a VMWARE component : c.ZIP"},
    {"NameLeavesStaging", R"({"filename":"../c.zip","updatableby":["RuntimeAgent"]})", "c.zip", 0, false, 0, "Success",
     96, "Exception", "UpdateBadParameter", false, false, false, true, CLogger::Error,
     "Component file name [../c.zip] does not name a file in the staging "
     "directory"},
    {"BackslashInName", R"({"filename":"a\\c.zip","updatableby":["RuntimeAgent"]})", "c.zip", 0, false, 0, "Success",
     96, "Exception", "UpdateBadParameter", false, false, false, true, CLogger::Error,
     "Component file name [a\\c.zip] does not name a file in the staging "
     "directory"},
    {"DotDot", R"({"filename":"..","updatableby":["RuntimeAgent"]})", "", 0, false, 0, "Success", 96, "Exception",
     "UpdateBadParameter", false, false, false, true, CLogger::Error,
     "Component file name [..] does not name a file in the staging directory"},
    {"DownloadDropped", R"({"filename":"c.zip","updatableby":["RuntimeAgent"]})", "c.zip", 6, false, 0, "Success", 96,
     "Exception", "UpdateRepositoryUnavailable", false, true, false, true, CLogger::Info,
     "Component state is set to Exception, Component download failed"},
    {"NotInRepository", R"({"filename":"c.zip","updatableby":["RuntimeAgent"]})", "", 0, false, 0, "Success", 96,
     "Exception", "UpdateRepositoryUnavailable", false, true, false, true, CLogger::Error,
     "Downloading component c.zip to staging directory failed"},
    {"NoStagingDirectory", R"({"filename":"c.zip","updatableby":["RuntimeAgent"]})", "c.zip", 0, true, 0, "Success", 96,
     "Exception", "UpdateRepositoryUnavailable", false, false, false, true, CLogger::Info,
     "Component c.zip could not be downloaded as staging directory "
     "/opt/pevra/staging does not exist."},
    {"OwnComponentUpToDate",
     R"({"filename":"x.zip","name":"  my  PEVRA\n agent ","version":" 2026.09.00.7","updatableby":["RuntimeAgent"]})",
     "x.zip", 0, false, 0, "Success", 0, "Complete", "AlreadyUpToDate", false, true, true, false, CLogger::Info,
     "Component (x.zip) is already up to date. skipping the update"},
    {"OwnComponentNewer",
     R"({"filename":"x.zip","name":"pevra","version":"2026.10.00","updatableby":["RuntimeAgent"]})", "x.zip", 0, false,
     0, "Success", 0, "Complete", "Success", true, true, true, false, CLogger::Info,
     "Available version 2026.10.00 greater than Installed version 2026.09.00. "
     "Setting IsSelfUpdate flag to "
     "true"},
    {"OwnComponentNewerFails",
     R"({"filename":"x.zip","name":"Pevra agent","version":"2027","updatableby":["RuntimeAgent"]})", "x.zip", 0, false,
     96, "UpdateFailed", 96, "Exception", "UpdateFailed", true, true, true, false, CLogger::Info,
     "Setting isselfupdate flag to false as PEVRA component went into "
     "exception state"},
    {"InstallFails", R"({"filename":"c.zip","updatableby":["RuntimeAgent"]})", "c.zip", 0, false, 96, "UpdateFailed",
     96, "Exception", "UpdateFailed", true, true, true, false, CLogger::Info,
     "Component (c.zip) deployment completed with (UpdateFailed)"},
    {"InstallAsksReset", R"({"filename":"c.zip","updatableby":["RuntimeAgent"]})", "c.zip", 0, false, 3,
     "SystemResetRequired", 3, "Complete", "SystemResetRequired", true, true, true, false, CLogger::Info,
     "Component state to be set to Complete"},
};

class QueuedApplyOutcome : public QueuedApplyTest, public ::testing::WithParamInterface<ApplyCase> { };

TEST_P(QueuedApplyOutcome, IsWrittenIntoTheItemUpdateRecord)
{
    const ApplyCase &c = GetParam();
    if (*c.offered)
        offer(c.offered);
    for (int i = 0; i < c.drops; ++i)
        ASSERT_TRUE(sim.Fault(std::string(R"({"kind":"fwrepo_drop","name":")") + c.offered + R"(","sent":3})"));
    if (c.stagingMissing) {
        ASSERT_TRUE(QDir(real(kStaging)).removeRecursively());
    }
    executor->plannedResult = c.installResult;
    executor->plannedMessageId = QString::fromLatin1(c.installMessageId);
    const HSharedPtr item = itemWith(c.component);
    ASSERT_TRUE(item);
    executor->itemUpdate()->setStringValue(QStringLiteral("State"), QStringLiteral("InProgress"));
    executor->itemUpdate()->setStringValue(QStringLiteral("ResultLog"), QStringLiteral("!PEVRA!"));
    sim.ClearJournal();
    entries();

    bool selfUpdate = false;
    EXPECT_EQ(executor->applyUpdate(item, selfUpdate, 90000), c.result);
    EXPECT_FALSE(selfUpdate);
    EXPECT_EQ(updateMember("State"), c.state);
    EXPECT_EQ(resultMessageId(), c.messageId);
    EXPECT_EQ(executor->installs.size(), c.installed ? 1u : 0u);
    EXPECT_EQ(!targetsOf("GET").empty(), c.downloadAsked);
    EXPECT_EQ(executor->cumulativeFailure(), c.failureFlag);
    EXPECT_EQ(executor->cumulativeReboot(), std::string(c.installMessageId) == "SystemResetRequired" && c.installed);
    const HSharedPtr component = item->getHIntentValue(QStringLiteral("component"));
    const QString fileName = component ? component->getStringValue(QStringLiteral("filename")) : QString();
    if (CZOLQueuedUpdateExecutor::isQueuedComponentFileName(fileName)) {
        // The install double removes nothing: a file there after an install
        // is the one the install was handed.
        EXPECT_EQ(inStaging(fileName), c.keptInStaging);
    }
    if (c.installed) {
        ASSERT_EQ(executor->installs.size(), 1u);
        EXPECT_TRUE(executor->installs[0].fileThere);
        EXPECT_EQ(executor->installs[0].location.toStdString(), kStaging);
        EXPECT_EQ(executor->installs[0].timeoutMs, 90000);
    }
    const std::vector<std::string> logged = entries();
    EXPECT_TRUE(has(logged, testsupport::logEntry(c.entryLevel, QString::fromUtf8(c.entry))))
        << testing::PrintToString(logged);
    // A refusal before the install keeps the marker the loop wrote.
    if (!c.installed && std::string(c.messageId) != "AlreadyUpToDate") {
        EXPECT_EQ(updateMember("ResultLog"), "!PEVRA!");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, QueuedApplyOutcome, ::testing::ValuesIn(kApplyCases),
                         [](const ::testing::TestParamInfo<ApplyCase> &info) { return std::string(info.param.name); });

TEST_F(QueuedApplyTest, TheOwnComponentSetsIsSelfUpdateOnlyWhenNewer)
{
    offer("x.zip");
    bool selfUpdate = false;
    const HSharedPtr same
        = itemWith(R"({"filename":"x.zip","name":" PEVRA ","version":"2026.09.00","updatableby":["RuntimeAgent"]})");
    EXPECT_EQ(executor->applyUpdate(same, selfUpdate, 1000), 0);
    EXPECT_EQ(updateMember("ResultLog"), "Component (x.zip) is already up to date. skipping the update");
    EXPECT_TRUE(metadata.journal.empty()) << testing::PrintToString(metadata.journal);

    const HSharedPtr newer
        = itemWith(R"({"filename":"x.zip","name":" PEVRA ","version":"2026.10.00","updatableby":["RuntimeAgent"]})");
    EXPECT_EQ(executor->applyUpdate(newer, selfUpdate, 1000), 0);
    EXPECT_EQ(metadata.journal, Journal{"ZRPEVRA.IsSelfUpdate=true"});
    EXPECT_TRUE(metadata.bools.value("ZRPEVRA.IsSelfUpdate"));

    metadata.journal.clear();
    offer("x.zip");
    executor->plannedResult = 96;
    EXPECT_EQ(executor->applyUpdate(newer, selfUpdate, 1000), 96);
    EXPECT_EQ(metadata.journal, (Journal{"ZRPEVRA.IsSelfUpdate=true", "ZRPEVRA.IsSelfUpdate=false"}));
    EXPECT_FALSE(selfUpdate);
}

TEST_F(QueuedApplyTest, SwitchesAndSizeReachTheInstallAsGiven)
{
    offer("c.zip");
    bool selfUpdate = false;
    ASSERT_EQ(executor->applyUpdate(itemWith(R"({"filename":"c.zip","updatableby":["RuntimeAgent"],)"
                                             R"("executionparameters":"-s  --no-sig-check ","sizebytes":4294967296})"),
                                    selfUpdate, 5),
              0);
    offer("c.zip");
    ASSERT_EQ(
        executor->applyUpdate(
            itemWith(R"({"filename":"c.zip","updatableby":["RuntimeAgent"],"executionparameters":""})"), selfUpdate, 5),
        0);
    ASSERT_EQ(executor->installs.size(), 2u);
    EXPECT_EQ(executor->installs[0].parameters,
              (QStringList{QStringLiteral("-s"), QString(), QStringLiteral("--no-sig-check"), QString()}));
    EXPECT_EQ(executor->installs[0].sizeBytes, 4294967296LL);
    EXPECT_TRUE(executor->installs[1].parameters.isEmpty());
    EXPECT_EQ(executor->installs[1].sizeBytes, -3276890);
    const std::vector<std::string> logged = entries();
    EXPECT_TRUE(has(logged, infoEntry(QStringLiteral("Execution Parameters is [-s  --no-sig-check ]"))));
    EXPECT_TRUE(has(logged, infoEntry(QStringLiteral("Execution Parameters is empty"))));
    EXPECT_TRUE(has(logged, infoEntry(QStringLiteral("component size is [-3276890]"))));
}

TEST_F(QueuedApplyTest, TheWholeReportGoesToTheComponentLogAndTheResetFlagStays)
{
    offer("first.zip");
    offer("second.zip");
    executor->plannedMessageId = QStringLiteral("systemresetrequired");
    executor->plannedReport = QString(2952, QLatin1Char('a')) + QString(2048, QLatin1Char('b'));
    bool selfUpdate = false;
    ASSERT_EQ(
        executor->applyUpdate(itemWith(R"({"filename":"first.zip","updatableby":["RuntimeAgent"]})"), selfUpdate, 5),
        0);
    EXPECT_TRUE(executor->cumulativeReboot());
    EXPECT_EQ(updateMember("ResultLog"), std::string(2048, 'b'));
    // The component log gets the whole report, under the archive's name.
    ASSERT_EQ(executor->componentLogs.size(), 1u);
    EXPECT_EQ(executor->componentLogs[0].first.toStdString(), "first.zip");
    EXPECT_EQ(executor->componentLogs[0].second, executor->plannedReport);

    executor->plannedMessageId = QStringLiteral("Success");
    ASSERT_EQ(
        executor->applyUpdate(itemWith(R"({"filename":"second.zip","updatableby":["RuntimeAgent"]})"), selfUpdate, 5),
        0);
    EXPECT_TRUE(executor->cumulativeReboot());
    EXPECT_FALSE(executor->cumulativeFailure());
}

TEST_F(QueuedApplyTest, AConfigurationThatCannotBeWrittenOnlyLogsAndTheComponentIsInstalled)
{
    const auto base64 = [](const std::string &json) { return QByteArray::fromStdString(json).toBase64().toStdString(); };
    ASSERT_TRUE(QDir().mkpath(real("/etc/taken.conf")));
    struct Row
    {
        std::string configuration;
        std::string entry; // empty: none of the errors
    };
    const Row rows[] = {
        {base64(R"({"Type":"file","FileName":"/etc/cfg/a/b.conf","Content":"k=v"})"), ""},
        {"not base64!", "Component configuration data can not be converted to JSON data"},
        {base64(R"({"Type":"Registry","FileName":"/etc/cfg/c.conf","Content":"k=v"})"),
         "Only file variable type is supported for component configuration"},
        {base64(R"({"Type":"FILE","FileName":"/etc/taken.conf","Content":"k=v"})"),
         "Component Configuration file generation failed."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.configuration);
        offer("c.zip");
        entries();
        bool selfUpdate = false;
        EXPECT_EQ(executor->applyUpdate(itemWith(R"({"filename":"c.zip","updatableby":["RuntimeAgent"],)"
                                                 R"("configuration":")" +
                                                 row.configuration + "\"}"),
                                        selfUpdate, 5),
                  0);
        const std::vector<std::string> logged = entries();
        for (const char *error : {"Component configuration data can not be converted to JSON data",
                                  "Only file variable type is supported for component configuration",
                                  "Component Configuration file generation failed."})
            EXPECT_EQ(has(logged, errorEntry(QString::fromLatin1(error))), row.entry == error) << error;
    }
    EXPECT_EQ(executor->installs.size(), 4u);
    QFile written(real("/etc/cfg/a/b.conf"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("k=v"));
    EXPECT_FALSE(QFileInfo::exists(real("/etc/cfg/c.conf")));
}

} // namespace
