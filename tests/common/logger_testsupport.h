#pragma once
// Fixtures shared by the logger, process and file-helper tests: a temporary
// PEVRA_ROOT, a recording syslog, a fixed wall clock and a recording audit log.
#include "logger/auditloginterface.h"
#include "logger/logger.h"
#include "logger/syslogwriter.h"
#include "platform/clock.h"
#include "platform/global.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A temporary directory that is PEVRA_ROOT for the lifetime of the object.
class TempRoot
{
public:
    TempRoot()
    {
        const char *old = std::getenv("PEVRA_ROOT");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("PEVRA_ROOT", m_dir.path().toLocal8Bit().constData(), 1);
    }
    ~TempRoot()
    {
        CGlobal::deleteGlobalLogger();
        if (m_had)
            setenv("PEVRA_ROOT", m_old.c_str(), 1);
        else
            unsetenv("PEVRA_ROOT");
    }
    QString path() const { return m_dir.path(); }
    // The real location of a system path under this root.
    QString real(const QString &systemPath) const { return m_dir.path() + systemPath; }
    void makeDirectory(const QString &systemPath) const { QDir().mkpath(real(systemPath)); }
    // The files under the root holding the text, as system paths. Links are
    // left out: a root may link a device (its random source), which would be
    // read without end.
    QStringList filesHolding(const QByteArray &text) const
    {
        QStringList holding;
        QDirIterator it(path(), QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                holding << it.filePath().mid(path().size());
        }
        return holding;
    }

private:
    QTemporaryDir m_dir;
    bool m_had = false;
    std::string m_old;
};

// Caps the size of the files the process writes, for the object's lifetime,
// so a test can make a write fail after its file was opened. SIGXFSZ is
// ignored: a write past the cap fails instead of ending the test.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        struct rlimit small = m_saved;
        small.rlim_cur = static_cast<rlim_t>(bytes);
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    struct rlimit m_saved;
};

struct SyslogRecord
{
    int priority;
    QByteArray text;
    bool operator==(const SyslogRecord &o) const { return priority == o.priority && text == o.text; }
};

// Takes every syslog record for its lifetime, so tests never reach the host's syslog.
class SyslogRecorder
{
public:
    SyslogRecorder()
    {
        CSyslogWriter::setWriter([this](int priority, const QByteArray &text) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_records.push_back({priority, text});
        });
    }
    ~SyslogRecorder() { CSyslogWriter::setWriter({}); }
    std::vector<SyslogRecord> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_records, {});
    }

private:
    std::mutex m_mutex;
    std::vector<SyslogRecord> m_records;
};

// Stamps every entry with one fixed local time.
class FixedLocalTime
{
public:
    explicit FixedLocalTime(const QDateTime &time)
    {
        CLogger::setLocalTimeFunction([time]() { return time; });
    }
    ~FixedLocalTime() { CLogger::setLocalTimeFunction({}); }
};

// Records every sleep asked of the clock seam and returns at once.
class RecordingSleeps
{
public:
    RecordingSleeps()
    {
        CClock::setFunctions({}, [this](qint64 ms) { m_sleeps.push_back(ms); });
    }
    ~RecordingSleeps() { CClock::setFunctions({}, {}); }
    const std::vector<qint64> &sleeps() const { return m_sleeps; }

private:
    std::vector<qint64> m_sleeps;
};

struct ShippedBuffer
{
    int code;
    QByteArray text;
};

struct AuditLogCall
{
    QString message;
    int result;
    QString componentName;
    bool isInstall;
    quint32 targetMask;
    int codeType;
};

// What the audit log was handed; behaviour set by the test.
struct AuditLogRecording
{
    bool registered = true;
    bool accept = true;
    // Runs inside shipAuditBuffer, as the real audit log logs while it ships.
    std::function<void(int code)> duringShip;
    std::vector<ShippedBuffer> shipped;
    std::vector<AuditLogCall> calls;
    int created = 0;
};

class RecordingAuditLog : public CAuditLogInterface
{
public:
    explicit RecordingAuditLog(AuditLogRecording &recording) : m_recording(recording) {}
    bool isRegistered() const override { return m_recording.registered; }
    bool shipAuditBuffer(const QByteArray &text, int code) override
    {
        m_recording.shipped.push_back({code, text});
        if (m_recording.duringShip)
            m_recording.duringShip(code);
        return m_recording.accept;
    }
    bool log(const QString &message, int result, const QString &componentName, bool isInstall,
             quint32 targetMask, int codeType) override
    {
        m_recording.calls.push_back({message, result, componentName, isInstall, targetMask, codeType});
        return m_recording.accept;
    }

private:
    AuditLogRecording &m_recording;
};

// Installs a factory handing out RecordingAuditLogs bound to one recording.
class RecordingAuditLogFactory
{
public:
    RecordingAuditLogFactory()
    {
        CLogger::setAuditLogFactory([this](CLogger &) {
            ++recording.created;
            return std::make_unique<RecordingAuditLog>(recording);
        });
    }
    ~RecordingAuditLogFactory() { CLogger::setAuditLogFactory({}); }
    AuditLogRecording recording;
};

inline QByteArray readAll(const QString &realPath)
{
    QFile file(realPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace testsupport
