// The one check of a staging-directory path that the metadata interface's
// staging-directory check and the clear-staging command share.
#include "dataservice/stagingdirectorycheck.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct PathCase
{
    std::string name;
    const char *path;
    bool safe;
};

void PrintTo(const PathCase &c, std::ostream *os) { *os << c.name; }

class SafeStagingDirectory : public ::testing::TestWithParam<PathCase>
{
};

TEST_P(SafeStagingDirectory, AnswersWhetherThePathMayBeDeletedWhole)
{
    const PathCase &c = GetParam();
    EXPECT_EQ(isSafeStagingDirectory(QString::fromUtf8(c.path)), c.safe) << c.path;
}

const PathCase kPathCases[] = {
    {"ProgramTemporaryStaging", "/opt/pevra/tmp/stagingdirectory", true},
    {"FormerStaging", "/opt/zr/zrpevra/stagingdirectory", true},
    {"FormerStagingTrailingSlash", "/opt/zr/zrpevra/stagingdirectory/", true},
    {"Elsewhere", "/vmfs/volumes/datastore1/stage", true},
    {"BelowAProgramDirectory", "/opt/pevra/vital/stage", true},
    {"BesideTheInstallDirectory", "/opt/pevra2", true},
    {"OtherBelowOpt", "/opt/other", true},
    {"ProgramNameInCapitals", "/OPT/PEVRA", true},
    {"DotsInAName", "/stage/..hidden/x...", true},
    {"Empty", "", false},
    {"Relative", "opt/x", false},
    {"RelativeDot", "./stage", false},
    {"SystemRoot", "/", false},
    {"DoubledRoot", "//", false},
    {"DotOfRoot", "/.", false},
    {"Opt", "/opt", false},
    {"OptTrailingSlash", "/opt/", false},
    {"InstallDirectory", "/opt/pevra", false},
    {"InstallDirectoryTrailingSlash", "/opt/pevra/", false},
    {"InstallDirectoryDotPart", "/opt/./pevra", false},
    {"InstallDirectoryDoubledSlash", "/opt//pevra", false},
    {"Vital", "/opt/pevra/vital", false},
    {"VitalTrailingSlash", "/opt/pevra/vital/", false},
    {"Temporary", "/opt/pevra/tmp", false},
    {"Binaries", "/opt/pevra/bin", false},
    {"Data", "/opt/pevra/data", false},
    {"AnyDirectChild", "/opt/pevra/config", false},
    {"DotDotLeadingOut", "/stage/../opt/pevra", false},
    {"DotDotStayingInside", "/stage/x/../y", false},
    {"DotDotAtTheEnd", "/stage/..", false},
};

INSTANTIATE_TEST_SUITE_P(Paths, SafeStagingDirectory, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase> &info) { return info.param.name; });

} // namespace
