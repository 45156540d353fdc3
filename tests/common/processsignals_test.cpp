// SIGPIPE for the whole process: a write to a reader that has gone fails
// instead of ending it, and every program it starts, by whichever utility,
// still gets the default SIGPIPE (an inherited "ignore" would reach it
// through the shells of system() and popen()). SIGCHLD: the agent sees its
// children's exits whatever its starter left.
#include "logger_testsupport.h"
#include "platform/childprocess.h"
#include "platform/global.h"
#include "platform/processsignals.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

const unsigned long long kPipeBit = 1ull << (SIGPIPE - 1);

// The child's own view: its ignored and caught signal masks.
const char kMasks[] = "grep -E '^Sig(Ign|Cgt):' /proc/self/status";

class ProcessSignals : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(directory.isValid());
        ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &previous), 0);
        CProcessSignals::keepSigPipeFromEndingTheProcess();
    }
    void TearDown() override { ::sigaction(SIGPIPE, &previous, nullptr); }

    QString Path(const char *name) const { return directory.path() + QLatin1Char('/') + QLatin1String(name); }

    struct sigaction previous = {};
    QTemporaryDir directory;
};

// The value of one mask line ("SigIgn:\t0000000000001000").
unsigned long long Mask(const QByteArray &masks, const char *name)
{
    for (const QByteArray &line : masks.split('\n')) {
        if (line.startsWith(name))
            return std::strtoull(line.mid(line.indexOf(':') + 1).trimmed().constData(), nullptr, 16);
    }
    ADD_FAILURE() << "no " << name << " line in [" << masks.constData() << "]";
    return ~0ull;
}

TEST_F(ProcessSignals, AWriteToAGoneReaderFailsAndTheProcessGoesOn)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    errno = 0;
    EXPECT_EQ(::write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(ends[1]);
}

struct Starter
{
    const char *name;
    // Runs kMasks by one of the utilities; the child's output.
    QByteArray (*run)(const QString &outputFile);
};

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const Starter kStarters[] = {
    {"SystemCommand",
     [](const QString &file) {
         CGlobal::executeSystemCommand(QString::fromLatin1(kMasks) + QStringLiteral(" > ") +
                                           CGlobal::shellQuote(file),
                                       false);
         return ReadAll(file);
     }},
    {"CommandToFile",
     [](const QString &file) {
         QString command = QString::fromLatin1(kMasks);
         QByteArray output;
         CGlobal::runCommandToFile(command, output, file, true);
         return output;
     }},
    {"ShellCommand",
     [](const QString &) {
         QByteArray output;
         CGlobal::runShellCommand(QString::fromLatin1(kMasks), output);
         return output;
     }},
};

class ChildSigPipe : public ProcessSignals, public testing::WithParamInterface<Starter>
{
};

TEST_P(ChildSigPipe, IsTheDefault)
{
    const QByteArray masks = GetParam().run(Path("masks.txt"));
    EXPECT_EQ(Mask(masks, "SigIgn") & kPipeBit, 0u) << "ignored in the child: " << masks.constData();
    EXPECT_EQ(Mask(masks, "SigCgt") & kPipeBit, 0u) << masks.constData();
}

INSTANTIATE_TEST_SUITE_P(Process, ChildSigPipe, testing::ValuesIn(kStarters),
                         [](const testing::TestParamInfo<Starter> &info) { return std::string(info.param.name); });

// How each child ended reaches the agent, also when whoever started it left
// SIGCHLD ignored (the kernel then reaps children at once); and where a
// child's status is lost all the same, its run ends at once as no success
// instead of waiting on a child that is gone.
struct ExitCase
{
    const char *name;
    bool takenBack; // the agent's entry has set SIGCHLD back
    int limitMs;    // -1: no limit; else long enough that only a hang reaches it
    const char *program;
    int exitCode;
};

class ChildExits : public testing::TestWithParam<ExitCase>
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(::sigaction(SIGCHLD, nullptr, &previous), 0);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ASSERT_EQ(::sigaction(SIGCHLD, &ignore, nullptr), 0);
    }
    void TearDown() override { ::sigaction(SIGCHLD, &previous, nullptr); }

    struct sigaction previous = {};
};

TEST_P(ChildExits, AreSeenOrTheRunEndsAsNoSuccess)
{
    const ExitCase &c = GetParam();
    if (c.takenBack)
        CProcessSignals::keepChildExitsForTheAgent();
    CChildProcess::Options options;
    options.program = QLatin1String(c.program);
    options.finishTimeoutMs = c.limitMs;
    const CChildProcess::Result result = CChildProcess::run(options);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.finished);
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, c.exitCode);
}

const ExitCase kExitCases[] = {
    {"TakenBackSuccess", true, -1, "true", 0},
    {"TakenBackFailureWithALimit", true, 120000, "false", 1},
    {"LostWithoutALimit", false, -1, "true", -1},
    {"LostWithALimit", false, 120000, "true", -1},
};

INSTANTIATE_TEST_SUITE_P(IgnoredByTheStarter, ChildExits, testing::ValuesIn(kExitCases),
                         [](const testing::TestParamInfo<ExitCase> &info) { return std::string(info.param.name); });

} // namespace
