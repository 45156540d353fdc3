#include "platform_testsupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

void writeRaw(const QString &realPath, const QByteArray &bytes)
{
    QFile file(realPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

using FileHelpers = PlatformRoot;

TEST_F(FileHelpers, WriteReplacesWholeFileWithTextUpToNul)
{
    const QString path = QStringLiteral("/opt/pevra/vital/CPEVRAData.json");
    writeRaw(root.real(path), QByteArray(200, 'o'));
    ::chmod(QFile::encodeName(root.real(path)).constData(), 0666);

    ASSERT_TRUE(CGlobal::writeStringToFile(QStringLiteral("{\"Name\":\"é\"}") + QChar(0) + QStringLiteral("tail"), path, 0600));
    EXPECT_EQ(readAll(root.real(path)), QByteArray("{\"Name\":\"\xc3\xa9\"}"));
    EXPECT_EQ(modeOf(root.real(path)), 0600u) << "the new file has the mode asked for, not the old one";
    EXPECT_EQ(QDir(root.real(QStringLiteral("/opt/pevra/vital"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("CPEVRAData.json")}) << "no temporary file left";

    ASSERT_TRUE(CGlobal::writeStringToFile(QStringLiteral("x"), path));
    EXPECT_EQ(modeOf(root.real(path)), 0644u);
}

TEST_F(FileHelpers, FailedWriteIsReportedAndKeepsTheOldContent)
{
    const QString path = QStringLiteral("/opt/pevra/vital/state.json");
    writeRaw(root.real(path), "old content");

    // A write cut short by the file-size limit: the temporary file opens, the
    // write stops at the limit. The limit leaves room for the log's entry.
    bool written = true;
    {
        const FileSizeLimit limit(mainLog().size() + 4096);
        written = CGlobal::writeStringToFile(QString(20000, QLatin1Char('n')), path);
    }

    EXPECT_FALSE(written);
    EXPECT_EQ(readAll(root.real(path)), QByteArray("old content"));
    EXPECT_EQ(QDir(root.real(QStringLiteral("/opt/pevra/vital"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_TRUE(mainLog().contains("[ERROR] :: ")) << mainLog().constData();

    const struct { const char *name; QString path; } failures[] = {
        {"missing directory", QStringLiteral("/opt/pevra/nowhere/x.json")},
        {"target is a directory", QStringLiteral("/opt/pevra/vital")},
        {"empty path", QString()},
    };
    for (const auto &f : failures)
        EXPECT_FALSE(CGlobal::writeStringToFile(QStringLiteral("x"), f.path)) << f.name;
    EXPECT_TRUE(QFileInfo(root.real(QStringLiteral("/opt/pevra/vital"))).isDir());
}

TEST_F(FileHelpers, ReadToStringDecodesUtf8AndLeavesTextOnFailure)
{
    const QString path = QStringLiteral("/opt/pevra/vital/a.json");
    writeRaw(root.real(path), "\xef\xbb\xbf" "caf\xc3\xa9\nline2");
    QString text = QStringLiteral("untouched");
    ASSERT_TRUE(CGlobal::readFileToString(text, path));
    EXPECT_EQ(text, QStringLiteral("café\nline2"));

    text = QStringLiteral("untouched");
    EXPECT_FALSE(CGlobal::readFileToString(text, QStringLiteral("/opt/pevra/vital/missing.json")));
    EXPECT_EQ(text, QStringLiteral("untouched"));
}

TEST_F(FileHelpers, ReadLinesKeepsNonEmptySimplifiedLines)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        QStringList before;
        int result;
        QStringList after;
        const char *logged;
    };
    const Case cases[] = {
        {"tab between words", "  first\tword  \n\nsecond   line\n", {}, 0,
         {QStringLiteral("first word"), QStringLiteral("second line")}, nullptr},
        {"only blank lines", " \n\t\n\n", {}, 1, {}, "Failed to read file [/opt/pevra/tmp/lines.txt] or file is empty"},
        {"earlier entries stay in front", "new\n", {QStringLiteral("old")}, 0,
         {QStringLiteral("old"), QStringLiteral("new")}, nullptr},
        {"earlier entries count", "", {QStringLiteral("old")}, 0, {QStringLiteral("old")}, nullptr},
    };
    const QString path = QStringLiteral("/opt/pevra/tmp/lines.txt");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeRaw(root.real(path), c.content);
        QStringList lines = c.before;
        EXPECT_EQ(CGlobal::readFileLines(path, lines), c.result);
        EXPECT_EQ(lines, c.after);
        if (c.logged) {
            EXPECT_TRUE(mainLog().contains(c.logged));
        }
    }
    QStringList lines;
    EXPECT_EQ(CGlobal::readFileLines(QStringLiteral("/opt/pevra/tmp/none.txt"), lines), 1);
    EXPECT_TRUE(mainLog().contains("Failed to open file [/opt/pevra/tmp/none.txt] in read only mode"));
}

TEST_F(FileHelpers, RemoveFileNeverLoosensTheMode)
{
    const QString file = QStringLiteral("/opt/pevra/tmp/file");
    writeRaw(root.real(file), "x");
    ASSERT_EQ(::symlink("/opt/pevra/tmp/gone", QFile::encodeName(root.real(QStringLiteral("/opt/pevra/tmp/dangling"))).constData()), 0);

    struct Case { const char *name; QString path; bool result; bool gone; };
    const Case cases[] = {
        {"empty path", QString(), false, false},
        {"missing file", QStringLiteral("/opt/pevra/tmp/missing"), true, true},
        {"plain file", file, true, true},
        {"dangling link is removed, not ignored", QStringLiteral("/opt/pevra/tmp/dangling"), true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CGlobal::removeFile(c.path), c.result) << c.name;
        if (!c.path.isEmpty()) {
            const QFileInfo info(root.real(c.path));
            EXPECT_EQ(!info.exists() && !info.isSymLink(), c.gone) << c.name;
        }
    }

    // A removal that fails (here: a directory) leaves the mode as it was.
    const QString dir = QStringLiteral("/opt/pevra/tmp/adir");
    root.makeDirectory(dir);
    ::chmod(QFile::encodeName(root.real(dir)).constData(), 0750);
    EXPECT_FALSE(CGlobal::removeFile(dir));
    EXPECT_EQ(modeOf(root.real(dir)), 0750u);
}

TEST_F(FileHelpers, CopyRetriesThroughTheClockSeam)
{
    const QString source = QStringLiteral("/opt/pevra/tmp/source");
    const QString target = QStringLiteral("/opt/pevra/tmp/target");
    writeRaw(root.real(source), "payload");
    writeRaw(root.real(target), "existing");

    struct Case { const char *name; QString source; bool overwrite; bool result; std::vector<qint64> sleeps; QByteArray target; };
    const Case cases[] = {
        {"missing source", QStringLiteral("/opt/pevra/tmp/nothing"), true, false, {}, "existing"},
        {"existing target without overwrite", source, false, false, {2000, 2000}, "existing"},
        {"overwrite", source, true, true, {}, "payload"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSleeps sleeps;
        EXPECT_EQ(CGlobal::copyFileWithRetry(c.source, target, c.overwrite), c.result);
        EXPECT_EQ(sleeps.sleeps(), c.sleeps);
        EXPECT_EQ(readAll(root.real(target)), c.target);
    }
}

TEST_F(FileHelpers, ShellCommandNeedsStatusZeroAndSomeOutput)
{
    struct Case { const char *command; bool result; QByteArray output; const char *logged; };
    const Case cases[] = {
        {"printf '  hello world \\n\\n'", true, "hello world", nullptr},
        {"printf ' \\n\\t\\n'; exit 0", false, "", "The command printf ' \\n\\t\\n'; exit 0 failed with return code (0)"},
        {"echo partial; exit 3", false, "partial", "failed with return code (3)"},
        {"echo only-on-stderr >&2", false, "", "failed with return code (0)"},
        {"no-such-command-here 2>/dev/null", false, "", "failed with return code (127)"},
        // A placeholder in the command line is text of the entry, not a place for the status.
        {"echo %1; exit 3", false, "%1", "The command echo %1; exit 3 failed with return code (3)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        QByteArray output = "unchanged";
        EXPECT_EQ(CGlobal::runShellCommand(QString::fromUtf8(c.command), output), c.result);
        EXPECT_EQ(output, c.output);
        if (c.logged) {
            EXPECT_TRUE(mainLog().contains(c.logged)) << mainLog().constData();
        }
    }
    EXPECT_FALSE(mainLog().contains("exec command")) << "debug entries stay out of the log";
}

TEST_F(FileHelpers, CommandToFileRedirectsAndCleansUp)
{
    struct Case { const char *name; QString outputFile; bool remove; bool result; QByteArray output; bool fileLeft; };
    const Case cases[] = {
        {"removed after reading", QStringLiteral("/tmp/output.txt"), true, true, "hello\n", false},
        {"kept", QStringLiteral("/opt/pevra/tmp/psCommandOutput"), false, true, "hello\n", true},
        {"path with a blank and a quote", QStringLiteral("/opt/pevra/tmp/it's here.txt"), true, true, "hello\n", false},
    };
    root.makeDirectory(QStringLiteral("/tmp"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString command = QStringLiteral("echo hello");
        QByteArray output;
        EXPECT_EQ(CGlobal::runCommandToFile(command, output, c.outputFile, c.remove), c.result);
        EXPECT_EQ(output, c.output);
        EXPECT_TRUE(command.startsWith(QStringLiteral("echo hello > "))) << command.toStdString();
        EXPECT_EQ(QFileInfo::exists(root.real(c.outputFile)), c.fileLeft);
    }

    // A link planted at the output path, dangling or not, is removed before
    // the redirection, so nothing is written through it.
    const QString victim = QStringLiteral("/opt/pevra/tmp/victim");
    for (const bool dangling : {true, false}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
        if (!dangling)
            writeRaw(root.real(victim), "keep");
        const QString planted = QStringLiteral("/tmp/planted.txt");
        ASSERT_EQ(::symlink(QFile::encodeName(root.real(victim)).constData(),
                            QFile::encodeName(root.real(planted)).constData()), 0);
        QString command = QStringLiteral("echo written");
        QByteArray output;
        EXPECT_TRUE(CGlobal::runCommandToFile(command, output, planted, true));
        EXPECT_EQ(output, QByteArray("written\n"));
        EXPECT_EQ(QFileInfo::exists(root.real(victim)), !dangling);
        if (!dangling) {
            EXPECT_EQ(readAll(root.real(victim)), QByteArray("keep"));
        }
        EXPECT_FALSE(QFileInfo(root.real(planted)).isSymLink());
    }

    QString command = QStringLiteral("true");
    QByteArray output = "x";
    EXPECT_TRUE(CGlobal::runCommandToFile(command, output, QStringLiteral("/dev/null"), true));
    EXPECT_EQ(command, QStringLiteral("true > /dev/null"));
    EXPECT_TRUE(output.isEmpty());
    EXPECT_TRUE(QFileInfo(QStringLiteral("/dev/null")).exists());

    command = QStringLiteral("echo hi");
    output = "unchanged";
    EXPECT_FALSE(CGlobal::runCommandToFile(command, output, QStringLiteral("/opt/pevra/missing/out.txt"), true));
    EXPECT_EQ(output, QByteArray("unchanged"));
    EXPECT_TRUE(mainLog().contains("Could not open the file : /opt/pevra/missing/out.txt"));
}

TEST(ShellQuote, PlainWordsStayAndOthersAreQuoted)
{
    const struct { const char *in; const char *out; } cases[] = {
        {"/opt/pevra/tmp/uptime.txt", "/opt/pevra/tmp/uptime.txt"},
        {"a b", "'a b'"},
        {"it's", "'it'\\''s'"},
        {"$(reboot)", "'$(reboot)'"},
        {"", "''"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CGlobal::shellQuote(QString::fromUtf8(c.in)).toStdString(), c.out);
}

TEST_F(FileHelpers, ServicePidFile)
{
    const QString pidFile = QStringLiteral("/var/run/vmware/daemon-pevra-pevra.pid");
    root.makeDirectory(QStringLiteral("/var/run/vmware"));
    writeRaw(root.real(pidFile), "123456789012");

    ASSERT_TRUE(CGlobal::writeLinuxServicePidToFile());
    EXPECT_EQ(readAll(root.real(pidFile)), QByteArray::number(static_cast<qlonglong>(::getpid())));
    EXPECT_TRUE(mainLog().contains(":: ZRTools: writeLinuxServicePidToFile\n\n\n"));

    const struct { QByteArray content; int pid; } reads[] = {{" 4321\n", 4321}, {"abc\n", 0}};
    for (const auto &r : reads) {
        writeRaw(root.real(pidFile), r.content);
        int pid = -1;
        EXPECT_TRUE(CGlobal::readLinuxServicePidFromFile(pid));
        EXPECT_EQ(pid, r.pid) << r.content.constData();
    }

    // Removed only when it names this process (serviceinstance_test).
    writeRaw(root.real(pidFile), QByteArray::number(static_cast<qlonglong>(::getpid())));
    CGlobal::deleteLinuxServicePidFile();
    EXPECT_FALSE(QFileInfo::exists(root.real(pidFile)));
    EXPECT_TRUE(mainLog().contains("ZRTools: deleteLinuxServicePidFile\n"));
    int pid = -1;
    EXPECT_FALSE(CGlobal::readLinuxServicePidFromFile(pid));
    EXPECT_EQ(pid, -1);
    CGlobal::deleteLinuxServicePidFile(); // a missing file is no error
}

} // namespace
