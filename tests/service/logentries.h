#pragma once
// A temporary root with the main log set up, and the entries written to it
// as level and message, for tests that check which entries a step writes
// and in what order.
#include "../common/logger_testsupport.h"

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

class MainLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.makeDirectory(QStringLiteral("/opt/pevra/tmp"));
        CGlobal::initializeLogging(QStringLiteral("pevra"));
        ASSERT_FALSE(CGlobal::mainLogFilePath().isEmpty());
        m_start = readAll(logPath()).size();
    }

    QString logPath() const { return root.real(CGlobal::mainLogFilePath()); }

    // The entries written since SetUp (or the last call).
    std::vector<std::string> takeEntries()
    {
        const QByteArray all = readAll(logPath());
        const QString text = QString::fromUtf8(all.mid(m_start));
        m_start = all.size();
        std::vector<std::string> entries;
        // Each entry is "TAG :: time :: [unit:line] :: " and its message
        // lines, then an empty line.
        for (const QString &block : text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
            const QStringList head = block.section(QLatin1Char('\n'), 0, 0).split(QStringLiteral(" :: "));
            if (head.size() < 4) {
                ADD_FAILURE() << "not a log entry: " << block.toStdString();
                continue;
            }
            const QString message = QStringList(head.mid(3)).join(QStringLiteral(" :: "));
            const QString rest = block.section(QLatin1Char('\n'), 1);
            entries.push_back(
                (head.at(0) + QLatin1Char(' ') + message + (rest.isEmpty() ? QString() : QLatin1Char('\n') + rest))
                    .toStdString());
        }
        return entries;
    }

    // The whole log, for checks that a text appears nowhere.
    QByteArray wholeLog() const { return readAll(logPath()); }

    TempRoot root;
    SyslogRecorder syslog;

private:
    int m_start = 0;
};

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
