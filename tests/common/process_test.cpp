/*
 * Runs real shells and small programs through CGlobal and CChildProcess and checks exit codes,
 * output channels, time-outs, environment and what a child inherits. shell() wraps a script into
 * arguments for kSh, while pidsIn() and waitUntilGone() follow up the processes that a killed run
 * should have taken with it. Output variables often start with a marker such as "keep" or 77,
 * which shows whether a call that failed left them alone. Tests that read the log set up a
 * TempRoot and the logging first. The test that changes signals and descriptors of the test
 * process puts them back before it judges the results.
 */
#include "logger_testsupport.h"
#include "platform/childprocess.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// A bare name, so starting it also exercises the search on PATH.
const QString kSh = QStringLiteral("sh");

// The script travels as a single argument after "-c", so it needs no quoting beyond that of C++.
QStringList shell(const char *script)
{
    return {QStringLiteral("-c"), QString::fromUtf8(script)};
}

// Gone for good: no such process, or a zombie nobody waits for any more.
bool processGone(qint64 pid)
{
    // Signal 0 delivers nothing; kill() just reports whether the process can be reached. A zombie
    // still can, hence the look at its state below.
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return true;
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    // The command name stands in parentheses and may itself hold a ")" or blanks, so the last one
    // is searched for instead of splitting at blanks.
    const int close = stat.lastIndexOf(')');
    // The state letter follows after one blank: in "123 (sh) Z 1" the parenthesis is at 7 and the
    // letter at 9. Text without a ")" gives false, and waitUntilGone() asks again.
    return close > 0 && stat.mid(close + 2, 1) == "Z";
}

// Only a hang reaches the bound.
const auto kHangLimit = std::chrono::seconds(60);

bool waitUntilGone(qint64 pid)
{
    // The steady clock is used because a change of the system time must not shorten or stretch the
    // limit.
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (!processGone(pid)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        ::usleep(10000);
    }
    return true;
}

QList<qint64> pidsIn(const QString &realPath)
{
    QList<qint64> pids;
    const QList<QByteArray> lines = readAll(realPath).split('\n');
    for (const QByteArray &line : lines) {
        // The line feed at the end of the file gives an empty last part, which would otherwise be
        // read as pid 0.
        if (!line.trimmed().isEmpty())
            pids << line.trimmed().toLongLong();
    }
    return pids;
}

TEST(SystemCommand, StatusIsMappedToExitCodeOrSignal)
{
    struct Case { const char *command; int result; };
    // A signal is returned as its bare number, so 9 may mean "exit 9" or SIGKILL. "$$" is the
    // shell that runs the command, so it is the shell itself that dies. 127 is the shell's own
    // answer for a command it cannot find.
    const Case cases[] = {
        {"true", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -9 $$", 9},
        {"kill -TERM $$", 15},
        {"no-such-command-anywhere 2>/dev/null", 127},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CGlobal::executeSystemCommand(QString::fromUtf8(c.command), false), c.result) << c.command;
}

TEST(SystemCommand, LogsRawStatusAndResult)
{
    TempRoot root;
    SyslogRecorder syslog;
    root.makeDirectory(QStringLiteral("/opt/pevra/tmp"));
    CGlobal::initializeLogging(QStringLiteral("pevra"));
    // The log shows the raw wait status, which holds the exit code in its second byte: 2 * 256 =
    // 512. The converted result 2 follows in an entry of its own.
    EXPECT_EQ(CGlobal::executeSystemCommand(QStringLiteral("exit 2"), true), 2);
    EXPECT_EQ(CGlobal::executeSystemCommand(QStringLiteral("exit 4"), false), 4);
    const QByteArray log = readAll(root.real(CGlobal::mainLogFilePath()));
    EXPECT_TRUE(log.contains(":: System command completed with return code (512)\n")) << log.constData();
    EXPECT_TRUE(log.contains(":: The operation return code is : (2)\n"));
    // 1024 is 4 * 256, the raw status of the second command, which was run with logging turned
    // off.
    EXPECT_FALSE(log.contains("(1024)"));
}

TEST(DirectRun, OutputChannelsAndTrimming)
{
    const QStringList onlyErr = shell("echo ' err text ' >&2");
    const QStringList both = shell("echo out1; echo err1 >&2; echo out2");
    QByteArray out = "keep", err = "keep";

    // The plain call passes on standard output alone. The old "keep" is replaced by nothing, so a
    // successful run clears what the caller had in the variable.
    ASSERT_TRUE(CGlobal::runProcess(QString(), kSh, onlyErr, out, 5000));
    EXPECT_EQ(out, QByteArray());

    // This call puts both channels into the first variable and empties the second, even when all
    // of the text came from standard error.
    ASSERT_TRUE(CGlobal::runProcessWithOutputs(QString(), kSh, onlyErr, out, err, 5000));
    EXPECT_EQ(out, QByteArray("err text"));
    EXPECT_EQ(err, QByteArray());

    ASSERT_TRUE(CGlobal::runProcessWithOutputs(QString(), kSh, both, out, err, 5000));
    EXPECT_EQ(out, QByteArray("out1\nerr1\nout2")) << "merged in the order written";

    int code = -1;
    // Asking for the exit code also keeps the channels apart, unlike the call before, which mixed
    // them.
    ASSERT_TRUE(CGlobal::runProcessWithExitCode(QString(), kSh, both, out, err, code, 5000));
    EXPECT_EQ(out, QByteArray("out1\nout2"));
    EXPECT_EQ(err, QByteArray("err1"));
    EXPECT_EQ(code, 0);

    ASSERT_TRUE(CGlobal::runProcess(QString(), kSh, shell("printf ' \\t\\n \\n'"), out, 5000));
    EXPECT_EQ(out, QByteArray()) << "only white space";

    // Arguments are passed as they are, without a shell in between.
    ASSERT_TRUE(CGlobal::runProcess(QString(), QStringLiteral("printf"),
                                    {QStringLiteral("%s|"), QStringLiteral("a b"), QStringLiteral("$(x)")}, out, 5000));
    // printf uses its format again for each further argument, so each one ends in its own bar. A
    // shell in between would have run "$(x)".
    EXPECT_EQ(out, QByteArray("a b|$(x)|"));

    ASSERT_TRUE(CGlobal::runProcess(QStringLiteral("/"), QStringLiteral("pwd"), {}, out, 5000));
    EXPECT_EQ(out, QByteArray("/"));
}

TEST(DirectRun, ExitCodesAndCrashesAreNotJudged)
{
    struct Case { const char *script; int code; };
    // Here a signal is reported as 128 plus its number, 137 for SIGKILL, and not as the bare 9
    // that executeSystemCommand() returns. The call itself still gives true: that means the child
    // ran to its end, not that it succeeded.
    const Case cases[] = {{"exit 3", 3}, {"kill -KILL $$", 128 + SIGKILL}, {"kill -SEGV $$", 128 + SIGSEGV}};
    for (const Case &c : cases) {
        QByteArray out, err;
        int code = -1;
        EXPECT_TRUE(CGlobal::runProcessWithExitCode(QString(), kSh, shell(c.script), out, err, code, 5000)) << c.script;
        EXPECT_EQ(code, c.code) << c.script;
    }
}

TEST(DirectRun, StartFailuresLeaveOutputsUnchanged)
{
    // The third program does exist; it is the missing working directory that stops the start. All
    // three must look alike to the caller: false, with the outputs and the code untouched.
    const struct { const char *name; QString directory; QString program; } cases[] = {
        {"program not on PATH", QString(), QStringLiteral("no-such-program-here")},
        {"program path missing", QString(), QStringLiteral("/nonexistent/bin/tool")},
        {"working directory missing", QStringLiteral("/nonexistent/dir"), kSh},
    };
    for (const auto &c : cases) {
        QByteArray out = "keep", err = "keep";
        int code = 77;
        EXPECT_FALSE(CGlobal::runProcessWithExitCode(c.directory, c.program, shell("true"), out, err, code, 5000)) << c.name;
        EXPECT_EQ(out, QByteArray("keep"));
        EXPECT_EQ(err, QByteArray("keep"));
        EXPECT_EQ(code, 77);
    }
}

TEST(DirectRun, TimeoutKillsTheChildAndWhatItStarted)
{
    TempRoot root;
    SyslogRecorder syslog;
    root.makeDirectory(QStringLiteral("/opt/pevra/tmp"));
    CGlobal::initializeLogging(QStringLiteral("pevra"));
    const QString pidFile = root.real(QStringLiteral("/pids"));
    // "$!" is the sleep in the background and "$$" the shell, so the file names both processes.
    // "wait" keeps the shell busy past the limit, and "started" is output that a timed-out call
    // must not hand over.
    const QString script = QStringLiteral("sleep 30 & echo $! > '%1'; echo $$ >> '%1'; echo started; wait").arg(pidFile);

    QByteArray out = "keep", err = "keep";
    int code = 77;
    // Long enough for a loaded host's shell to write both pids first.
    EXPECT_FALSE(CGlobal::runProcessWithExitCode(QString(), kSh, {QStringLiteral("-c"), script}, out, err, code, 1000));
    EXPECT_EQ(out, QByteArray("keep"));
    EXPECT_EQ(code, 77);

    const QList<qint64> pids = pidsIn(pidFile);
    // Fewer than two pids would mean that the shell was stopped before it wrote them, and the
    // check below would prove too little.
    ASSERT_EQ(pids.size(), 2);
    // The sleep is not the direct child of the test, so this passes just when the kill reached
    // what the child had started as well.
    for (qint64 pid : pids)
        EXPECT_TRUE(waitUntilGone(pid)) << "process " << pid << " left behind";
    EXPECT_TRUE(readAll(root.real(CGlobal::mainLogFilePath())).contains(":: Timeout occurred = 1000\n\n\n"));

    // Without a limit the call waits for the child.
    ASSERT_TRUE(CGlobal::runProcess(QString(), kSh, shell("sleep 0.3; echo done"), out, -1));
    EXPECT_EQ(out, QByteArray("done"));
}

TEST(DirectRun, TimeoutDoesNotWaitForAPipeHeldByADescendant)
{
    // The child exits at once; what it left in the background keeps its
    // output pipe open until the test lets it go (or its root is gone),
    // which must not hold the call: held, it would end in the time-out
    // (false), long before the descendant's own bound.
    TempRoot root;
    const QString release = root.real(QStringLiteral("/release"));
    // The loop sits in the background of a subshell and keeps the inherited output open. Its own
    // bound is 4000 rounds of 0.05 seconds, about 200 seconds, far beyond the 30 seconds the call
    // is given.
    const QString script = QStringLiteral("(i=0; while [ -d '%1' ] && [ ! -e '%2' ] && [ $i -lt 4000 ]; do sleep "
                                          "0.05; i=$((i+1)); done &) ; echo quick")
                               .arg(root.path(), release);
    QByteArray out;
    const bool finished = CGlobal::runProcess(QString(), kSh, {QStringLiteral("-c"), script}, out, 30000);
    // The file is made before the ASSERT, so that the descendant is let go even when the test
    // fails.
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(finished) << "the call waited for the pipe the descendant holds";
    EXPECT_EQ(out, QByteArray("quick"));
}

TEST(UpdateManagerRun, EnvironmentAndStandardInput)
{
    struct Case { const char *name; QString root; bool newNaming; QByteArray expected; };
    // The flag chooses the variable that carries the root, TRELM_ROOT for the new naming and
    // ZRTRELM_ROOT for the old, and the other one stays unset. A null root sets neither.
    const Case cases[] = {
        {"new naming", QStringLiteral("/opt/trelm"), true, "key-text|/opt/trelm|unset"},
        {"old naming", QStringLiteral("/opt/trelm"), false, "key-text|unset|/opt/trelm"},
        {"no root adds nothing", QString(), true, "key-text|unset|unset"},
    };
    // Both are removed first because the child inherits the environment of the test, and
    // "${TRELM_ROOT-unset}" prints "unset" just when the variable does not exist.
    unsetenv("TRELM_ROOT");
    unsetenv("ZRTRELM_ROOT");
    // "read" succeeds only on a complete line, so the line feed is checked too.
    const QStringList arguments = shell("read -r line && echo \"$line|${TRELM_ROOT-unset}|${ZRTRELM_ROOT-unset}\"");
    for (const Case &c : cases) {
        QByteArray out, err;
        int code = -1;
        ASSERT_TRUE(CGlobal::runZRTRELMProcess(QString(), kSh, arguments, "key-text", out, err, code, 5000, c.root, c.newNaming)) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
        EXPECT_EQ(code, 0) << c.name;
    }
    EXPECT_EQ(qgetenv("TRELM_ROOT"), QByteArray()) << "the agent's own environment is left alone";
}

TEST(UpdateManagerRun, StandardInputStaysOpenUntilTheCallReturns)
{
    // A second read finds no end of input: the child sits there until its
    // time-out.
    QByteArray out, err;
    int code = -1;
    // The first read gets "x". If the input were closed after it, the second read would fail at
    // once, "reached" would be printed, and the call would end well within its 300 milliseconds.
    EXPECT_FALSE(CGlobal::runZRTRELMProcess(QString(), kSh, shell("read -r a; read -r b; echo reached"), "x",
                                            out, err, code, 300, QString(), true));
}

TEST(ChildProcess, EndedInputLetsAFilterFinish)
{
    struct Case { const char *name; QByteArray input; QByteArray output; };
    const Case cases[] = {
        {"input written, then its end", "one\ntwo\n", "2\n"},
        {"no input: the end at once", QByteArray(), "0\n"},
    };
    for (const Case &c : cases) {
        CChildProcess::Options options;
        options.program = kSh;
        options.arguments = shell("wc -l");
        options.input = c.input;
        // wc prints its count when it meets the end of its input. Left open, as for the update
        // manager, the input would keep it waiting until the 5 seconds are over.
        options.endInput = true;
        options.finishTimeoutMs = 5000;
        const CChildProcess::Result result = CChildProcess::run(options);
        EXPECT_TRUE(result.finished) << c.name;
        // The line feed is still there: the result holds the output as it came, while the CGlobal
        // calls trim it.
        EXPECT_EQ(result.standardOutput, c.output) << c.name;
    }
}

TEST(ChildProcess, InputFromAFileTakenByItsNameAlone)
{
    TempRoot root;
    // A blank, a quote, a command substitution and a percent sign: put into a command line or a
    // format, the name would break or run something.
    const QString name = root.real(QStringLiteral("/a b'$(touch taken) %(x).txt"));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("one\ntwo\nthree\n");
    // Closed before the run so that the buffered lines are in the file when the child reads it.
    file.close();
    CChildProcess::Options options;
    options.program = kSh;
    options.arguments = shell("wc -l");
    options.inputFile = name;
    options.finishTimeoutMs = 5000;
    const CChildProcess::Result result = CChildProcess::run(options);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.standardOutput, QByteArray("3\n"));
    EXPECT_FALSE(QFile::exists(root.real(QStringLiteral("/taken"))));

    // The rest of the options stay the same, so the missing input file is the one reason why the
    // child is not started.
    options.inputFile = root.real(QStringLiteral("/missing"));
    EXPECT_FALSE(CChildProcess::run(options).started) << "no input, no run";
}

// What a child gets of the agent's state: a process group of its own, no
// blocked or ignored signal, no descriptor the agent opened (also one left
// inheritable), and the standard channels the call set up.
TEST(ChildProcess, StartsInAGroupOfItsOwnWithNothingElseInherited)
{
    const int stray = ::open("/dev/null", O_RDONLY); // no close-on-exec
    ASSERT_GE(stray, 0);
    // dup2() leaves close-on-exec off on the copy, so 200 would reach a child unless it is closed
    // on the way. The high number shows whether the low descriptors alone are dealt with.
    ASSERT_EQ(::dup2(stray, 200), 200);
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    // A blocked signal and an ignored one both survive an exec, so the child would inherit them
    // unless they are reset for it.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
    struct sigaction ignore = {}, previousPipe = {}, previousUsr2 = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previousPipe), 0);
    ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &previousUsr2), 0);

    // Each child looks at itself, never at a shell that may be starting
    // its next command meanwhile (a shell blocks its signals and holds a
    // pipe's ends while it does).
    TempRoot root;
    auto run = [&](const QString &program, const QStringList &arguments) {
        CChildProcess::Options options;
        options.program = program;
        options.arguments = arguments;
        options.workingDirectory = root.real(QStringLiteral("/"));
        options.finishTimeoutMs = 30000;
        return CChildProcess::run(options);
    };
    // "exec" puts cut in the place of the shell, so /proc/self is the child that was started.
    // Fields 1 and 5 are the pid and the process group.
    const CChildProcess::Result group = run(kSh, shell("exec cut -d' ' -f1,5 /proc/self/stat"));
    const CChildProcess::Result masks = run(QStringLiteral("grep"), {QStringLiteral("-E"), QStringLiteral("^Sig(Blk|Ign):"),
                                                                      QStringLiteral("/proc/self/status")});
    // The answer is the exit code: test gives 0 when neither the descriptor 200 nor the first one
    // exists in the child.
    const CChildProcess::Result descriptors =
        run(kSh, shell(QStringLiteral("exec test ! -e /proc/self/fd/200 -a ! -e /proc/self/fd/%1").arg(stray).toUtf8().constData()));
    const CChildProcess::Result directory = run(QStringLiteral("pwd"), {});

    ::sigaction(SIGUSR2, &previousUsr2, nullptr);
    ::sigaction(SIGPIPE, &previousPipe, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(200);
    ::close(stray);

    ASSERT_TRUE(group.finished && masks.finished && descriptors.finished && directory.finished);
    const QList<QByteArray> ids = group.standardOutput.trimmed().split(' ');
    ASSERT_EQ(ids.size(), 2) << group.standardOutput.constData();
    // A process whose group has its own pid is that group's leader, which is what lets a time-out
    // kill it together with what it started.
    EXPECT_EQ(ids.at(0), ids.at(1)) << "a process group of its own";
    const QList<QByteArray> lines = masks.standardOutput.split('\n');
    ASSERT_GE(lines.size(), 2) << masks.standardOutput.constData();
    EXPECT_EQ(lines.at(0), QByteArray("SigBlk:\t0000000000000000"));
    // Of the ignored ones only the standard signals count: glibc's spawn
    // (system()'s too) leaves its two internal signals, 32 and 33, ignored.
    ASSERT_TRUE(lines.at(1).startsWith("SigIgn:\t")) << lines.at(1).constData();
    // The 8 characters of the label are skipped. Bit n-1 stands for signal n, so the mask covers
    // signals 1 to 31: SIGPIPE is bit 12, while 32 and 33 fall outside.
    EXPECT_EQ(lines.at(1).mid(8).toULongLong(nullptr, 16) & 0x7fffffffull, 0u) << lines.at(1).constData();
    EXPECT_EQ(descriptors.exitCode, 0) << "the agent's inheritable descriptors reached the child";
    // The path is compared in its canonical form, since the temporary directory may itself be
    // reached through a link.
    EXPECT_EQ(QString::fromLocal8Bit(directory.standardOutput.trimmed()),
              QFileInfo(root.real(QStringLiteral("/"))).canonicalFilePath());
}

TEST(TerminalRun, SetsTermForTheChild)
{
    TempRoot root;
    const QString file = root.real(QStringLiteral("/term"));
    EXPECT_TRUE(CGlobal::runProcessWithTerminalType(QString(), kSh, {QStringLiteral("-c"), QStringLiteral("echo \"$TERM\" > '%1'").arg(file)}, 5000));
    EXPECT_EQ(readAll(file), QByteArray("vt100\n"));
}

TEST(DetachedRun, RunsInItsOwnSessionAndOutlivesTheCall)
{
    TempRoot root;
    // The shell writes to a second name and then renames it, so the file waited for below appears
    // with its full content.
    const QString file = root.real(QStringLiteral("/detached"));
    qint64 pid = -1;
    ASSERT_TRUE(CGlobal::startDetachedProcess(QStringLiteral("/"), kSh,
                                              {QStringLiteral("-c"), QStringLiteral("echo $$ $(pwd) > '%1.tmp'; mv '%1.tmp' '%1'; echo noise; sleep 30").arg(file)}, pid));
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (!QFile::exists(file) && std::chrono::steady_clock::now() < deadline)
        ::usleep(10000);
    // "$$" equals the pid that was handed back, so that pid is the shell itself and not a helper
    // process in between.
    EXPECT_EQ(readAll(file), QByteArray::number(pid) + " /\n");
    EXPECT_TRUE(CGlobal::isProcessAlive(static_cast<int>(pid)));
    EXPECT_NE(::getsid(static_cast<pid_t>(pid)), ::getsid(0)) << "a session of its own";
    // waitpid() gives -1 for a process that is not a child of the caller, so the test process
    // never has to collect this one.
    EXPECT_EQ(::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), -1) << "not the agent's child";
    ::kill(-static_cast<pid_t>(pid), SIGKILL); // its group: the shell and its sleep

    qint64 unchanged = 5;
    EXPECT_FALSE(CGlobal::startDetachedProcess(QString(), QStringLiteral("no-such-program-here"), {}, unchanged));
    // A failed start leaves the caller's pid alone, just as a failed run leaves its outputs alone.
    EXPECT_EQ(unchanged, 5);
}

TEST(ProcessAlive, OwnPidAndFinishedPids)
{
    EXPECT_TRUE(CGlobal::isProcessAlive(static_cast<int>(::getpid())));
    // The child ends at once and is collected before the check. Until then it would be a zombie,
    // whose pid still answers to signal 0.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(CGlobal::isProcessAlive(child));
    EXPECT_FALSE(CGlobal::isProcessAlive(0)) << "0 names the process group, not a process";
    // To kill() a pid of -1 means every process the caller may signal, so passing it on unchecked
    // would make it look alive.
    EXPECT_FALSE(CGlobal::isProcessAlive(-1));
}

TEST(Sleep, GoesThroughTheClockSeam)
{
    RecordingSleeps sleeps;
    CGlobal::sleepMilliseconds(2500);
    // One entry with the full 2500 shows that the wait was asked for once and in one piece.
    EXPECT_EQ(sleeps.sleeps(), std::vector<qint64>{2500});
}

} // namespace
