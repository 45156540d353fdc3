// HELP and VERSION: their console output byte for byte, what reaches the
// log, the help file found through the executable's directory (and the one
// the build ships), and a missing help file.
#include "commandtestsupport.h"
#include "executorsupport.h"

#include "commands/helpcommandexecutor.h"
#include "commands/versioncommandexecutor.h"

#include "platform/systempath.h"

#include <QFile>

using namespace executortest;
using testsupport::infoEntry;

namespace {

const char kCopyright[] = "Copyright (C) 2024 The Pevra Project. All rights reserved.";
const char kMissing[] = "Failed to read the ../data/OnDemandHelp.txt content";

class HelpCommand : public ExecutorTest
{
protected:
    void SetUp() override
    {
        ExecutorTest::SetUp();
        root.makeDirectory(QStringLiteral("/opt/pevra/bin"));
        root.makeDirectory(QStringLiteral("/opt/pevra/data"));
        CGlobal::setApplicationDirectoryPath(root.real(QStringLiteral("/opt/pevra/bin")));
    }

    void writeHelp(const QByteArray &content)
    {
        QFile file(root.real(QStringLiteral("/opt/pevra/data/OnDemandHelp.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // The console output of one run of HELP, and its result in result.
    std::string runHelp(int &result, bool autoMode = false, bool silent = false)
    {
        CHelpCommandExecutor help(autoMode, silent, &metadata);
        testsupport::ConsoleCapture console;
        result = help.execute();
        return console.take();
    }
};

struct HelpTextCase
{
    std::string name;
    QByteArray stored;
    std::string printedText; // after the copyright line
};

void PrintTo(const HelpTextCase &c, std::ostream *os)
{
    *os << c.name;
}

class HelpText : public HelpCommand, public ::testing::WithParamInterface<HelpTextCase>
{
};

TEST_P(HelpText, IsPrintedAsStoredAndNeverLogged)
{
    const HelpTextCase &c = GetParam();
    writeHelp(c.stored);
    int result = -1;
    EXPECT_EQ(runHelp(result), std::string(kCopyright) + "\n" + c.printedText);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(executorEntries(), settingsstore::Entries({infoEntry(kCopyright)}));
}

const HelpTextCase kHelpTexts[] = {
    {"TabsBlanksAndEmptyLinesKept", "Usage:\n\tpevra  /help\n\n   indented   \nlast", "Usage:\n\tpevra  /help\n\n   "
                                                                                     "indented   \nlast\n"},
    {"AFinalLineEndGivesAnEmptyLine", "one line\n", "one line\n\n"},
    {"CarriageReturnsBeforeLineFeedsGo", "first\r\nsecond\r\n", "first\nsecond\n\n"},
    {"EmptyFileShowsNothing", "", ""},
    {"Utf8Text", "St\xc3\xa4ndig \xe2\x80\x93 ok", "St\xc3\xa4ndig \xe2\x80\x93 ok\n"},
};

INSTANTIATE_TEST_SUITE_P(Texts, HelpText, ::testing::ValuesIn(kHelpTexts),
                         [](const ::testing::TestParamInfo<HelpTextCase> &info) { return info.param.name; });

TEST_F(HelpCommand, MissingFileIsReportedWithItsRelativePath)
{
    int result = -1;
    EXPECT_EQ(runHelp(result), std::string(kCopyright) + "\n" + kMissing + "\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(executorEntries(), settingsstore::Entries({infoEntry(kCopyright), infoEntry(kMissing)}));
}

TEST_F(HelpCommand, QuietRunsOnlyLog)
{
    writeHelp("some help\n");
    for (const bool autoMode : {true, false}) {
        SCOPED_TRACE(autoMode ? "automatic" : "silent");
        int result = -1;
        EXPECT_EQ(runHelp(result, autoMode, !autoMode), "");
        EXPECT_EQ(result, 0);
        EXPECT_EQ(executorEntries(), settingsstore::Entries({infoEntry(kCopyright)}));
    }
    QFile::remove(root.real(QStringLiteral("/opt/pevra/data/OnDemandHelp.txt")));
    int result = -1;
    EXPECT_EQ(runHelp(result, true, false), "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(executorEntries(), settingsstore::Entries({infoEntry(kCopyright), infoEntry(kMissing)}));
}

TEST_F(HelpCommand, FoundThroughTheExecutableWhateverTheWorkingDirectory)
{
    writeHelp("from beside the executable");
    root.makeDirectory(QStringLiteral("/elsewhere/data"));
    QFile decoy(root.real(QStringLiteral("/elsewhere/data/OnDemandHelp.txt")));
    ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
    decoy.write("from the working directory");
    decoy.close();
    root.makeDirectory(QStringLiteral("/elsewhere/bin"));
    commandtest::WorkingDirectory cwd(root.real(QStringLiteral("/elsewhere/bin")));
    int result = -1;
    EXPECT_EQ(runHelp(result), std::string(kCopyright) + "\nfrom beside the executable\n");
}

// The build lays bin/ and data/ out side by side as an installation does,
// and the data directory is not behind the root prefix.
TEST_F(HelpCommand, TheShippedHelpFileIsShown)
{
    QString shipped;
    ASSERT_TRUE(CGlobal::readShippedFileToString(shipped, QStringLiteral(PEVRA_SOURCE_DIR "/data/OnDemandHelp.txt")));
    ASSERT_FALSE(shipped.isEmpty());
    CGlobal::setApplicationDirectoryPath(QStringLiteral(PEVRA_BINARY_DIR "/bin"));
    ASSERT_FALSE(CSystemPath::root().isEmpty());
    int result = -1;
    EXPECT_EQ(runHelp(result), std::string(kCopyright) + "\n" + shipped.toStdString() + "\n");
    EXPECT_EQ(result, 0);
}

// ---- VERSION --------------------------------------------------------------------------

struct VersionCase
{
    std::string name;
    bool shortForm;
    bool autoMode;
    bool silent;
    std::string printed;
    settingsstore::Entries logged;
};

void PrintTo(const VersionCase &c, std::ostream *os)
{
    *os << c.name;
}

class VersionCommand : public ExecutorTest, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(VersionCommand, PrintsTheVersion)
{
    const VersionCase &c = GetParam();
    CVersionCommandExecutor version(c.autoMode, c.silent, &metadata, c.shortForm);
    EXPECT_TRUE(version.isCommandAllowed());
    testsupport::ConsoleCapture console;
    EXPECT_EQ(version.execute(), 0);
    EXPECT_EQ(console.take(), c.printed);
    EXPECT_EQ(executorEntries(), c.logged);
    EXPECT_TRUE(journal.empty());
}

const VersionCase kVersions[] = {
    {"Long", false, false, false, std::string(kCopyright) + "\nPevra version 6.9.0.0\n",
     {infoEntry(kCopyright), infoEntry("Pevra version 6.9.0.0")}},
    {"Short", true, false, false, "6.9.0.0\n", {infoEntry("6.9.0.0")}},
    {"LongInTheAutomaticCycle", false, true, false, "", {infoEntry(kCopyright), infoEntry("Pevra version 6.9.0.0")}},
    {"ShortSilent", true, false, true, "", {infoEntry("6.9.0.0")}},
};

INSTANTIATE_TEST_SUITE_P(Forms, VersionCommand, ::testing::ValuesIn(kVersions),
                         [](const ::testing::TestParamInfo<VersionCase> &info) { return info.param.name; });

} // namespace
