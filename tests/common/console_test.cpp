// Console output and the password prompt. Each case runs in a child
// process whose standard input and output are a pipe or a pseudo-terminal,
// so the test sees exactly the bytes a user's terminal would.
#include "platform/global.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cerrno>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct ChildRun
{
    QByteArray output; // what the child wrote to its standard output
    QByteArray result; // what the body handed back
    int status = -1;
};

void writeAll(int descriptor, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(descriptor, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

// Reads until end of file (or, on a terminal's master side, until the child
// side is gone).
QByteArray readAllFrom(int descriptor)
{
    QByteArray bytes;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(buffer, static_cast<int>(n));
    }
}

[[noreturn]] void finishChild(int resultDescriptor, const std::function<QByteArray()> &body)
{
    const QByteArray result = body();
    std::fflush(stdout);
    writeAll(resultDescriptor, result);
    ::_exit(0);
}

int reap(pid_t pid)
{
    int status = -1;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Standard input fed from `input` through a pipe, standard output captured.
ChildRun runOverPipes(const QByteArray &input, const std::function<QByteArray()> &body)
{
    int in[2], out[2], res[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(res), 0);
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        for (const int fd : {in[0], in[1], out[0], out[1], res[0]})
            ::close(fd);
        finishChild(res[1], body);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(res[1]);
    writeAll(in[1], input);
    ::close(in[1]);
    ChildRun run;
    run.output = readAllFrom(out[0]);
    run.result = readAllFrom(res[0]);
    ::close(out[0]);
    ::close(res[0]);
    run.status = reap(pid);
    return run;
}

// Reads the terminal's output until it holds `expected` (bounded by a
// generous deadline so a broken child cannot hang the suite).
bool readUntil(int master, QByteArray &output, const QByteArray &expected)
{
    for (int waited = 0; !output.contains(expected); waited += 10) {
        if (waited > 20000)
            return false;
        struct pollfd ready = {master, POLLIN, 0};
        if (::poll(&ready, 1, 10) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        output.append(buffer, static_cast<int>(n));
    }
    return true;
}

// The child's standard channels are a pseudo-terminal in its default
// (echoing, line) mode. Input is typed only once `typeAfter` has appeared,
// that is once the prompt is up.
ChildRun runOnTerminal(const QByteArray &typeAfter, const QByteArray &typed, const std::function<QByteArray()> &body)
{
    int res[2];
    EXPECT_EQ(::pipe(res), 0);
    std::fflush(stdout);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::close(res[0]);
        finishChild(res[1], body);
    }
    ::close(res[1]);
    ChildRun run;
    EXPECT_GE(pid, 0);
    if (readUntil(master, run.output, typeAfter))
        writeAll(master, typed);
    run.result = readAllFrom(res[0]);
    run.output += readAllFrom(master);
    ::close(res[0]);
    ::close(master);
    run.status = reap(pid);
    return run;
}

// The line read, then "restored" when the terminal is back in line mode
// with echo, as it was before.
QByteArray passwordAndTerminalState()
{
    const QString password = CGlobal::readPassword(QString());
    struct termios now;
    const bool restored = ::tcgetattr(STDIN_FILENO, &now) == 0 && (now.c_lflag & ECHO) && (now.c_lflag & ICANON);
    return password.toUtf8() + (restored ? "|restored" : "|left raw");
}

struct TerminalCase
{
    const char *name;
    QByteArray typed;
    QByteArray password;
};

class PasswordOnTerminal : public ::testing::TestWithParam<TerminalCase>
{
};

TEST_P(PasswordOnTerminal, ShowsOnlyThePromptAndALineEnd)
{
    const TerminalCase &c = GetParam();
    const ChildRun run = runOnTerminal("Password: \r\n", c.typed, passwordAndTerminalState);
    EXPECT_EQ(run.result, c.password + "|restored");
    // The terminal turns each line feed into CR LF; nothing typed shows.
    EXPECT_EQ(run.output, QByteArray("Password: \r\n\r\n"));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Typing, PasswordOnTerminal,
    ::testing::Values(TerminalCase{"TwoCharactersAnEraseAndAThird", "ab\x7f" "c\n", "ac"},
                      TerminalCase{"ErasesOnEmptyInputChangeNothing", "\x7f\x7fxy\n", "xy"},
                      TerminalCase{"EnterAsCarriageReturn", "s3cret\r", "s3cret"},
                      TerminalCase{"EndOfFileKeyEndsTheLine", "xy\x04", "xy"}),
    [](const ::testing::TestParamInfo<TerminalCase> &info) { return std::string(info.param.name); });

TEST(HiddenInputOnTerminal, EchoShowsEachByteAndMovesBackOverAnErase)
{
    const ChildRun run = runOnTerminal("Name?\r\n", "ab\x7f" "c\n", [] {
        return CGlobal::readHiddenInput(QStringLiteral("Name?"), true).toUtf8();
    });
    EXPECT_EQ(run.result, QByteArray("ac"));
    EXPECT_EQ(run.output, QByteArray("Name?\r\nab\b \bc\r\n"));
}

struct PipeCase
{
    const char *name;
    QByteArray input;
    QByteArray password;
};

class PasswordOverPipe : public ::testing::TestWithParam<PipeCase>
{
};

TEST_P(PasswordOverPipe, ReadsOneLineWithoutEcho)
{
    const PipeCase &c = GetParam();
    const ChildRun run = runOverPipes(c.input, [] { return CGlobal::readPassword(QString()).toUtf8(); });
    EXPECT_EQ(run.result, c.password);
    EXPECT_EQ(run.output, QByteArray("Password: \n\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Input, PasswordOverPipe,
    ::testing::Values(PipeCase{"OneLine", "secret\n", "secret"},
                      PipeCase{"StopsAtTheFirstLineEnd", "one\ntwo\n", "one"},
                      PipeCase{"DeleteErases", "ab\x7f" "c\n", "ac"},
                      PipeCase{"EndOfInputGivesWhatWasTyped", "abc", "abc"},
                      PipeCase{"NothingAtAll", "", ""},
                      PipeCase{"WhiteSpaceTrimmed", "  pass word \t\n", "pass word"},
                      PipeCase{"TextEndsAtANul", QByteArray("ab\0cd\n", 6), "ab"},
                      PipeCase{"Utf8Text", "Grüße\n", "Grüße"}),
    [](const ::testing::TestParamInfo<PipeCase> &info) { return std::string(info.param.name); });

TEST(PasswordPrompt, TheCallersPromptReplacesTheDefault)
{
    const ChildRun run = runOverPipes("pw\n", [] { return CGlobal::readPassword(QStringLiteral("Key password:")).toUtf8(); });
    EXPECT_EQ(run.result, QByteArray("pw"));
    EXPECT_EQ(run.output, QByteArray("Key password:\n\n"));
}

struct PrintCase
{
    const char *name;
    QString message;
    bool lineEnd;
    QByteArray output;
};

TEST(ConsoleOutput, WritesUtf8WithOrWithoutALineEnd)
{
    const PrintCase cases[] = {
        {"line end", QStringLiteral("done"), true, "done\n"},
        {"no line end", QStringLiteral("done"), false, "done"},
        {"non-ASCII as UTF-8", QString::fromUtf8("Grüße ✓"), true, "Grüße ✓\n"},
        {"text ends at an embedded NUL", QString::fromUtf8("ab\0cd", 5), true, "ab\n"},
    };
    for (const PrintCase &c : cases) {
        const ChildRun run = runOverPipes(QByteArray(), [&c] {
            CGlobal::printToConsole(c.message, c.lineEnd);
            return QByteArray();
        });
        EXPECT_EQ(run.output, c.output) << c.name;
    }
}

TEST(ConsoleOutput, TimedLinesStartWithTheTimeOfDay)
{
    const ChildRun run = runOverPipes(QByteArray(), [] {
        CGlobal::printToConsoleWithTime(QStringLiteral("step"));
        return QByteArray();
    });
    static const QRegularExpression timed(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d{3}::step\\n$"));
    EXPECT_TRUE(timed.match(QString::fromUtf8(run.output)).hasMatch()) << run.output.constData();
}

} // namespace
