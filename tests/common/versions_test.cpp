#include "platform_testsupport.h"

#include "constants/messagecode.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Taken while the test binary's static objects are built, before main: the
// record prototypes read the flags at that moment too.
const bool NEW_GENERATION_AT_STATIC_INITIALISATION = CGlobal::isNewGenerationController();
const bool SERVICE_MODE_AT_STATIC_INITIALISATION = CGlobal::isServiceMode();

TEST(RunFlags, StartSetForTheNewGenerationAndOutOfServiceMode)
{
    EXPECT_TRUE(NEW_GENERATION_AT_STATIC_INITIALISATION);
    EXPECT_FALSE(SERVICE_MODE_AT_STATIC_INITIALISATION);
}

// Restores the run flags a test changes.
class SavedRunFlags
{
public:
    SavedRunFlags() : m_newGeneration(CGlobal::isNewGenerationController()), m_serviceMode(CGlobal::isServiceMode()) {}
    ~SavedRunFlags()
    {
        CGlobal::setNewGenerationController(m_newGeneration);
        CGlobal::setServiceMode(m_serviceMode);
    }

private:
    bool m_newGeneration;
    bool m_serviceMode;
};

struct VersionCase
{
    const char *text;
    bool newer;
    bool same;
};

void PrintTo(const VersionCase &c, std::ostream *os)
{
    *os << c.text;
}

class VersionComparison : public PlatformRoot, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionComparison, AgainstTheProgramsOwnVersion)
{
    const VersionCase &c = GetParam();
    EXPECT_EQ(CGlobal::isVersionNewerThanCurrent(QString::fromUtf8(c.text)), c.newer);
    EXPECT_EQ(CGlobal::isVersionSameAsCurrent(QString::fromUtf8(c.text)), c.same);
}

std::string versionCaseName(const ::testing::TestParamInfo<VersionCase> &info)
{
    std::string name = info.param.text;
    for (char &ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return "v" + name;
}

INSTANTIATE_TEST_SUITE_P(Cases, VersionComparison,
                         ::testing::Values(VersionCase{"7.0.0", true, false}, VersionCase{"6.10.0", true, false},
                                           VersionCase{"6.9.1", true, false}, VersionCase{"6.9.1-12", true, false},
                                           VersionCase{"6.9.0", false, true}, VersionCase{"6.9.0-99", false, true},
                                           VersionCase{"6.8.9", false, false}, VersionCase{"5.99.99", false, false},
                                           VersionCase{"6.9", false, true}, VersionCase{"6.09.00", false, true},
                                           VersionCase{"6.9.0.7", false, true}, VersionCase{"7.9.0", true, false},
                                           VersionCase{"no digits", false, false}, VersionCase{"", false, false}),
                         versionCaseName);

using VersionLog = PlatformRoot;

TEST_F(VersionLog, NewerVersionCheckLogsTheFields)
{
    EXPECT_TRUE(CGlobal::isVersionNewerThanCurrent(QStringLiteral("6.10.3-build7")));
    EXPECT_EQ(logCount("major = 6 minor=10 submajor=3\n"), 1);
    EXPECT_FALSE(CGlobal::isVersionSameAsCurrent(QStringLiteral("6.10.3")));
    EXPECT_EQ(logCount("major = "), 1) << "the sameness check logs nothing";
}

struct BuildFileCase
{
    const char *name;
    QStringList files;
    QStringList before;
    int result;
    QStringList after;
    int listed;
};

void PrintTo(const BuildFileCase &c, std::ostream *os)
{
    *os << c.name;
}

class UpdateManagerBuild : public PlatformRoot, public ::testing::WithParamInterface<BuildFileCase> {};

TEST_P(UpdateManagerBuild, NamingFollowsTheHighestBuildFile)
{
    const BuildFileCase &c = GetParam();
    const QString staging = QStringLiteral("/var/tmp/pevra/stagingdirectory");
    root.makeDirectory(staging);
    for (const QString &file : c.files)
        writeFile(staging + QLatin1Char('/') + file);
    QStringList buildNumbers = c.before;

    EXPECT_EQ(CGlobal::readTRELMVersion(staging, buildNumbers), c.result);
    EXPECT_EQ(buildNumbers, c.after);
    EXPECT_EQ(logCount("Number of build files available are: " + QByteArray::number(c.listed) + '\n'), 1);
    EXPECT_EQ(logCount("RetCode from readTRELMVersion is: " + QByteArray::number(c.result) + '\n'), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateManagerBuild,
    ::testing::Values(
        BuildFileCase{"NoBuildFile", {QStringLiteral("readme.txt")}, {QStringLiteral("stale")}, TRELMPreviousVersion, {}, 0},
        BuildFileCase{"Build799", {QStringLiteral("pevratrelm799_b12.txt")}, {}, TRELMPreviousVersion, {QStringLiteral("799")}, 1},
        BuildFileCase{"Build800", {QStringLiteral("pevratrelm800_b12.txt")}, {}, TRELMDebrandedVersion, {QStringLiteral("800")}, 1},
        BuildFileCase{"LaterFileAboveTheLimit",
                      {QStringLiteral("atrelm700_b1.txt"), QStringLiteral("btrelm900_b2.txt")}, {},
                      TRELMDebrandedVersion, {QStringLiteral("700"), QStringLiteral("900")}, 2},
        BuildFileCase{"CapitalNameIsListedButGivesNoValue", {QStringLiteral("PEVRATRELM900_B1.TXT")}, {},
                      TRELMPreviousVersion, {}, 1},
        BuildFileCase{"NamesOutsideThePattern",
                      {QStringLiteral("trelm80_b1.txt"), QStringLiteral("trelm800_b1.log"), QStringLiteral(".trelm800_b1.txt")},
                      {}, TRELMPreviousVersion, {}, 0}),
    [](const ::testing::TestParamInfo<BuildFileCase> &info) { return std::string(info.param.name); });

TEST_F(VersionLog, BuildFileListAndValuesAreLogged)
{
    const QString staging = QStringLiteral("/var/tmp/pevra/stagingdirectory");
    writeFile(staging + QStringLiteral("/atrelm700_b1.txt"));
    writeFile(staging + QStringLiteral("/btrelm900_b2.txt"));
    root.makeDirectory(staging + QStringLiteral("/ctrelm999_b3.txt"));
    QStringList buildNumbers;
    EXPECT_EQ(CGlobal::readTRELMVersion(staging, buildNumbers), 77);
    EXPECT_TRUE(unwrappedLog().contains("Staging directory: /var/tmp/pevra/stagingdirectory and fileList is "
                                        "[atrelm700_b1.txt||btrelm900_b2.txt]"))
        << mainLog().constData();
    EXPECT_EQ(logCount("Version value is: 700\n"), 1);
    EXPECT_EQ(logCount("Version value is: 900\n"), 1);
}

TEST(MessageIds, RegistryFollowsTheNewGenerationFlag)
{
    const SavedRunFlags saved;
    const struct { int code; bool newGeneration; const char *id; } cases[] = {
        {ComponentFailedToDeploy, false, "ZRPEVRA.6.9.0.ComponentFailedToDeploy"},
        {ComponentFailedToDeploy, true, "PEVRA.6.9.0.ComponentFailedToDeploy"},
        {Success, true, "PEVRA.6.9.0.Success"},
        {ShuttingDown, false, "ZRPEVRA.6.9.0.ShuttingDown"},
        {72, false, "ZRPEVRA.6.9.0."},
        {0, true, "PEVRA.6.9.0."},
    };
    for (const auto &c : cases) {
        CGlobal::setNewGenerationController(c.newGeneration);
        QString id = QStringLiteral("old");
        EXPECT_EQ(CGlobal::getMessageIdForEvent(c.code, id), 0);
        EXPECT_EQ(id.toStdString(), c.id);
    }
}

TEST(RunFlags, ServiceModeAndBuildCacheKeepWhatIsSet)
{
    const SavedRunFlags saved;
    for (bool on : {true, false}) {
        CGlobal::setServiceMode(on);
        EXPECT_EQ(CGlobal::isServiceMode(), on);
    }

    CGlobal::resetComponentBuildCache();
    bool newer = false;
    EXPECT_FALSE(CGlobal::componentBuildCache(newer)) << "nothing compared yet";
    CGlobal::setComponentBuildCache(true);
    ASSERT_TRUE(CGlobal::componentBuildCache(newer));
    EXPECT_TRUE(newer);
    CGlobal::resetComponentBuildCache();
    EXPECT_FALSE(CGlobal::componentBuildCache(newer));
}

} // namespace
