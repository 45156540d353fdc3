// The update manager's files from an image's manager directory into the
// staging directory: the trees the copies give for an older and a newer
// manager build, the free-space check before them, and the copies whose
// failure fails the stage on the spot.
#include "../support/managerimage.h"
#include "../support/stageimagefixture.h"
#include "../support/standinpath.h"
#include "executorsupport.h"
#include "metadatastandins.h"
#include "stagejournal.h"

#include "staging/baselinecomponentsquery.h"
#include "staging/stagecommandexecutor.h"
#include "staging/stagemanagerfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace {

using namespace executortest;
using metadatatest::joined;

const QString kImageRoot = QStringLiteral("/media/image/packages");
const QString kStaging = QStringLiteral("/opt/pevra/tmp/stagingdirectory");

class StageManagerFilesTest : public ExecutorTest
{
protected:
    void SetUp() override
    {
        ExecutorTest::SetUp();
        root.makeDirectory(kStaging);
    }

    // Every file below the staging directory, by its path there, with
    // whether its owner may run it.
    std::map<QString, bool> stagedFiles() const
    {
        std::map<QString, bool> files;
        const QString top = root.real(kStaging);
        QDirIterator it(top, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files[path.mid(top.size() + 1)] = QFileInfo(path).permission(QFileDevice::ExeOwner);
        }
        return files;
    }

    hosttools::StandInsOnPath standIns;
    CStageCommandExecutor executor{true, true, nullptr, &metadata, nullptr, nullptr, false, false};
};

struct TreeCase
{
    const char *name;
    managerimage::Build build;
};

void PrintTo(const TreeCase &c, std::ostream *os)
{
    *os << c.name;
}

// What the staging directory must hold afterwards: the manager's own files
// at the top and in x64, the translations and dependency lists, the four
// signature files and the catalogue at the top, and for a newer build the
// REST tool and the host-channel driver folders.
std::map<QString, bool> expectedTree(const managerimage::Tree &tree)
{
    std::map<QString, bool> files;
    for (const QString &name : managerimage::managerFiles(tree) + QStringList{managerimage::programName(tree)}) {
        files[name] = true;
        files[QStringLiteral("x64/") + name] = true;
    }
    files[managerimage::buildFile(tree)] = true;
    for (const QString &name : managerimage::remainingFiles())
        files[name] = true;
    for (const QString &name : tree.signatureFiles)
        files[name] = false;
    files[QStringLiteral("TRELMRegistryEN.json")] = false;
    if (managerimage::isNewer(tree)) {
        for (const QString &name : managerimage::restToolFiles())
            files[QStringLiteral("x64/rest/") + name] = true;
        files[QStringLiteral("x64/kivodriver/kivo.ko")] = true;
        files[QStringLiteral("x64/kivodriver/firmware/kivo.bin")] = true;
    }
    return files;
}

class StageManagerTreeTest : public StageManagerFilesTest, public ::testing::WithParamInterface<TreeCase>
{
};

TEST_P(StageManagerTreeTest, CopiesGiveTheExactTree)
{
    managerimage::Tree tree;
    tree.build = GetParam().build;
    ASSERT_TRUE(managerimage::layOut(root.real(kImageRoot), tree));
    const bool newer = managerimage::isNewer(tree);

    EXPECT_EQ(executor.copyZRTRELMFiles(kImageRoot, kStaging, newer, stagemanagerfiles::managerFileSet(newer),
                                        stagemanagerfiles::restToolFileSet(newer)),
              0);
    EXPECT_EQ(executor.copyRemainingZRTRELMFiles(kImageRoot, kStaging, newer, stagemanagerfiles::remainingFileSet()), 0);
    EXPECT_EQ(stagedFiles(), expectedTree(tree));
    // Nothing recorded for a copy that went well.
    for (const std::string &line : journal)
        EXPECT_EQ(line.find("RequestStatus"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Builds, StageManagerTreeTest,
                         ::testing::Values(TreeCase{"Older", managerimage::Build::Older},
                                           TreeCase{"Newer", managerimage::Build::Newer}),
                         [](const ::testing::TestParamInfo<TreeCase> &info) { return std::string(info.param.name); });

// The stage tests' image carries the manager tree in its package
// directory, with a baseline database the query reads.
TEST_F(StageManagerFilesTest, TheImageBuilderCarriesTheManagerTree)
{
    stageimage::Image image;
    image.withManager = false;
    image.files = QStringList{QStringLiteral("a.rpm")};
    managerimage::Tree tree;
    tree.build = managerimage::Build::Older;
    tree.database = baselinedatabase::Database{{{QStringLiteral("a.rpm"), {QStringLiteral(":sd:")}}}};
    image.managerTree = tree;
    const QString packages = stageimage::build(root.real(QStringLiteral("/media-fixtures/sp")), image);
    ASSERT_FALSE(packages.isEmpty());
    EXPECT_TRUE(QFileInfo(packages + QStringLiteral("/x64/zrtrelm_bin_x64")).isFile());
    EXPECT_TRUE(QFileInfo(packages + QStringLiteral("/zrtrelm750_b45.txt")).isFile());
    EXPECT_FALSE(QFileInfo::exists(packages + QStringLiteral("/x64/rest")));
    QStringList components;
    EXPECT_EQ(CBaselineComponentsQuery::run(components, packages + QStringLiteral("/db/BaselineDB.pdb"), packages), 0);
    EXPECT_EQ(components, QStringList{QStringLiteral("a.rpm")});
}

// Whether the journal shows the outcome recorded: StageFailed and the
// message ID of the code.
bool recorded(const Journal &journal, const std::string &messageName)
{
    return stagejournal::lastSet(journal, "RequestStatus") == "StageFailed"
           && stagejournal::lastMessage(journal) == messageName;
}

TEST_F(StageManagerFilesTest, AFailedToolCopyFailsTheStageButTheCatalogueStillComes)
{
    managerimage::Tree tree;
    ASSERT_TRUE(managerimage::layOut(root.real(kImageRoot), tree));
    ASSERT_TRUE(QDir(root.real(kImageRoot + QStringLiteral("/x64/rest"))).removeRecursively());

    EXPECT_EQ(executor.copyZRTRELMFiles(kImageRoot, kStaging, true, stagemanagerfiles::managerFileSet(true),
                                        stagemanagerfiles::restToolFileSet(true)),
              FileCopyError);
    EXPECT_TRUE(recorded(journal, "FileCopyError")) << joined(journal);
    EXPECT_TRUE(QFileInfo::exists(root.real(kStaging + QStringLiteral("/TRELMRegistryEN.json"))));
    EXPECT_TRUE(QFileInfo::exists(root.real(kStaging + QStringLiteral("/x64/trelm_bin_x64"))));
}

TEST_F(StageManagerFilesTest, AFailedDriverCopyFailsTheStage)
{
    managerimage::Tree tree;
    ASSERT_TRUE(managerimage::layOut(root.real(kImageRoot), tree));
    ASSERT_TRUE(QDir(root.real(kImageRoot + QStringLiteral("/x64/kivodriver"))).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(root.real(kStaging + QStringLiteral("/x64"))));

    EXPECT_EQ(executor.copyRemainingZRTRELMFiles(kImageRoot, kStaging, true, stagemanagerfiles::remainingFileSet()),
              FileCopyError);
    EXPECT_TRUE(recorded(journal, "FileCopyError")) << joined(journal);
}

TEST_F(StageManagerFilesTest, TheManagerCopyFailsAloneWhenItsFilesDoNotCome)
{
    managerimage::Tree tree;
    tree.signatureFiles.clear();
    ASSERT_TRUE(managerimage::layOut(root.real(kImageRoot), tree));
    // Without assets/signature the copy is still whole.
    EXPECT_EQ(executor.copyZRTRELMFiles(kImageRoot, kStaging, true, stagemanagerfiles::managerFileSet(true),
                                        stagemanagerfiles::restToolFileSet(true)),
              0);

    // "x64" of the staging directory taken by a file: the x64 copy fails,
    // which the caller reports; nothing is recorded here.
    const QString other = QStringLiteral("/opt/pevra/tmp/other");
    root.makeDirectory(other);
    QFile blocker(root.real(other + QStringLiteral("/x64")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    journal.clear();
    EXPECT_EQ(executor.copyZRTRELMFiles(kImageRoot, other, true, stagemanagerfiles::managerFileSet(true),
                                        stagemanagerfiles::restToolFileSet(true)),
              1);
    EXPECT_FALSE(recorded(journal, "FileCopyError")) << joined(journal);
}

// The space check: twice the matching files of every depth, and a fixed
// 1,000,000,000 bytes, against df's available blocks of 1024 bytes.
struct SpaceCase
{
    const char *name;
    // The available column of df's answer; empty: df fails.
    const char *available;
    bool passes;
};

void PrintTo(const SpaceCase &c, std::ostream *os)
{
    *os << c.name;
}

class StageManagerSpaceTest : public StageManagerFilesTest, public ::testing::WithParamInterface<SpaceCase>
{
protected:
    // 256 bytes of the two sets at three depths, and files of neither set.
    void layOutSizedTree()
    {
        const std::pair<const char *, int> files[] = {
            {"gatherlogs.sh", 64},           {"lumi_en.qm", 32},         {"x64/zroncfg", 64},
            {"x64/zrtrelm_bin_x64", 32},       {"x64/kivodriver/deep/zrtrelm750_b45.txt", 64},
            {"other_tool", 5000},            {"x64/kivodriver/kivo.ko", 7000},
        };
        for (const auto &file : files) {
            ASSERT_TRUE(trelmcopy::writeFile(root.real(kImageRoot + QLatin1Char('/') + QLatin1String(file.first)),
                                             QByteArray(file.second, 'x')));
        }
    }
};

TEST_P(StageManagerSpaceTest, NeedsTwiceTheFilesAndAFixedMargin)
{
    const SpaceCase &c = GetParam();
    layOutSizedTree();
    if (std::string(c.available).empty()) {
        ASSERT_TRUE(hosttools::writeToolStateFile(root.path().toStdString(), "df", "status", "1"));
    } else {
        ASSERT_TRUE(hosttools::writeToolStateFile(
            root.path().toStdString(), "df", "filesystems.json",
            std::string(R"([{"mount": "/", "device": "/dev/disks/vmhba32", "blocks": 2000000, "used": 1000, "available": )")
                + c.available + "}]"));
    }
    quint64 required = 7;
    const bool passes = executor.checkSpaceForZRTRELMFiles(
        kImageRoot, stagemanagerfiles::managerFileSet(false) + stagemanagerfiles::remainingFileSet(), kStaging, required);
    EXPECT_EQ(passes, c.passes);
    EXPECT_EQ(required, c.passes ? 7u : 1000000512u);
}

INSTANTIATE_TEST_SUITE_P(Answers, StageManagerSpaceTest,
                         ::testing::Values(SpaceCase{"ExactlyEnough", "976563", true},
                                           SpaceCase{"OneBlockShort", "976562", false},
                                           SpaceCase{"DfFails", "", true},
                                           SpaceCase{"NotANumber", "\"lots\"", false}),
                         [](const ::testing::TestParamInfo<SpaceCase> &info) { return std::string(info.param.name); });

} // namespace
