/*
 * Exercises CGlobal::copyDirectory: filters, recursion, exclusions, retries, moving, the time-out
 * and links. Each test fills SOURCE, calls the copy and compares the listing of TARGET with what
 * is expected. Files already in TARGET must survive, so a test that copies repeatedly has to empty
 * it in between. The fixture replaces the program's clock, which lets the time-out cases pass
 * seconds without waiting.
 */
#include "platform_testsupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <atomic>
#include <sys/stat.h>

using namespace testsupport;

namespace {

// Sibling directories as the program names them. Neither exists until a test writes into it or the
// copy creates TARGET.
const QString SOURCE = QStringLiteral("/opt/pevra/tmp/source");
const QString TARGET = QStringLiteral("/opt/pevra/tmp/target");

// The staging timer reads a clock the test moves by hand.
class ManualClock
{
public:
    ManualClock()
    {
        // Sleeping moves the clock forward by the requested time instead of waiting. Both lambdas
        // hold this object's address, so they must not stay installed longer than it lives.
        CClock::setFunctions([this]() { return m_now.load(); }, [this](qint64 ms) { m_now += ms; });
        CGlobal::resetStagingTimer();
    }
    ~ManualClock()
    {
        // The timer is reset while the manual clock is still installed; only then are the lambdas
        // replaced, so no stale reading reaches the next test.
        CGlobal::resetStagingTimer();
        CClock::setFunctions({}, {});
    }
    void advance(qint64 ms) { m_now += ms; }

private:
    std::atomic<qint64> m_now{1000};
};

class DirectoryCopy : public PlatformRoot
{
protected:
    // A member is built after its base class and destroyed before it, so the clock is installed
    // only while the test root exists.
    ManualClock clock;
};

struct CopyCase
{
    const char *name;
    // Paths below SOURCE. Each file is written with its own relative path as content, which lets
    // the test tell a copied file from one holding "old".
    QStringList sourceFiles;
    QStringList targetFiles; // present before the copy, content "old"
    QStringList filters;
    bool recursive;
    QStringList exclusions;
    bool result;
    // The full listing of TARGET, directories marked by a trailing slash. The lists are compared
    // element by element, so the order must match that of tree().
    QStringList targetAfter;
    int retryLines;
};

void PrintTo(const CopyCase &c, std::ostream *os)
{
    *os << c.name;
}

class DirectoryCopyCases : public DirectoryCopy, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(DirectoryCopyCases, CopiesWhatTheFiltersAndExclusionsLetThrough)
{
    const CopyCase &c = GetParam();
    for (const QString &file : c.sourceFiles)
        writeFile(SOURCE + QLatin1Char('/') + file, file.toUtf8());
    for (const QString &file : c.targetFiles)
        writeFile(TARGET + QLatin1Char('/') + file, "old");
    RecordingSleeps sleeps;

    EXPECT_EQ(CGlobal::copyDirectory(SOURCE, TARGET, c.filters, c.recursive, false, false, c.exclusions, 0), c.result);
    EXPECT_EQ(tree(TARGET), c.targetAfter);
    for (const QString &file : c.targetAfter) {
        if (file.endsWith(QLatin1Char('/')))
            continue;
        // A file that was there before must still hold "old", even if the source has one of the
        // same name; any other must hold its own path. In the clash cases, clash.txt therefore
        // keeps "old".
        const QByteArray expected = c.targetFiles.contains(file) ? QByteArray("old") : file.toUtf8();
        EXPECT_EQ(content(TARGET + QLatin1Char('/') + file), expected) << file.toStdString() << ": nothing is overwritten";
    }
    EXPECT_EQ(logCount("copy failed. Retrying the operation"), c.retryLines);
    EXPECT_TRUE(sleeps.sleeps().empty()) << "the attempts follow each other without a pause";
    // The pattern keeps entries that do not end in a slash, that is, the files, and their number
    // must equal what was written. Hidden files count too.
    EXPECT_EQ(tree(SOURCE).filter(QRegularExpression(QStringLiteral("[^/]$"))).size(), c.sourceFiles.size())
        << "the source stays";
}

// With *.TXT and recursion, a.txt, sub/c.txt and sub/deeper/d.txt are copied: case is ignored, and
// .hidden.txt stays behind although its name matches.
const QStringList NESTED{QStringLiteral("a.txt"), QStringLiteral("b.bin"), QStringLiteral(".hidden.txt"),
                         QStringLiteral("sub/c.txt"), QStringLiteral("sub/deeper/d.txt"), QStringLiteral("sub/e.bin")};

// The failing cases fix the order of work. 0first.txt is copied, clash.txt fails three times and
// zlast.txt is never reached. In the subdirectory case the three lines come from the file alone:
// the levels above do not retry, and b is not even created.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectoryCopyCases,
    ::testing::Values(
        CopyCase{"RecursiveWithFilter", NESTED, {}, {QStringLiteral("*.TXT")}, true, {}, true,
                 {QStringLiteral("a.txt"), QStringLiteral("sub/"), QStringLiteral("sub/c.txt"),
                  QStringLiteral("sub/deeper/"), QStringLiteral("sub/deeper/d.txt")}, 0},
        CopyCase{"TopLevelOnly", NESTED, {}, {}, false, {}, true,
                 {QStringLiteral("a.txt"), QStringLiteral("b.bin")}, 0},
        CopyCase{"ExclusionsApplyToTheTopOnly",
                 {QStringLiteral("keep.txt"), QStringLiteral("skip.txt"), QStringLiteral("sub/skip.txt")}, {}, {},
                 true, {QStringLiteral("SKIP.txt")}, true,
                 {QStringLiteral("keep.txt"), QStringLiteral("sub/"), QStringLiteral("sub/skip.txt")}, 0},
        CopyCase{"ExistingTargetFileFailsAfterThreeAttempts",
                 {QStringLiteral("0first.txt"), QStringLiteral("clash.txt"), QStringLiteral("zlast.txt")},
                 {QStringLiteral("clash.txt")}, {}, false, {}, false,
                 {QStringLiteral("0first.txt"), QStringLiteral("clash.txt")}, 3},
        CopyCase{"FailureInASubDirectoryStopsTheRest",
                 {QStringLiteral("a/clash.txt"), QStringLiteral("b/file.txt")}, {QStringLiteral("a/clash.txt")}, {},
                 true, {}, false, {QStringLiteral("a/"), QStringLiteral("a/clash.txt")}, 3},
        CopyCase{"NothingMatches", {QStringLiteral("a.bin")}, {}, {QStringLiteral("*.txt")}, false, {}, true, {}, 0}),
    [](const ::testing::TestParamInfo<CopyCase> &info) { return std::string(info.param.name); });

TEST_F(DirectoryCopy, MissingSourceOrTargetParentFails)
{
    EXPECT_FALSE(CGlobal::copyDirectory(SOURCE, TARGET, {}, true, false, false, {}, 0));
    EXPECT_FALSE(exists(TARGET)) << "no target for a missing source";

    writeFile(SOURCE + QStringLiteral("/a.txt"));
    EXPECT_FALSE(CGlobal::copyDirectory(SOURCE, QStringLiteral("/opt/pevra/tmp/no/parent"), {}, true, false, false, {}, 0));
    EXPECT_FALSE(exists(QStringLiteral("/opt/pevra/tmp/no"))) << "the target is created one level only";
}

TEST_F(DirectoryCopy, MovesAndMarksExecutable)
{
    writeFile(SOURCE + QStringLiteral("/tool"), "#!/bin/sh\n");
    ::chmod(QFile::encodeName(root.real(SOURCE + QStringLiteral("/tool"))).constData(), 0640);

    EXPECT_TRUE(CGlobal::copyDirectory(SOURCE, TARGET, {}, false, true, true, {}, 0));
    EXPECT_EQ(content(TARGET + QStringLiteral("/tool")), QByteArray("#!/bin/sh\n"));
    // The source had 0640, so only the owner's execute bit is added: 0640 | 0100 = 0740.
    EXPECT_EQ(modeOf(root.real(TARGET + QStringLiteral("/tool"))), 0740u);
    EXPECT_FALSE(exists(SOURCE + QStringLiteral("/tool")));
    EXPECT_EQ(logCount("copying file: /opt/pevra/tmp/source/tool"), 1);
    EXPECT_EQ(logCount("file succesfully copied"), 1);
}

// With 25 files the clock is looked at after the 10th and the 20th. Both times the log says 10, so
// the count starts again after each look. A passed time-out ends the copy early but still returns
// true, so the result alone does not tell a full copy from a cut one.
TEST_F(DirectoryCopy, TimeOutIsLookedAtOnEveryTenthFile)
{
    struct Case
    {
        const char *name;
        bool startTimer;
        qint64 elapsed;
        int timeoutMs;
        int copied;
        int countLines;
    };
    // In the first case 5000 exceeds 1000 at the first look: 10 files, one line. A timer never
    // started reads 0 and so never passes the limit, and a time-out of 0 turns the look off,
    // leaving no lines.
    const Case cases[] = {
        {"passed time-out stops at the tenth file", true, 5000, 1000, 10, 1},
        {"time-out not reached", true, 500, 1000, 25, 2},
        {"timer not started reads 0", false, 5000, 1000, 25, 2},
        {"no time-out", true, 5000, 0, 25, 0},
    };
    for (int i = 0; i < 25; ++i)
        writeFile(SOURCE + QStringLiteral("/file%1.txt").arg(i, 2, 10, QLatin1Char('0')));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The timer would otherwise run on from the case before, and the one that must not start
        // it would read an old time.
        CGlobal::resetStagingTimer();
        if (c.startTimer)
            CGlobal::restartStagingTimer();
        clock.advance(c.elapsed);
        // The log grows over all cases, so only the difference belongs to this one.
        const int linesBefore = logCount("Count  =10 Time elapsed = ");

        EXPECT_TRUE(CGlobal::copyDirectory(SOURCE, TARGET, {}, false, false, false, {}, c.timeoutMs));
        EXPECT_EQ(tree(TARGET).size(), c.copied);
        EXPECT_EQ(logCount("Count  =10 Time elapsed = ") - linesBefore, c.countLines);
        // Needed between cases: the copy fails on files that already exist.
        CGlobal::recreateDirectory(TARGET);
    }
    EXPECT_TRUE(mainLog().contains("Count  =10 Time elapsed = 5000, TimeOut = 1000"));
}

TEST_F(DirectoryCopy, LinksAreNeitherCopiedNorWrittenThrough)
{
    writeFile(QStringLiteral("/opt/pevra/vital/outside/secret"), "secret");
    writeFile(SOURCE + QStringLiteral("/plain.txt"));
    makeLink(root.real(QStringLiteral("/opt/pevra/vital/outside")), SOURCE + QStringLiteral("/linked-directory"));
    makeLink(root.real(QStringLiteral("/opt/pevra/vital/outside/secret")), SOURCE + QStringLiteral("/linked-file.txt"));
    makeLink(root.real(SOURCE), SOURCE + QStringLiteral("/loop"));

    // Links in the source are skipped without failing the copy. Following the loop would copy the
    // source into itself again and again.
    EXPECT_TRUE(CGlobal::copyDirectory(SOURCE, TARGET, {}, true, false, false, {}, 0));
    EXPECT_EQ(tree(TARGET), QStringList{QStringLiteral("plain.txt")});
    EXPECT_TRUE(mainLog().contains("/opt/pevra/tmp/source/linked-file.txt is a symbolic link. Not copying it"));

    // A link waiting in the target, dangling or to a directory, is never
    // written through.
    CGlobal::recreateDirectory(TARGET);
    writeFile(SOURCE + QStringLiteral("/sub/file.txt"), "new");
    // The target of this link does not exist; opening it for writing would create vital/planted,
    // which the listing below would show.
    makeLink(root.real(QStringLiteral("/opt/pevra/vital/planted")), TARGET + QStringLiteral("/plain.txt"));
    makeLink(root.real(QStringLiteral("/opt/pevra/vital/outside")), TARGET + QStringLiteral("/sub"));
    EXPECT_FALSE(CGlobal::copyDirectory(SOURCE, TARGET, {}, true, false, false, {}, 0));
    EXPECT_EQ(tree(QStringLiteral("/opt/pevra/vital")), (QStringList{QStringLiteral("outside/"), QStringLiteral("outside/secret")}));

    // The link at plain.txt is enough to make the copy fail, so it is taken away and the second
    // run depends on the sub link. Writing through that one would put file.txt into vital/outside.
    CGlobal::removeFile(TARGET + QStringLiteral("/plain.txt"));
    EXPECT_FALSE(CGlobal::copyDirectory(SOURCE, TARGET, {}, true, false, false, {}, 0));
    EXPECT_EQ(tree(QStringLiteral("/opt/pevra/vital")), (QStringList{QStringLiteral("outside/"), QStringLiteral("outside/secret")}));
}

} // namespace
