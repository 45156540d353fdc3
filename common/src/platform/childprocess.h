#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// One run of another program, started directly from an argument vector (no
// shell, no word splitting). The child gets a process group of its own so
// that a run that overruns its time-out is killed together with everything
// it started, and is always reaped before run() returns.
class CChildProcess
{
public:
    struct Options
    {
        QString workingDirectory; // empty: the agent's own
        QString program;          // found through PATH when it holds no "/"
        QStringList arguments;
        bool mergeChannels = false;              // standard error joins standard output
        QMap<QString, QString> environmentAdditions; // added to, or replacing in, the inherited environment
        QByteArray input;                        // written to the child's standard input
        // Close the child's standard input once the input is written (at
        // once when there is none), so a filter such as grep sees its end.
        // Off by default: the update manager reads on and expects no end.
        bool endInput = false;
        // A file the child reads as its standard input, in place of input;
        // a file that cannot be opened means the program is not started.
        QString inputFile;
        // -1: no limit. Measured in real time: it bounds another program's
        // work rather than being a wait of ours, so the clock seam's test
        // scale must not cut a real tool short.
        int finishTimeoutMs = -1;
    };

    struct Result
    {
        bool started = false;  // program found and executed
        bool finished = false; // ended within the time-out
        bool crashed = false;  // ended by a signal
        int exitCode = -1;     // exit status, or 128 + signal when crashed
        QByteArray standardOutput;
        QByteArray standardError;
    };

    static Result run(const Options &options);

    // Starts the program in a new session, detached from the agent (it is
    // not the agent's child and outlives it), with its standard channels on
    // /dev/null. Stores its process id; false when it could not be executed.
    static bool startDetached(const QString &workingDirectory, const QString &program,
                              const QStringList &arguments, qint64 *pid);

    // White space (bytes 9 to 13 and 32) removed at both ends.
    static QByteArray trimmed(const QByteArray &bytes);
};
