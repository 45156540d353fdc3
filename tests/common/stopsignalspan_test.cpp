// The stop-signal span of a one-shot command, each case in a child process
// of its own: a SIGINT or SIGTERM in the span is noted as a stop and raised
// again at its end, so the process still ends by that signal; a second one
// ends it at once; a handler of the process's own is left alone; a span no
// signal reached ends quietly with the defaults back.
#include "platform/processsignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t ownHandlerRan = 0;
void ownHandler(int) { ownHandlerRan = 1; }

struct SpanCase
{
    const char *name;
    int signal;
    bool ownHandler; // the process has a handler of its own for the signal
    int raised;      // times the signal is raised inside the span
    const char *said; // what the child reported before its end
    int endedBy;      // the signal that ended the child, 0: it exited 0
};

void PrintTo(const SpanCase &c, std::ostream *os) { *os << c.name; }

const SpanCase kSpans[] = {
    {"SigTermIsNotedAndRaisedAtTheEnd", SIGTERM, false, 1, "noted", SIGTERM},
    {"SigIntIsNotedAndRaisedAtTheEnd", SIGINT, false, 1, "noted", SIGINT},
    {"ASecondSignalEndsTheProcessAtOnce", SIGINT, false, 2, "", SIGINT},
    {"AHandlerOfItsOwnIsLeftAlone", SIGTERM, true, 1, "own", 0},
    {"NoSignalEndsQuietlyWithTheDefaultsBack", SIGTERM, false, 0, "default", 0},
};

class StopSignalSpanTest : public testing::TestWithParam<SpanCase>
{
};

// The child's side: only what may run after a fork of a threaded process.
[[noreturn]] void RunSpan(const SpanCase &c, int report)
{
    const auto say = [report](const char *text) { (void)!write(report, text, std::strlen(text)); };
    // The disposition a one-shot command starts with: a binary started in
    // the background by a shell without job control inherits SIGINT
    // ignored, which the span rightly leaves alone.
    struct sigaction action = {};
    action.sa_handler = c.ownHandler ? ownHandler : SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(c.signal, &action, nullptr);
    CProcessSignals::clearStopSignal();
    {
        CStopSignalSpan span;
        span.begin();
        for (int i = 0; i < c.raised; ++i)
            raise(c.signal);
        if (c.ownHandler && ownHandlerRan && !CProcessSignals::stopSignalled())
            say("own");
        else if (c.raised > 0 && CProcessSignals::stopSignalled())
            say("noted");
        span.end();
    }
    struct sigaction now = {};
    sigaction(c.signal, nullptr, &now);
    if (c.raised == 0 && now.sa_handler == SIG_DFL && !CProcessSignals::stopSignalled())
        say("default");
    _exit(0);
}

TEST_P(StopSignalSpanTest, EndsTheProcessAsTheSignalWould)
{
    const SpanCase &c = GetParam();
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        RunSpan(c, pipeEnds[1]);
    }
    close(pipeEnds[1]);
    std::string said;
    char buffer[64];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, static_cast<size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(said, c.said);
    if (c.endedBy) {
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.endedBy);
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalSpanTest, testing::ValuesIn(kSpans),
                         [](const testing::TestParamInfo<SpanCase> &info) { return std::string(info.param.name); });

} // namespace
