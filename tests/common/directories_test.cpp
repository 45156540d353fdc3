/*
 * Exercises the directory helpers of CGlobal against real files: creating a path, removing a tree,
 * emptying a directory in place, adding up sizes and stopping at mount points. Tests name paths as
 * the program does, such as /opt/pevra/tmp, and use root.real() where a system call or a link
 * target needs the place on disk. Nearly every test first builds a tree, then calls one helper and
 * checks three things: the result, what is left on disk and, where it matters, the log. Files
 * planted outside the tree act as witnesses that a walk did not leave it. The mount point cases
 * run one test body over several removal functions.
 */
#include "foreignfilesystem.h"
#include "platform_testsupport.h"

#include <gtest/gtest.h>

#include <QTextCodec>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>

using namespace testsupport;

namespace {

using Directories = PlatformRoot;

// makeDirectoryPath takes the path by reference and may rewrite it, so each case gives both the
// text expected afterwards and the directory that must exist. Only the first case changes the
// text: the path equals the directory and comes back as ".".
TEST_F(Directories, MakeDirectoryPathCreatesWhereThePathSays)
{
    struct Case
    {
        const char *name;
        QString directory;
        QString path;
        QString pathAfter;
        QString created; // system path that must be a directory afterwards
    };
    const Case cases[] = {
        {"own absolute path becomes the directory itself", QStringLiteral("/opt/pevra/tmp/own"),
         QStringLiteral("/opt/pevra/tmp/own"), QStringLiteral("."), QStringLiteral("/opt/pevra/tmp/own")},
        {"relative path below the directory", QStringLiteral("/opt/pevra/tmp"), QStringLiteral("a/b/c"),
         QStringLiteral("a/b/c"), QStringLiteral("/opt/pevra/tmp/a/b/c")},
        {"absolute path under the install directory stays absolute", QStringLiteral("/opt/pevra/tmp"),
         QStringLiteral("/opt/pevra/vital/keys"), QStringLiteral("/opt/pevra/vital/keys"),
         QStringLiteral("/opt/pevra/vital/keys")},
        {"absolute path elsewhere", QStringLiteral("/opt/pevra/tmp"), QStringLiteral("/var/tmp/pevra/stagingdirectory"),
         QStringLiteral("/var/tmp/pevra/stagingdirectory"), QStringLiteral("/var/tmp/pevra/stagingdirectory")},
        {"existing directory", QStringLiteral("/opt/pevra"), QStringLiteral("/opt/pevra/tmp"),
         QStringLiteral("/opt/pevra/tmp"), QStringLiteral("/opt/pevra/tmp")},
        // Qt takes such a name for a resource path; here it is a name below
        // the directory like any other, as an archive's entry may be.
        {"name beginning with a colon", QStringLiteral("/opt/pevra/tmp"), QStringLiteral(":colon"),
         QStringLiteral(":colon"), QStringLiteral("/opt/pevra/tmp/:colon")},
    };
    // Read once before the loop and compared after every case, because the working directory
    // belongs to the whole process and a helper that changed it would disturb the other threads.
    const QString workingDirectory = QDir::currentPath();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString path = c.path;
        EXPECT_TRUE(CGlobal::makeDirectoryPath(QDir(c.directory), path));
        EXPECT_EQ(path, c.pathAfter);
        EXPECT_TRUE(isDirectory(c.created));
        EXPECT_EQ(QDir::currentPath(), workingDirectory) << "other threads resolve relative paths meanwhile";
    }
    // The third case asked for /opt/pevra/vital/keys with /opt/pevra/tmp as the directory. Cutting
    // off the install prefix and joining the rest to that directory would have left a tmp/vital
    // here.
    EXPECT_FALSE(isDirectory(QStringLiteral("/opt/pevra/tmp/vital"))) << "nothing is created below the wrong base";

    // A regular file in the middle of the path cannot hold a subdirectory, so creation has to
    // report failure.
    writeFile(QStringLiteral("/opt/pevra/tmp/file"));
    QString blocked = QStringLiteral("/opt/pevra/tmp/file/sub");
    EXPECT_FALSE(CGlobal::makeDirectoryPath(QDir(QStringLiteral("/opt/pevra/tmp")), blocked));
}

// Both functions must turn down the same inputs. The relative and the parent step cases spell out
// the directory that really holds the witness file, so a check that resolved or tidied the path
// first would delete it, and the test for the file after each case would show that.
TEST_F(Directories, RemovalRefusesPathsThatAreNotWorkingDirectories)
{
    writeFile(QStringLiteral("/opt/pevra/tmp/keep/file"));
    const struct { const char *name; QString path; } cases[] = {
        {"empty", QString()},
        {"root", QStringLiteral("/")},
        {"relative", QStringLiteral("opt/pevra/tmp/keep")},
        {"parent step", QStringLiteral("/opt/pevra/tmp/keep/../keep")},
        {"one level", QStringLiteral("/opt")},
        {"one level with slashes", QStringLiteral("//opt//")},
        {"the root prefix itself", root.path()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(CGlobal::removeDirectoryRecursively(c.path));
        EXPECT_FALSE(CGlobal::recreateDirectory(c.path));
        EXPECT_TRUE(exists(QStringLiteral("/opt/pevra/tmp/keep/file")));
    }
    // Seven cases with two calls each make 14 refusals, while the log has to show at least 12 of
    // them with this text.
    EXPECT_GE(logCount("Refusing to remove"), 2 * 6) << mainLog().constData();
}

// The tree holds four kinds of link: to a directory outside, to a file outside, back to its own
// top, and to nothing. Each must go as a link. Following the first would empty vital/outside, and
// following the loop would lead the walk back to where it began.
TEST_F(Directories, RemovalTakesTheWholeTreeButNothingBehindItsLinks)
{
    const QString top = QStringLiteral("/opt/pevra/tmp/tree");
    writeFile(top + QStringLiteral("/file"));
    writeFile(top + QStringLiteral("/.hidden"));
    writeFile(top + QStringLiteral("/sub/deeper/file"));
    writeFile(QStringLiteral("/opt/pevra/vital/outside/keep"));
    writeFile(QStringLiteral("/opt/pevra/vital/secret"), "secret");
    ::chmod(QFile::encodeName(root.real(QStringLiteral("/opt/pevra/vital/secret"))).constData(), 0600);
    // Link targets are given as real disk paths because the kernel resolves them and knows nothing
    // of the test root. An unmapped target would dangle and prove nothing about following.
    makeLink(root.real(QStringLiteral("/opt/pevra/vital/outside")), top + QStringLiteral("/sub/to-directory"));
    makeLink(root.real(QStringLiteral("/opt/pevra/vital/secret")), top + QStringLiteral("/to-file"));
    makeLink(root.real(top), top + QStringLiteral("/sub/loop"));
    makeLink(QStringLiteral("/nowhere"), top + QStringLiteral("/dangling"));

    EXPECT_TRUE(CGlobal::removeDirectoryRecursively(top));
    EXPECT_FALSE(exists(top));
    EXPECT_EQ(tree(QStringLiteral("/opt/pevra/vital")),
              (QStringList{QStringLiteral("outside/"), QStringLiteral("outside/keep"), QStringLiteral("secret")}));
    // chmod follows symbolic links, so a removal that loosened permissions on each entry before
    // deleting it would alter the secret file through to-file. The mode was set to 0600 above to
    // make such a change visible.
    EXPECT_EQ(modeOf(root.real(QStringLiteral("/opt/pevra/vital/secret"))), 0600u) << "no mode change through a link";

    // Neither a missing path nor a plain file counts as a removed directory; both return false.
    const struct { const char *name; QString path; bool result; } simple[] = {
        {"missing", QStringLiteral("/opt/pevra/tmp/missing"), false},
        {"a plain file", QStringLiteral("/opt/pevra/vital/secret"), false},
    };
    for (const auto &c : simple)
        EXPECT_EQ(CGlobal::removeDirectoryRecursively(c.path), c.result) << c.name;

    // An empty directory is removed like a full one, and a trailing slash does not get in the way.
    root.makeDirectory(QStringLiteral("/opt/pevra/tmp/empty"));
    EXPECT_TRUE(CGlobal::removeDirectoryRecursively(QStringLiteral("/opt/pevra/tmp/empty/")));
    EXPECT_FALSE(exists(QStringLiteral("/opt/pevra/tmp/empty")));
}

TEST_F(Directories, RemovalTakesNamesThatAreNotInTheLocalesEncoding)
{
    // Unpacked archives name their entries in any encoding; under UTF-8
    // such a name decodes to a text that names no entry.
    QTextCodec *const previous = QTextCodec::codecForLocale();
    // The locale codec decides how Qt 5 turns file names into QString and back. Setting UTF-8 here
    // makes the outcome independent of the locale the tests run under.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    const QString top = QStringLiteral("/opt/pevra/tmp/tree");
    const QByteArray realTop = QFile::encodeName(root.real(top));
    ASSERT_EQ(::mkdir(realTop.constData(), 0755), 0);
    // The literal is split after \xe9 because a hex escape takes in every hex digit that follows,
    // and the d of "dir" is one.
    ASSERT_EQ(::mkdir((realTop + "/\xe9" "dir").constData(), 0755), 0);
    // None of these names is valid UTF-8: 0xc3, for example, opens a two-byte sequence and then
    // the name ends. They are created through open() with raw bytes, since a QString could not
    // carry them to the disk unchanged.
    for (const QByteArray &name : {QByteArray("/\xf2y"), QByteArray("/\xc3"), QByteArray("/\xe9" "dir/\xff\xfe")}) {
        const int fd = ::open((realTop + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // The result is kept in a variable so that the process-wide codec is put back before the
    // result is judged.
    const bool removed = CGlobal::removeDirectoryRecursively(top);
    QTextCodec::setCodecForLocale(previous);
    EXPECT_TRUE(removed);
    EXPECT_FALSE(exists(top));
}

// Here the link is the top of the path itself, not an entry met during the walk. The three calls
// run one after another on the same link, so each must leave it in place for the next, and the
// kept file shows that its target was not emptied either.
TEST_F(Directories, LinkInPlaceOfTheDirectoryIsNeitherRemovedNorFollowed)
{
    writeFile(QStringLiteral("/opt/pevra/vital/outside/keep"));
    makeLink(root.real(QStringLiteral("/opt/pevra/vital/outside")), QStringLiteral("/tmp/ZRTRELM"));

    EXPECT_FALSE(CGlobal::removeDirectoryRecursively(QStringLiteral("/tmp/ZRTRELM")));
    EXPECT_FALSE(CGlobal::recreateDirectory(QStringLiteral("/tmp/ZRTRELM")));
    EXPECT_FALSE(CGlobal::removeZRTRELMTempDirectory(true));
    EXPECT_TRUE(exists(QStringLiteral("/tmp/ZRTRELM")));
    EXPECT_TRUE(exists(QStringLiteral("/opt/pevra/vital/outside/keep")));
    EXPECT_TRUE(mainLog().contains("Refusing to remove /tmp/ZRTRELM: it is a symbolic link"));
}

TEST_F(Directories, RecreateEmptiesAnExistingDirectoryOnly)
{
    const QString staging = QStringLiteral("/var/tmp/pevra/stagingdirectory");
    // Recreating needs something to recreate: a missing directory gives false and stays missing,
    // so callers cannot use this to create one.
    EXPECT_FALSE(CGlobal::recreateDirectory(staging));
    EXPECT_FALSE(exists(staging)) << "a missing directory is not created";

    writeFile(staging + QStringLiteral("/component.zip"));
    writeFile(staging + QStringLiteral("/.state"));
    writeFile(staging + QStringLiteral("/x64/rest/tool"));
    writeFile(QStringLiteral("/opt/pevra/vital/outside/keep"));
    makeLink(root.real(QStringLiteral("/opt/pevra/vital/outside")), staging + QStringLiteral("/linked"));

    EXPECT_TRUE(CGlobal::recreateDirectory(staging));
    EXPECT_TRUE(isDirectory(staging));
    EXPECT_TRUE(tree(staging).isEmpty()) << tree(staging).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(exists(QStringLiteral("/opt/pevra/vital/outside/keep")));
    // The counts take in the failed call above as well: over both calls, each line is logged
    // exactly once.
    EXPECT_EQ(logCount("Directory: /var/tmp/pevra/stagingdirectory exists. Deleting it."), 1);
    EXPECT_EQ(logCount("Directory: /var/tmp/pevra/stagingdirectory does not exists. Recreating it."), 1);
}

TEST_F(Directories, ZRTRELMTemporaryDirectory)
{
    // Having nothing to remove is a success here, unlike removeDirectoryRecursively, which returns
    // false for a missing path.
    EXPECT_TRUE(CGlobal::removeZRTRELMTempDirectory(false)) << "nothing to remove";
    writeFile(QStringLiteral("/tmp/ZRTRELM/work/log.txt"));
    writeFile(QStringLiteral("/tmp/other/keep"));
    EXPECT_TRUE(CGlobal::removeZRTRELMTempDirectory(true));
    EXPECT_EQ(tree(QStringLiteral("/tmp")), (QStringList{QStringLiteral("other/"), QStringLiteral("other/keep")}));

    QString path;
    EXPECT_TRUE(CGlobal::getTempPath(path));
    EXPECT_EQ(path, QStringLiteral("/tmp"));
}

// Counted are a.bin, sub/d.BIN and sub/deeper/e.bin, so the pattern ignores case. Left out are
// b.txt, which does not match, the hidden file, the content of the hidden directory and whatever
// lies behind the two links. The sizes tell mistakes apart: an extra 1000 means a wrong name was
// counted, an extra 100000 that the link to vital was followed.
TEST_F(Directories, SizeAddsMatchingEntriesAtEveryDepth)
{
    const QString top = QStringLiteral("/opt/pevra/tmp/sizes");
    writeFile(top + QStringLiteral("/a.bin"), QByteArray(100, 'a'));
    writeFile(top + QStringLiteral("/b.txt"), QByteArray(1000, 'b'));
    writeFile(top + QStringLiteral("/.c.bin"), QByteArray(1000, 'c'));
    writeFile(top + QStringLiteral("/sub/d.BIN"), QByteArray(20, 'd'));
    writeFile(top + QStringLiteral("/sub/deeper/e.bin"), QByteArray(3, 'e'));
    writeFile(top + QStringLiteral("/.hidden/f.bin"), QByteArray(1000, 'f'));
    writeFile(QStringLiteral("/opt/pevra/vital/big.bin"), QByteArray(100000, 'g'));
    makeLink(root.real(QStringLiteral("/opt/pevra/vital")), top + QStringLiteral("/sub/vital"));
    makeLink(root.real(top), top + QStringLiteral("/sub/loop"));

    // The function adds to the caller's total and does not set it, so the start value of 7 must
    // survive: 7 + 100 + 20 + 3 = 130.
    qint64 total = 7;
    CGlobal::getDirectorySize(top, QStringList{QStringLiteral("*.bin")}, total);
    EXPECT_EQ(total, 7 + 100 + 20 + 3);

    total = 7;
    // A missing directory adds nothing and leaves the total as it was.
    CGlobal::getDirectorySize(QStringLiteral("/opt/pevra/tmp/missing"), QStringList(), total);
    EXPECT_EQ(total, 7);
}

// A file system mounted below a tree being removed (a user's bind mount
// inside the staging directory) is someone else's: no removal enters it.
// The walk stops there, names it in the log and fails, and every file on
// the mounted side is still there.
struct MountCase
{
    std::string name;
    // The function under test; all of those used take the top directory and return whether
    // everything was removed.
    std::function<bool(const QString &)> remove;
    const char *mounted; // below the top, the directory another file system is mounted on
    bool sameDevice;     // a bind mount of a directory of the same device: it differs in its mount only
};

// GoogleTest finds this overload through the argument's type and prints the case name in failure
// messages in place of the raw bytes.
void PrintTo(const MountCase &c, std::ostream *os) { *os << c.name; }

class RemovalAtAMountPoint : public PlatformRoot, public ::testing::WithParamInterface<MountCase>
{
};

TEST_P(RemovalAtAMountPoint, NeverEntersIt)
{
    const MountCase &c = GetParam();
    const QString top = QStringLiteral("/var/tmp/stage");
    const QString mounted = top + QLatin1Char('/') + QString::fromUtf8(c.mounted);
    writeFile(top + QStringLiteral("/a.zip"));
    writeFile(mounted + QStringLiteral("/users-file.vmdk"), "mine");
    writeFile(mounted + QStringLiteral("/deeper/notes.txt"), "mine");
    writeFile(mounted + QStringLiteral("/.hidden"), "mine");
    // Set up after the files are written and kept alive to the end of the test, so it covers the
    // removal and the checks. If it could not be installed, the tree would be an ordinary one and
    // the expectations would not apply, hence the ASSERT.
    const ForeignFileSystem foreign(root.real(mounted), c.sameDevice);
    ASSERT_TRUE(foreign.installed());

    // The removal as a whole must fail. Whether a.zip, which lies beside the mount, is gone by
    // then is left open.
    EXPECT_FALSE(c.remove(top));
    EXPECT_TRUE(isDirectory(mounted));
    for (const char *file : {"/users-file.vmdk", "/deeper/notes.txt", "/.hidden"})
        EXPECT_EQ(readAll(root.real(mounted + QLatin1String(file))), QByteArray("mine")) << file;
    // The log must name the mounted directory as the program knows it, without the test root in
    // front.
    EXPECT_GE(entryCount(QStringLiteral("Refusing to remove %1: it lies on another file system (a mount point); "
                                        "nothing on it is removed")
                             .arg(mounted)),
              1)
        << mainLog().toStdString();
}

// The deeper cases show that the check is made at each level, not just on the top's own entries.
// With sameDevice true, comparing device numbers finds no difference, so the walk has to recognise
// the mount itself.
INSTANTIATE_TEST_SUITE_P(
    Walks, RemovalAtAMountPoint,
    ::testing::Values(
        MountCase{"RecursiveRemoval", CGlobal::removeDirectoryRecursively, "mnt", false},
        MountCase{"RecursiveRemovalDeeper", CGlobal::removeDirectoryRecursively, "sub/mnt", false},
        MountCase{"Recreate", CGlobal::recreateDirectory, "mnt", false},
        MountCase{"RecreateDeeper", CGlobal::recreateDirectory, "swpackages/x64/mnt", false},
        MountCase{"RecreateAtABindMountOfTheSameDevice", CGlobal::recreateDirectory, "mnt", true},
        MountCase{"TreeRemoval", CGlobal::removeDirectoryTree, "mnt", false},
        MountCase{"TreeRemovalDeeper", CGlobal::removeDirectoryTree, "sub/mnt", false},
        MountCase{"TreeRemovalAtABindMountOfTheSameDevice", CGlobal::removeDirectoryTree, "mnt", true}),
    [](const ::testing::TestParamInfo<MountCase> &info) { return info.param.name; });

} // namespace
