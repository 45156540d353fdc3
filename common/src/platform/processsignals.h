#pragma once
// Signal dispositions the whole process keeps.
class CProcessSignals
{
public:
    // A write to a socket or pipe whose reader has gone fails with EPIPE
    // instead of ending the process. Called first thing at entry. The
    // signal is caught by a handler that does nothing rather than set to be
    // ignored: an exec puts a caught signal back to its default, so every
    // program the agent starts (through the process utilities, system(),
    // popen() and the shells they run) gets the default SIGPIPE, which an
    // inherited "ignore" would deny it (a shell cannot take back a signal
    // that was ignored when it started).
    static void keepSigPipeFromEndingTheProcess();
    // The agent learns how each of its children ended: SIGCHLD goes back to
    // its default. An "ignore" inherited from whatever started the agent
    // would have the kernel reap every child at once, and no tool run could
    // tell a tool's success from its failure. Called first thing at entry.
    static void keepChildExitsForTheAgent();

    // The stop the service's SIGTERM/SIGUSR1 handler asks for, seen by the
    // layers below the service loop: a lock wait or a download in progress
    // ends on it instead of finishing first. noteStopSignal is
    // async-signal-safe and is what the handler calls; a one-shot command
    // keeps the default dispositions, so a signal ends it outright.
    static void noteStopSignal();
    static bool stopSignalled();
    // The service loop's reset between runs in one process (tests).
    static void clearStopSignal();
    // Readable from the moment a stop is noted until it is cleared: a sleep
    // that polls it ends at once on a stop, in whichever thread it sleeps.
    // Made before main (and close-on-exec), so a handler can always write it.
    static int stopWakeFd();
};

// A stretch of work that cleans up after itself when a stop signal cuts it
// short (a download removes its partial file). While it is open, a SIGINT
// or SIGTERM whose disposition is the default (a one-shot command's) is
// noted as a stop (CProcessSignals::noteStopSignal) instead of ending the
// process at once; a second one ends it at once. end() puts the default
// back and, when a signal came, raises it again, so the command still ends
// as that signal makes it end. A signal with a handler of its own (the
// service's SIGTERM) or ignored is left alone. Ended by its destructor too.
class CStopSignalSpan
{
public:
    CStopSignalSpan() = default;
    ~CStopSignalSpan() { end(); }
    CStopSignalSpan(const CStopSignalSpan &) = delete;
    CStopSignalSpan &operator=(const CStopSignalSpan &) = delete;

    void begin();
    void end();
    bool isOpen() const { return m_open; }

private:
    bool m_open = false;
    bool m_taken[2] = {false, false}; // SIGINT, SIGTERM
};
