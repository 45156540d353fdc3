// The manager's log gathering with the stand-in script: which copy of the
// script runs and where, its arguments, the archive named after the
// operation and moved into the log folder, which keeps the six newest, and
// the script's output taken as one file name of its directory only.
#include "trelmfixture.h"
#include "gatherlogsstandin.h"

#include "engine/zrtrelmadapter.h"
#include "platform/global.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace trelmtest;
using testsupport::errorEntry;
using testsupport::infoEntry;
using testsupport::warnEntry;

namespace {

const QString APPLICATION = QStringLiteral("/opt/pevra/bin");
const QString LOGS = QStringLiteral("/opt/pevra/tmp/logs");

struct Gathering
{
    QString operation = QStringLiteral("Deploy");
    bool preferStagingScript = false;
    bool move = true;
    bool programLogs = false;
    bool debugLogDirectory = false;
};

class ZRTRELMAdapterGatherlogs : public TrelmTest
{
protected:
    void SetUp() override
    {
        TrelmTest::SetUp();
        root.makeDirectory(STAGING);
        CGlobal::setApplicationDirectoryPath(real(APPLICATION));
        ASSERT_TRUE(gatherlogsstandin::install(real(APPLICATION)));
        set("host", "h");
    }

    void set(const char *name, const QByteArray &content)
    {
        ASSERT_TRUE(gatherlogsstandin::set(root.path(), QString::fromLatin1(name), content));
    }
    bool gather(const Gathering &g = Gathering())
    {
        return CZRTRELMAdapter::gatherlogs(g.operation, g.preferStagingScript, g.move, STAGING, archive, g.programLogs,
                                           g.debugLogDirectory);
    }
    std::vector<gatherlogsstandin::Call> calls() const { return gatherlogsstandin::calls(root.path()); }
    QStringList files(const QString &systemDirectory) const
    {
        return QDir(real(systemDirectory)).entryList(QDir::Files, QDir::Name);
    }
    bool logged(const std::vector<std::string> &entries, const std::string &entry) const
    {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }

    QString archive = QStringLiteral("untouched");
};

TEST_F(ZRTRELMAdapterGatherlogs, TheArchiveIsNamedAfterTheOperationAndMovedIntoTheLogFolder)
{
    takeEntries();
    ASSERT_TRUE(gather());
    const QString bin = real(APPLICATION);
    // The path names the script's directory, where the archive was made.
    EXPECT_EQ(archive, bin + "/Deploy_TRELM_PEVRA_Logs_h_1.tar.gz");
    EXPECT_EQ(files(LOGS), QStringList{"Deploy_TRELM_PEVRA_Logs_h_1.tar.gz"});
    EXPECT_EQ(files(APPLICATION), QStringList{"gatherlogs.sh"});
    QFile moved(real(LOGS + "/Deploy_TRELM_PEVRA_Logs_h_1.tar.gz"));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.read(2), QByteArray("\x1f\x8b"));

    const std::vector<gatherlogsstandin::Call> ran = calls();
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].workingDirectory, bin);
    EXPECT_TRUE(ran[0].arguments.isEmpty());
    const std::vector<std::string> entries = takeEntries();
    EXPECT_TRUE(logged(entries, infoEntry("file exists 0\n")));
    EXPECT_TRUE(logged(entries, infoEntry("app file exists 1")));
    EXPECT_TRUE(logged(entries, infoEntry(QStringLiteral("In gatherlogs(); programName=%1/gatherlogs.sh argList=").arg(bin))));
    EXPECT_TRUE(logged(entries, infoEntry(QStringLiteral("Logs file name: %1").arg(archive))));
    EXPECT_TRUE(logged(entries, infoEntry(QStringLiteral("Gatherlogs copied to %1 directory successfully\n").arg(real(LOGS)))));
}

struct ScriptCase
{
    const char *name;
    bool inStaging;
    bool inApplication;
    bool prefer;
    const char *ranIn; // nullptr: nothing runs
};

void PrintTo(const ScriptCase &c, std::ostream *os) { *os << c.name; }

const ScriptCase kScriptCases[] = {
    {"PreferredStagingScript", true, true, true, "/stage"},
    {"StagingScriptNotPreferred", true, true, false, "/opt/pevra/bin"},
    {"PreferredButMissing", false, true, true, "/opt/pevra/bin"},
    {"OnlyTheStagingScript", true, false, true, "/stage"},
    {"OnlyTheStagingScriptNotPreferred", true, false, false, nullptr},
    {"NoScript", false, false, true, nullptr},
};

class ZRTRELMAdapterGatherlogsScript : public ZRTRELMAdapterGatherlogs, public ::testing::WithParamInterface<ScriptCase>
{
};

TEST_P(ZRTRELMAdapterGatherlogsScript, RunsTheChosenCopyInItsDirectory)
{
    const ScriptCase &c = GetParam();
    if (c.inStaging)
        ASSERT_TRUE(gatherlogsstandin::install(real(STAGING)));
    if (!c.inApplication)
        ASSERT_TRUE(QFile::remove(real(APPLICATION + "/gatherlogs.sh")));
    Gathering g;
    g.preferStagingScript = c.prefer;
    g.move = false;
    takeEntries();
    EXPECT_EQ(gather(g), c.ranIn != nullptr);
    const std::vector<gatherlogsstandin::Call> ran = calls();
    if (!c.ranIn) {
        EXPECT_TRUE(ran.empty());
        EXPECT_EQ(archive, "untouched");
        EXPECT_TRUE(logged(takeEntries(), warnEntry("Unable to collect logs ; gatherlogs file doesn't exist \n")));
        return;
    }
    const QString directory = real(QString::fromLatin1(c.ranIn));
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].workingDirectory, directory);
    EXPECT_EQ(archive, directory + "/Deploy_TRELM_PEVRA_Logs_h_1.tar.gz");
    EXPECT_TRUE(QFile::exists(archive));
}

INSTANTIATE_TEST_SUITE_P(Engine, ZRTRELMAdapterGatherlogsScript, ::testing::ValuesIn(kScriptCases),
                         [](const ::testing::TestParamInfo<ScriptCase> &info) { return std::string(info.param.name); });

TEST_F(ZRTRELMAdapterGatherlogs, TheSwitchesComeInTheirOrder)
{
    Gathering g;
    g.programLogs = true;
    g.debugLogDirectory = true;
    g.move = false;
    ASSERT_TRUE(gather(g));
    g.debugLogDirectory = false;
    ASSERT_TRUE(gather(g));
    const std::vector<gatherlogsstandin::Call> ran = calls();
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0].arguments, (QStringList{"--debuglogdir", real("/opt/pevra/tmp/trelm"), "-pevralogs"}));
    EXPECT_EQ(ran[1].arguments, QStringList{"-pevralogs"});
}

TEST_F(ZRTRELMAdapterGatherlogs, WithoutTheTemporaryDirectoryTheDebugLogsAreLookedForInStaging)
{
    // The temporary directory is gone for the call (the log with it).
    const QString temporary = real("/opt/pevra/tmp");
    ASSERT_TRUE(QDir().rename(temporary, temporary + ".away"));
    Gathering g;
    g.debugLogDirectory = true;
    g.move = false;
    const bool gathered = gather(g);
    ASSERT_TRUE(QDir().rename(temporary + ".away", temporary));
    EXPECT_TRUE(gathered);
    const std::vector<gatherlogsstandin::Call> ran = calls();
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].arguments, (QStringList{"--debuglogdir", real(STAGING) + "/trelm"}));
}

TEST_F(ZRTRELMAdapterGatherlogs, TheExitCodeDoesNotCountAndAnOldZipStaysWhereItWasMade)
{
    set("mode", "exit1");
    ASSERT_TRUE(gather());
    EXPECT_EQ(files(LOGS), QStringList{"Deploy_TRELM_PEVRA_Logs_h_1.tar.gz"});

    set("mode", "zip");
    ASSERT_TRUE(gather());
    EXPECT_EQ(archive, real(APPLICATION) + "/Deploy_ZRTRELM_Logs_h_2.zip");
    EXPECT_TRUE(QFile::exists(archive));
    EXPECT_EQ(files(LOGS), QStringList{"Deploy_TRELM_PEVRA_Logs_h_1.tar.gz"});
}

TEST_F(ZRTRELMAdapterGatherlogs, AnEmptyOperationNameStillGivesTheArchiveItsPrefix)
{
    Gathering g;
    g.operation.clear();
    ASSERT_TRUE(gather(g));
    EXPECT_EQ(archive, real(APPLICATION) + "/_TRELM_PEVRA_Logs_h_1.tar.gz");
    EXPECT_EQ(files(LOGS), QStringList{"_TRELM_PEVRA_Logs_h_1.tar.gz"});
}

TEST_F(ZRTRELMAdapterGatherlogs, TheLogFolderKeepsTheSixNewestArchives)
{
    // Eight older archives of both forms, a second apart, and a file that
    // is no archive.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-100);
    for (int i = 0; i < 8; ++i) {
        const QString name = QStringLiteral("Stage_TRELM_PEVRA_Logs_h_%1.%2").arg(i).arg(i % 2 ? "zip" : "tar.gz");
        writeFileAt(LOGS + "/" + name, "old", start.addSecs(i));
    }
    writeFileAt(LOGS + "/notes.txt", "keep", start);
    ASSERT_TRUE(gather());
    EXPECT_EQ(files(LOGS), (QStringList{"Deploy_TRELM_PEVRA_Logs_h_1.tar.gz", "Stage_TRELM_PEVRA_Logs_h_3.zip",
                                        "Stage_TRELM_PEVRA_Logs_h_4.tar.gz", "Stage_TRELM_PEVRA_Logs_h_5.zip",
                                        "Stage_TRELM_PEVRA_Logs_h_6.tar.gz", "Stage_TRELM_PEVRA_Logs_h_7.zip",
                                        "notes.txt"}));
}

TEST_F(ZRTRELMAdapterGatherlogs, AnArchiveAlreadyInTheLogFolderFailsTheMoveButNotTheCall)
{
    writeFile(LOGS + "/Deploy_TRELM_PEVRA_Logs_h_1.tar.gz", "earlier");
    takeEntries();
    ASSERT_TRUE(gather());
    EXPECT_TRUE(logged(takeEntries(), errorEntry("Gatherlogs copy failed\n")));
    EXPECT_TRUE(QFile::exists(archive));
}

TEST_F(ZRTRELMAdapterGatherlogs, OutputWithoutAnArchiveNameFails)
{
    set("mode", "silent");
    takeEntries();
    EXPECT_FALSE(gather());
    EXPECT_EQ(archive, "untouched");
    EXPECT_TRUE(logged(takeEntries(), warnEntry("Error while locating logs file \n")));
    // The archive the script made keeps its name and its place.
    EXPECT_EQ(files(APPLICATION), (QStringList{"TRELM_PEVRA_Logs_h_1.tar.gz", "gatherlogs.sh"}));
    EXPECT_TRUE(files(LOGS).isEmpty());
}

TEST_F(ZRTRELMAdapterGatherlogs, NamesThatLeadOutOfTheScriptDirectoryAreRefused)
{
    // What the printed names would reach: a file beside the script's
    // directory, through folders of the names' first parts.
    set("mode", "hostile");
    writeFile("/opt/pevra/x.tar.gz", "outside");
    root.makeDirectory(APPLICATION + "/Deploy_TRELM_PEVRA_Logs_");
    takeEntries();
    EXPECT_FALSE(gather());
    EXPECT_EQ(archive, "untouched");
    EXPECT_TRUE(logged(takeEntries(), warnEntry("Error while locating logs file \n")));
    EXPECT_EQ(files("/opt/pevra"), QStringList{"x.tar.gz"});
    EXPECT_TRUE(files(LOGS).isEmpty());
}

TEST_F(ZRTRELMAdapterGatherlogs, TheArchiveNameIsOneFileNameOfTheOutput)
{
    const struct
    {
        const char *output;
        const char *name;
    } table[] = {
        {"Logs are collected at /x/TRELM_PEVRA_Logs_h_1.tar.gz\n", "TRELM_PEVRA_Logs_h_1.tar.gz"},
        {"ZRTRELM_Logs_a.zip and TRELM_PEVRA_Logs_b.tar.gz", "ZRTRELM_Logs_a.zip"},
        {"ZRTRELM_Logs_h_2.tar.gz", "ZRTRELM_Logs_h_2.tar.gz"},
        {"TRELM_PEVRA_Logs_a.tar.gz.tar.gz done", "TRELM_PEVRA_Logs_a.tar.gz.tar.gz"},
        {"TRELM_PEVRA_Logs_/../../x.tar.gz", ""},
        {"TRELM_PEVRA_Logs_a/../x.tar.gz", ""},
        {"TRELM_PEVRA_Logs_a\n../x.tar.gz", ""},
        {"TRELM_PEVRA_Logs_a\r.zip", ""},
        {"TRELM_PEVRA_Logs_.zip", "TRELM_PEVRA_Logs_.zip"},
        {"TRELM_PEVRA_Logs_zip", ""},
        {"trelm_pevra_logs_h.tar.gz", ""},
        {"", ""},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.output);
        EXPECT_EQ(CZRTRELMAdapter::archiveNameFromOutput(QByteArray(row.output)), QString::fromLatin1(row.name));
    }
    // The output counts up to its first zero byte.
    EXPECT_EQ(CZRTRELMAdapter::archiveNameFromOutput(QByteArray("x\0TRELM_PEVRA_Logs_a.zip", 24)), QString());
}

} // namespace
