/*
 * Checks path handling with a table of cases, each calling one function and comparing its text,
 * and with plain tests for yes/no queries, for results that depend on the current directory and
 * for FindLastOf. Each table row wraps its call in a lambda, so the call runs inside the test body
 * and not while the tests are being registered. Paths such as /opt/pevra/file.txt are only text
 * here; no file is created.
 */
#include "runtime/path.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>

namespace {

std::string Text(const zrsrv::String &s)
{
    // Built from the length and not up to the first NUL, so stray bytes after the text would show
    // up in a comparison.
    return std::string(s.GetText(), s.length());
}

struct PathCase {
    const char *name;
    std::function<zrsrv::String()> run;
    const char *expected;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of PathCase.
// Without it a failure would print the raw bytes of the row.
void PrintTo(const PathCase &c, std::ostream *os) { *os << c.name; }

class PathOperations : public testing::TestWithParam<PathCase> {};

TEST_P(PathOperations, Give)
{
    EXPECT_EQ(Text(GetParam().run()), GetParam().expected);
}

const char *const kThreeParts[] = {"/opt", "a", "b"};
const char *const kTrailingSlash[] = {"/opt/", "a"};
// A rooted part discards what came before it: "x" is dropped and "/etc/f" remains.
const char *const kRootedLater[] = {"x", "/etc", "f"};
// Empty and null parts add neither text nor a slash, so the five entries give "a/b".
const char *const kEmptyParts[] = {"", "a", "", "b", nullptr};
// A part ending in ':' or '\' gets no slash after it; only "x" does, which gives "c:x/d\y".
const char *const kSeparators[] = {"c:", "x", "d\\", "y"};

// GetDirectoryName keeps its final slash, so directory plus file name gives the input again.
// Extensions come without their dot, and a dot in a directory name does not count: "dir.d/file"
// has none. ".bashrc" is all extension, so nothing is left without it. The last argument makes
// test names from the row names, which must therefore be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, PathOperations,
    testing::Values(
        PathCase{"DirectoryOfFile", [] { return Path::GetDirectoryName("/opt/pevra/file.txt"); }, "/opt/pevra/"},
        PathCase{"DirectoryOfBareName", [] { return Path::GetDirectoryName("file.txt"); }, ""},
        PathCase{"DirectoryEndingInSlash", [] { return Path::GetDirectoryName("/opt/"); }, "/opt/"},
        PathCase{"FileName", [] { return Path::GetFileName("/opt/pevra/file.txt"); }, "file.txt"},
        PathCase{"FileNameOfDirectory", [] { return Path::GetFileName("/opt/"); }, ""},
        PathCase{"FileNameOfNull", [] { return Path::GetFileName(nullptr); }, ""},
        PathCase{"Extension", [] { return Path::GetExtension("archive.tar.gz"); }, "gz"},
        PathCase{"NoExtension", [] { return Path::GetExtension("dir.d/file"); }, ""},
        PathCase{"WithoutExtension", [] { return Path::GetFileNameWithoutExtension("/a/archive.tar.gz"); },
                 "archive.tar"},
        PathCase{"WithoutExtensionDotFile", [] { return Path::GetFileNameWithoutExtension("/home/.bashrc"); }, ""},
        PathCase{"WithoutExtensionNone", [] { return Path::GetFileNameWithoutExtension("dir.d/file"); }, "file"},
        PathCase{"ChangeWithDot", [] { return Path::ChangeExtension("a/b.txt", ".log"); }, "a/b.log"},
        PathCase{"ChangeWithoutDot", [] { return Path::ChangeExtension("a/b.txt", "log"); }, "a/b.log"},
        PathCase{"ChangeToNull", [] { return Path::ChangeExtension("a/b.txt", nullptr); }, "a/b"},
        PathCase{"ChangeToEmpty", [] { return Path::ChangeExtension("a/b.txt", ""); }, "a/b"},
        PathCase{"ChangeDottedDirectory", [] { return Path::ChangeExtension("dir.d/file", "log"); },
                 "dir.d/file.log"},
        PathCase{"CombineThree", [] { return Path::Combine(3, kThreeParts); }, "/opt/a/b"},
        PathCase{"CombineTrailingSlash", [] { return Path::Combine(2, kTrailingSlash); }, "/opt/a"},
        PathCase{"CombineRootedLater", [] { return Path::Combine(3, kRootedLater); }, "/etc/f"},
        PathCase{"CombineSkipsEmpty", [] { return Path::Combine(5, kEmptyParts); }, "a/b"},
        PathCase{"CombineOtherSeparators", [] { return Path::Combine(4, kSeparators); }, "c:x/d\\y"},
        PathCase{"CombineNothing", [] { return Path::Combine(0, kThreeParts); }, ""},
        PathCase{"NormalizeMixed", [] { return Path::Normalize("/a//b/./c/../d/"); }, "/a/b/d"},
        PathCase{"NormalizeAboveRoot", [] { return Path::Normalize("/../x"); }, "/x"},
        PathCase{"NormalizeDot", [] { return Path::Normalize("/a/."); }, "/a"},
        PathCase{"NormalizeToRoot", [] { return Path::Normalize("/a/.."); }, "/"},
        PathCase{"NormalizeRoot", [] { return Path::Normalize("/"); }, "/"},
        PathCase{"NormalizeSlashes", [] { return Path::Normalize("///"); }, "/"},
        PathCase{"ApplicationFile", [] { return GetApplicationFilePath("pevra.cfg"); }, "./pevra.cfg"}),
    [](const testing::TestParamInfo<PathCase> &info) { return std::string(info.param.name); });

TEST(PathQueries, ExtensionsRootsAndTheFileSystem)
{
    // Only the last part of the path matters, and a final dot with nothing after it still counts
    // as an extension.
    struct {
        const char *path;
        bool hasExtension;
    } extensions[] = {{"a.txt", true}, {"dir.d/file", false}, {"c:x", false}, {"a\\b.c", true}, {"", false},
                      {"trailing.", true}};
    for (const auto &e : extensions)
        EXPECT_EQ(Path::HasExtension(e.path), e.hasExtension) << e.path;

    EXPECT_TRUE(Path::IsRooted("/x"));
    EXPECT_FALSE(Path::IsRooted("x"));
    EXPECT_FALSE(Path::IsRooted(nullptr));
    EXPECT_TRUE(Path::Exists("/"));
    EXPECT_TRUE(Path::IsDirectory("/"));
    EXPECT_FALSE(Path::IsFile("/"));
    EXPECT_FALSE(Path::Exists("/no/such/path/anywhere"));
    EXPECT_FALSE(Path::Exists(nullptr));
    // With an empty application path the directory is given as ".", which is why the table expects
    // "./pevra.cfg".
    EXPECT_EQ(Text(GetApplicationPath()), "");
    EXPECT_EQ(Text(GetApplicationDirectory()), ".");
}

TEST(PathQueries, FullPathsAndFindLastOf)
{
    static const char kRooted[] = "/already/full";
    const zrsrv::String same = Path::GetFullPath(kRooted);
    // This compares addresses, not text.
    EXPECT_EQ(same.GetText(), kRooted); // borrowed, not copied
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // cwd[1] is the terminator only when the current directory is "/"; then no second slash is
    // added.
    EXPECT_EQ(Text(Path::GetFullPath("rel/x")), std::string(cwd) + (cwd[1] ? "/" : "") + "rel/x");
    EXPECT_EQ(Text(Path::Normalize("rel/../y")), std::string(cwd) + (cwd[1] ? "/" : "") + "y");

    const zrsrv::String text("a/b.c");
    // The search runs backwards from the given position, which may lie past the end. In "a/b.c"
    // the dot is at 3 and the slash at 1, so starting at 2 finds 1. The last argument is the
    // number of characters in the set. Position 0 is a valid hit, so a miss needs a value of its
    // own.
    EXPECT_EQ(FindLastOf(text, "./", 100, 2), 3u);
    EXPECT_EQ(FindLastOf(text, "./", 2, 2), 1u);
    EXPECT_EQ(FindLastOf(text, "z", 4, 1), 0x7FFFFFFFu);
    EXPECT_EQ(FindLastOf(zrsrv::String(), "a", 0, 1), 0x7FFFFFFFu);
    EXPECT_EQ(FindLastOf(text, "a", 0, 1), 0u);
}

} // namespace
