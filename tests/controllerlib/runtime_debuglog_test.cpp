#include "runtime/debuglog.h"
#include "runtime/hexdump.h"
#include "runtime/path.h"

#include "runtime_tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Exists(const std::string &path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

const char *const kVariables[] = {"ZRVDEBUGLOG", "ZRVDEBUGLEVEL", "ABCDEBUGLOG", "ABCDEBUGLEVEL"};

class DebugLog : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.Ok());
        m_dir = m_temp.Path();
        m_log = m_dir + "/debug.log";
        setenv("PEVRA_ROOT", m_dir.c_str(), 1);
        for (const char *name : kVariables)
            unsetenv(name);
        DebugLogReset();
    }
    void TearDown() override
    {
        DebugLogReset();
        for (const char *name : kVariables)
            unsetenv(name);
        unsetenv("PEVRA_ROOT");
    }
    // Switches the log on through its variables, as an operator would.
    void SwitchOn(const char *level)
    {
        DebugLogReset();
        setenv("ZRVDEBUGLOG", m_log.c_str(), 1);
        if (level)
            setenv("ZRVDEBUGLEVEL", level, 1);
        else
            unsetenv("ZRVDEBUGLEVEL");
    }

    ScopedTempDir m_temp{"zrvlog-test"};
    std::string m_dir;
    std::string m_log;
};

TEST_F(DebugLog, StaysOffUnlessItsVariableNamesAFile)
{
    struct {
        const char *log;   // ZRVDEBUGLOG, null = unset
        const char *level; // ZRVDEBUGLEVEL, null = unset
    } cases[] = {{nullptr, nullptr}, {nullptr, "15"}, {"null", "15"}, {"NULL", nullptr},
                 {"None", nullptr},  {"nul", nullptr}, {"/DEV/NULL", nullptr}, {"", nullptr}};
    for (const auto &c : cases) {
        DebugLogReset();
        if (c.log)
            setenv("ZRVDEBUGLOG", c.log, 1);
        else
            unsetenv("ZRVDEBUGLOG");
        if (c.level)
            setenv("ZRVDEBUGLEVEL", c.level, 1);
        else
            unsetenv("ZRVDEBUGLEVEL");
        EXPECT_FALSE(IsDebugLevelEnabled(ZRV_DEBUG_ERROR)) << (c.log ? c.log : "(unset)");
        DebugTrace trace("Quiet");
        DebugPrint("must not appear\n");
    }
    // Not even the shared default file was touched.
    EXPECT_FALSE(Exists(m_dir + "/tmp/server.debug.log"));
}

TEST_F(DebugLog, BannerTimestampsTracesAndHiddenSecrets)
{
    SwitchOn(nullptr);
    ASSERT_TRUE(IsDebugLevelEnabled(ZRV_DEBUG_DETAIL));
    {
        DebugTrace trace("Login");
        trace.Arg("user", "admin");
        trace.Arg("attempts", 3);
        trace.SecretArg("password", "s3cr3t-pass");
        trace.SecretArg("token", "tok-XYZ");
        trace.Fail(ZRSRV_RC_AccessDenied);
        trace.Print(ZRV_DEBUG_WARNING, "retry %d\n", 2);
    }
    const std::string text = ReadAll(m_log);
    EXPECT_EQ(text.find("s3cr3t-pass"), std::string::npos);
    EXPECT_EQ(text.find("tok-XYZ"), std::string::npos);

    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 16u) << text;
    const std::string rule(79, '-');
    EXPECT_EQ(lines[0], rule);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "\t\tDebug Log -  Libzrsrv Version 4.1.0");
    EXPECT_EQ(lines[3], "");
    EXPECT_TRUE(std::regex_match(lines[4], std::regex("\t\t\\w{3} \\w{3} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}")))
        << lines[4];
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], rule);
    EXPECT_EQ(lines[7], "");
    const std::vector<std::string> entries = {"Login() start",
                                              "Login() user=admin",
                                              "Login() attempts=3",
                                              "Login() password=(hidden)",
                                              "Login() token=(hidden)",
                                              "Login() failed: Access denied. (-8)",
                                              "Login() retry 2",
                                              "Login() end"};
    const std::regex stamp("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)");
    for (size_t i = 0; i < entries.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[8 + i], match, stamp)) << lines[8 + i];
        EXPECT_EQ(match[1], entries[i]); // a file of its own carries no tag
    }
    ASSERT_EQ(lines.size(), 8 + entries.size());

    // The end line comes once the trace goes; the file is private.
    DebugTrace("Other");
    EXPECT_NE(ReadAll(m_log).find("Other() end\n"), std::string::npos);
    struct stat info;
    ASSERT_EQ(stat(m_log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DebugLog, LevelVariableFiltersBySeverity)
{
    struct {
        const char *level;
        int highest;
    } cases[] = {{"w", 4}, {"W", 4}, {"e", 2}, {"t", 6}, {"I", 8}, {"s", 10},
                 {"20", 4}, {"9", 9}, {"verbose", 15}, {nullptr, 15}};
    for (const auto &c : cases) {
        SwitchOn(c.level);
        const char *name = c.level ? c.level : "(unset)";
        EXPECT_TRUE(IsDebugLevelEnabled(c.highest)) << name;
        if (c.highest < 15) {
            EXPECT_FALSE(IsDebugLevelEnabled(c.highest + 1)) << name;
        }
        // Only the severity counts; the category bits select the same level.
        EXPECT_EQ(IsDebugLevelEnabled(0x300 | ZRV_DEBUG_TRACE), c.highest >= ZRV_DEBUG_TRACE) << name;
    }
    SwitchOn("w");
    {
        DebugTrace trace("Filtered");
        trace.Fail(ZRSRV_RC_Timeout, "waiting");
    }
    const std::string text = ReadAll(m_log);
    EXPECT_EQ(text.find("Filtered() start"), std::string::npos);
    EXPECT_NE(text.find("Filtered() failed: waiting: Operation timed out. (-30)"), std::string::npos);
}

TEST_F(DebugLog, SetDebugLevelPerCategoryAndForAll)
{
    SwitchOn("8");
    EXPECT_EQ(SetDebugLevel(0x0100, 3), 8);
    EXPECT_TRUE(IsDebugLevelEnabled(0x0103));
    EXPECT_FALSE(IsDebugLevelEnabled(0x0104));
    EXPECT_TRUE(IsDebugLevelEnabled(ZRV_DEBUG_TRACE));
    EXPECT_EQ(SetDebugLevel(-1, 0x12), 0);
    EXPECT_TRUE(IsDebugLevelEnabled(2));
    EXPECT_FALSE(IsDebugLevelEnabled(3));
}

TEST_F(DebugLog, ASymlinkIsNotFollowedAndFailureIsReportedOnce)
{
    const std::string target = m_dir + "/target";
    std::ofstream(target) << "keep\n";
    ASSERT_EQ(symlink(target.c_str(), m_log.c_str()), 0);
    SwitchOn(nullptr);
    testing::internal::CaptureStderr();
    DebugPrint("first\n");
    DebugPrint("second\n");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "Failed to open log file: " + m_log + "\n");
    EXPECT_EQ(ReadAll(target), "keep\n");
}

TEST_F(DebugLog, HostProgramPrefixTagsTheSharedDefaultFile)
{
    ASSERT_EQ(mkdir((m_dir + "/tmp").c_str(), 0700), 0);
    DebugLogInit("ABC", nullptr, "Host Log");
    ASSERT_TRUE(IsDebugLevelEnabled(ZRV_DEBUG_ERROR));
    DebugPrint("shared\n");
    const std::string shared = ReadAll(m_dir + "/tmp/server.debug.log");
    EXPECT_NE(shared.find("\t\tHost Log -  Libzrsrv Version 4.1.0\n"), std::string::npos);
    EXPECT_NE(shared.find(" <ABC> shared\n"), std::string::npos);

    // The prefix names the variables too; a file of its own gets no tag.
    setenv("ABCDEBUGLOG", m_log.c_str(), 1);
    setenv("ABCDEBUGLEVEL", "e", 1);
    DebugLogInit("ABC", nullptr, nullptr);
    EXPECT_FALSE(IsDebugLevelEnabled(ZRV_DEBUG_WARNING));
    DebugPrint("own\n");
    const std::string own = ReadAll(m_log);
    EXPECT_NE(own.find(" own\n"), std::string::npos);
    EXPECT_EQ(own.find("<ABC>"), std::string::npos);
    // Closing the log ends the file with a line feed.
    DebugLogReset();
    EXPECT_EQ(ReadAll(m_log).back(), '\n');
    EXPECT_EQ(ReadAll(m_log).substr(ReadAll(m_log).size() - 2), "\n\n");
}

TEST_F(DebugLog, LongEntriesAreCut)
{
    SwitchOn(nullptr);
    DebugPrint("%s\n", std::string(5000, 'x').c_str());
    const std::vector<std::string> lines = Lines(ReadAll(m_log));
    ASSERT_FALSE(lines.empty());
    // Time stamp (23 characters and a blank), then at most 1022 characters.
    EXPECT_EQ(lines.back().size(), 24u + 1022u);
}

TEST_F(DebugLog, HexDumpsAndLibraryFunctionsWriteTheirLines)
{
    SwitchOn(nullptr);
    const unsigned char bytes[18] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 0x7F, 'g'};
    DebugHexDump(bytes, 18);
    Path::Combine("/opt", "pevra");
    const std::string text = ReadAll(m_log);
    EXPECT_NE(text.find(" 0000:  30 31 32 33 34 35 36 37-38 39 61 62 63 64 65 66  0123456789abcdef\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find(" 0010:  7F 67" + std::string(42, ' ') + "  .g" + std::string(14, ' ') + "\n"), std::string::npos);
    const size_t start = text.find("Path::Combine() start\n");
    ASSERT_NE(start, std::string::npos);
    EXPECT_NE(text.find("Path::Combine() end\n", start), std::string::npos);
}

} // namespace
