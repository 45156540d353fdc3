/*
 * Runs the file helpers against real files: loading, line reading, key and value splitting,
 * wildcard lists and temp file names. The fixture tests share nothing on disk, because the fixture
 * object and its directory are made anew for each test. A test puts its input there with Write or
 * Sparse, hands the returned path to the library and compares the result. The temp file tests also
 * change the environment and the current directory, which belong to the whole process and must be
 * put back.
 */
#include "runtime/filedata.h"
#include "runtime/filelist.h"
#include "runtime/stringrecords.h"
#include "runtime/textfilereader.h"

#include "runtime_tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class LibraryFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test writes files with an
        // empty m_dir in front of the name.
        ASSERT_TRUE(m_temp.Ok());
        m_dir = m_temp.Path();
    }
    void TearDown() override
    {
        // gtest calls this even when the body returned early on a failed ASSERT, so the variable
        // never reaches the next test.
        unsetenv("PEVRA_ROOT");
    }
    std::string Write(const std::string &name, const std::string &content)
    {
        const std::string path = m_dir + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // A sparse file of the given size: big files cost no disk or time.
    std::string Sparse(const std::string &name, off_t size)
    {
        const std::string path = m_dir + "/" + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, size), 0);
        close(fd);
        return path;
    }

    ScopedTempDir m_temp{"zrvfiles-test"};
    std::string m_dir;
};

std::vector<std::string> ReadAllLines(zrsrv::TextFileReader &reader)
{
    std::vector<std::string> lines;
    // Each line is copied into a std::string before the next call, so the result does not depend
    // on how long the reader keeps its text.
    while (const char *line = reader.ReadLine())
        lines.push_back(line);
    return lines;
}

TEST_F(LibraryFiles, ReaderCutsLinesAtCarriageReturnAndLineFeed)
{
    // A carriage return ends the text of a line but does not start a new one: "a\rb\n" gives only
    // "a", and the "b" is dropped. A final line feed adds no empty line, while leading ones count.
    struct {
        const char *name;
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"CrLf", "a\r\nb", {"a", "b"}},
        {"CrInside", "a\rb\n", {"a"}},
        {"Trailing", "one\ntwo\n", {"one", "two"}},
        {"BlankLines", "\n\nx", {"", "", "x"}},
        {"Empty", "", {}},
    };
    // One reader serves all the cases, so each Load must also replace what the previous file left.
    zrsrv::TextFileReader reader;
    EXPECT_EQ(reader.ReadLine(), nullptr);
    for (const auto &c : cases) {
        ASSERT_TRUE(reader.Load(Write(c.name, c.content).c_str())) << c.name;
        EXPECT_EQ(ReadAllLines(reader), c.lines) << c.name;
        EXPECT_EQ(reader.ReadLine(), nullptr) << c.name;
    }
    EXPECT_FALSE(reader.Load((m_dir + "/missing").c_str()));
    EXPECT_EQ(reader.ReadLine(), nullptr);
}

TEST(TextFileReaderSplit, KeysAndValues)
{
    struct {
        const char *line;
        char separator;
        bool ok;
        const char *key;
        const char *value;
    } cases[] = {
        {"  user = admin", '=', true, "user", "admin"},
        {"credfmt=plain  \t", '=', true, "credfmt", "plain"},
        {"password=", '=', true, "password", ""},
        {"password=  ", '=', true, "password", ""},
        {"key:value", ':', true, "key", "value"},
        {"no separator here", '=', false, nullptr, nullptr},
        {"   ", '=', false, nullptr, nullptr},
        {"", '=', false, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        // Split takes a writable char pointer, so it gets a copy of the literal. The copy must
        // outlive the comparisons, since key and value may point into it.
        std::string line = c.line;
        char *key = nullptr;
        char *value = nullptr;
        EXPECT_EQ(zrsrv::TextFileReader::Split(&line[0], &key, &value, c.separator), c.ok) << c.line;
        // Key and value are compared only on success; nothing is promised about them otherwise. An
        // empty value is "" and not null.
        if (c.ok) {
            EXPECT_STREQ(key, c.key) << c.line;
            EXPECT_STREQ(value, c.value) << c.line;
        }
    }
}

TEST_F(LibraryFiles, LoadsUpToTheSizeLimitAndNoFurther)
{
    // This is 128 MiB, 128 * 1024 * 1024 bytes.
    const off_t limit = 134217728;
    FileData exact;
    ASSERT_TRUE(exact.Load(Sparse("exact", limit).c_str()));
    EXPECT_EQ(exact.GetLength(), size_t(limit));
    // Even at the limit two zero bytes follow the content, so the buffer has to be at least limit
    // + 2 bytes long.
    EXPECT_EQ(exact.GetData()[limit], 0);
    EXPECT_EQ(exact.GetData()[limit + 1], 0);
    exact.Free();

    const std::string over = Sparse("over", limit + 1);
    FileData data;
    EXPECT_FALSE(data.Load(over.c_str()));
    zrsrv::TextFileReader reader;
    EXPECT_FALSE(reader.Load(over.c_str()));

    // Appending counts what is held already.
    ASSERT_TRUE(data.Load(Write("small", "abc").c_str()));
    // 3 bytes held plus limit - 2 make limit + 1, one too many, although the file alone would fit.
    // A refused append keeps the 3 bytes, unlike a failed Load, which empties.
    EXPECT_FALSE(data.LoadAndAppend(Sparse("almost", limit - 2).c_str()));
    EXPECT_EQ(data.GetLength(), 3u);
}

TEST_F(LibraryFiles, FileDataEndsWithTwoNulBytes)
{
    FileData data;
    ASSERT_TRUE(data.Load(Write("empty", "").c_str()));
    EXPECT_EQ(data.GetLength(), 0u);
    ASSERT_GE(data.GetCapacity(), 2u);
    EXPECT_EQ(data.GetData()[0], 0);
    EXPECT_EQ(data.GetData()[1], 0);

    ASSERT_TRUE(data.Load(Write("first", "key=1\n").c_str()));
    ASSERT_TRUE(data.LoadAndAppend(Write("second", "pem").c_str()));
    // 6 + 3 content bytes and two terminators make 11. The appended file must start on the first
    // terminator, or a zero byte would stand between the two texts.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data.GetData()), data.GetLength() + 2),
              std::string("key=1\npem\0\0", 11));
    // A reload replaces; a failed one leaves nothing behind.
    ASSERT_TRUE(data.Load(Write("third", "x").c_str()));
    EXPECT_EQ(data.GetLength(), 1u);
    EXPECT_FALSE(data.Load((m_dir + "/missing").c_str()));
    EXPECT_EQ(data.GetLength(), 0u);
}

TEST_F(LibraryFiles, ListsMatchIgnoringCase)
{
    for (const char *name : {"a.log", "B.LOG", "c.txt", ".hidden.log"})
        Write(name, "");
    zrsrv::ByteBuffer list = GetFileList((m_dir + "/*.LOG").c_str());
    std::vector<std::string> found;
    // The buffer holds String objects, so their texts are copied out before FreeStringList ends
    // them.
    for (size_t i = 0; i < list.ItemCount<zrsrv::String>(); ++i)
        found.push_back(list.Items<zrsrv::String>()[i].GetText());
    FreeStringList(list);
    // Directory order is not defined. In byte order '.' comes before 'B', and 'B' before 'a'.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{m_dir + "/.hidden.log", m_dir + "/B.LOG", m_dir + "/a.log"}));

    // "*" takes "." and ".." as well.
    list = GetFileList((m_dir + "/*").c_str());
    // Four files and the two directory entries make 6.
    EXPECT_EQ(list.ItemCount<zrsrv::String>(), 6u);
    FreeStringList(list);

    for (const std::string &pattern : {std::string("*.log"), m_dir + "/missing/*", std::string()}) {
        list = GetFileList(pattern.c_str());
        EXPECT_EQ(list.GetLength(), 0u) << pattern;
        FreeStringList(list);
    }
    EXPECT_EQ(std::string(GetFirstFile((m_dir + "/c.*").c_str()).GetText()), m_dir + "/c.txt");
    EXPECT_TRUE(GetFirstFile((m_dir + "/*.none").c_str()).IsEmpty());
}

// Uses lstat and not stat, so a symbolic link fails the regular file check even when its target
// would pass.
bool IsEmptyPrivateFile(const std::string &path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0 &&
           (info.st_mode & 0777) == 0600;
}

TEST_F(LibraryFiles, TempFilesAreCreatedUnderTheRoot)
{
    ASSERT_EQ(mkdir((m_dir + "/tmp").c_str(), 0700), 0);
    setenv("PEVRA_ROOT", m_dir.c_str(), 1);
    const std::string first = GenerateTempFileName().GetText();
    const std::string second = GenerateTempFileName().GetText();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(first.rfind(m_dir + "/tmp/zrv", 0), 0u) << first;
    // Only the length of the X part counts here: six characters take its place.
    EXPECT_EQ(first.size(), m_dir.size() + std::string("/tmp/zrvXXXXXX").size());
    EXPECT_NE(first, second);
    EXPECT_TRUE(IsEmptyPrivateFile(first));
    EXPECT_TRUE(IsEmptyPrivateFile(second));
}

TEST_F(LibraryFiles, TempFileFallbackNeverTakesAPlantedName)
{
    // No tmp directory under the root: the numbered names in the current
    // directory are used, and someone has planted links at the first ones.
    setenv("PEVRA_ROOT", (m_dir + "/noroot").c_str(), 1);
    const std::string work = m_dir + "/work";
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    const std::string victim = Write("victim", "precious\n");
    std::vector<std::string> planted;
    for (int i = 1; i <= 5; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "zrv%06d.tmp", i);
        planted.push_back(name);
        ASSERT_EQ(symlink(victim.c_str(), (work + "/" + name).c_str()), 0);
    }
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    // Until the chdir back there is no ASSERT, as an early return would leave the whole process in
    // the work directory. The relative names resolve only here, so the file checks run now and
    // their results are kept for later.
    ASSERT_EQ(chdir(work.c_str()), 0);
    const std::string made = GenerateTempFileName().GetText();
    const std::string next = GenerateTempFileName().GetText();
    const bool madeIsPrivate = IsEmptyPrivateFile(made);
    const bool nextIsPrivate = IsEmptyPrivateFile(next);
    ASSERT_EQ(chdir(previous), 0);

    EXPECT_EQ(std::find(planted.begin(), planted.end(), made), planted.end()) << made;
    EXPECT_EQ(made.rfind("zrv", 0), 0u);
    EXPECT_TRUE(madeIsPrivate);
    EXPECT_TRUE(nextIsPrivate);
    EXPECT_NE(made, next);
    // Opening a planted link for writing would have changed or truncated this file.
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious\n");
}

} // namespace
