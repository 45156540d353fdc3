#pragma once
#include <QByteArray>
#include <functional>

// The logger's road to syslog. Every record goes out as data, never as a
// format. With a PEVRA_ROOT prefix in force the records go to a datagram
// socket at the prefixed "/dev/log" when one listens there, and are dropped
// otherwise, so tests and the demo never write into the host's syslog.
class CSyslogWriter
{
public:
    // Longest text MultipleLineSyslog passes on, in bytes.
    static constexpr int MaxMessageLength = 1500;

    // One record with the given priority.
    static void write(int priority, const QByteArray &record);

    // Splits text into one record per line (each keeping its line break);
    // an empty text writes nothing, a text over MaxMessageLength bytes is
    // replaced by a single LOG_ERR record saying so.
    static void writeMultipleLines(int priority, const QByteArray &text);

    static void close();

    using Writer = std::function<void(int priority, const QByteArray &record)>;
    // Replaces the destination of every record (tests); empty restores it.
    static void setWriter(Writer writer);
};
