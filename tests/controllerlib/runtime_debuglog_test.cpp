/*
 * Drives the debug log through its environment variables and DebugLogInit, then reads the written
 * file back as text. The fixture gives each test a temporary root and clears the log's
 * process-wide state before and after it, because settings and the open file would otherwise carry
 * over. Tests usually call SwitchOn, write through DebugTrace or DebugPrint, and match lines from
 * ReadAll. They cover when the log stays off, the layout of its entries, filtering by level, the
 * choice of file, and the trace lines of the file and path functions.
 */
#include "runtime/debuglog.h"
#include "runtime/filedata.h"
#include "runtime/filelist.h"
#include "runtime/stringrecords.h"
#include "runtime/textfilereader.h"
#include "runtime/hexdump.h"
#include "runtime/path.h"

#include "runtime_tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A file that cannot be opened yields an empty string, so a log not yet created reads as size 0.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The line feed that ends the text adds no empty last line, while an empty line in between is
// kept: "a\n\n" gives "a" and "".
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// lstat looks at the name itself, so even a link pointing nowhere counts as existing.
bool Exists(const std::string &path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Cleared around each test. A test that uses another prefix has to add its variables here, or
// their values reach the next test.
const char *const kVariables[] = {"ZRVDEBUGLOG", "ZRVDEBUGLEVEL", "ABCDEBUGLOG", "ABCDEBUGLEVEL"};

class DebugLog : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.Ok());
        m_dir = m_temp.Path();
        m_log = m_dir + "/debug.log";
        // The default log path is taken below this root, so the shared file lands in the temporary
        // directory and not in the system's /tmp.
        setenv("PEVRA_ROOT", m_dir.c_str(), 1);
        for (const char *name : kVariables)
            unsetenv(name);
        DebugLogReset();
    }
    void TearDown() override
    {
        // The log is closed while its directory still exists; m_temp goes only after TearDown.
        DebugLogReset();
        for (const char *name : kVariables)
            unsetenv(name);
        unsetenv("PEVRA_ROOT");
    }
    // A host program that enables the log, with the variables pointing it at
    // a file of its own.
    void SwitchOn(const char *level)
    {
        // Starts from a clean state, so a test can call this repeatedly with different levels. A
        // null level leaves the variable unset, which lets everything up to 15 through.
        DebugLogReset();
        setenv("ZRVDEBUGLOG", m_log.c_str(), 1);
        if (level)
            setenv("ZRVDEBUGLEVEL", level, 1);
        else
            unsetenv("ZRVDEBUGLEVEL");
        DebugLogInit(nullptr, nullptr, nullptr);
    }

    ScopedTempDir m_temp{"zrvlog-test"};
    std::string m_dir;
    std::string m_log;
};

TEST_F(DebugLog, StaysOffUnlessAHostProgramEnablesIt)
{
    struct {
        const char *log;   // ZRVDEBUGLOG, null = unset
        const char *level; // ZRVDEBUGLEVEL, null = unset
        // No case combines an unset file name with init, since that turns the log on and writes
        // the shared default file.
        bool init;         // DebugLogInit called
    } cases[] = {
        // Without DebugLogInit the variables change nothing, not even a file name.
        {nullptr, nullptr, false}, {nullptr, "15", false}, {"debug.log", "15", false}, {"null", "15", false},
        // An enabled log is kept off by the names of no file.
        {"null", "15", true}, {"NULL", nullptr, true}, {"None", nullptr, true}, {"nul", nullptr, true},
        {"/DEV/NULL", nullptr, true}, {"", nullptr, true}};
    for (const auto &c : cases) {
        DebugLogReset();
        // The table entry "debug.log" is turned into the full path in m_log, which is known only
        // once SetUp has run.
        const std::string log = c.log && std::strcmp(c.log, "debug.log") == 0 ? m_log : (c.log ? c.log : "");
        if (c.log)
            setenv("ZRVDEBUGLOG", log.c_str(), 1);
        else
            unsetenv("ZRVDEBUGLOG");
        if (c.level)
            setenv("ZRVDEBUGLEVEL", c.level, 1);
        else
            unsetenv("ZRVDEBUGLEVEL");
        if (c.init)
            DebugLogInit(nullptr, nullptr, nullptr);
        const std::string name = (c.log ? log : "(unset)") + (c.init ? " after init" : "");
        EXPECT_FALSE(IsDebugLevelEnabled(ZRV_DEBUG_ERROR)) << name;
        // The trace dies at the end of each pass, so its start and end lines are both tried with
        // the log off.
        DebugTrace trace("Quiet");
        DebugPrint("must not appear\n");
    }
    // Not even the shared default file or the named one was touched.
    EXPECT_FALSE(Exists(m_dir + "/tmp/server.debug.log"));
    EXPECT_FALSE(Exists(m_log));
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
        // A failure adds a line but does not end the trace: the warning after it still carries the
        // Login() prefix, and the end line waits for the destructor.
        trace.Fail(ZRSRV_RC_AccessDenied);
        trace.Print(ZRV_DEBUG_WARNING, "retry %d\n", 2);
    }
    const std::string text = ReadAll(m_log);
    EXPECT_EQ(text.find("s3cr3t-pass"), std::string::npos);
    EXPECT_EQ(text.find("tok-XYZ"), std::string::npos);

    const std::vector<std::string> lines = Lines(text);
    // Eight banner lines and eight entries. This has to be an ASSERT, as the lines are indexed
    // directly below.
    ASSERT_EQ(lines.size(), 16u) << text;
    const std::string rule(79, '-');
    EXPECT_EQ(lines[0], rule);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "\t\tDebug Log -  Libzrsrv Version 4.1.0");
    EXPECT_EQ(lines[3], "");
    // The day of the month may be padded with a blank instead of a zero, hence the [ 0-9] before
    // its last digit.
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
    // The group captures what follows the time stamp and one blank, so the entries compare without
    // depending on the clock.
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
    // Letters work in either case. For numbers only the low four bits count, so 20 (0x14) means 4,
    // while 9 stays 9. A word that is not recognized gives 15, the same as no setting.
    struct {
        const char *level;
        int highest;
    } cases[] = {{"w", 4}, {"W", 4}, {"e", 2}, {"t", 6}, {"I", 8}, {"s", 10},
                 {"20", 4}, {"9", 9}, {"verbose", 15}, {nullptr, 15}};
    for (const auto &c : cases) {
        SwitchOn(c.level);
        const char *name = c.level ? c.level : "(unset)";
        EXPECT_TRUE(IsDebugLevelEnabled(c.highest)) << name;
        // Nothing lies above 15 to test: 15 + 1 is 16, whose low four bits are 0.
        if (c.highest < 15) {
            EXPECT_FALSE(IsDebugLevelEnabled(c.highest + 1)) << name;
        }
        // Only the severity counts; the category bits select the same level.
        EXPECT_EQ(IsDebugLevelEnabled(0x300 | ZRV_DEBUG_TRACE), c.highest >= ZRV_DEBUG_TRACE) << name;
    }
    SwitchOn("w");
    {
        DebugTrace trace("Filtered");
        // A failure is more severe than a trace line, so at level "w" it is written although the
        // start line is dropped. The given text goes before the message of the code.
        trace.Fail(ZRSRV_RC_Timeout, "waiting");
    }
    const std::string text = ReadAll(m_log);
    EXPECT_EQ(text.find("Filtered() start"), std::string::npos);
    EXPECT_NE(text.find("Filtered() failed: waiting: Operation timed out. (-30)"), std::string::npos);
}

TEST_F(DebugLog, SetDebugLevelPerCategoryAndForAll)
{
    SwitchOn("8");
    // The old level is returned. The category had none of its own yet, so it reports the general
    // 8; the new 3 applies to 0x0100 alone, and entries without a category keep 8.
    EXPECT_EQ(SetDebugLevel(0x0100, 3), 8);
    EXPECT_TRUE(IsDebugLevelEnabled(0x0103));
    EXPECT_FALSE(IsDebugLevelEnabled(0x0104));
    EXPECT_TRUE(IsDebugLevelEnabled(ZRV_DEBUG_TRACE));
    // -1 sets every category at once and returns 0 instead of an old level. Of 0x12 only the low
    // four bits count, which makes the level 2.
    EXPECT_EQ(SetDebugLevel(-1, 0x12), 0);
    EXPECT_TRUE(IsDebugLevelEnabled(2));
    EXPECT_FALSE(IsDebugLevelEnabled(3));
}

TEST_F(DebugLog, ASymlinkIsNotFollowedAndFailureIsReportedOnce)
{
    const std::string target = m_dir + "/target";
    // The temporary stream closes at the semicolon, so the content is on disk before the log is
    // tried.
    std::ofstream(target) << "keep\n";
    ASSERT_EQ(symlink(target.c_str(), m_log.c_str()), 0);
    SwitchOn(nullptr);
    // Capturing starts after SwitchOn and still sees the message, so the file is opened at the
    // first entry and not by DebugLogInit. The second entry must not repeat it.
    testing::internal::CaptureStderr();
    DebugPrint("first\n");
    DebugPrint("second\n");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "Failed to open log file: " + m_log + "\n");
    EXPECT_EQ(ReadAll(target), "keep\n");
}

TEST_F(DebugLog, HostProgramPrefixTagsTheSharedDefaultFile)
{
    // The directory of the default file has to exist before the first entry is written.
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
    // A second init without a reset is enough to move from the shared file to the one named by the
    // variables.
    DebugLogInit("ABC", nullptr, nullptr);
    EXPECT_FALSE(IsDebugLevelEnabled(ZRV_DEBUG_WARNING));
    DebugPrint("own\n");
    const std::string own = ReadAll(m_log);
    EXPECT_NE(own.find(" own\n"), std::string::npos);
    EXPECT_EQ(own.find("<ABC>"), std::string::npos);
    // Closing the log ends the file with a line feed.
    DebugLogReset();
    EXPECT_EQ(ReadAll(m_log).back(), '\n');
    // One line feed ends the last entry and the second comes from closing the log.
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
    // 18 bytes fill one row of 16 and start a second. 0x7F is not printable and has to appear as a
    // dot in the text column.
    const unsigned char bytes[18] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 0x7F, 'g'};
    DebugHexDump(bytes, 18);
    Path::Combine("/opt", "pevra");
    const std::string text = ReadAll(m_log);
    EXPECT_NE(text.find(" 0000:  30 31 32 33 34 35 36 37-38 39 61 62 63 64 65 66  0123456789abcdef\n"), std::string::npos)
        << text;
    // The short row is padded so that the columns line up: 14 missing bytes take 3 blanks each, 42
    // in all, and the text column gets 14 more.
    EXPECT_NE(text.find(" 0010:  7F 67" + std::string(42, ' ') + "  .g" + std::string(14, ' ') + "\n"), std::string::npos);
    const size_t start = text.find("Path::Combine() start\n");
    ASSERT_NE(start, std::string::npos);
    EXPECT_NE(text.find("Path::Combine() end\n", start), std::string::npos);
}

// Every file and path operation brackets itself with its start and end lines.
TEST_F(DebugLog, FileAndPathOperationsTraceTheirStartAndEnd)
{
    const std::string file = m_dir + "/creds.txt";
    std::ofstream(file) << "user=admin\n";
    const std::string pattern = m_dir + "/*.txt";
    ASSERT_EQ(mkdir((m_dir + "/tmp").c_str(), 0700), 0); // temporary files stay under the root
    SwitchOn(nullptr);
    struct {
        const char *name;
        // The lambdas hold references to file and pattern, so the table must not outlive this
        // test's locals. Results are dropped, as only the trace lines matter.
        std::function<void()> run;
    } operations[] = {
        {"TextFileReader::Load", [&] { zrsrv::TextFileReader().Load(file.c_str()); }},
        {"TextFileReader::ReadLine", [&] { zrsrv::TextFileReader r; r.Load(file.c_str()); r.ReadLine(); }},
        {"TextFileReader::Split", [] { char line[] = "a=b"; char *k, *v; zrsrv::TextFileReader::Split(line, &k, &v, '='); }},
        {"TextFileReader::Close", [] { zrsrv::TextFileReader().Close(); }},
        {"FileData::Load", [&] { FileData().Load(file.c_str()); }},
        {"FileData::LoadAndAppend", [&] { FileData().LoadAndAppend(file.c_str()); }},
        {"GetFileList", [&] { zrsrv::ByteBuffer list = GetFileList(pattern.c_str()); FreeStringList(list); }},
        {"GetFirstFile", [&] { GetFirstFile(pattern.c_str()); }},
        {"FreeStringList", [] { zrsrv::ByteBuffer list; FreeStringList(list); }},
        {"GenerateTempFileName", [&] { GenerateTempFileName(); }},
        {"Path::IsRooted", [] { Path::IsRooted("/a"); }},
        {"Path::Exists", [] { Path::Exists("/"); }},
        {"Path::IsFile", [] { Path::IsFile("/"); }},
        {"Path::IsDirectory", [] { Path::IsDirectory("/"); }},
        {"FindLastOf", [] { FindLastOf(zrsrv::String("a/b"), "/", 2, 1); }},
        {"Path::SplitPath", [] { Path::SplitPath("/a/b", nullptr, nullptr); }},
        {"Path::GetDirectoryName", [] { Path::GetDirectoryName("/a/b"); }},
        {"Path::GetFileName", [] { Path::GetFileName("/a/b"); }},
        {"Path::GetFileNameWithoutExtension", [] { Path::GetFileNameWithoutExtension("/a/b.c"); }},
        {"Path::GetExtension", [] { Path::GetExtension("/a/b.c"); }},
        {"Path::HasExtension", [] { Path::HasExtension("/a/b.c"); }},
        {"Path::ChangeExtension", [] { Path::ChangeExtension("/a/b.c", "d"); }},
        {"Path::Combine", [] { Path::Combine("/opt", "pevra"); }},
        {"Path::GetFullPath", [] { Path::GetFullPath("a"); }},
        {"Path::Normalize", [] { Path::Normalize("/a/../b"); }},
        {"GetApplicationPath", [] { GetApplicationPath(); }},
        {"GetApplicationDirectory", [] { GetApplicationDirectory(); }},
        {"GetApplicationFilePath", [] { GetApplicationFilePath("x"); }},
    };
    for (const auto &operation : operations) {
        // Remembering the size limits the search to what this operation adds. In the first pass
        // the log may not exist yet; the size is then 0 and the banner is searched too, which does
        // no harm.
        const size_t before = ReadAll(m_log).size();
        operation.run();
        const std::string text = ReadAll(m_log).substr(before);
        // The blank before the name and the brackets after it keep similar names apart:
        // Path::GetFileName() does not match Path::GetFileNameWithoutExtension().
        const size_t start = text.find(std::string(" ") + operation.name + "() start\n");
        EXPECT_NE(start, std::string::npos) << operation.name;
        // Searching from the start line enforces the order and allows lines of nested calls in
        // between. If the start was not found, this search begins at npos and fails as well, and
        // the loop goes on to the next operation.
        EXPECT_NE(text.find(std::string(" ") + operation.name + "() end\n", start), std::string::npos) << operation.name;
    }
}

} // namespace
