// The version checks of the data migration and the search and choice of the
// version directories it migrates from.
#include "platform_testsupport.h"

#include "migration/migrationsequence.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

TEST(MigrationVersions, GreaterComparesTheFirstThreeFields)
{
    struct Case {
        const char *a;
        const char *b;
        bool greater;
    };
    const Case cases[] = {
        {"6.9.0.0", "6.8.0.0", true},
        {"6.8.0.0", "6.9.0.0", false},
        {"6.9.0.0", "6.9.0.0", false},
        {"6.9.0.5", "6.9.0.0", false}, // the fourth field is left out
        {"6.9.1", "6.9.0.9", true},
        {"10.0.0.0", "6.9.0.0", true}, // numbers, not texts
        {"6.9.0.0", "10.0.0.0", false},
        {"6.9", "6.8.9", true},        // a missing field is 0
        {"6.x.1", "6.0.0", true},      // so is one that is not a number
        {"", "0.0.0", false},
        {"99999999999.0.0", "1.0.0", false}, // beyond 32 bits: not a number
    };
    for (const Case &c : cases)
        EXPECT_EQ(CMigrationSequence::isVersionGreater(c.a, c.b), c.greater) << c.a << " > " << c.b;
}

class MigrationVersionDirectories : public PlatformRoot
{
protected:
    QDir installationRoot() const { return QDir(root.real(QStringLiteral("/opt/pevra"))); }
};

TEST_F(MigrationVersionDirectories, BelowTwoSevenLooksAtMajorAndMinor)
{
    struct Case {
        const char *version;
        bool below;
    };
    const Case cases[] = {
        {"2.7", false}, {"2.7.0.0", false}, {"2.10", false}, {"3.0", false}, {"6.9.0.0", false},
        {"2.6.9.9", true}, {"1.20", true}, {"2", true}, {"", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CMigrationSequence::isVersionBelow270(c.version), c.below) << c.version;
    EXPECT_EQ(logCount("major = 2 minor=10\n"), 1);
}

TEST_F(MigrationVersionDirectories, OnlyVersionNamedDirectoriesHoldingTheFileAreCandidates)
{
    for (const char *path : {"/opt/pevra/10_0_0_0/pevra.pdb", "/opt/pevra/6_8_0_0/pevra.pdb",
                             "/opt/pevra/06_8_0_0/pevra.pdb", "/opt/pevra/6_8_0/pevra.pdb",
                             "/opt/pevra/v6_8_0_0/pevra.pdb", "/opt/pevra/6_8_0_0_1/pevra.pdb",
                             "/opt/pevra/6_7_0_0/CPEVRAZolDetails.json", "/opt/pevra/6_5_0_0"})
        writeFile(QString::fromLatin1(path));
    // A directory of the file's name is not the file.
    root.makeDirectory(QStringLiteral("/opt/pevra/6_6_0_0/pevra.pdb"));

    const QStringList found =
        CMigrationSequence::findVersionDirectoriesContaining(installationRoot(), QStringLiteral("pevra.pdb"));
    EXPECT_EQ(found, QStringList({"06_8_0_0", "10_0_0_0", "6_8_0_0"}));
    EXPECT_EQ(logCount("Found a DB file in 10_0_0_0 directory."), 1);
    EXPECT_EQ(CMigrationSequence::findVersionDirectoriesContaining(installationRoot(),
                                                                   QStringLiteral("CPEVRAZolDetails.json")),
              QStringList({"6_7_0_0"}));
    EXPECT_TRUE(CMigrationSequence::findVersionDirectoriesContaining(QDir(root.real("/missing")), "pevra.pdb")
                    .isEmpty());
}

TEST_F(MigrationVersionDirectories, HighestDirectoryByItsFourNumbers)
{
    struct Case {
        const char *name;
        QStringList entries;
        QString chosen;
    };
    const Case cases[] = {
        {"empty list", {}, ""},
        {"numbers, not texts", {"10_0_0_0", "6_8_0_0"}, "10_0_0_0"},
        {"the fourth field counts", {"6_8_0_1", "6_8_0_0"}, "6_8_0_1"},
        {"ties keep the first", {"06_8_0_0", "6_8_0_0"}, "06_8_0_0"},
        {"zero is never chosen", {"0_0_0_0"}, ""},
        {"paths read by their last part", {"/x/6_8_0_0", "/y/6_7_0_0"}, "/x/6_8_0_0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CMigrationSequence::selectHighestVersionDirectory(c.entries), c.chosen) << c.name;
    EXPECT_EQ(logCount("1. Version 6_8_0_0 exists."), 1);
    EXPECT_EQ(logCount("2. Version 6_7_0_0 exists."), 1);
}

TEST_F(MigrationVersionDirectories, VersionFileNamesThePreviousDirectory)
{
    struct Case {
        const char *name;
        const char *versionFile; // null: no file
        QString chosen;
    };
    const Case cases[] = {
        {"no version file", nullptr, "6_8_0_0"},
        {"empty version file", "", "6_8_0_0"},
        {"a candidate, though not the highest", "6.5.0.0", "6_5_0_0"},
        {"a line break after it names no candidate", "6.5.0.0\n", "6_8_0_0"},
        {"a version without a directory", "6.6.0.0", "6_8_0_0"},
    };
    const QStringList candidates = {"6_5_0_0", "6_8_0_0"};
    for (const Case &c : cases) {
        CGlobal::removeFile(CMigrationSequence::versionFilePath());
        if (c.versionFile)
            writeFile(CMigrationSequence::versionFilePath(), c.versionFile);
        EXPECT_EQ(CMigrationSequence::selectPreviousVersionDirectory(candidates), c.chosen) << c.name;
    }
    EXPECT_EQ(CMigrationSequence::versionFilePath(), "/opt/pevra/tmp/pevraversion.txt");

    // A version file that cannot be read counts as none.
    CGlobal::removeFile(CMigrationSequence::versionFilePath());
    root.makeDirectory(CMigrationSequence::versionFilePath());
    EXPECT_EQ(CMigrationSequence::selectPreviousVersionDirectory(candidates), "6_8_0_0");
}

} // namespace
