#pragma once
// A temporary root with the main log set up, and the entries written to it
// as level and message, for tests that check which entries a step writes
// and in what order.
#include "../common/logger_testsupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

// An entry as the tests compare it: "[LEVEL] message", the message as the
// log wraps it (lines of at most 100 characters, joined by line breaks).
inline std::string logEntry(int level, const QString &message)
{
    return (CLogger::levelTag(level) + QLatin1Char(' ') + CLogger::wrapMessage(message).join(QLatin1Char('\n')))
        .toStdString();
}
inline std::string infoEntry(const QString &message) { return logEntry(CLogger::Info, message); }
inline std::string warnEntry(const QString &message) { return logEntry(CLogger::Warn, message); }
inline std::string errorEntry(const QString &message) { return logEntry(CLogger::Error, message); }

// The entries of a stretch of a log file: each entry is "TAG :: time ::
// [unit:line] :: " and its message lines, then an empty line. A message
// ending in a line feed ends in an empty line of its own.
// With unit, only the entries of source locations that contain it.
inline std::vector<std::string> parseLogEntries(const QString &text, const QString &unit = QString())
{
    std::vector<std::string> entries;
    static const QRegularExpression entryEnd(QStringLiteral("\n\n(?=\\[|\\z)"));
    for (const QString &block : text.split(entryEnd, Qt::SkipEmptyParts)) {
        const QStringList head = block.section(QLatin1Char('\n'), 0, 0).split(QStringLiteral(" :: "));
        if (head.size() < 4) {
            ADD_FAILURE() << "not a log entry: " << block.toStdString();
            continue;
        }
        if (!unit.isEmpty() && !head.at(2).contains(unit))
            continue;
        const QString message = QStringList(head.mid(3)).join(QStringLiteral(" :: "));
        const QString rest = block.section(QLatin1Char('\n'), 1);
        entries.push_back((head.at(0) + QLatin1Char(' ') + message +
                           (block.contains(QLatin1Char('\n')) ? QLatin1Char('\n') + rest : QString()))
                              .toStdString());
    }
    return entries;
}

// The entries a log file gains from the moment start() is called.
class LogFileReader
{
public:
    void start(const QString &realPath)
    {
        m_path = realPath;
        m_start = readAll(m_path).size();
    }
    // The entries written since start() (or the last call).
    std::vector<std::string> takeEntries() { return takeEntriesOf(QString()); }
    // The same, only those of source locations that contain unit.
    std::vector<std::string> takeEntriesOf(const QString &unit)
    {
        const QByteArray all = readAll(m_path);
        const QString text = QString::fromUtf8(all.mid(m_start));
        m_start = all.size();
        return parseLogEntries(text, unit);
    }
    // The whole log, for checks that a text appears nowhere.
    QByteArray wholeLog() const { return readAll(m_path); }

private:
    QString m_path;
    int m_start = 0;
};

class MainLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.makeDirectory(QStringLiteral("/opt/pevra/tmp"));
        CGlobal::initializeLogging(QStringLiteral("pevra"));
        ASSERT_FALSE(CGlobal::mainLogFilePath().isEmpty());
        m_log.start(logPath());
    }

    QString logPath() const { return root.real(CGlobal::mainLogFilePath()); }

    // The entries written since SetUp (or the last call).
    std::vector<std::string> takeEntries() { return m_log.takeEntries(); }

    // The whole log, for checks that a text appears nowhere.
    QByteArray wholeLog() const { return m_log.wholeLog(); }

    TempRoot root;
    SyslogRecorder syslog;

private:
    LogFileReader m_log;
};

// The text handed to the run-audit channel since the last call.
inline QByteArray takeRunAuditText(RecordingAuditLogFactory &audit)
{
    CLogger::flushAuditLog(CGlobal::globalLogger());
    QByteArray text;
    for (const ShippedBuffer &buffer : audit.recording.shipped)
        if (buffer.code == CLogger::RunAudit)
            text += buffer.text;
    audit.recording.shipped.clear();
    return text;
}

// Standard output written while it lives.
class ConsoleCapture
{
public:
    ConsoleCapture() { ::testing::internal::CaptureStdout(); }
    ~ConsoleCapture()
    {
        if (!m_taken)
            ::testing::internal::GetCapturedStdout();
    }
    std::string take()
    {
        m_taken = true;
        return ::testing::internal::GetCapturedStdout();
    }

private:
    bool m_taken = false;
};

} // namespace testsupport
